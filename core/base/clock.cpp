/*
 * Supplies the process-wide clock, built on the first call to system(), which reads
 * std::chrono::system_clock and cuts the time to whole seconds.
 */
#include "core/base/clock.h"

#include <chrono>

namespace core::base {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_unix_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

}  // namespace core::base
