/*
 * Checks blocks in JSON text, JSON trees and database rows. Two base strings hold a valid block in
 * object and array form, and many cases append a piece to them, so the column in a message depends
 * on the base length. Nested blocks must survive both round trips unchanged, while the row test
 * covers fallbacks, wrapped numbers and Sql failures.
 */
#include "core/records/block.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

using testing::OneRowTable;
constexpr auto text_error = testing::text_outcome<Block>;
constexpr auto tree_error = testing::tree_outcome<Block>;

// The thirteen scalar fields of a block in object form, without the braces.
constexpr const char* kScalars =
    R"("id":"b-1","page_id":"p.md","parent_id":null,"position":0,"depth":0,"kind":"paragraph",)"
    R"("heading_level":null,"code_lang":null,"media_path":null,"content":"text","src_line":1,"created_at":2,)"
    R"("updated_at":2)";
// Left open so that array() can append more slots before it closes the bracket; a slot's position
// decides its field.
constexpr const char* kArray13 = R"(["b-1","p.md",null,0,0,"paragraph",null,null,null,"text",1,2,2)";

// A non-empty extra must start with a comma, as it directly follows the last scalar member.
std::string object(const std::string& extra = "") { return std::string("{") + kScalars + extra + "}"; }
std::string array(const std::string& extra = "") { return std::string(kArray13) + extra + "]"; }

// Builds three levels from the inside out, because assigning to children copies the block: a
// change made to leaf afterwards would not reach top. Between them the levels hold a property, a
// ref, a meta and optional fields both set and empty.
Block nested_block() {
  Block leaf;
  leaf.id = "b-3";
  leaf.page_id = "p.md";
  leaf.parent_id = "b-2";
  leaf.kind = BlockKind::Code;
  leaf.code_lang = "rust";
  leaf.content = "fn main() {}";
  Block middle;
  middle.id = "b-2";
  middle.page_id = "p.md";
  middle.kind = BlockKind::Heading;
  middle.heading_level = 2;
  middle.children = {leaf};
  middle.properties = {{"status", "open"}};
  middle.refs = {Ref{"b-2", "t", RefKind::Tag, "#t", 3, false}};
  BlockMeta meta;
  meta.block_id = "b-2";
  meta.confidence = 0.9f;
  middle.meta = meta;
  Block top;
  top.id = "b-1";
  top.page_id = "p.md";
  top.children = {middle};
  return top;
}

TEST(BlockJsonTest, WritesEveryMember) {
  Block block;
  block.id = "b-1";
  // A property is written as a two-element array, not as an object member.
  block.properties = {{"k", "v"}};
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_block(w, block);
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"id\": \"b-1\",\n"
            "  \"page_id\": \"\",\n"
            "  \"parent_id\": null,\n"
            "  \"position\": 0,\n"
            "  \"depth\": 0,\n"
            "  \"kind\": \"paragraph\",\n"
            "  \"heading_level\": null,\n"
            "  \"code_lang\": null,\n"
            "  \"media_path\": null,\n"
            "  \"content\": \"\",\n"
            "  \"src_line\": 0,\n"
            "  \"created_at\": 0,\n"
            "  \"updated_at\": 0,\n"
            "  \"children\": [],\n"
            "  \"properties\": [\n"
            "    [\n"
            "      \"k\",\n"
            "      \"v\"\n"
            "    ]\n"
            "  ],\n"
            "  \"refs\": [],\n"
            "  \"meta\": null\n"
            "}");
  // The tree sorts its keys, so meta comes before page_id, unlike in the text above.
  json::JsonValue tree = block_to_json_value(block);
  std::string keys;
  for (const auto& [key, value] : tree.as_object()) keys += key + " ";
  EXPECT_EQ(keys,
            "children code_lang content created_at depth heading_level id kind media_path meta page_id parent_id "
            "position properties refs src_line updated_at ");
}

TEST(BlockJsonTest, NestedBlocksRoundTrip) {
  Block block = nested_block();
  // Style changes only the spacing, so both texts must parse back to an equal block, nested levels
  // included.
  for (auto style : {json::JsonStyle::Pretty, json::JsonStyle::Compact}) {
    auto back = records::json::read_json_text<Block>(to_json_string(block, style));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, block);
  }
  auto from_tree = deserialize_block(block_to_json_value(block));
  ASSERT_TRUE(from_tree);
  EXPECT_EQ(*from_tree, block);
  // The widened confidence sits in the tree as a 64-bit float.
  std::string tree_text = json::to_json_text(block_to_json_value(block), json::JsonStyle::Compact);
  EXPECT_NE(tree_text.find("\"confidence\":0.8999999761581421"), std::string::npos);
  // Direct output keeps the short 32-bit text; the comma rules out further digits.
  EXPECT_NE(to_json_string(block, json::JsonStyle::Compact).find("\"confidence\":0.9,"), std::string::npos);
}

TEST(BlockJsonTest, ObjectForm) {
  // children, properties, refs and meta may be missing from an object and then take their
  // defaults.
  auto bare = records::json::read_json_text<Block>(object());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->children.empty() && bare->properties.empty() && bare->refs.empty());
  EXPECT_FALSE(bare->meta);
  // The base takes 203 bytes before the added piece, so the null for children, 16 bytes on, ends
  // at column 219. An unknown key such as page_title is skipped with its whole nested value.
  // Missing fields are reported in table order, kind before content. A nested block fails first:
  // the inner page_id is reported at byte 32, though the outer block lacks one too. JSON input
  // refuses 256 for heading_level and -1 for position rather than wrapping them.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["b-1","p.md",null,0,0,"heading",0,null,null,"text",1,-1,-1])", "ok"},
      {object(R"(,"meta":null,"page_title":{"x":[1]})"), "ok"},
      {object(R"(,"children":null)"), "invalid type: null, expected a sequence at line 1 column 219"},
      {object(R"(,"meta":null,"meta":null)"), "duplicate field `meta` at line 1 column 222"},
      {object(R"(,"properties":[["status","open"]])"), "ok"},
      {object(R"(,"properties":[["status"]])"), "invalid length 1, expected a tuple of size 2 at line 1 column 228"},
      {object(R"(,"properties":[["status","open","x"]])"), "trailing characters at line 1 column 236"},
      {object(R"(,"properties":[{"status":"open"}])"),
       "invalid type: map, expected a tuple of size 2 at line 1 column 218"},
      {object(R"(,"properties":[["status",1]])"), "invalid type: integer `1`, expected a string at line 1 column 229"},
      {R"({"page_id":"p","position":0,"depth":0,"src_line":1,"created_at":1,"updated_at":1,"id":"b"})",
       "missing field `kind` at line 1 column 90"},
      {R"({"page_id":"p"})", "missing field `id` at line 1 column 15"},
      {R"({"id":"b","heading_level":256})", "invalid value: integer `256`, expected u8 at line 1 column 29"},
      {R"({"id":"b","position":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"id":"b","children":[{"id":"c"}]})", "missing field `page_id` at line 1 column 32"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(text_error(text), message) << text;
}

TEST(BlockJsonTest, ArrayForm) {
  // The base fills thirteen slots in 62 bytes, so a null in the refs slot ends at column 73. In
  // the last case the null for parent_id is left out, and 0 slides into that string slot: an
  // optional field can't be skipped in array form.
  const std::pair<std::string, std::string> cases[] = {
      {array(), "ok"},
      {array(",[],[],[],null"), "ok"},
      {array(",[],[],null"), "invalid type: null, expected a sequence at line 1 column 73"},
      {array(",[],[],[],null,1"), "trailing characters at line 1 column 78"},
      {R"(["b-1","p.md",null,0,0,"paragraph",null,null,null,"text",1,2])",
       "invalid length 12, expected struct Block with 17 elements at line 1 column 61"},
      {R"(["b-1","p.md",0,0,"paragraph",null,null,null,"text",1,2,2])",
       "invalid type: integer `0`, expected a string at line 1 column 15"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(text_error(text), message) << text;
  // Tree errors carry no position, and an extra element is reported as a count, 18 here, instead
  // of as trailing characters.
  EXPECT_EQ(tree_error(array(",[],[],null")), "invalid type: null, expected a sequence");
  EXPECT_EQ(tree_error(array(",[],[],[],null,1")), "invalid length 18, expected fewer elements in array");
  EXPECT_EQ(tree_error(object(R"(,"properties":[["status","open","x"]])")),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(tree_error(object(R"(,"properties":[["status"]])")), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(tree_error(object(R"(,"properties":[[]])")), "invalid length 0, expected a tuple of size 2");
}

TEST(BlockRowTest, ScalarColumnsWithFallbacks) {
  // page_title plays the part of a joined column: columns are looked up by name, so it must not
  // disturb the read.
  OneRowTable table(
      "id, page_id, parent_id, position, depth, kind, heading_level, code_lang, media_path, content, src_line, "
      "created_at, updated_at, page_title");
  // Arguments are SQL fragments, so a text value brings its own quotes.
  auto read = [&](const std::string& kind, const std::string& position = "1", const std::string& heading = "NULL",
                  const std::string& content = "'c'", const std::string& src_line = "3") {
    return block_from_row(table.row("'b-1', 'p.md', NULL, " + position + ", 1, " + kind + ", " + heading +
                                    ", NULL, NULL, " + content + ", " + src_line + ", 5, 5, 'T'"));
  };
  // Kind names match by exact case, so 'Heading' becomes a paragraph without an error.
  const std::pair<const char*, BlockKind> kinds[] = {
      {"'list_item'", BlockKind::ListItem},
      {"'Heading'", BlockKind::Paragraph},
      {"'title'", BlockKind::Paragraph},
      {"''", BlockKind::Paragraph},
  };
  for (const auto& [text, want] : kinds) {
    auto block = read(text);
    ASSERT_TRUE(block) << text;
    EXPECT_EQ(block->kind, want) << text;
  }
  // Narrowing keeps the low bits: -1 becomes 4294967295, and 258 is 256 + 2, which leaves 2 in
  // eight bits.
  auto block = read("'heading'", "-1", "258");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->position, 4294967295u);
  EXPECT_EQ(block->heading_level, 2);
  EXPECT_EQ(block->parent_id, std::nullopt);
  EXPECT_EQ(block->src_line, 3u);
  EXPECT_EQ(block->created_at, 5);
  // 4294967296 is 2 to the power 32, so its low 32 bits are zero.
  EXPECT_EQ(read("'code'", "4294967296")->position, 0u);
  EXPECT_EQ(to_json_string(*read("'quote'"), json::JsonStyle::Compact),
            R"({"id":"b-1","page_id":"p.md","parent_id":null,"position":1,"depth":1,"kind":"quote",)"
            R"("heading_level":null,"code_lang":null,"media_path":null,"content":"c","src_line":3,"created_at":5,)"
            R"("updated_at":5,"children":[],"properties":[],"refs":[],"meta":null})");
  // In order: kind NULL, content NULL, src_line as text, heading_level as text. A NULL kind is an
  // error, unlike an unknown one, and text holding digits isn't converted to a number.
  for (auto failing : {read("NULL"), read("'code'", "1", "NULL", "NULL"), read("'code'", "1", "NULL", "'c'", "'3'"),
                       read("'code'", "1", "'2'")}) {
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind, base::WikiError::Kind::Sql);
  }
}

}  // namespace
}  // namespace core::records
