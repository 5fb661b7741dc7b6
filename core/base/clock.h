#pragma once
// The wall clock of the wiki's time stamps (index rows, workflow tasks and
// events), behind a narrow interface so that tests can fix time. The one
// clock of an opened wiki is reached through WikiIndex::clock().

#include <atomic>
#include <cstdint>

namespace core::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time in whole Unix seconds (fraction dropped). Never
  // fails. Thread-safe.
  virtual int64_t now_unix_seconds() const = 0;

  // The system clock: one process-wide instance that lives forever.
  static const Clock& system();
};

// A clock that shows the time it was last set to, for tests. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t now) : now_(now) {}
  int64_t now_unix_seconds() const override { return now_.load(std::memory_order_relaxed); }
  void set(int64_t now) { now_.store(now, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace core::base
