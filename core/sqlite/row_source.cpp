/*
 * Lets SQL read rows straight from a RowSource in memory. bind_rows puts the source's address on a
 * statement parameter; best_index asks SQLite to pass that argument on, and filter turns it back
 * into a pointer kept in the cursor. SQLite then loops over eof, column and next, with column
 * calling the source for each value it needs. Nothing here copies or owns the source.
 */
#include "core/sqlite/row_source.h"

#include <new>

#include <fmt/format.h>

namespace core::sqlite {
namespace {

// The pointer type name that SQLite checks when the function reads its
// argument (sqlite3_bind_pointer / sqlite3_value_pointer).
constexpr char kPointerType[] = "lumarq_row_source";
constexpr int kSourceColumn = kRowSourceColumns;  // the hidden argument column

// base must stay the first member: SQLite holds a pointer to it, and the callbacks cast that
// pointer back to Cursor.
struct Cursor {
  sqlite3_vtab_cursor base{};
  const RowSource* source = nullptr;
  size_t row = 0;
};

std::string declaration() {
  std::string sql = "CREATE TABLE x(";
  for (int c = 0; c < kRowSourceColumns; ++c) sql += fmt::format("c{}, ", c);
  // HIDDEN keeps the column out of SELECT * and makes it the function's argument. It follows c0 to
  // c15, so its index is 16, which is kSourceColumn.
  sql += "source HIDDEN)";
  return sql;
}

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  static const std::string kDeclaration = declaration();
  if (int rc = sqlite3_declare_vtab(db, kDeclaration.c_str()); rc != SQLITE_OK) return rc;
  // Allocated with SQLite's allocator because disconnect releases it with sqlite3_free.
  auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!table) return SQLITE_NOMEM;
  *table = sqlite3_vtab{};
  *out = table;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

// Only a plan with the argument given is usable.
int best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.iColumn != kSourceColumn || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    // The argument depends on a table not yet read in this join order; the error rejects this plan
    // only, and SQLite may try another.
    if (!c.usable) return SQLITE_CONSTRAINT;
    // An argvIndex of 1 delivers the argument to filter as argv[0].
    info->aConstraintUsage[i].argvIndex = 1;
    // SQLite must not check the constraint itself: column returns NULL for the hidden column, so
    // the comparison would drop every row.
    info->aConstraintUsage[i].omit = 1;
    info->idxNum = 1;
    info->estimatedCost = 1.0;
    return SQLITE_OK;
  }
  return SQLITE_CONSTRAINT;
}

int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) Cursor();
  if (!cursor) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* base) {
  delete reinterpret_cast<Cursor*>(base);
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  // The result is null for an argument that is not a pointer bound under kPointerType, such as
  // NULL or a text; eof then reports no rows.
  cursor->source = argc == 1 ? static_cast<const RowSource*>(sqlite3_value_pointer(argv[0], kPointerType)) : nullptr;
  // SQLite may run filter again on an open cursor, for instance in a join, so each scan restarts
  // at row 0.
  cursor->row = 0;
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<Cursor*>(base)->row;
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
  const auto* cursor = reinterpret_cast<const Cursor*>(base);
  return cursor->source == nullptr || cursor->row >= cursor->source->rows();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
  const auto* cursor = reinterpret_cast<const Cursor*>(base);
  if (col < kRowSourceColumns) {
    cursor->source->column(cursor->row, col, ColumnValue(ctx));
  } else {
    sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<sqlite3_int64>(reinterpret_cast<const Cursor*>(base)->row);
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the function exists without CREATE VIRTUAL TABLE.
constexpr sqlite3_module kModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ connect,
    /* xBestIndex */ best_index,
    /* xDisconnect */ disconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ open_cursor,
    /* xClose */ close_cursor,
    /* xFilter */ filter,
    /* xNext */ next,
    /* xEof */ eof,
    /* xColumn */ column,
    /* xRowid */ rowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

WikiResult<void> register_row_source(sqlite3* db) {
  const std::string name(kRowSourceFunction);
  if (sqlite3_create_module_v2(db, name.c_str(), &kModule, nullptr, nullptr) != SQLITE_OK) {
    return base::fail(WikiError::sql(sqlite3_errmsg(db)));
  }
  return {};
}

WikiResult<void> bind_rows(Statement& stmt, int pos, const RowSource& source) {
  // The pointer is read-only for the function; SQLite's interface takes it
  // without const.
  void* pointer = const_cast<RowSource*>(&source);
  // The null destructor leaves ownership of the source with the caller.
  if (int rc = sqlite3_bind_pointer(stmt.raw(), pos, pointer, kPointerType, nullptr); rc != SQLITE_OK) {
    return base::fail(WikiError::sql(rc == SQLITE_RANGE ? "Invalid parameter index" : sqlite3_errstr(rc)));
  }
  return {};
}

WikiResult<void> run_with_rows(Connection& conn, std::string_view sql, const RowSource& source) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (auto bound = bind_rows(*stmt, 1, source); !bound) return bound;
  return stmt->run();
}

}  // namespace core::sqlite
