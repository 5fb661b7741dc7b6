#pragma once
// Secondary indexes set aside while a bulk load of new pages fills the
// tables in one transaction, and built again before it commits.
//
// Rows inserted one by one into an index whose keys come in no order (block
// ids, parents, reference sources and targets) each land on a page of their
// own: once the index outgrows the page cache, nearly every insert reads a
// page and writes one out. Building the index after the load sorts its keys
// first and writes each page once. Measured on a rebuild of 100,000 pages
// (2.4 GB index, 32 MB page cache): see bench/README.md.
//
// The index on blocks(page_id, position) stays: the load asks it whether a
// page already has rows, and its keys come in page order. The primary keys'
// own indexes stay too (they cannot be dropped). The definitions and planner
// statistics come back as they were: the schema and sqlite_stat1 read the
// same afterwards, and each index is created again in the order it had.

#include <string>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::index {

class DeferredIndexes {
 public:
  // Drops the secondary indexes of pages, blocks, refs and properties but
  // blocks(page_id, position), keeping their stored definitions and their
  // rows of sqlite_stat1. Fails with Sql (the caller rolls back).
  // Precondition: inside the caller's write transaction, which the load and
  // build_again() share; no statement of the connection active.
  [[nodiscard]] static base::WikiResult<DeferredIndexes> set_aside(sqlite::Connection& conn);

  // Creates the indexes again from their definitions, in their former order,
  // and puts their statistics back. Fails with Sql (the caller rolls back).
  [[nodiscard]] base::WikiResult<void> build_again(sqlite::Connection& conn) const;

  // The names of the indexes set aside, in their order (for tests).
  std::vector<std::string> names() const;

 private:
  struct Index {
    std::string name;
    std::string create_sql;
  };
  struct Stat {
    std::string tbl;
    std::string idx;
    std::string stat;
  };
  std::vector<Index> indexes_;
  std::vector<Stat> stats_;
};

}  // namespace core::index
