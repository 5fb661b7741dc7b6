/*
 * Records in the index metadata that reference flags are still to be decided, and clears that
 * record together with deciding them.
 */
#include "core/index/pending_resolution.h"

#include "core/index/ref_resolution.h"
#include "core/index/schema.h"

namespace core::index {

base::WikiResult<void> mark_resolution_pending(sqlite::Connection& conn) {
  return set_meta(conn, kMetaResolutionPending, "1");
}

base::WikiResult<bool> resolution_pending(sqlite::Connection& conn) {
  auto value = get_meta(conn, kMetaResolutionPending);
  if (!value) return base::fail(value.error());
  // Only the presence of the key counts; the stored "1" is not looked at.
  return value->has_value();
}

base::WikiResult<void> resolve_owed_refs(sqlite::Connection& conn) {
  auto txn = sqlite::Transaction::begin(conn);
  if (!txn) return base::fail(txn.error());
  if (auto r = resolve_refs(conn); !r) return r;
  if (auto r = delete_meta(conn, kMetaResolutionPending); !r) return r;
  return txn->commit();
}

}  // namespace core::index
