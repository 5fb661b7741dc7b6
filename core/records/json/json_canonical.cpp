#include "core/records/json/json_canonical.h"

#include "core/base/utf8.h"
#include "core/records/json/json_reader.h"
#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"

namespace core::records::json {
namespace {

constexpr int kMaxDepth = 64;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// A scan of the text that stops at the first byte the compact writer would
// not have written there.
class CompactScan {
 public:
  explicit CompactScan(std::string_view text) : text_(text) {}

  bool whole() { return value(0) && pos_ == text_.size(); }

 private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  bool value(int depth) {
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case 'n':
        return word("null");
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case '"':
        return string(nullptr);
      case '[':
        return array(depth);
      case '{':
        return object(depth);
      default:
        return number();
    }
  }

  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  // A string whose escapes are the writer's: \" \\ \b \t \n \f \r, and \u00xx
  // (lower-case hex) for the other bytes below 0x20. `plain`, when given,
  // gets the contents of a string without escapes (none when it has one).
  bool string(std::string_view* plain) {
    const size_t start = ++pos_;
    bool escaped = false;
    unsigned char seen = 0;  // the contents' bytes or-ed: 0x80 and above when one is not ASCII
    // A local index: the member would be stored and read again around every
    // byte read (a byte pointer may alias it).
    size_t i = start;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t size = text_.size();
    while (i < size) {
      const unsigned char c = bytes[i];
      if (c >= 0x20 && c != '"' && c != '\\') {
        seen |= c;
        ++i;
        continue;
      }
      if (c == '"') {
        const std::string_view contents = text_.substr(start, i - start);
        pos_ = i + 1;
        // Escapes stand for ASCII bytes: the decoded text is valid UTF-8
        // exactly when the written one is.
        if (seen >= 0x80 && !base::is_valid_utf8(contents)) return false;
        if (plain) *plain = escaped ? std::string_view() : contents;
        return !(plain && escaped);
      }
      if (c < 0x20 || i + 1 >= size) return false;
      escaped = true;
      const char e = text_[i + 1];
      if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
        i += 2;
        continue;
      }
      if (e != 'u' || i + 6 > size || text_[i + 2] != '0' || text_[i + 3] != '0' || !is_lower_hex(text_[i + 4]) ||
          !is_lower_hex(text_[i + 5])) {
        return false;
      }
      const int byte = hex_value(text_[i + 4]) * 16 + hex_value(text_[i + 5]);
      if (byte >= 0x20 || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r') return false;
      i += 6;
    }
    return false;
  }

  // A number token is compact when the writer writes the number it reads as
  // the same token.
  bool number() {
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
      ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    if (token.empty()) return false;
    JsonReader reader(token);
    auto read = reader.read_number("a number");
    if (!read || !reader.finish()) return false;
    return to_json_text(read->to_value(), JsonStyle::Compact) == token;
  }

  // An array or object: `element` scans one element or member; they are
  // separated by single commas.
  template <typename Element>
  bool container(int depth, char close, Element element) {
    if (depth >= kMaxDepth) return false;
    ++pos_;
    if (at(close)) {
      ++pos_;
      return true;
    }
    while (true) {
      if (!element()) return false;
      if (at(close)) {
        ++pos_;
        return true;
      }
      if (!at(',')) return false;
      ++pos_;
    }
  }

  bool array(int depth) {
    return container(depth, ']', [&] { return value(depth + 1); });
  }

  bool object(int depth) {
    bool first = true;
    std::string_view previous;
    return container(depth, '}', [&] {
      std::string_view key;
      if (!at('"') || !string(&key)) return false;
      // Keys in strictly ascending byte order (the tree's order, no repeats).
      if (!first && !(previous < key)) return false;
      first = false;
      previous = key;
      if (!at(':')) return false;
      ++pos_;
      return value(depth + 1);
    });
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool is_compact_json(std::string_view text) { return CompactScan(text).whole(); }

}  // namespace core::records::json
