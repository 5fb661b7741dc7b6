/*
 * Pins the JSON forms of the block records and of InsertPos, including the exact failure messages.
 * Inputs are run through the value tree, the text reader or both, since the two differ in what
 * they notice: only the text reader reports repeated members and a line and column. Written output
 * is compared literally, once in the key order of the tree and once in the field order of the text
 * writer, and then read back for equality.
 */
#include "core/records/write_block_op.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

// These give the outcome as a string, "ok" for a successful read and otherwise the failure
// message, so success and failure can be compared alike.
constexpr auto op_tree = testing::tree_outcome<WriteBlockOp>;
constexpr auto op_text = testing::text_outcome<WriteBlockOp>;
constexpr auto pos_tree = testing::tree_outcome<InsertPos>;
constexpr auto pos_text = testing::text_outcome<InsertPos>;

// The required members, followed by `extra` (which starts with a comma).
std::string op_object(const std::string& extra = "") {
  // The closing brace is added last, so extra lands behind the required members and may repeat one
  // of them.
  return R"({"page":"p.md","position":{"type":"last"},"kind":"paragraph","content":"Hi")" + extra + "}";
}

// Must stay equal to what op_object() describes; the members not set here rely on the struct's own
// defaults.
WriteBlockOp minimal_op() {
  WriteBlockOp op;
  op.page = "p.md";
  op.position = InsertPos::last();
  op.kind = BlockKind::Paragraph;
  op.content = "Hi";
  return op;
}

TEST(WriteBlockOpJsonTest, MinimalObjectTakesTheDefaults) {
  // The second text adds a null for an optional member and an unknown member with a nested value;
  // neither may change the result.
  for (const std::string& text : {op_object(), op_object(R"(,"meta":null,"comment":[1,{"x":2}])")}) {
    auto tree = json::parse_json(text);
    ASSERT_TRUE(tree);
    auto op = deserialize_write_block_op(*tree);
    ASSERT_TRUE(op) << op.error().to_string();
    EXPECT_EQ(*op, minimal_op()) << text;
    EXPECT_EQ(json::read_json_text<WriteBlockOp>(text), minimal_op()) << text;
  }
  // The array form: page, hash, parent, position, kind, content.
  auto six = json::parse_json(R"(["p.md",null,null,["last"],"paragraph","Hi"])");
  // Six elements stop just before heading_level, the first field that may be left off the end.
  ASSERT_TRUE(six);
  EXPECT_EQ(deserialize_write_block_op(*six), minimal_op());
}

TEST(WriteBlockOpJsonTest, ReadingFailures) {
  // The case with kind "para" repeats a member that op_object already wrote. It expects the later
  // value to win in the tree, so it suits the tree route only; the text reader would stop at the
  // repeated key.
  const std::pair<std::string, const char*> cases[] = {
      {op_object(R"(,"dry_run":null)"), "invalid type: null, expected a boolean"},
      {op_object(R"(,"children":null)"), "invalid type: null, expected a sequence"},
      {op_object(R"(,"properties":null)"), "invalid type: null, expected a sequence"},
      {op_object(R"(,"properties":[["k"]])"), "invalid length 1, expected a tuple of size 2"},
      {op_object(R"(,"heading_level":300)"), "invalid value: integer `300`, expected u8"},
      {op_object(R"(,"heading_level":1.0)"), "invalid type: floating point `1.0`, expected u8"},
      {op_object(R"(,"kind":"para")"),
       "unknown variant `para`, expected one of `heading`, `paragraph`, `list_item`, `code`, `quote`, `table`, "
       "`image`, `math`"},
      {R"({"page":"p.md","position":{"type":"last"},"kind":"paragraph"})", "missing field `content`"},
      {R"({"page":"p.md","kind":"paragraph"})", "missing field `position`"},
      {R"({"position":{"type":"last"},"kind":"paragraph","content":""})", "missing field `page`"},
      {R"(["p.md"])", "invalid length 2, expected struct WriteBlockOp with 13 elements"},
      {R"(["p.md",null,null,["last"],"paragraph"])", "invalid length 5, expected struct WriteBlockOp with 13 elements"},
      {R"(["p.md",null,null,["last"],"paragraph","c",null,null,null,[],[],null,false,1])",
       "invalid length 14, expected fewer elements in array"},
      {R"("p.md")", "invalid type: string \"p.md\", expected struct WriteBlockOp"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(op_tree(text), message) << text;
  // The text reader sees repeated members and names the place.
  EXPECT_EQ(op_text(R"({"page":"a.md","page":"b.md"})"), "duplicate field `page` at line 1 column 21");
  // The column is the closing quote of the second "meta" key: the shared members fill columns 1 to
  // 75, the first ,"meta":null runs to 87, and the second key ends at 94.
  EXPECT_EQ(op_text(op_object(R"(,"meta":null,"meta":null)")), "duplicate field `meta` at line 1 column 94");
  // Column 8 is the closing bracket. The left-off hash takes its default, so the failure falls on
  // parent at index 2, which is the length reported for a one-element array.
  EXPECT_EQ(op_text(R"(["p.md"])"),
            "invalid length 2, expected struct WriteBlockOp with 13 elements at line 1 column 8");
  // The reader checks only that the level fits a u8: 300 fails above, while 0 passes although it
  // names no usual heading depth.
  EXPECT_EQ(op_tree(op_object(R"(,"heading_level":0)")), "ok");
}

TEST(WriteBlockOpJsonTest, WritesEveryMemberAndReadsBack) {
  WriteBlockOp op = minimal_op();
  // The tree puts its keys in alphabetical order, and absent optionals are written as null instead
  // of being left out.
  EXPECT_EQ(json::to_json_text(write_block_op_to_json_value(op), json::JsonStyle::Compact),
            R"({"children":[],"code_lang":null,"content":"Hi","dry_run":false,"expected_hash":null,)"
            R"("heading_level":null,"kind":"paragraph","media_path":null,"meta":null,"page":"p.md",)"
            R"("parent":null,"position":{"type":"last"},"properties":[]})");
  EXPECT_EQ(json::to_json_string(op, json::JsonStyle::Compact),
            R"({"page":"p.md","expected_hash":null,"parent":null,"position":{"type":"last"},"kind":"paragraph",)"
            R"("content":"Hi","heading_level":null,"code_lang":null,"media_path":null,"children":[],)"
            R"("properties":[],"meta":null,"dry_run":false})");

  // Nearly every member gets a value other than its default, so a field lost on the way shows up
  // as an inequality.
  WriteBlockOp full = op;
  full.expected_hash = "abc";
  full.parent = "b-parent01";
  full.position = InsertPos::after("b-sibling1");
  full.kind = BlockKind::Heading;
  full.heading_level = 2;
  full.code_lang = "rust";
  full.media_path = "media/x.png";
  // Deliberately not in alphabetical order: the vector comparison would fail if the pairs came
  // back sorted.
  full.properties = {{"status", "draft"}, {"owner", "me"}};
  full.meta = BlockMetaUpdate{};
  full.meta->source = Provenance::LlmGenerated;
  full.meta->confidence = 0.8f;
  full.dry_run = true;
  WriteBlockOp child = minimal_op();
  child.kind = BlockKind::ListItem;
  // Gives three levels, full, child and grandchild, so the recursion through children is exercised
  // beyond one step.
  child.children.push_back(minimal_op());
  full.children = {child, minimal_op()};
  EXPECT_EQ(deserialize_write_block_op(write_block_op_to_json_value(full)), full);
  // Pretty style also sends the reader through line breaks and indentation.
  EXPECT_EQ(json::read_json_text<WriteBlockOp>(json::to_json_string(full, json::JsonStyle::Pretty)), full);
  // A value tree holds the 32-bit confidence widened.
  EXPECT_EQ(json::to_json_text(write_block_op_to_json_value(full).as_object().at("meta").as_object().at("confidence"),
                               json::JsonStyle::Compact),
            "0.800000011920929");

  // A confidence that is not a finite number is written as null and reads back absent.
  full.meta->confidence = std::numeric_limits<float>::quiet_NaN();
  auto value = write_block_op_to_json_value(full);
  EXPECT_TRUE(value.as_object().at("meta").as_object().at("confidence").is_null());
  // Only this member is checked, since NaN is unequal to itself and comparing whole operations
  // could not succeed.
  EXPECT_FALSE(deserialize_write_block_op(value)->meta->confidence);
}

TEST(InsertPosJsonTest, Forms) {
  // Covers an id ahead of its tag, an id that first ignores, and an unknown member beside a valid
  // id.
  const std::pair<const char*, InsertPos> good[] = {
      {R"({"type":"first"})", InsertPos::first()},
      {R"({"type":"first","id":"b-x"})", InsertPos::first()},
      {R"({"id":"b-x","type":"after"})", InsertPos::after("b-x")},
      {R"({"type":"before","id":"b-y","other":1})", InsertPos::before("b-y")},
      {R"(["last"])", InsertPos::last()},
      {R"(["after","b-x"])", InsertPos::after("b-x")},
  };
  for (const auto& [text, pos] : good) {
    EXPECT_EQ(json::read_json_text<InsertPos>(text), pos) << text;
    EXPECT_EQ(deserialize_insert_pos(*json::parse_json(text)), pos) << text;
  }
  // The empty id in before("") must survive, as whether an id is written depends on the kind and
  // not on the string.
  for (const InsertPos& pos : {InsertPos::first(), InsertPos::last(), InsertPos::after("b-1"), InsertPos::before("")}) {
    EXPECT_EQ(deserialize_insert_pos(insert_pos_to_json_value(pos)), pos);
  }
  EXPECT_EQ(json::to_json_text(insert_pos_to_json_value(InsertPos::before("b-1")), json::JsonStyle::Compact),
            R"({"id":"b-1","type":"before"})");
  EXPECT_EQ(json::to_json_string(InsertPos::after("b-1"), json::JsonStyle::Compact), R"({"type":"after","id":"b-1"})");
}

TEST(InsertPosJsonTest, Failures) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"after"})", "missing field `id`"},
      {R"({"type":"after","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"b-x"})", "missing field `type`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"middle"})", "unknown variant `middle`, expected one of `first`, `last`, `after`, `before`"},
      {R"([])", "missing field `type`"},
      {R"(["after"])", "invalid length 0, expected struct variant InsertPos::After with 1 element"},
      {R"(["before"])", "invalid length 0, expected struct variant InsertPos::Before with 1 element"},
      {R"(["first","b-x"])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["after","b-x","b-y"])", "invalid length 2, expected 1 element in sequence"},
      {R"("last")", "invalid type: string \"last\", expected internally tagged enum InsertPos"},
      {"null", "invalid type: null, expected internally tagged enum InsertPos"},
      {"3", "invalid type: integer `3`, expected internally tagged enum InsertPos"},
  };
  // Tree messages must match exactly. The text reader may append a place, so only the leading part
  // as long as the expected message is compared there.
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(pos_tree(text), message) << text;
    EXPECT_EQ(pos_text(text).substr(0, std::string(message).size()), message) << text;
  }
  EXPECT_EQ(pos_text(R"({"type":"last","type":"last"})"), "duplicate field `type` at line 1 column 21");
  // Column 34 is the closing brace, not the second id: repeated ids are judged only when the
  // object has ended. A repeated type fails at its key, hence column 21 in the check before.
  EXPECT_EQ(pos_text(R"({"type":"after","id":"a","id":"b"})"), "duplicate field `id` at line 1 column 34");
  // The same repetition is accepted here because last takes no id.
  EXPECT_EQ(pos_text(R"({"type":"last","id":"a","id":"b"})"), "ok");
}

TEST(WriteBlockResultJsonTest, WritesInBothOrders) {
  WriteBlockResult result{"b-abcdefgh", "--- before\n+++ after\n+x\n", false};
  // In the raw string \n is a backslash and an n, so this also checks that line breaks in the diff
  // are escaped. The tree form below swaps diff and committed, as its keys are sorted.
  EXPECT_EQ(json::to_json_string(result, json::JsonStyle::Compact),
            R"({"block_id":"b-abcdefgh","diff":"--- before\n+++ after\n+x\n","committed":false})");
  EXPECT_EQ(json::to_json_text(write_block_result_to_json_value(result), json::JsonStyle::Compact),
            R"({"block_id":"b-abcdefgh","committed":false,"diff":"--- before\n+++ after\n+x\n"})");
}

}  // namespace
}  // namespace core::records
