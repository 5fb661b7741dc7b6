#pragma once
// The page errors of a sync or rebuild: each page (or folder) that could not
// be indexed is counted in the report's `errors`, logged through the logging
// facade as "wiki upsert_page error for {file}: {error}", and handed, with
// its reason, to the caller's sink, so that the command line can name it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/reindex_report.h"

namespace core::index {

// One page or folder that a sync could not index, and why.
struct PageError {
  // The page id; for a folder its id and "/" ("" for the wiki root).
  std::string path;
  std::string reason;

  bool operator==(const PageError&) const = default;
};

// Receives each page error as it is met.
using PageErrorSink = std::function<void(const PageError&)>;

// The reason given for a page that failed with `error`: the index's refusal
// in the wiki's own words when it gave them (which page holds an anchor),
// else the error's message.
std::string page_error_reason(const base::WikiError& error);

// Counts, logs and hands on the page errors of one sync.
class PageErrors {
 public:
  PageErrors(records::ReindexReport& report, const PageErrorSink& sink) : report_(report), sink_(sink) {}

  // The page of `file` (page id `page_id`) failed with `error`.
  void page(const std::filesystem::path& file, std::string_view page_id, const base::WikiError& error);
  // A folder (its page-id prefix) could not be read; the pages under it are kept.
  void folder(std::string_view prefix, std::string_view reason);

 private:
  records::ReindexReport& report_;
  const PageErrorSink& sink_;
};

}  // namespace core::index
