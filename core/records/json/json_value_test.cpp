#include "core/records/json/json_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/records/json/json_reader.h"
#include "core/records/json/json_writer.h"

namespace core::records::json {
namespace {

TEST(JsonValueTest, NumberKindsStayApart) {
  EXPECT_EQ(JsonValue(int64_t{5}).type(), JsonValue::Type::UInt);
  EXPECT_EQ(JsonValue(int64_t{-5}).type(), JsonValue::Type::Int);
  EXPECT_EQ(JsonValue(5.0).type(), JsonValue::Type::Float);
  EXPECT_EQ(JsonValue(int64_t{5}), JsonValue(uint64_t{5}));
  EXPECT_NE(JsonValue(uint64_t{1}), JsonValue(1.0));
  EXPECT_NE(JsonValue(-1), JsonValue(-1.0));
  // A float that is not finite has no number form: it becomes null.
  EXPECT_TRUE(JsonValue(std::nan("")).is_null());
  EXPECT_TRUE(JsonValue(-std::numeric_limits<double>::infinity()).is_null());
  // A 32-bit float goes in widened, not as its shortest 32-bit digits.
  EXPECT_EQ(to_json_text(JsonValue(0.9f), JsonStyle::Compact), "0.8999999761581421");
}

TEST(JsonValueTest, ObjectsKeepKeysSortedAndUnique) {
  JsonValue tree;
  tree.set("b", JsonValue(1));
  tree.set("a", JsonValue(JsonValue::Array{JsonValue(true)}));
  tree.set("B", JsonValue("x"));
  JsonValue& replaced = tree.set("b", JsonValue("two"));
  EXPECT_EQ(replaced, JsonValue("two"));
  EXPECT_EQ(to_json_text(tree, JsonStyle::Compact), R"({"B":"x","a":[true],"b":"two"})");
  // A tree is a plain value: a copy compares equal and changes apart.
  JsonValue copy = tree;
  EXPECT_EQ(copy, tree);
  copy.set("c", JsonValue());
  EXPECT_NE(copy, tree);
  EXPECT_EQ(tree.find("c"), nullptr);
  EXPECT_EQ(JsonValue("text").find("a"), nullptr);
  JsonValue list;
  list.push_back(JsonValue(1));
  list.push_back(JsonValue());
  EXPECT_EQ(to_json_text(list, JsonStyle::Compact), "[1,null]");
}

TEST(JsonValueTest, PointerLookup) {
  auto tree = parse_json(R"({"choices":[{"message":{"content":"hi"}}],"a/b":1,"m~n":2,"":{"":3},"l":[0,1]})");
  ASSERT_TRUE(tree);
  struct Case {
    const char* path;
    const char* found;  // compact JSON of the value, or nullptr when absent
  };
  const Case cases[] = {
      {"", nullptr},  // the whole document, checked below
      {"/choices/0/message/content", "\"hi\""},
      {"/choices/1/message/content", nullptr},
      {"/choices/00", nullptr},
      {"/choices/+0", nullptr},
      {"/choices/-", nullptr},
      {"/a~1b", "1"},
      {"/m~0n", "2"},
      {"/a/b", nullptr},
      {"/", "{\"\":3}"},
      {"//", "3"},
      {"/l/1", "1"},
      {"/l/1/x", nullptr},
      {"choices", nullptr},
      {"/missing", nullptr},
  };
  for (const auto& c : cases) {
    const JsonValue* found = tree->pointer(c.path);
    if (std::string_view(c.path).empty()) {
      EXPECT_EQ(found, &*tree);
    } else if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(to_json_text(*found, JsonStyle::Compact), c.found) << c.path;
    }
  }
}

}  // namespace
}  // namespace core::records::json
