/*
 * Turns a WikiError into text in two forms: message() for display and debug_string() for
 * diagnostics. Both pass lists through debug_string_list, which hands each item to debug_quote;
 * message() inserts single texts as they are, while debug_string() quotes those too. debug_quote
 * walks a text one code point at a time, with decode_utf8 giving value and length and
 * is_unprintable choosing what to escape.
 */
#include "core/base/wiki_error.h"

#include <cstring>

#include <fmt/format.h>

#include "core/base/utf8.h"

namespace core::base {
namespace {

// The code point at text[i] and its length; a byte that starts no valid
// sequence stands for itself (cp = the byte), so it shows as an escape when
// it is a C1 control and as itself otherwise.
size_t decode_utf8(const std::string& text, size_t i, char32_t& cp) {
  size_t end = i;
  cp = next_scalar(text, end);
  if (end - i == 1 && cp == 0xFFFD) cp = static_cast<unsigned char>(text[i]);
  return end - i;
}

// Characters that a diagnostic text shows as an escape rather than as themselves.
bool is_unprintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
  if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
      (cp >= 0xE000 && cp <= 0xF8FF) || cp > 0x10FFFF)
    return true;
  return false;
}

const char* kind_name(WikiError::Kind k) {
  switch (k) {
    case WikiError::Kind::Io:
      return "Io";
    case WikiError::Kind::Sql:
      return "Sql";
    case WikiError::Kind::Pool:
      return "Pool";
    case WikiError::Kind::Parse:
      return "Parse";
    case WikiError::Kind::OutsideRoot:
      return "OutsideRoot";
    case WikiError::Kind::BlockNotFound:
      return "BlockNotFound";
    case WikiError::Kind::PageNotFound:
      return "PageNotFound";
    case WikiError::Kind::AmbiguousPage:
      return "AmbiguousPage";
    case WikiError::Kind::RefCycle:
      return "RefCycle";
    case WikiError::Kind::Migration:
      return "Migration";
    case WikiError::Kind::Other:
      return "Other";
  }
  // Reached only by a value that is no enumerator; without a default label the compiler can warn
  // when a new kind is left out of the switch.
  return "Other";
}

}  // namespace

std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  // The step is the decoded length, which is at least 1, so the loop ends; the condition also
  // meets next_scalar's precondition that the position lies inside the text.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = decode_utf8(text, i, cp);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (is_unprintable(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          // Copies the source bytes instead of encoding cp again, so an invalid byte comes through
          // as the same single byte.
          out.append(text, i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string debug_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(items[i]);
  }
  out += ']';
  return out;
}

WikiError WikiError::from_errno(int err) { return io(fmt::format("{} (os error {})", std::strerror(err), err)); }

std::string WikiError::message() const {
  switch (kind) {
    case Kind::Io:
      return "io error: " + text;
    case Kind::Sql:
      return "sqlite error: " + text;
    case Kind::Pool:
      return "pool error: " + text;
    case Kind::Parse:
      return fmt::format("parse error in {}: {}", text, detail);
    case Kind::OutsideRoot:
      return "path outside wiki root: " + text;
    case Kind::BlockNotFound:
      return "block not found: " + text;
    case Kind::PageNotFound:
      return "page not found: " + text;
    case Kind::AmbiguousPage:
      return fmt::format("ambiguous page: {} -> {}", text, debug_string_list(list));
    case Kind::RefCycle:
      return "ref cycle detected: " + debug_string_list(list);
    case Kind::Migration:
      return "schema migration failed: " + text;
    case Kind::Other:
      return "other: " + text;
  }
  return "other: " + text;
}

std::vector<std::string> WikiError::causes() const {
  if (kind == Kind::Io || kind == Kind::Sql || kind == Kind::Pool) return {text};
  return {};
}

std::string WikiError::debug_string() const {
  switch (kind) {
    case Kind::Parse:
      return fmt::format("Parse {{ file: {}, msg: {} }}", debug_quote(text), debug_quote(detail));
    case Kind::AmbiguousPage:
      return fmt::format("AmbiguousPage {{ target: {}, candidates: {} }}", debug_quote(text), debug_string_list(list));
    case Kind::RefCycle:
      return fmt::format("RefCycle({})", debug_string_list(list));
    // Covers the kinds shown by text alone. A new kind that uses detail or list needs a case of
    // its own, or those fields are dropped from the output.
    default:
      return fmt::format("{}({})", kind_name(kind), debug_quote(text));
  }
}

std::string display_wiki_error(const WikiError& e) { return e.message(); }

}  // namespace core::base
