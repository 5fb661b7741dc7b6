/*
 * Turns indexing failures into a count, a log line and a record for the caller's sink. The count
 * rises at once, even when delivery is held, so the report is complete before release() runs.
 */
#include "core/index/page_errors.h"

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/wiki_root.h"

namespace core::index {

std::string page_error_reason(const base::WikiError& error) {
  // An SQL error without detail falls through to the full message, so the reason is not left
  // blank.
  if (error.kind == base::WikiError::Kind::Sql && !error.detail.empty()) return error.detail;
  return error.message();
}

void PageErrors::page(const std::filesystem::path& file, std::string_view page_id, const base::WikiError& error) {
  ++report_.errors;
  deliver(Note{fmt::format("wiki upsert_page error for {}: {}", path_to_display(file), error.message()),
               PageError{std::string(page_id), page_error_reason(error)}});
}

void PageErrors::folder(std::string_view prefix, std::string_view reason) {
  ++report_.errors;
  deliver(Note{std::nullopt, PageError{std::string(prefix), std::string(reason)}});
}

void PageErrors::deliver(Note note) {
  if (held_) {
    notes_.push_back(std::move(note));
    return;
  }
  emit(note);
}

void PageErrors::emit(const Note& note) const {
  if (note.log_line) base::log_event(base::LogLevel::Warning, *note.log_line);
  if (sink_) sink_(note.error);
}

void PageErrors::release() {
  // Taking the notes out first means a second release() does not deliver them again.
  std::vector<Note> notes = std::move(notes_);
  notes_.clear();
  for (const Note& note : notes) emit(note);
}

}  // namespace core::index
