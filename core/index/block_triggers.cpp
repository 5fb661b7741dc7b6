/*
 * Takes chosen triggers on blocks out of the schema and later creates them again from the text
 * sqlite_master held. The work goes in two passes: the first checks each stored definition against
 * the text known here, the second drops, so one mismatch leaves all of them in place. The caller
 * holds the returned texts during its bulk write and then hands them to restore_triggers in the
 * same transaction.
 */
#include "core/index/block_triggers.h"

#include <string_view>

#include <fmt/format.h>

namespace core::index {
namespace {

// The triggers as the schema creates them (sqlite_master keeps them without
// "IF NOT EXISTS"), white space collapsed.
constexpr std::string_view kInsertTrigger =
    "CREATE TRIGGER blocks_ai AFTER INSERT ON blocks FOR EACH ROW BEGIN INSERT INTO fts (block_id, page_id, content, "
    "page_title, tags) VALUES ( new.id, new.page_id, new.content, (SELECT title FROM pages WHERE id = new.page_id), "
    "(SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs WHERE src_block = new.id AND kind = 'tag') ); END";
constexpr std::string_view kDeleteTrigger =
    "CREATE TRIGGER blocks_ad AFTER DELETE ON blocks FOR EACH ROW BEGIN DELETE FROM fts WHERE block_id = old.id; "
    "END";
constexpr std::string_view kUpdateTrigger =
    "CREATE TRIGGER blocks_au AFTER UPDATE ON blocks FOR EACH ROW BEGIN UPDATE fts SET content = new.content, "
    "page_title = (SELECT title FROM pages WHERE id = new.page_id), tags = (SELECT IFNULL(GROUP_CONCAT(target, ' "
    "'), '') FROM refs WHERE src_block = new.id AND kind = 'tag') WHERE block_id = old.id; END";

// A trigger's name and its definition in the form collapse_blanks gives. A schema change to the
// trigger must be made here too, or the comparison fails and nothing is set aside.
struct Known {
  std::string_view name;
  std::string_view text;
};

Known known(BlockTrigger t) {
  switch (t) {
    case BlockTrigger::Insert:
      return {"blocks_ai", kInsertTrigger};
    case BlockTrigger::Delete:
      return {"blocks_ad", kDeleteTrigger};
    case BlockTrigger::Update:
      return {"blocks_au", kUpdateTrigger};
  }
  return {"", ""};
}

}  // namespace

// A blank is only remembered, and written once another character follows, so trailing blanks never
// reach the output: "a \n b " becomes "a b".
std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // Stays false until something has been written, which drops leading blanks.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

base::WikiResult<std::optional<TriggersAside>> set_triggers_aside(sqlite::Connection& conn,
                                                                  std::initializer_list<BlockTrigger> which) {
  auto stmt = conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'blocks' AND name = ?");
  if (!stmt) return base::fail(stmt.error());
  TriggersAside aside;
  for (BlockTrigger t : which) {
    const Known k = known(t);
    // One statement serves each name in turn; SQLite refuses a new binding on a statement that was
    // stepped and not reset.
    stmt->reset();
    if (auto r = stmt->bind(1, k.name); !r) return base::fail(r.error());
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
    std::string sql = stmt->column_text(0);
    if (collapse_blanks(sql) != k.text) return std::nullopt;
    // The text is kept as stored, not collapsed, so the trigger comes back with its own spacing.
    aside.create_sql.push_back(std::move(sql));
  }
  stmt = sqlite::Statement();  // no statement active during the schema change
  for (BlockTrigger t : which) {
    if (auto r = conn.execute(fmt::format("DROP TRIGGER {}", known(t).name)); !r) return base::fail(r.error());
  }
  return std::optional<TriggersAside>(std::move(aside));
}

base::WikiResult<void> restore_triggers(sqlite::Connection& conn, const TriggersAside& aside) {
  // The first failure leaves the later triggers missing, so the caller has to roll back.
  for (const std::string& sql : aside.create_sql) {
    if (auto r = conn.execute(sql); !r) return r;
  }
  return {};
}

}  // namespace core::index
