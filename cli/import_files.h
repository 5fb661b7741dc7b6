#pragma once
// The files of an import: the source resolved to its canonical path, the raw
// copy in the wiki's raw folder (created exclusively, never over another
// file), and the text of the extracted page (written with
// core/base/atomic_file.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "cli/cli_error.h"
#include "core/base/os_error.h"

namespace cli {

// When an import happens: the local time stamp of raw file names
// ("%Y%m%d_%H%M%S", e.g. 20240315_142501) and the UTC time of the
// raw_imports row. Tests give fixed values.
struct ImportClock {
  std::function<std::string()> local_stamp;
  std::function<int64_t()> utc_seconds;

  // The system clock, in the process's local time zone.
  static ImportClock system();
};

// The canonical (absolute, every link resolved) form of `path`. Fails with
// "source not found: {}" (the path as passed) over the system's error.
[[nodiscard]] CliResult<std::filesystem::path> resolve_import_source(const std::filesystem::path& path);

// Creates the raw copy of `bytes` named "{stamp}_{name}" in `raw_dir`, or,
// when that name is taken, "{stamp}_2_{name}", "{stamp}_3_{name}" and so on:
// an existing file is never replaced. Returns the file name used. Fails with
// the system's error; a copy that fails half-way is removed.
[[nodiscard]] core::base::OsResult<std::string> create_raw_copy(const std::filesystem::path& raw_dir,
                                                                std::string_view stamp, std::string_view name,
                                                                std::string_view bytes);

// The extracted page: a heading naming the source file, its source::,
// method:: and format:: properties and the extracted content unchanged.
std::string render_extracted_page(std::string_view source_name, std::string_view raw_name, std::string_view method_name,
                                  std::string_view format_name, std::string_view content);

}  // namespace cli
