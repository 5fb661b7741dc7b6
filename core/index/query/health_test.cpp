#include "core/index/query/health.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/page_file.h"
#include "core/index/query/anchor_scan.h"
#include "core/index/query/query_test_util.h"
#include "core/index/temp_index_test_util.h"

namespace core::index::query {
namespace {

namespace fs = std::filesystem;
using base::WikiError;
using records::AmbiguousLink;
using records::AnchorLocation;
using records::Block;
using records::DeadRef;
using records::DuplicateAnchor;
using records::RefKind;
using test_util::ids_of;
using test_util::IndexFixture;

void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void resolve(const IndexFixture& fx, std::string_view target) {
  fx.exec("UPDATE refs SET resolved = 1 WHERE target = ?", target);
}

TEST(HealthReport, EmptyWikiGivesSevenEmptyLists) {
  IndexFixture fx;
  auto report = health_report(fx.wiki());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(*report, records::WikiHealthReport{});
  EXPECT_EQ(fx.wiki().pool().idle_count(), fx.wiki().pool().size());
}

TEST(HealthReport, GathersEveryList) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "Same"});
  fx.add_page({.id = "pages/b.md", .title = "same"});
  fx.exec("UPDATE pages SET has_unanchored_blocks = 1 WHERE id = 'pages/b.md'");
  fx.add_block({.id = "b-link", .page_id = "pages/a.md", .src_line = 4, .updated_at = 1});
  fx.add_block({.id = "b-flag", .page_id = "pages/b.md", .updated_at = 2});
  fx.add_block({.id = "b-rej", .page_id = "pages/b.md", .position = 1, .updated_at = 3});
  fx.add_ref("b-link", "Same", "page_link", "[[Same]]");
  fx.set_verification("b-flag", "flagged");
  fx.set_verification("b-rej", "rejected");
  write_file(fx.wiki().root() / "pages/a.md", "one ^b-dup\ntwo ^b-dup\n");

  auto report = health_report(fx.wiki());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->dead_refs,
            (std::vector<DeadRef>{{"b-link", "pages/a.md", 4, "Same", RefKind::PageLink, "[[Same]]"}}));
  EXPECT_EQ(ids_of(report->orphans), (std::vector<std::string>{"b-rej", "b-flag", "b-link"}));
  ASSERT_EQ(report->duplicate_anchors.size(), 1u);
  EXPECT_EQ(report->duplicate_anchors[0].id, "b-dup");
  ASSERT_EQ(report->ambiguous_links.size(), 1u);
  EXPECT_EQ(report->ambiguous_links[0].src_block_id, "b-link");
  EXPECT_EQ(ids_of(report->unanchored_pages), (std::vector<std::string>{"pages/b.md"}));
  EXPECT_EQ(ids_of(report->flagged_blocks), (std::vector<std::string>{"b-flag"}));
  EXPECT_EQ(ids_of(report->rejected_blocks), (std::vector<std::string>{"b-rej"}));
  ASSERT_TRUE(report->flagged_blocks[0].meta);  // review blocks come with their provenance
}

TEST(HealthReport, FileScanFailureFailsTheWholeReport) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  write_file(fx.wiki().root() / "pages/bad.md", "caf\xe9 ^b-x\n");
  auto report = health_report(fx.wiki());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind, WikiError::Kind::Io);
  EXPECT_EQ(report.error().message(), "io error: pages/bad.md: stream did not contain valid UTF-8");
}

TEST(HealthReport, NoConnectionIsPoolErrorOfTheFirstStep) {
  test_util::StarvedIndex starved;
  auto report = health_report(starved.wiki());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind, WikiError::Kind::Pool);
}

TEST(FindDeadRefs, UnresolvedOnlyByPageThenLineWithUnknownKindAsBlockRef) {
  IndexFixture fx;
  fx.add_page({.id = "pages/b.md", .title = "B"});
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-b1", .page_id = "pages/b.md", .src_line = 1});
  fx.add_block({.id = "b-a9", .page_id = "pages/a.md", .src_line = 9});
  fx.add_block({.id = "b-a2", .page_id = "pages/a.md", .position = 1, .src_line = 2});
  fx.add_ref("b-b1", "Gone", "page_link", "[[Gone]]");
  fx.add_ref("b-a9", "pages/a.md#b-zz", "block_ref", "((b-zz))");
  fx.add_ref("b-a2", "x", "weird_kind", "??");
  fx.add_ref("b-a2", "ok", "tag", "#ok");
  resolve(fx, "ok");

  auto dead = find_dead_refs(fx.wiki());
  ASSERT_TRUE(dead) << dead.error().message();
  EXPECT_EQ(*dead, (std::vector<DeadRef>{
                       {"b-a2", "pages/a.md", 2, "x", RefKind::BlockRef, "??"},
                       {"b-a9", "pages/a.md", 9, "pages/a.md#b-zz", RefKind::BlockRef, "((b-zz))"},
                       {"b-b1", "pages/b.md", 1, "Gone", RefKind::PageLink, "[[Gone]]"},
                   }));
}

TEST(FindOrphans, ResolvedReferencesByIdOrAfterFirstHashKeepABlock) {
  IndexFixture fx;
  fx.add_page({.id = "pages/p.md", .title = "P"});
  const std::vector<std::string> blocks = {"b-src", "b-byref", "b-byembed", "b-dead", "b-deep", "b-case"};
  for (size_t i = 0; i < blocks.size(); ++i) {
    fx.add_block({.id = blocks[i],
                  .page_id = "pages/p.md",
                  .position = static_cast<int64_t>(i),
                  .updated_at = static_cast<int64_t>(i)});
  }
  fx.add_ref("b-src", "pages/p.md#b-byref", "block_ref", "((b-byref))");
  fx.add_ref("b-src", "b-byembed", "embed", "![[b-byembed]]");
  fx.add_ref("b-src", "pages/p.md#b-dead", "block_ref", "((b-dead))");  // stays unresolved
  fx.add_ref("b-src", "x#y#b-deep", "block_ref", "[[x#y#b-deep]]");     // after the first "#": "y#b-deep"
  fx.add_ref("b-src", "pages/p.md#B-CASE", "block_ref", "((B-CASE))");  // ids compare exactly
  for (std::string_view t : {"pages/p.md#b-byref", "b-byembed", "x#y#b-deep", "pages/p.md#B-CASE"}) resolve(fx, t);

  auto orphans = find_orphans(fx.wiki(), 100);
  ASSERT_TRUE(orphans) << orphans.error().message();
  EXPECT_EQ(ids_of(*orphans), (std::vector<std::string>{"b-case", "b-deep", "b-dead", "b-src"}));
  const Block& first = orphans->front();
  EXPECT_TRUE(first.children.empty() && first.properties.empty() && first.refs.empty() && !first.meta);
}

TEST(FindOrphans, HealthListsTheHundredNewest) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 104) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT printf('b-%03d', i), 'pages/a.md', i, 0, 'paragraph', 'x', 1, 0, i FROM n");
  auto report = health_report(fx.wiki());
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->orphans.size(), static_cast<size_t>(kHealthOrphanLimit));
  EXPECT_EQ(report->orphans.front().id, "b-104");
  EXPECT_EQ(report->orphans.back().id, "b-005");
}

// The newest blocks are all referenced: the orphans lie further back than
// the first blocks the step looks at, and are still found, newest first.
TEST(FindOrphans, OlderOrphansBehindReferencedBlocksAreFound) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT printf('b-%02d', i), 'pages/a.md', i, 0, 'paragraph', 'x', 1, 0, i FROM n");
  // Blocks 5 to 59 are referenced, in turn by bare id and by a page part and "#".
  fx.exec(
      "INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved) "
      "SELECT 'b-00', CASE WHEN updated_at % 2 = 0 THEN id ELSE 'pages/a.md#' || id END, 'embed', 'r', 0, 1 "
      "FROM blocks WHERE updated_at >= 5");
  const std::vector<std::pair<int64_t, std::vector<std::string>>> cases = {
      {2, {"b-04", "b-03"}},
      {5, {"b-04", "b-03", "b-02", "b-01", "b-00"}},
      {9, {"b-04", "b-03", "b-02", "b-01", "b-00"}},
      {0, {}},
      {-1, {"b-04", "b-03", "b-02", "b-01", "b-00"}},  // no limit, as SQLite reads a negative LIMIT
  };
  for (const auto& [limit, want] : cases) {
    auto orphans = find_orphans(fx.wiki(), limit);
    ASSERT_TRUE(orphans) << orphans.error().message();
    EXPECT_EQ(ids_of(*orphans), want) << "limit " << limit;
  }
}

TEST(FindAmbiguousLinks, SharedTitlesMatchLinkKeysInAnyCase) {
  IndexFixture fx;
  fx.add_page({.id = "concepts/topic.md", .title = "Topic"});
  fx.add_page({.id = "pages/other.md", .title = "TOPIC"});
  fx.add_page({.id = "pages/unique.md", .title = "Unique"});
  fx.add_block({.id = "b-1", .page_id = "pages/unique.md", .src_line = 3});
  fx.add_block({.id = "b-2", .page_id = "pages/unique.md", .position = 1, .src_line = 1});
  const std::vector<std::pair<std::string, bool>> links = {
      {"topic", true},
      {"Topic.md.md", true},
      {"concepts/Topic.md", true},  // the folder does not single the page out
      {"a/b/TOPIC#Intro", true},
      {"Topic#x/y", true},  // the "/" after the "#" is cut off first
      {"Topics", false},
      {"Topic.MD", false},  // only a lower-case ".md" is removed
      {"Unique", false},
  };
  for (const auto& [target, _] : links) fx.add_ref("b-1", target, "page_link", "[[" + target + "]]");
  fx.add_ref("b-2", "topic", "page_link", "[[topic]]");
  fx.add_ref("b-2", "topic", "tag", "#topic");  // not a page link

  auto found = find_ambiguous_links(fx.wiki());
  ASSERT_TRUE(found) << found.error().message();
  std::vector<std::string> targets;
  for (const AmbiguousLink& link : *found) targets.push_back(link.src_block_id + " " + link.target);
  std::vector<std::string> want = {"b-2 topic"};  // line 1 before line 3
  for (const auto& [target, ambiguous] : links) {
    if (ambiguous) want.push_back("b-1 " + target);
  }
  std::sort(want.begin() + 1, want.end());
  std::sort(targets.begin() + 1, targets.end());  // same block: no order among its links
  EXPECT_EQ(targets, want);
  const AmbiguousLink& first = found->front();
  std::vector<std::string> candidates = first.candidates;
  std::sort(candidates.begin(), candidates.end());
  EXPECT_EQ(candidates, (std::vector<std::string>{"concepts/topic.md", "pages/other.md"}));
  EXPECT_EQ(first.src_page, "pages/unique.md");
  EXPECT_EQ(first.src_line, 1u);
  EXPECT_EQ(first.raw_text, "[[topic]]");
}

TEST(FindAmbiguousLinks, WithoutSharedTitlesNothingIsReadOrReported) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_page({.id = "pages/b.md", .title = "B"});
  fx.add_block({.id = "b-1", .page_id = "pages/a.md"});
  fx.add_ref("b-1", "A", "page_link", "[[A]]");
  // An unreadable page-link row would fail the step, but it is never read.
  fx.exec("UPDATE blocks SET src_line = 'not a number' WHERE id = 'b-1'");
  auto found = find_ambiguous_links(fx.wiki());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_TRUE(found->empty());

  fx.add_page({.id = "pages/c.md", .title = "a"});
  found = find_ambiguous_links(fx.wiki());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, WikiError::Kind::Sql);
}

TEST(FindAmbiguousLinks, ByPageThenLineWhateverTheStoredOrder) {
  IndexFixture fx;
  fx.add_page({.id = "pages/x.md", .title = "Same"});
  fx.add_page({.id = "pages/y.md", .title = "same"});
  // Stored in an order that is neither by page nor by line.
  fx.add_block({.id = "b-y9", .page_id = "pages/y.md", .src_line = 9});
  fx.add_block({.id = "b-x12", .page_id = "pages/x.md", .src_line = 12});
  fx.add_block({.id = "b-y2", .page_id = "pages/y.md", .position = 1, .src_line = 2});
  fx.add_block({.id = "b-x3", .page_id = "pages/x.md", .position = 1, .src_line = 3});
  for (std::string_view block : {"b-y9", "b-x12", "b-y2", "b-x3"}) fx.add_ref(block, "Same", "page_link", "[[Same]]");
  // A link whose holding block has no row is left out, as the join leaves it out.
  fx.exec_without_foreign_keys(
      "INSERT INTO refs (src_block, target, kind, raw_text, src_offset) VALUES ('b-gone', 'same', 'page_link', 'g', "
      "0);");
  auto found = find_ambiguous_links(fx.wiki());
  ASSERT_TRUE(found) << found.error().message();
  std::vector<std::string> places;
  for (const AmbiguousLink& link : *found) places.push_back(link.src_page + ":" + std::to_string(link.src_line));
  EXPECT_EQ(places, (std::vector<std::string>{"pages/x.md:3", "pages/x.md:12", "pages/y.md:2", "pages/y.md:9"}));
}

TEST(FindUnanchoredPages, EitherFlagListsThePageOnceById) {
  IndexFixture fx;
  for (std::string_view id : {"pages/d.md", "pages/c.md", "pages/b.md", "pages/a.md"}) {
    fx.add_page({.id = std::string(id), .title = "T"});
  }
  fx.exec("UPDATE pages SET has_unanchored_blocks = 1 WHERE id IN ('pages/d.md', 'pages/b.md')");
  fx.exec("UPDATE pages SET parse_error = 'bad' WHERE id IN ('pages/d.md', 'pages/a.md')");
  auto pages = find_unanchored_pages(fx.wiki());
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_EQ(ids_of(*pages), (std::vector<std::string>{"pages/a.md", "pages/b.md", "pages/d.md"}));
  EXPECT_EQ(pages->front().parse_error, "bad");
}

// ---- the duplicate-anchor scan ----

class AnchorScan : public ::testing::Test {
 protected:
  void write(std::string_view rel, std::string_view bytes) { write_file(fx_.wiki().root() / rel, bytes); }
  std::vector<DuplicateAnchor> scan() {
    auto found = find_duplicate_anchors(fx_.wiki());
    EXPECT_TRUE(found) << found.error().message();
    return found.value_or(std::vector<DuplicateAnchor>{});
  }
  IndexFixture fx_;
};

TEST_F(AnchorScan, CountsEveryCaretIdInEveryLine) {
  write("pages/a.md",
        "---\ntitle: x ^b-front\n---\n"  // frontmatter lines count
        "Para ^b-same\r\n"               // line 4
        "```\ncode ^b-front\n```\n"      // lines 5-7: code blocks count too
        "twice ^b-twice and ^b-twice\n"  // line 8
        "^b-x^b-x mid ^b-.rest\n"        // line 9: back to back; "^b-" then a non-id char gives "b-"
        "^b- blank ^b-\n"                // line 10
        "^B-upper ^c-other b-bare\n"     // line 11: nothing
        "last ^b-same");                 // line 12, no final line feed
  write("concepts/b.md", "x ^b-same\n");

  std::vector<DuplicateAnchor> found = scan();
  std::vector<DuplicateAnchor> want = {
      {"b-", {{"pages/a.md", 9}, {"pages/a.md", 10}, {"pages/a.md", 10}}},
      {"b-front", {{"pages/a.md", 2}, {"pages/a.md", 6}}},
      {"b-same", {}},
      {"b-twice", {{"pages/a.md", 8}, {"pages/a.md", 8}}},
      {"b-x", {{"pages/a.md", 9}, {"pages/a.md", 9}}},
  };
  ASSERT_EQ(ids_of(found), ids_of(want));
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].id == "b-same") continue;  // two files: their order is the listing order
    EXPECT_EQ(found[i].locations, want[i].locations) << want[i].id;
  }
  std::vector<AnchorLocation> same = found[2].locations;
  std::sort(same.begin(), same.end(), [](auto& a, auto& b) { return a.page < b.page; });
  EXPECT_EQ(same, (std::vector<AnchorLocation>{{"concepts/b.md", 1}, {"pages/a.md", 4}, {"pages/a.md", 12}}));
}

// Mended: the scan took only files named exactly "*.md", in the order the
// directory gave them, while the sync takes ".md" in any letter case in name
// order: a duplicate between "Up.MD" and "low.md" was refused by the sync but
// never reported, and which copy kept its id depended on the file system.
// The scan takes the sync's files in the sync's order.
TEST_F(AnchorScan, TakesTheSyncsFilesInTheSyncsOrder) {
  write("pages/low.md", "x ^b-one\n");
  write("pages/Up.MD", "x ^b-one\n");
  const std::vector<std::string> skipped = {
      "pages/c.markdown", "pages/d.txt", ".index/e.md", "deep/er/.index/f.md", "pages/.md",
  };
  for (const std::string& rel : skipped) write(rel, "x ^b-one\n");
  write("elsewhere/h.md", "x ^b-one\n");
  fs::create_directory_symlink(fx_.wiki().root() / "elsewhere", fx_.wiki().root() / "linked");
  // A folder link is never entered; the real folder is scanned once.
  std::vector<DuplicateAnchor> found = scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].locations,
            (std::vector<AnchorLocation>{{"elsewhere/h.md", 1}, {"pages/Up.MD", 1}, {"pages/low.md", 1}}));
}

// Mended: every "[[page#^b-x]]" counted as a place of b-x, so a wiki whose
// blocks are linked reported thousands of duplicates that were links, and
// maintenance planned a fix for each. A block link's id is no anchor; the
// other rules (mid-line, code, frontmatter) stay.
TEST_F(AnchorScan, BlockLinksAreNoPlaces) {
  write("pages/a.md", "one ^b-linked\n");
  write("pages/b.md",
        "see [[pages/a#^b-linked]] and ![[a#^b-linked]], [[a#^b-linked|alias]]\n"
        "[[#^b-linked]] [[a#^b-linked]]\n"
        "but #^b-linked, [[a]]#^b-linked, [[a#^b-linked and ^b-linked]] count\n");
  std::vector<DuplicateAnchor> found = scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].locations,
            (std::vector<AnchorLocation>{{"pages/a.md", 1}, {"pages/b.md", 3}, {"pages/b.md", 3}, {"pages/b.md", 3}}));
}

TEST_F(AnchorScan, ScansNestedFolders) {
  std::string rel;
  for (int i = 0; i < 150; ++i) rel += "d/";
  write(rel + "p.md", "deep ^b-deep\n");
  write("top.md", "top ^b-deep\n");
  std::vector<DuplicateAnchor> found = scan();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].locations.size(), 2u);
  std::vector<AnchorLocation> locations = found[0].locations;
  std::sort(locations.begin(), locations.end(), [](auto& a, auto& b) { return a.page.size() < b.page.size(); });
  EXPECT_EQ(locations[1].page, rel + "p.md");
}

// Many files are read on several threads; the locations still come in scan
// order: the sync's order (names in byte order, depth first), then line
// order.
TEST_F(AnchorScan, LocationsFollowTheScanOrderAcrossManyFiles) {
  for (int i = 0; i < 300; ++i) {
    const std::string folder = i % 3 == 0 ? "pages/" : i % 3 == 1 ? "concepts/sub/" : "";
    write(folder + "f" + std::to_string(i) + ".md", std::string(i % 4, '\n') + "x ^b-many\ny ^b-many\n");
  }
  std::vector<AnchorLocation> want;
  // The sync's order: each folder's entries by name, depth first.
  std::vector<std::vector<fs::path>> stack;
  auto listed = [](const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end(), std::greater<>());  // popped from the back
    return entries;
  };
  stack.push_back(listed(fx_.wiki().root()));
  while (!stack.empty()) {
    if (stack.back().empty()) {
      stack.pop_back();
      continue;
    }
    const fs::path path = stack.back().back();
    stack.back().pop_back();
    if (path.filename() == ".index") continue;
    if (fs::is_directory(path)) {
      stack.push_back(listed(path));
      continue;
    }
    const std::string page = fs::relative(path, fx_.wiki().root()).generic_string();
    const uint32_t first = static_cast<uint32_t>(std::stoi(path.stem().string().substr(1)) % 4 + 1);
    want.push_back({page, first});
    want.push_back({page, first + 1});
  }
  std::vector<DuplicateAnchor> found = scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].locations, want);

  // The first failure in scan order is the one reported.
  write("pages/f0.md", "\xff");
  auto failed = find_duplicate_anchors(fx_.wiki());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), WikiError::io("pages/f0.md: stream did not contain valid UTF-8"));
}

TEST_F(AnchorScan, ReadFailuresAreIoErrors) {
  write("pages/bad.md", "\xff\xfe not text\n");
  auto found = find_duplicate_anchors(fx_.wiki());
  ASSERT_FALSE(found);
  // Mended: the message names the page (it used to leave the user to search
  // the whole wiki for the file).
  EXPECT_EQ(found.error(), WikiError::io("pages/bad.md: stream did not contain valid UTF-8"));

  fs::remove(fx_.wiki().root() / "pages/bad.md");
  fs::create_directories(fx_.wiki().root() / "pages/folder.md");  // a folder is entered, not read
  write("pages/ok.md", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ^b-a\n");
  EXPECT_TRUE(scan().empty());

  // Mended: a FIFO named like a page used to make the scan wait forever, and
  // a link to a device read it until memory ran out; both are skipped, as
  // the sync skips them.
  ASSERT_EQ(::mkfifo((fx_.wiki().root() / "pages/fifo.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", fx_.wiki().root() / "pages/zero.md");
  EXPECT_TRUE(scan().empty());

  // A page too large to index is still scanned; one too large to read fails
  // the scan, named (sparse files: their size read, nothing on disk).
  write("pages/large.md", "^b-Large001 ^b-Large001\n");
  fs::resize_file(fx_.wiki().root() / "pages/large.md", kMaxPageBytes + 1);
  ASSERT_EQ(scan().size(), 1u);
  fs::resize_file(fx_.wiki().root() / "pages/large.md", kMaxPageReadBytes + 1);
  found = find_duplicate_anchors(fx_.wiki());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            WikiError::io("pages/large.md: file too large: 67108865 bytes, the limit is 67108864 bytes"));
  fs::remove(fx_.wiki().root() / "pages/large.md");

  // A dangling link is no page to the sync, nor to the scan.
  fs::create_symlink(fx_.wiki().root() / "missing.md", fx_.wiki().root() / "pages/dangling.md");
  EXPECT_TRUE(scan().empty());
}

}  // namespace
}  // namespace core::index::query
