#include "core/records/json/json_canonical.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/json/json_reader.h"
#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"

namespace core::records::json {
namespace {

// What the check promises: a text it accepts is what parsing and writing it
// compactly gives back.
bool round_trips(std::string_view text) {
  auto value = parse_json(text);
  return value && to_json_text(*value, JsonStyle::Compact) == text;
}

TEST(CompactJson, AcceptsTheWritersOwnForm) {
  const char* texts[] = {
      "null",
      "true",
      "false",
      "0",
      "-7",
      "18446744073709551615",
      "2.5",
      "-0.0",
      "1e+16",
      "1e-6",
      "\"\"",
      "\"caf\xC3\xA9 \\\"q\\\" \\\\ \\n\\t\\r\\b\\f \\u0000\\u001f\"",
      "[]",
      "{}",
      "[1,\"a\",[null,{}]]",
      "{\"a\":1,\"b\":[true],\"c\":{\"d\":\"x\"}}",
      "{\"Z\":1,\"a\":2,\"\xC3\xA9\":3}",  // byte order: upper case, lower case, then non-ASCII
      "{\"tags\":[\"a\",\"b\"],\"title\":\"Demo\"}",
  };
  for (const char* text : texts) {
    EXPECT_TRUE(is_compact_json(text)) << text;
    EXPECT_TRUE(round_trips(text)) << text;
  }
}

TEST(CompactJson, RejectsEveryOtherForm) {
  const char* texts[] = {
      "",
      " null",
      "null ",
      "nul",
      "nullx",
      "[1, 2]",
      "{\"a\": 1}",
      "{\"b\":1,\"a\":2}",     // keys out of order
      "{\"a\":1,\"a\":2}",     // a repeated key: the later value replaces the earlier
      "1.0e0",                 // written 1.0
      "1E+16",                 // written 1e+16
      "-0",                    // read as a float, written -0.0
      "1.50",                  // written 1.5
      "01",                    // not JSON
      "1e400",                 // out of range
      "18446744073709551616",  // beyond 64 bits: a float
      "\"\\/\"",               // written /
      "\"\\u0041\"",           // written A
      "\"\\u000A\"",           // upper-case hex
      "\"\\u000a\"",           // written \n
      "\"\x01\"",              // a raw control character
      "\"\xFF\"",              // not UTF-8
      "\"\\ud83d\\ude00\"",    // written as the character itself
      "\"open",
      "[1,]",
      "{\"a\"}",
      "{\"a\\n\":1}",  // a key with an escape: left to a full parse
  };
  for (const char* text : texts) EXPECT_FALSE(is_compact_json(text)) << text;
  // Nesting beyond the check's depth is left to a full parse as well.
  EXPECT_FALSE(is_compact_json(std::string(65, '[') + std::string(65, ']')));
  EXPECT_TRUE(is_compact_json(std::string(64, '[') + std::string(64, ']')));
}

// Random values written compactly, and those texts with one byte changed:
// the check never accepts a text that does not round-trip, and accepts every
// written value whose keys have no escapes.
TEST(CompactJson, NeverAcceptsATextThatDoesNotRoundTrip) {
  std::mt19937 rng(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> keys = {"a", "b", "A", "title", "tags", "\xC3\xA9", "K\"", "K\n", ""};
  const std::vector<std::string> strings = {"", "x", "caf\xC3\xA9", "q\"uote", "back\\slash", "tab\there", "\x01"};
  const std::vector<double> floats = {0.5, -2.25, 1e16, 1e-7, 0.1 + 0.2, -0.0};
  std::function<JsonValue(int)> make = [&](int depth) -> JsonValue {
    switch (pick(depth > 3 ? 6 : 8)) {
      case 0:
        return JsonValue();
      case 1:
        return JsonValue(pick(2) == 0);
      case 2:
        return JsonValue(static_cast<int64_t>(pick(2000)) - 1000);
      case 3:
        return JsonValue(floats[pick(floats.size())]);
      case 4:
      case 5:
        return JsonValue(strings[pick(strings.size())]);
      case 6: {
        JsonValue array = JsonValue::array();
        for (size_t i = pick(4); i > 0; --i) array.push_back(make(depth + 1));
        return array;
      }
      default: {
        JsonValue object = JsonValue::object();
        for (size_t i = pick(4); i > 0; --i) object.set(keys[pick(keys.size())], make(depth + 1));
        return object;
      }
    }
  };
  const std::string bytes = "{}[],:\"\\0123456789.-+eEnultrfsa \x01\xC3";
  for (int round = 0; round < 3000; ++round) {
    const JsonValue value = make(0);
    const std::string text = to_json_text(value, JsonStyle::Compact);
    const bool escaped_key = text.find("\"K\\") != std::string::npos;
    EXPECT_EQ(is_compact_json(text), !escaped_key) << text;
    std::string changed = text;
    const size_t at = pick(changed.size() + 1);
    switch (pick(3)) {
      case 0:
        if (at < changed.size()) changed.erase(at, 1);
        break;
      case 1:
        changed.insert(at, 1, bytes[pick(bytes.size())]);
        break;
      default:
        if (at < changed.size()) changed[at] = bytes[pick(bytes.size())];
    }
    if (is_compact_json(changed)) {
      EXPECT_TRUE(round_trips(changed)) << changed;
    }
  }
}

}  // namespace
}  // namespace core::records::json
