/*
 * Applies block metadata updates to a small indexed page and compares the stored rows with literal
 * expectations. The fixture indexes two anchored blocks before each test, and its helper passes an
 * explicit time to apply_block_meta_at, so timestamps compare exactly. Results are read back with
 * raw SQL from the metadata, history and property tables, not through the code under test. The
 * last test provokes a refused block id, a late statement failure and a starved connection pool.
 */
#include "core/index/writeback/apply_block_meta.h"

#include <string>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"

namespace core::index::writeback {
namespace {

using records::BlockMetaUpdate;
using records::Provenance;
using records::VerificationStatus;
using test_util::Rows;

// Tests that apply a second update add a small offset to this, so a timestamp shows which call
// wrote it.
constexpr int64_t kNow = 1000;
// Values compare as text, with an SQL NULL shown as "NULL", so the expected rows hold only
// strings.
constexpr const char* kMetaSql =
    "SELECT block_id, source, source_doc, source_locator, model_id, confidence, verification, agent_session_id, "
    "reviewed_by, reviewed_at, created_at FROM block_meta ORDER BY block_id";
constexpr const char* kHistorySql =
    "SELECT block_id, from_verification, to_verification, reviewed_by, reviewed_at, note, created_at "
    "FROM review_history ORDER BY id";
// The key is spelled out here instead of built from kReviewNoteKey, so renaming the constant makes
// the ReviewNote test fail.
constexpr const char* kNoteSql = "SELECT block_id, value FROM properties WHERE key = 'review_note' ORDER BY block_id";

class ApplyBlockMetaTest : public ::testing::Test {
 protected:
  // Indexing fills `blocks` with both ids, which the foreign keys of the metadata rows need. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    wiki_.write("pages/p.md", "Alpha ^b-aaaaaaaa\n\nBeta ^b-bbbbbbbb\n");
    auto indexed = index_page_file(wiki_.wiki(), wiki_.path("pages/p.md"));
    ASSERT_TRUE(indexed) << indexed.error().message();
  }

  base::WikiResult<void> apply(const char* id, const BlockMetaUpdate& update, int64_t now = kNow) {
    return apply_block_meta_at(wiki_.wiki(), id, update, now);
  }

  test_util::WikiFixture wiki_;
};

TEST_F(ApplyBlockMetaTest, FirstUpdateCreatesTheRowWithDefaults) {
  // An empty update still inserts a row. Its "unreviewed" is a default and not a verification the
  // update gave, so no history row is expected.
  ASSERT_TRUE(apply("b-aaaaaaaa", {}));
  EXPECT_EQ(wiki_.rows(kMetaSql), (Rows{{"b-aaaaaaaa", "user_created", "NULL", "NULL", "NULL", "NULL", "unreviewed",
                                         "NULL", "NULL", "NULL", "1000"}}));
  EXPECT_EQ(wiki_.count("review_history"), 0);
  EXPECT_EQ(wiki_.count("properties"), 0);

  // A second empty update changes nothing, not even the creation time.
  ASSERT_TRUE(apply("b-aaaaaaaa", {}, kNow + 50));
  // The second call ran at 1050, so 1000 shows that the existing row was kept and not replaced.
  EXPECT_EQ(wiki_.value("SELECT created_at FROM block_meta"), "1000");
}

TEST_F(ApplyBlockMetaTest, FullUpdateOnANewRowAndFieldByFieldOnAnExistingOne) {
  BlockMetaUpdate full;
  full.source = Provenance::DirectExtract;
  full.source_doc = "raw/a.pdf";
  full.source_locator = "page 2";
  full.model_id = "m1";
  // 0.5 and 0.25 are exact in binary, so the float reads back as the same short text. A value such
  // as 0.1f would come back with extra digits once widened to double.
  full.confidence = 0.5f;
  full.verification = VerificationStatus::Approved;
  full.agent_session_id = "s1";
  full.reviewed_by = "ann";
  // Differs from kNow on purpose: the expected rows then tell the given review time (77) from the
  // time of the call (1000).
  full.reviewed_at = 77;
  ASSERT_TRUE(apply("b-aaaaaaaa", full));
  EXPECT_EQ(wiki_.rows(kMetaSql), (Rows{{"b-aaaaaaaa", "direct_extract", "raw/a.pdf", "page 2", "m1", "0.5", "approved",
                                         "s1", "ann", "77", "1000"}}));
  // The row was new, so the history starts from NULL and not from the default "unreviewed".
  EXPECT_EQ(wiki_.rows(kHistorySql), (Rows{{"b-aaaaaaaa", "NULL", "approved", "ann", "77", "NULL", "1000"}}));

  // Only the given fields change; nothing goes back to NULL.
  BlockMetaUpdate some;
  some.source_doc = "raw/b.pdf";
  some.confidence = 0.25f;
  ASSERT_TRUE(apply("b-aaaaaaaa", some, kNow + 5));
  EXPECT_EQ(wiki_.rows(kMetaSql), (Rows{{"b-aaaaaaaa", "direct_extract", "raw/b.pdf", "page 2", "m1", "0.25",
                                         "approved", "s1", "ann", "77", "1000"}}));
  // Still the one row of the first update: the second gave no verification, so nothing was logged.
  EXPECT_EQ(wiki_.count("review_history"), 1);
}

TEST_F(ApplyBlockMetaTest, EveryVerificationIsLogged) {
  // Seeded directly, with a reviewer and a creation time that no update here supplies, so a value
  // carried over from the stored row would show up in the results.
  wiki_.exec(
      "INSERT INTO block_meta (block_id, source, verification, reviewed_by, created_at) "
      "VALUES ('b-bbbbbbbb', 'llm_generated', 'flagged', 'old', 3)");
  BlockMetaUpdate again;
  // Same status as the stored one: the expected history has a flagged to flagged row for it.
  again.verification = VerificationStatus::Flagged;
  ASSERT_TRUE(apply("b-bbbbbbbb", again));
  BlockMetaUpdate approve;
  approve.verification = VerificationStatus::Approved;
  approve.reviewed_at = 90;
  ASSERT_TRUE(apply("b-bbbbbbbb", approve, kNow + 1));
  // The reviewer is the update's (none), not the stored one; reviewed_at is
  // the update's or now.
  EXPECT_EQ(wiki_.rows(kHistorySql), (Rows{{"b-bbbbbbbb", "flagged", "flagged", "NULL", "1000", "NULL", "1000"},
                                           {"b-bbbbbbbb", "flagged", "approved", "NULL", "90", "NULL", "1001"}}));
  // In SQL, joining with || gives NULL as soon as one operand is NULL, so this also checks that
  // all three columns are set.
  EXPECT_EQ(wiki_.value("SELECT verification || ' ' || reviewed_at || ' ' || created_at FROM block_meta"),
            "approved 90 3");
}

TEST_F(ApplyBlockMetaTest, ReviewNote) {
  struct Case {
    const char* name;
    const char* stored_note;  // nullptr: none stored before
    std::optional<std::string> review_note;
    bool clear;
    bool verify;
    Rows notes;    // review_note properties after
    Rows history;  // (note) of the history rows
  };
  // U+3000 is a three-byte white-space character, so the first case fails if trimming handles
  // ASCII blanks only. In "clear wins" the property goes away while the history row still records
  // the trimmed "keep".
  const Case cases[] = {
      {"trimmed",
       nullptr,
       " \u3000 check the date\n",
       false,
       true,
       {{"b-aaaaaaaa", "check the date"}},
       {{"check the date"}}},
      {"replaces", "old", "new", false, false, {{"b-aaaaaaaa", "new"}}, {}},
      {"blank deletes", "old", " \t ", false, true, {}, {{"NULL"}}},
      {"clear wins, history keeps the note", "old", " keep ", true, true, {}, {{"keep"}}},
      {"clear without note", "old", std::nullopt, true, false, {}, {}},
      {"absent leaves it", "old", std::nullopt, false, true, {{"b-aaaaaaaa", "old"}}, {{"NULL"}}},
  };
  // The cases share one database. Notes and history are cleared for each, but the block_meta row
  // stays, so only the first case takes the insert path and the later ones update an existing row.
  for (const Case& c : cases) {
    wiki_.exec("DELETE FROM properties");
    wiki_.exec("DELETE FROM review_history");
    if (c.stored_note) wiki_.exec("INSERT INTO properties VALUES ('b-aaaaaaaa', 'review_note', ?1)", {c.stored_note});
    BlockMetaUpdate update;
    update.review_note = c.review_note;
    update.clear_review_note = c.clear;
    // From the third case on the stored status is already "rejected", and the expected history row
    // appears all the same because unchanged verifications are logged too.
    if (c.verify) update.verification = VerificationStatus::Rejected;
    ASSERT_TRUE(apply("b-aaaaaaaa", update)) << c.name;
    EXPECT_EQ(wiki_.rows(kNoteSql), c.notes) << c.name;
    EXPECT_EQ(wiki_.rows("SELECT note FROM review_history"), c.history) << c.name;
  }
}

TEST_F(ApplyBlockMetaTest, Failures) {
  // A block id that no page holds: the foreign key refuses the row.
  BlockMetaUpdate update;
  // With a verification given, a history row would be due as well, so both tables are checked for
  // leftovers.
  update.verification = VerificationStatus::Approved;
  auto missing = apply("b-zzzzzzzz", update);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::WikiError::Kind::Sql);
  EXPECT_EQ(wiki_.count("block_meta"), 0);
  EXPECT_EQ(wiki_.count("review_history"), 0);

  // A statement that fails late (the history row, refused here by a
  // trigger) leaves none of the update: the row, the fields and the note
  // written before it are rolled back with it.
  wiki_.exec(
      "INSERT INTO block_meta (block_id, source, verification, created_at) "
      "VALUES ('b-bbbbbbbb', 'llm_generated', 'flagged', 3)");
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. The earlier
  // writes therefore disappear only if the whole transaction is rolled back.
  wiki_.exec("CREATE TRIGGER refuse_history BEFORE INSERT ON review_history BEGIN SELECT RAISE(ABORT, 'refused'); END");
  update.review_note = "note";
  update.source_doc = "raw/a.pdf";
  // The first id has no metadata row and takes the insert path. The second has the seeded row and
  // takes the field-by-field path. Both must leave nothing behind.
  for (const char* id : {"b-aaaaaaaa", "b-bbbbbbbb"}) {
    auto refused = apply(id, update);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().message(), "sqlite error: refused") << id;
  }
  // Only the seeded row is left, with its old status and no source_doc: the insert for the first
  // block and the field updates for the second are both gone.
  EXPECT_EQ(wiki_.rows("SELECT block_id, source_doc, verification FROM block_meta"),
            (Rows{{"b-bbbbbbbb", "NULL", "flagged"}}));
  EXPECT_EQ(wiki_.count("properties"), 0);

  test_util::StarvedIndex starved;
  // Calls the entry point that reads the clock itself; the time plays no part when no connection
  // can be had.
  auto pool = apply_block_meta(starved.wiki(), "b-aaaaaaaa", update);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().kind, base::WikiError::Kind::Pool);
}

}  // namespace
}  // namespace core::index::writeback
