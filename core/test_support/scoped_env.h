/*
 * Changes the process environment and remembers, per variable, the value or absence found before
 * the first change, which the destructor puts back. The environment is shared by the whole
 * process, so other threads see the changes too.
 */
#pragma once
// Test helper: sets or unsets environment variables for one scope and puts the
// previous values back afterwards.

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace core::test_support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    // Only the first save counts: after set("A", "1") and set("A", "2") the map still holds the
    // value from before the scope.
    if (saved_.count(name)) return;
    const char* old = getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace core::test_support
