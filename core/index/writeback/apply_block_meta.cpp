/*
 * Applies a partial metadata update to one block across three tables. The stored verification is
 * read first, because it decides between inserting and updating the block_meta row and becomes the
 * "from" side of the history entry. The review note then goes to properties, and a review_history
 * row follows when the update gives a verification. apply_block_meta supplies the clock time,
 * apply_block_meta_at wraps the work in a transaction, and apply_block_meta_on does the writes on
 * a connection whose transaction the caller controls.
 */
#include "core/index/writeback/apply_block_meta.h"

#include <optional>
#include <string>
#include <utility>

#include "core/base/utf8.h"
#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"
#include "core/wiki_root.h"

namespace core::index::writeback {
namespace {

using records::BlockMetaUpdate;

constexpr std::string_view kSelectVerificationSql = "SELECT verification FROM block_meta WHERE block_id = ?";
// The eleven placeholders are filled by position, so this column list and the arguments in
// insert_row must change together.
constexpr std::string_view kInsertMetaSql =
    "INSERT INTO block_meta (block_id, source, source_doc, source_locator, model_id, confidence, verification, "
    "agent_session_id, reviewed_by, reviewed_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kUpdateSourceSql = "UPDATE block_meta SET source = ? WHERE block_id = ?";
constexpr std::string_view kUpdateSourceDocSql = "UPDATE block_meta SET source_doc = ? WHERE block_id = ?";
constexpr std::string_view kUpdateSourceLocatorSql = "UPDATE block_meta SET source_locator = ? WHERE block_id = ?";
constexpr std::string_view kUpdateModelIdSql = "UPDATE block_meta SET model_id = ? WHERE block_id = ?";
constexpr std::string_view kUpdateConfidenceSql = "UPDATE block_meta SET confidence = ? WHERE block_id = ?";
constexpr std::string_view kUpdateVerificationSql = "UPDATE block_meta SET verification = ? WHERE block_id = ?";
constexpr std::string_view kUpdateAgentSessionSql = "UPDATE block_meta SET agent_session_id = ? WHERE block_id = ?";
constexpr std::string_view kUpdateReviewedBySql = "UPDATE block_meta SET reviewed_by = ? WHERE block_id = ?";
constexpr std::string_view kUpdateReviewedAtSql = "UPDATE block_meta SET reviewed_at = ? WHERE block_id = ?";
constexpr std::string_view kDeleteNoteSql = "DELETE FROM properties WHERE block_id = ? AND key = 'review_note'";
// The conflict clause needs a unique key on block_id and key; it keeps one note per block and
// replaces its text.
constexpr std::string_view kUpsertNoteSql =
    "INSERT INTO properties (block_id, key, value) VALUES (?, 'review_note', ?) "
    "ON CONFLICT(block_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kInsertHistorySql =
    "INSERT INTO review_history (block_id, from_verification, to_verification, reviewed_by, reviewed_at, note, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Prepares `sql`, binds `args` to ?1, ?2, ... and runs it to completion.
template <typename... Args>
base::WikiResult<void> run(sqlite::Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = sqlite::prepare_bound(conn, sql, args...);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

// The stored verification text, or none when the block has no row; a lookup
// that fails counts as no row.
std::optional<std::string> stored_verification(sqlite::Connection& conn, std::string_view block_id) {
  auto stmt = sqlite::prepare_bound(conn, kSelectVerificationSql, block_id);
  if (!stmt) return std::nullopt;
  // The column is read by name, so the lambda depends on the SELECT keeping "verification" as its
  // result name.
  auto rows = sqlite::read_rows_lenient<std::string>(
      *stmt, [](const sqlite::Statement& row) { return row.text("verification"); });
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

// An absent value stays absent instead of becoming a default, which lets insert_row choose a
// fallback and update_row skip the field.
std::optional<std::string_view> name_of(const std::optional<records::Provenance>& v) {
  if (!v) return std::nullopt;
  return records::to_text(*v);
}

std::optional<std::string_view> name_of(const std::optional<records::VerificationStatus>& v) {
  if (!v) return std::nullopt;
  return records::to_text(*v);
}

std::optional<std::string_view> text_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::string_view(*v);
}

// Widening keeps the float's exact value, not its decimal spelling: 0.5 stays 0.5, but 0.1f is
// stored as about 0.100000001.
std::optional<double> widened(const std::optional<float>& v) {
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

// A new row needs a source and a verification, so absent ones become UserCreated and Unreviewed.
// Other absent fields are stored as NULL. created_at is set here and no UPDATE in this file
// touches it.
base::WikiResult<void> insert_row(sqlite::Connection& conn, std::string_view block_id, const BlockMetaUpdate& u,
                                  int64_t now) {
  return run(conn, kInsertMetaSql, block_id,
             name_of(u.source).value_or(records::to_text(records::Provenance::UserCreated)), text_of(u.source_doc),
             text_of(u.source_locator), text_of(u.model_id), widened(u.confidence),
             name_of(u.verification).value_or(records::to_text(records::VerificationStatus::Unreviewed)),
             text_of(u.agent_session_id), text_of(u.reviewed_by), u.reviewed_at, now);
}

// Sets one field with `sql` when the update gives it; an absent field is
// left as stored.
template <typename T>
base::WikiResult<void> set_field(sqlite::Connection& conn, std::string_view sql, std::string_view block_id,
                                 const std::optional<T>& value) {
  // Absence means "keep", so this path has no way to set a stored field back to NULL.
  if (!value) return {};
  return run(conn, sql, *value, block_id);
}

// One UPDATE per field the update gives, in field order.
base::WikiResult<void> update_row(sqlite::Connection& conn, std::string_view block_id, const BlockMetaUpdate& u) {
  // Starts as success and holds the first failure; later calls of set then do nothing. Fields
  // written before the failure stay written until the surrounding transaction is abandoned.
  base::WikiResult<void> done;
  auto set = [&](std::string_view sql, const auto& value) {
    if (done) done = set_field(conn, sql, block_id, value);
  };
  set(kUpdateSourceSql, name_of(u.source));
  set(kUpdateSourceDocSql, text_of(u.source_doc));
  set(kUpdateSourceLocatorSql, text_of(u.source_locator));
  set(kUpdateModelIdSql, text_of(u.model_id));
  set(kUpdateConfidenceSql, widened(u.confidence));
  set(kUpdateVerificationSql, name_of(u.verification));
  set(kUpdateAgentSessionSql, text_of(u.agent_session_id));
  set(kUpdateReviewedBySql, text_of(u.reviewed_by));
  set(kUpdateReviewedAtSql, u.reviewed_at);
  return done;
}

// The note without surrounding white space; none when absent or blank.
std::optional<std::string_view> trimmed_note(const BlockMetaUpdate& u) {
  // The result is a view into the update's own string and must not outlive it.
  if (!u.review_note) return std::nullopt;
  std::string_view note = base::trim_unicode_whitespace(*u.review_note);
  if (note.empty()) return std::nullopt;
  return note;
}

// With neither a clear flag nor a note, the stored note is kept. The clear flag wins over a note
// given with it, and a blank note such as "  " also deletes. Otherwise " ok " is stored as "ok".
base::WikiResult<void> update_note(sqlite::Connection& conn, std::string_view block_id, const BlockMetaUpdate& u) {
  if (!u.clear_review_note && !u.review_note) return {};
  const std::optional<std::string_view> note = trimmed_note(u);
  if (u.clear_review_note || !note) return run(conn, kDeleteNoteSql, block_id);
  return run(conn, kUpsertNoteSql, block_id, *note);
}

}  // namespace

// Opens no transaction itself. A failure half-way can leave earlier writes behind, so the caller
// must hold one and give it up on error.
base::WikiResult<void> apply_block_meta_on(sqlite::Connection& conn, std::string_view block_id,
                                           const records::BlockMetaUpdate& update, int64_t now) {
  // Must come before the write below, which may replace the old verification.
  const std::optional<std::string> from = stored_verification(conn, block_id);
  auto written = from ? update_row(conn, block_id, update) : insert_row(conn, block_id, update, now);
  if (!written) return written;
  if (auto r = update_note(conn, block_id, update); !r) return r;
  // The test is whether a verification was given, not whether it differs, so confirming the stored
  // value adds a history row too.
  if (!update.verification) return {};
  // A block that had no row gets a NULL "from". Without a reviewed_at, history uses now while
  // block_meta keeps its own value: with now at 500, the history row says 500 and a new block_meta
  // row says NULL.
  return run(conn, kInsertHistorySql, block_id, text_of(from), records::to_text(*update.verification),
             text_of(update.reviewed_by), update.reviewed_at.value_or(now), trimmed_note(update), now);
}

base::WikiResult<void> apply_block_meta_at(const WikiIndex& wiki, std::string_view block_id,
                                           const records::BlockMetaUpdate& update, int64_t now) {
  // The connection is declared before the transaction, so it is destroyed after it and stays valid
  // while the transaction ends.
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  auto txn = sqlite::Transaction::begin(**conn);
  if (!txn) return base::fail(std::move(txn.error()));
  // Returning here skips the commit, so the update is not made permanent in part.
  if (auto applied = apply_block_meta_on(**conn, block_id, update, now); !applied) return applied;
  return txn->commit();
}

base::WikiResult<void> apply_block_meta(const WikiIndex& wiki, std::string_view block_id,
                                        const records::BlockMetaUpdate& update) {
  return apply_block_meta_at(wiki, block_id, update, wiki.clock().now_unix_seconds());
}

}  // namespace core::index::writeback
