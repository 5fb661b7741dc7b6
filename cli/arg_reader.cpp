/*
 * Reads typed values out of one command's match. A null match, an absent option and a value of
 * another type all read as absent; getters for guaranteed values then record a late error and
 * return an empty value, so callers must check the shared error slot.
 */
#include "cli/arg_reader.h"

namespace cli {

bool ArgReader::flag(std::string_view name) const {
  const bool* value = get<bool>(name);
  return value != nullptr && *value;
}

std::optional<std::filesystem::path> ArgReader::path(std::string_view name) const {
  const std::string* value = get<std::string>(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(*value);
}

std::vector<std::string> ArgReader::texts(std::string_view name) const {
  std::vector<std::string> values;
  if (match_ == nullptr) return values;
  for (const ArgValue* value : match_->find_all(name)) {
    if (const auto* text = std::get_if<std::string>(value)) values.push_back(*text);
  }
  return values;
}

std::optional<std::string> ArgReader::optional_positional(std::size_t index) const {
  if (match_ == nullptr || index >= match_->positionals.size()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&match_->positionals[index]);
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::string ArgReader::positional(std::size_t index, std::string_view field) const {
  std::optional<std::string> value = optional_positional(index);
  // Only records the error; the call still returns, with an empty string.
  if (!value) missing(field);
  return value.value_or(std::string());
}

void ArgReader::missing_option(std::string_view name) const {
  std::string field(name);
  // The option "wiki-root" is reported as "wiki_root".
  for (char& c : field) c = c == '-' ? '_' : c;
  missing(field);
}

void ArgReader::missing(std::string_view field) const {
  // Later errors are dropped, so the slot keeps the first one across all readers sharing it.
  if (!error_) error_ = "the following required argument was not provided: " + std::string(field);
}

}  // namespace cli
