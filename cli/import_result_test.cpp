/*
 * Pins the two JSON forms of ImportResult to exact text: the streamed form keeps the field table's
 * order, while the value tree comes out with its keys sorted. Both cases leave optionals empty to
 * show that they appear as null.
 */
#include "cli/import_result.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using core::records::json::JsonStyle;
using core::records::json::JsonWriter;

TEST(ImportResultJsonTest, MarkdownImportPretty) {
  // Initialized by position, so reordering the struct's members breaks this line.
  ImportResult result{"raw/20240101-120000-notes.md", std::nullopt, "raw/20240101-120000-notes.md", false, 3, "Notes"};
  JsonWriter w(JsonStyle::Pretty);
  serialize_import_result(w, result);
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"raw_path\": \"raw/20240101-120000-notes.md\",\n"
            "  \"extracted_path\": null,\n"
            "  \"page_id\": \"raw/20240101-120000-notes.md\",\n"
            "  \"duplicate\": false,\n"
            "  \"blocks\": 3,\n"
            "  \"title_guess\": \"Notes\"\n"
            "}");
}

TEST(ImportResultJsonTest, ValueTreeSortsKeys) {
  ImportResult unsupported{"raw/x.bin", std::nullopt, std::nullopt, true, 0, ""};
  auto tree = import_result_to_json_value(unsupported);
  // Six keys although two values are empty: absent optionals still count.
  ASSERT_EQ(tree.as_object().size(), 6u);
  EXPECT_EQ(core::records::json::to_json_text(tree, JsonStyle::Compact),
            R"({"blocks":0,"duplicate":true,"extracted_path":null,"page_id":null,"raw_path":"raw/x.bin",)"
            R"("title_guess":""})");
}

}  // namespace
}  // namespace cli
