#pragma once
// The warnings of the commands that sync the index (init, reindex, doctor):
// each page or folder that the sync could not index is named on standard
// error with its reason, while the report on standard output and the exit
// status stay as they are.

#include <ostream>

#include "core/index/page_errors.h"

namespace cli {

// Writes "warning: {path}: {reason}" and a line feed on `err` for each page
// error ("." stands for the wiki root).
core::index::PageErrorSink warn_about_page_errors(std::ostream& err);

}  // namespace cli
