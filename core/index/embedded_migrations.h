#pragma once
// The schema migration scripts, embedded from core/index/migrations/*.sql at build time.

#include <string_view>
#include <vector>

namespace core::index {

struct EmbeddedMigration {
  std::string_view name;  // file name without ".sql", e.g. "0001_init"
  std::string_view sql;
};

// All migrations in file-name order.
const std::vector<EmbeddedMigration>& embedded_migrations();

}  // namespace core::index
