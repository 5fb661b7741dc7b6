/*
 * Creates the content folders before opening the index, stops at the first failure, and can
 * package both steps as a callable for commands to invoke later.
 */
#include "cli/prepare_wiki.h"

#include <string>
#include <utility>

#include "core/index/open_index.h"
#include "core/wiki_root.h"

namespace cli {

CliResult<const core::WikiIndex*> prepare_wiki(const core::RootOverride& wiki_root) {
  if (auto dirs = core::ensure_wiki_dirs(wiki_root); !dirs) return cli_fail(CliError::from_os(dirs.error()));
  return open_wiki_index(wiki_root);
}

CliResult<const core::WikiIndex*> open_wiki_index(const core::RootOverride& wiki_root) {
  auto wiki = core::index::shared_wiki(wiki_root);
  if (!wiki) {
    return cli_fail(CliError::from_wiki(wiki.error()).with_context(std::string(core::index::kOpenWikiIndexContext)));
  }
  return *wiki;
}

PrepareWiki prepare_wiki_at(core::RootOverride wiki_root) {
  // The closure owns its root, so it can outlive the argument it was made from.
  return [wiki_root = std::move(wiki_root)] { return prepare_wiki(wiki_root); };
}

}  // namespace cli
