#include "cli/prepare_wiki.h"

#include <string>

#include "core/index/open_index.h"
#include "core/wiki_root.h"

namespace cli {

CliResult<const core::WikiIndex*> prepare_wiki() {
  if (auto dirs = core::ensure_wiki_dirs(); !dirs) return cli_fail(CliError::from_os(dirs.error()));
  return open_wiki_index();
}

CliResult<const core::WikiIndex*> open_wiki_index() {
  auto wiki = core::index::shared_wiki();
  if (!wiki) {
    return cli_fail(CliError::from_wiki(wiki.error()).with_context(std::string(core::index::kOpenWikiIndexContext)));
  }
  return *wiki;
}

}  // namespace cli
