/*
 * Looks variables up in the process environment or in a fixed map; an unset one gives nullopt,
 * while an empty one gives an empty string.
 */
#include "cli/env_source.h"

#include <cstdlib>

namespace cli {

std::optional<std::string> ProcessEnv::get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> FakeEnv::get(const std::string& name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace cli
