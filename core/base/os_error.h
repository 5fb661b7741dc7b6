#pragma once
// OsError: an operating-system failure (a folder that cannot be created, a
// missing home folder) reported as the system's own message. Unlike a
// WikiError of kind Io, it carries no "io error: " prefix: the command line
// shows its message as is.

#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "core/base/wiki_error.h"

namespace core::base {

struct OsError {
  // The system's message, e.g. "File exists (os error 17)".
  std::string message;

  // The same text as WikiError::from_errno gives for the number.
  static OsError from_errno(int err) { return {base::WikiError::from_errno(err).text}; }
  static OsError from_error_code(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
      return from_errno(ec.value());
    }
    return {ec.message()};
  }
  // The same failure where a WikiError is needed: kind Io carrying the message.
  base::WikiError to_wiki_error() const { return base::WikiError::io(message); }

  bool operator==(const OsError&) const = default;
};

template <typename T>
using OsResult = tl::expected<T, OsError>;

}  // namespace core::base
