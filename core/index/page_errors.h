#pragma once
// The page errors of a sync or rebuild: each page (or folder) that could not
// be indexed is counted in the report's `errors`, logged through the logging
// facade as "wiki upsert_page error for {file}: {error}", and handed, with
// its reason, to the caller's sink, so that the command line can name it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Whether the errors are logged and handed on as they are met, or held
  // until release().
  enum class Delivery { AsMet, Held };

  PageErrors(records::ReindexReport& report, const PageErrorSink& sink, Delivery delivery = Delivery::AsMet)
      : report_(report), sink_(sink), held_(delivery == Delivery::Held) {}

  // The page of `file` (page id `page_id`) failed with `error`.
  void page(const std::filesystem::path& file, std::string_view page_id, const base::WikiError& error);
  // A folder (its page-id prefix) could not be read; the pages under it are kept.
  void folder(std::string_view prefix, std::string_view reason);
  // Delivery::Held: logs and hands on the errors held so far, in the order
  // they were met. Dropping the object without it drops them.
  void release();

 private:
  // One error to deliver: its log line (none for a folder) and its record.
  struct Note {
    std::optional<std::string> log_line;
    PageError error;
  };
  // Holds the note (Delivery::Held) or emits it.
  void deliver(Note note);
  // Logs the note's line and hands its record to the sink.
  void emit(const Note& note) const;

  records::ReindexReport& report_;
  const PageErrorSink& sink_;
  const bool held_;
  std::vector<Note> notes_;
};

}  // namespace core::index
