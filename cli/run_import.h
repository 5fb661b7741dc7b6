#pragma once
// run_import: brings one outside file into the wiki. The file is copied into
// the raw folder under a time-stamped name and recorded in raw_imports by its
// content hash, so the same content is imported once; a Markdown file is
// itself the page, a document of another supported format gets an extracted
// page beside its raw copy. The page is indexed and its blocks get their
// provenance. The import command prints the result; ingest goes on with it.
//
// Pages go through the page writers' commit step (page_commit.h): a page the
// index could not take (an anchor another page holds, a page too large) is
// refused before it is written, with the reason. A Markdown file is checked
// before its raw copy is made, so a refused note leaves nothing behind. A
// document keeps its raw copy and row when its extraction or its page fails;
// importing the same content again is a duplicate that extracts it again
// from the raw copy (and indexes again a page the index does not hold as it
// is): a real success then, or the real error, never a success with nothing
// indexed.
//
// Imports of the same content take turns (lock_content_import) for the
// lookup of its hash and, when it is new, its raw copy and row, so that it
// is copied once; no lock is held during an extraction. A duplicate that
// comes while the first import still extracts finds no page yet and
// extracts too: each reports the page, whichever writes it first.

#include <filesystem>

#include "cli/cli_error.h"
#include "cli/import_files.h"
#include "cli/import_result.h"
#include "core/wiki_index.h"
#include "core/wiki_root.h"

namespace cli {

// Imports the file at `path` (as passed on the command line) into the
// process's wiki at `wiki_root` (prepare_wiki.h): creates the wiki folders
// (failing with the system's error) and opens the index ("failed to open wiki
// index" over the cause), then import_into_wiki with the system clock.
[[nodiscard]] CliResult<ImportResult> run_import(const core::RootOverride& wiki_root,
                                                 const std::filesystem::path& path);

// The import itself, into `wiki`. Fails with
//   "source not found: {}" (the path as passed; cause: the system's error),
//   "only file import is supported by lumarq-cli: {}" (the canonical path),
//   "invalid file name" (a name that is not UTF-8),
//   the extractor's message ("All extraction methods failed for: {}", ...,
//   naming the source, or for a duplicate the raw copy it extracts),
//   "failed to lock the import of {hash}" (the system's error follows),
//   "cannot write {page}: {reason}" (the page refused, nothing written),
//   the system's error for the files, or the index's error (Pool, Sql, ...).
[[nodiscard]] CliResult<ImportResult> import_into_wiki(const core::WikiIndex& wiki, const std::filesystem::path& path,
                                                       const ImportClock& clock);

}  // namespace cli
