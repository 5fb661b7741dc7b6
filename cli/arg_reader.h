#pragma once
// ArgReader: typed values from one command's match (arg_matcher.h), for the
// builders of the command table (command_table.h) and the global options of
// parse_cli. The matcher has already checked every value against the table,
// so a value the table guarantees (a required positional, an option with a
// default) is always there; when a match lacks one anyway, the reader records
// the first such late error in the caller's slot and yields an empty value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arg_matcher.h"
#include "cli/arg_values.h"

namespace cli {

class ArgReader {
 public:
  // `match` may be null (every value then absent); `error` keeps the first
  // late error of all readers that share it.
  ArgReader(const CommandMatch* match, std::optional<std::string>& error) : match_(match), error_(error) {}

  // False when absent.
  [[nodiscard]] bool flag(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> text(std::string_view name) const { return optional_of<std::string>(name); }
  [[nodiscard]] std::optional<std::filesystem::path> path(std::string_view name) const;
  [[nodiscard]] std::optional<PropertyArg> property(std::string_view name) const {
    return optional_of<PropertyArg>(name);
  }
  // Options with a default: a missing one is a late error naming the field
  // (the option's name with "-" turned into "_").
  [[nodiscard]] std::uint32_t u32(std::string_view name) const { return required_of<std::uint32_t>(name); }
  [[nodiscard]] float f32(std::string_view name) const { return required_of<float>(name); }
  // Every value of a repeatable text option, in command-line order.
  [[nodiscard]] std::vector<std::string> texts(std::string_view name) const;

  // Positional values by index; `field` names a missing required one.
  [[nodiscard]] std::optional<std::string> optional_positional(std::size_t index) const;
  [[nodiscard]] std::string positional(std::size_t index, std::string_view field) const;

 private:
  template <typename T>
  const T* get(std::string_view name) const {
    const ArgValue* value = match_ != nullptr ? match_->find(name) : nullptr;
    return value != nullptr ? std::get_if<T>(value) : nullptr;
  }
  template <typename T>
  std::optional<T> optional_of(std::string_view name) const {
    const T* value = get<T>(name);
    return value != nullptr ? std::optional<T>(*value) : std::nullopt;
  }
  template <typename T>
  T required_of(std::string_view name) const {
    const T* value = get<T>(name);
    if (value != nullptr) return *value;
    missing_option(name);
    return T{};
  }
  void missing_option(std::string_view name) const;
  void missing(std::string_view field) const;

  const CommandMatch* match_;
  std::optional<std::string>& error_;
};

}  // namespace cli
