#pragma once
// Read access to environment variables, behind an interface so that the
// command-line parser can be tested with a fake environment.

#include <map>
#include <optional>
#include <string>

namespace cli {

class EnvSource {
 public:
  virtual ~EnvSource() = default;
  // The variable's value as raw bytes (not checked for UTF-8); std::nullopt
  // when it is not set. A variable set to the empty text is set.
  [[nodiscard]] virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The environment of this process.
class ProcessEnv final : public EnvSource {
 public:
  [[nodiscard]] std::optional<std::string> get(const std::string& name) const override;
};

// A fixed set of variables, for tests.
class FakeEnv final : public EnvSource {
 public:
  FakeEnv() = default;
  explicit FakeEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  [[nodiscard]] std::optional<std::string> get(const std::string& name) const override;

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace cli
