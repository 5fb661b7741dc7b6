#include "core/index/writeback/write_block.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/content_hash.h"
#include "core/index/index_page.h"
#include "core/index/writeback/writeback_test_util.h"
#include "core/parser/ast.h"
#include "core/test_support/temp_dir.h"

namespace core::index::writeback {
namespace {

using records::BlockKind;
using records::InsertPos;
using records::WriteBlockOp;
using test_util::named;
using test_util::read_file;
using test_util::WikiFixture;

WriteBlockOp op_for(const char* page, InsertPos position, const char* content = "New",
                    BlockKind kind = BlockKind::Paragraph) {
  WriteBlockOp op;
  op.page = page;
  op.position = std::move(position);
  op.kind = kind;
  op.content = content;
  return op;
}

// Writes `before` as pages/p.md (unless null), runs the write and returns the
// page afterwards with the new ids named A, B, ... (or the error message).
std::string outcome(WikiFixture& wiki, const char* before, WriteBlockOp op, const std::string& page = "pages/p.md") {
  if (before) wiki.write(page, before);
  op.page = page;
  auto result = write_block(wiki.wiki(), op);
  if (!result) return "error: " + result.error().message();
  EXPECT_TRUE(result->committed);
  std::string after = read_file(wiki.path(page));
  // Name the new ids in the order they appear in the page.
  std::vector<std::string> ids;
  for (const auto& row : wiki.rows("SELECT id FROM blocks WHERE page_id = '" + page + "' ORDER BY src_line")) {
    if (before == nullptr || std::string(before).find(row[0]) == std::string::npos) ids.push_back(row[0]);
  }
  return named(after, ids);
}

TEST(WriteBlockTest, PlacementWithoutParent) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
    InsertPos position;
    const char* after;
  };
  const Case cases[] = {
      {"missing page", nullptr, InsertPos::last(), "New ^A\n"},
      {"empty page", "", InsertPos::first(), "New ^A\n"},
      // At the end the block is kept apart by a blank line, or it would
      // merge into the last paragraph.
      {"last, no final line feed", "Old ^b-oldoldol", InsertPos::last(), "Old ^b-oldoldol\n\nNew ^A\n"},
      {"last, final line feed", "Old ^b-oldoldol\n", InsertPos::last(), "Old ^b-oldoldol\n\nNew ^A\n"},
      {"last, blank line already", "Old ^b-oldoldol\n\n", InsertPos::last(), "Old ^b-oldoldol\n\nNew ^A\n"},
      {"first", "Old ^b-oldoldol\n", InsertPos::first(), "New ^A\n\nOld ^b-oldoldol\n"},
      // The frontmatter stays first.
      {"first after frontmatter", "---\ntitle: T\n---\nOld ^b-oldoldol\n", InsertPos::first(),
       "---\ntitle: T\n---\n\nNew ^A\n\nOld ^b-oldoldol\n"},
      {"before an unknown id", "---\ntags: [a]\n---\nOld\n", InsertPos::before("b-nowhere1"),
       "---\ntags: [a]\n---\n\nNew ^A\n\nOld\n"},
      {"after an unknown id", "Old ^b-oldoldol\n", InsertPos::after("b-nowhere1"), "Old ^b-oldoldol\n\nNew ^A\n"},
      {"after an id", "One ^b-oneoneon\n\nTwo ^b-twotwotw\n", InsertPos::after("b-oneoneon"),
       "One ^b-oneoneon\n\nNew ^A\n\nTwo ^b-twotwotw\n"},
      {"before an id", "One ^b-oneoneon\n\nTwo ^b-twotwotw\n", InsertPos::before("b-twotwotw"),
       "One ^b-oneoneon\n\nNew ^A\n\nTwo ^b-twotwotw\n"},
      {"byte-order mark stays first", "\xEF\xBB\xBFOld ^b-oldoldol\n", InsertPos::first(),
       "\xEF\xBB\xBFNew ^A\n\nOld ^b-oldoldol\n"},
  };
  WikiFixture wiki;
  int n = 0;
  for (const Case& c : cases) {
    const std::string page = "pages/case" + std::to_string(++n) + ".md";
    EXPECT_EQ(outcome(wiki, c.before, op_for("", c.position), page), c.after) << c.name;
    // Cases share anchors: each page leaves the index before the next.
    wiki.remove(page);
    ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path(page)));
  }
}

// The anchored blocks of a text with what must survive a write: kind,
// content and parent (the parent's id when it has an anchor, else its
// content).
std::map<std::string, std::string> anchored_blocks(std::string_view text) {
  const parser::ParsedPage page = parser::parse_page(text);
  std::map<std::string, std::string> blocks;
  for (const parser::ParsedBlock& b : page.blocks) {
    if (!b.has_anchor) continue;
    std::string parent = "-";
    if (b.parent) {
      const parser::ParsedBlock& p = page.blocks[*b.parent];
      parent = p.has_anchor ? p.id : "(" + p.content + ")";
    }
    blocks[b.id] = fmt::format("{} [{}] under {}", records::to_text(b.kind), b.content, parent);
  }
  return blocks;
}

// Mended: without a parent, "before" put the block at the start of the line
// holding "^id" and "after" just past that line, and anchors stand on a
// block's last line: a paragraph lost its first line, a wrapped list item
// became a paragraph, a quote was cut in two, code or a table lost its anchor
// to an empty paragraph, and a mention of "^id" inside another block was
// taken for the anchor. Now "before" goes before the first line of the block
// that carries the anchor and "after" past it and all nested in it: after any
// block write, every anchored block keeps its id, kind, content and parent.
TEST(WriteBlockTest, PlacementWithoutParentKeepsEveryBlock) {
  struct Shape {
    const char* name;
    const char* text;  // the target block carries ^b-Target01
  };
  const Shape shapes[] = {
      {"paragraph over several lines", "First line\nsecond line ^b-Target01\n"},
      {"wrapped list item", "- item\n  wrapped ^b-Target01\n"},
      {"item with sub-items", "- top ^b-Target01\n  - sub ^b-Sub00001\n    - deep ^b-Deep0001\n- next ^b-Next0001\n"},
      {"quote", "> q1\n>\n> q2 ^b-Target01\n"},
      {"code", "```\ncode\n```\n^b-Target01\n"},
      {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n^b-Target01\n"},
      {"heading", "## Head ^b-Target01\nBody ^b-Body0001\n"},
      {"mention inside another block first", "See ^b-Target01 here ^b-Mention1\n\nTarget ^b-Target01\n"},
  };
  const BlockKind kinds[] = {BlockKind::Paragraph, BlockKind::Code, BlockKind::ListItem};
  WikiFixture wiki;
  int n = 0;
  for (const Shape& shape : shapes) {
    const std::string before =
        std::string("# Top ^b-TopHead1\n\nIntro ^b-Intro001\n\n") + shape.text + "\nOutro ^b-Outro001\n";
    for (const InsertPos& position : {InsertPos::before("b-Target01"), InsertPos::after("b-Target01")}) {
      for (BlockKind kind : kinds) {
        const std::string page = "pages/shape" + std::to_string(++n) + ".md";
        const std::string name =
            fmt::format("{}, {} {}", shape.name, position.kind == InsertPos::Kind::Before ? "before" : "after",
                        records::to_text(kind));
        wiki.write(page, before);
        WriteBlockOp op = op_for(page.c_str(), position, "New", kind);
        auto result = write_block(wiki.wiki(), op);
        ASSERT_TRUE(result) << name << ": " << result.error().message();
        const std::string after = read_file(wiki.path(page));
        std::map<std::string, std::string> kept = anchored_blocks(after);
        ASSERT_TRUE(kept.contains(result->block_id)) << name << "\n" << after;
        EXPECT_TRUE(kept[result->block_id].starts_with(records::to_text(kind))) << name << "\n" << after;
        kept.erase(result->block_id);
        EXPECT_EQ(kept, anchored_blocks(before)) << name << "\n" << after;
        // The new block stands on the side of the target it was asked for.
        const size_t target = after.find(
            shape.name == std::string("mention inside another block first") ? "Target ^b-Target01" : "b-Target01");
        EXPECT_EQ(after.find(result->block_id) < target, position.kind == InsertPos::Kind::Before) << name;
        wiki.remove(page);  // the pages share anchors: each leaves the index before the next
        ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path(page)));
      }
    }
  }
}

// Mended: a line break in a property key or value, in code_lang or
// media_path, or in the content of a heading or an image wrote raw Markdown
// that could carry another block's anchor; the file was written, the index
// failed, and the page could not be written again. An empty quote rendered
// nothing and the write reported an id no block had. Such requests are
// refused, naming the field, before anything is read or written.
TEST(WriteBlockTest, FieldsThatWouldWriteOtherMarkdownAreRefused) {
  struct Case {
    std::function<void(WriteBlockOp&)> set;
    const char* message;
  };
  const Case cases[] = {
      {[](WriteBlockOp& op) {
         op.properties = {{"key\nb", "v"}};
       },
       "line break in a property key"},
      {[](WriteBlockOp& op) {
         op.properties = {{"status", "v\n\nText ^b-Taken001"}};
       },
       "line break in the value of property status"},
      {[](WriteBlockOp& op) {
         op.kind = BlockKind::Code;
         op.code_lang = "py\n```\nText ^b-Taken001";
       },
       "line break in code_lang"},
      {[](WriteBlockOp& op) {
         op.kind = BlockKind::Image;
         op.media_path = "a.png)\n\nText ^b-Taken001";
       },
       "line break in media_path"},
      {[](WriteBlockOp& op) {
         op.kind = BlockKind::Heading;
         op.content = "Title\nmore";
       },
       "line break in the content of a heading"},
      {[](WriteBlockOp& op) {
         op.kind = BlockKind::Image;
         op.content = "alt\r\ntext";
       },
       "line break in the content of a image"},
      {[](WriteBlockOp& op) {
         op.kind = BlockKind::Quote;
         op.content = "";
       },
       "empty quote: it has no line to carry its anchor"},
      {[](WriteBlockOp& op) {
         WriteBlockOp child = op_for("", InsertPos::last(), "c");
         child.code_lang = "x\ny";
         op.children = {child};
       },
       "line break in code_lang"},
  };
  WikiFixture wiki;
  wiki.write("pages/p.md", "Old ^b-oldoldol\n");
  for (const Case& c : cases) {
    WriteBlockOp op = op_for("pages/p.md", InsertPos::last(), "Text");
    c.set(op);
    auto result = write_block(wiki.wiki(), op);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message(), std::string("other: ") + c.message);
  }
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), "Old ^b-oldoldol\n");
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
}

TEST(WriteBlockTest, PlacementUnderAParent) {
  const char* outline =
      "# One ^b-headone1\n"
      "Intro ^b-introint\n"
      "\n"
      "- top ^b-toptopto\n"
      "  - mid ^b-midmidmi\n"
      "    - item ^b-itemitem\n"
      "\n"
      "# Two ^b-headtwo1\n";
  struct Case {
    const char* name;
    const char* parent;
    InsertPos position;
    BlockKind kind;
    const char* after;
  };
  const Case cases[] = {
      // Under a heading: not indented; last goes before the next heading.
      {"last under a heading", "b-headone1", InsertPos::last(), BlockKind::Paragraph,
       "# One ^b-headone1\nIntro ^b-introint\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item ^b-itemitem\n\nNew "
       "^A\n\n# Two ^b-headtwo1\n"},
      {"first under a heading", "b-headone1", InsertPos::first(), BlockKind::Paragraph,
       "# One ^b-headone1\n\nNew ^A\n\nIntro ^b-introint\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item "
       "^b-itemitem\n\n# Two ^b-headtwo1\n"},
      {"before a sibling", "b-headone1", InsertPos::before("b-toptopto"), BlockKind::Paragraph,
       "# One ^b-headone1\nIntro ^b-introint\n\nNew ^A\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item "
       "^b-itemitem\n\n# Two ^b-headtwo1\n"},
      // Under a list item indented by four: six.
      {"under a list item indented by four", "b-itemitem", InsertPos::last(), BlockKind::ListItem,
       "# One ^b-headone1\nIntro ^b-introint\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item ^b-itemitem\n\n     "
       " - New ^A\n\n# Two ^b-headtwo1\n"},
      {"after a nested sibling", "b-toptopto", InsertPos::after("b-midmidmi"), BlockKind::ListItem,
       "# One ^b-headone1\nIntro ^b-introint\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item ^b-itemitem\n\n  - "
       "New ^A\n\n# Two ^b-headtwo1\n"},
      {"last heading's section ends the page", "b-headtwo1", InsertPos::last(), BlockKind::Paragraph,
       "# One ^b-headone1\nIntro ^b-introint\n\n- top ^b-toptopto\n  - mid ^b-midmidmi\n    - item ^b-itemitem\n\n# "
       "Two ^b-headtwo1\n\nNew ^A\n"},
  };
  WikiFixture wiki;
  for (const Case& c : cases) {
    WriteBlockOp op = op_for("", c.position, "New", c.kind);
    op.parent = c.parent;
    EXPECT_EQ(outcome(wiki, outline, op), c.after) << c.name;
    wiki.remove("pages/p.md");
    ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/p.md")));
  }

  // Lookup failures leave the file untouched.
  const std::pair<WriteBlockOp, const char*> failures[] = {
      {[] {
         WriteBlockOp op = op_for("", InsertPos::last());
         op.parent = "b-nowhere1";
         return op;
       }(),
       "error: block not found: b-nowhere1"},
      {[] {
         WriteBlockOp op = op_for("", InsertPos::after("b-nowhere2"));
         op.parent = "b-headone1";
         return op;
       }(),
       "error: block not found: b-nowhere2"},
      {[] {
         WriteBlockOp op = op_for("", InsertPos::after("b-itemitem"));
         op.parent = "b-headtwo1";
         return op;
       }(),
       "error: other: target block b-itemitem is not a direct child of parent b-headtwo1"},
  };
  for (const auto& [op, message] : failures) {
    EXPECT_EQ(outcome(wiki, outline, op), message);
    EXPECT_EQ(read_file(wiki.path("pages/p.md")), outline);
  }
  // A block without an anchor of its own is never found, even by the id the
  // index last gave it: it gets a new one at every parse.
  wiki.write("pages/u.md", "- unanchored\n");
  ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/u.md")));
  WriteBlockOp op = op_for("pages/u.md", InsertPos::last());
  op.parent = wiki.value("SELECT id FROM blocks WHERE page_id = 'pages/u.md'");
  EXPECT_EQ(write_block(wiki.wiki(), op).error().kind, base::WikiError::Kind::BlockNotFound);
}

TEST(WriteBlockTest, ContentHashGuard) {
  const std::string text = "Old\n";
  const std::string digest = base::content_hash(text);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(check_content_hash("p.md", text, std::nullopt));
  EXPECT_TRUE(check_content_hash("p.md", text, std::string(" \t ")));
  EXPECT_TRUE(check_content_hash("p.md", text, " " + digest + "\n"));
  auto mismatch = check_content_hash("./p.md", text, upper);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(),
            "other: content hash mismatch for ./p.md: expected " + upper + ", current " + digest);
  EXPECT_EQ(mismatch.error().reason, base::WikiError::Reason::ContentHashMismatch);

  WikiFixture wiki;
  wiki.write("pages/p.md", text);
  WriteBlockOp op = op_for("pages/p.md", InsertPos::last());
  op.expected_hash = std::string(64, '0');
  EXPECT_EQ(write_block(wiki.wiki(), op).error().message(),
            "other: content hash mismatch for pages/p.md: expected " + std::string(64, '0') + ", current " + digest);
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), text);
}

// Two writers that saw the same hash: the check and the write are one step
// under the write lock, so one commits and the other sees the mismatch.
TEST(WriteBlockTest, TwoWritersWithTheSameExpectedHash) {
  WikiFixture wiki;
  wiki.write("pages/p.md", "Old ^b-oldoldol\n");
  const std::string seen = base::content_hash("Old ^b-oldoldol\n");
  std::atomic<int> committed = 0;
  std::atomic<int> mismatched = 0;
  auto writer = [&](const char* content) {
    WriteBlockOp op = op_for("pages/p.md", InsertPos::last(), content);
    op.expected_hash = seen;
    auto result = write_block(wiki.wiki(), op);
    if (result) {
      ++committed;
    } else if (result.error().reason == base::WikiError::Reason::ContentHashMismatch) {
      ++mismatched;
    }
  };
  std::thread first(writer, "First");
  std::thread second(writer, "Second");
  first.join();
  second.join();
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(mismatched, 1);
  const std::string after = read_file(wiki.path("pages/p.md"));
  EXPECT_NE(after.find("First ^") == std::string::npos, after.find("Second ^") == std::string::npos) << after;
}

TEST(WriteBlockTest, RefusesAWriteThatBreaksAnAnchor) {
  WikiFixture wiki;
  const char* before = "- item ^b-itemitem\n";
  wiki.write("pages/p.md", before);
  // A paragraph under a list item joins the item's own text, which would
  // then end with the new anchor instead of the item's.
  WriteBlockOp op = op_for("pages/p.md", InsertPos::last(), "Detail");
  op.parent = "b-itemitem";
  auto result = write_block(wiki.wiki(), op);
  ASSERT_FALSE(result);
  // Mended: the refusal named the list item, not the block that cannot be
  // written there.
  const std::string message = result.error().message();
  EXPECT_EQ(named(message, {message.substr(message.find("block ") + 6, 10)}),
            "other: cannot write pages/p.md: block A, written as a paragraph, would be read as a list_item");
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), before);
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
  op.dry_run = true;
  EXPECT_FALSE(write_block(wiki.wiki(), op));
}

TEST(WriteBlockTest, DryRunTouchesNothing) {
  WikiFixture wiki;
  wiki.write("pages/p.md", "Old ^b-oldoldol\n");
  WriteBlockOp op = op_for("pages/p.md", InsertPos::first());
  op.dry_run = true;
  auto result = write_block(wiki.wiki(), op);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->committed);
  EXPECT_EQ(result->diff, "--- before\n+++ after\n+New ^" + result->block_id + "\n+\n");
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), "Old ^b-oldoldol\n");
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
  EXPECT_EQ(wiki.count("pages"), 0);

  // A dry run on a missing page creates nothing either.
  op.page = "concepts/new/deep.md";
  ASSERT_TRUE(write_block(wiki.wiki(), op));
  EXPECT_FALSE(std::filesystem::exists(wiki.path("concepts/new")));
}

TEST(WriteBlockTest, CommitReindexesAndRecordsProvenance) {
  WikiFixture wiki;
  WriteBlockOp op = op_for("concepts/new/page.md", InsertPos::last(), "Title", BlockKind::Heading);
  op.meta = records::BlockMetaUpdate{};
  op.meta->source = records::Provenance::LlmGenerated;
  WriteBlockOp child = op_for("", InsertPos::last(), "Body");
  child.meta = records::BlockMetaUpdate{};
  child.meta->source = records::Provenance::DirectExtract;
  WriteBlockOp grandchild = op_for("", InsertPos::last(), "Deep", BlockKind::ListItem);
  grandchild.meta = records::BlockMetaUpdate{};
  grandchild.meta->verification = records::VerificationStatus::Flagged;  // deeper metas are not applied
  child.children = {grandchild};
  op.children = {child, op_for("", InsertPos::last(), "Plain", BlockKind::ListItem)};
  auto result = write_block(wiki.wiki(), op);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->committed);
  const auto file = wiki.path("concepts/new/page.md");
  EXPECT_EQ(wiki.wiki().written_paths(), std::set<std::filesystem::path>{file});
  const std::string text = read_file(file);
  EXPECT_EQ(result->diff.substr(0, 21), "--- before\n+++ after\n");
  // Provenance: the heading its own, the child's subtree the child's, the
  // last child none.
  EXPECT_EQ(wiki.rows("SELECT b.kind, b.content, m.source, m.verification FROM blocks b "
                      "LEFT JOIN block_meta m ON m.block_id = b.id ORDER BY b.src_line"),
            (test_util::Rows{{"heading", "Title", "llm_generated", "unreviewed"},
                             {"paragraph", "Body", "direct_extract", "unreviewed"},
                             {"list_item", "Deep", "direct_extract", "unreviewed"},
                             {"list_item", "Plain", "NULL", "NULL"}}))
      << text;
  EXPECT_EQ(wiki.value("SELECT id FROM blocks WHERE kind = 'heading'"), result->block_id);
}

// Mended: a provenance that could not be recorded after the page was written
// failed the block write although the block was in the page (a workflow then
// marked it failed). The write stands; the failure is logged.
TEST(WriteBlockTest, AProvenanceFailureAfterTheWriteIsLoggedNotReturned) {
  WikiFixture wiki;
  wiki.exec("CREATE TRIGGER refuse BEFORE INSERT ON block_meta BEGIN SELECT RAISE(ABORT, 'refused'); END");
  WriteBlockOp op = op_for("pages/p.md", InsertPos::last(), "Body");
  op.meta = records::BlockMetaUpdate{};
  op.meta->source = records::Provenance::LlmGenerated;
  index::test_util::LogCapture log;
  auto result = write_block(wiki.wiki(), op);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->committed);
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), "Body ^" + result->block_id + "\n");
  EXPECT_EQ(wiki.value("SELECT COUNT(*) FROM blocks"), "1");
  EXPECT_EQ(log.events(), std::vector<std::string>{"warning: the provenance of the blocks written to pages/p.md was "
                                                   "not saved: sqlite error: refused"});
}

// A page writer never follows a folder link out of the wiki root, and never
// waits on a page that is a FIFO: both are refused and nothing is written.
TEST(WriteBlockTest, RefusesPagesOutsideTheRootAndSpecialFiles) {
  WikiFixture wiki;
  test_support::TempDir outside;
  std::filesystem::create_directories(wiki.path("pages"));
  std::filesystem::create_directory_symlink(outside.path(), wiki.path("pages/out"));
  const InsertPos last = InsertPos::last();
  auto escaped = write_block(wiki.wiki(), op_for("pages/out/secret.md", last));
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().message(), "path outside wiki root: pages/out/secret.md");
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "secret.md"));

  ASSERT_EQ(::mkfifo(wiki.path("pages/fifo.md").c_str(), 0644), 0);
  auto fifo = write_block(wiki.wiki(), op_for("pages/fifo.md", last));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "io error: not a regular file");
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
}
}  // namespace
}  // namespace core::index::writeback
