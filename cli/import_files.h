#pragma once
// The files of an import: the source resolved to its canonical path and
// opened (ImportSource), the raw copy in the wiki's raw folder (written
// through a temporary file and renamed to a name never used before), and the
// text of the extracted page (written with core/base/atomic_file.h).
//
// Limits: a source larger than kMaxImportSourceBytes is refused before
// anything is copied, and only the bytes a source had when it was opened are
// ever read, so a file that grows while it is imported is copied as it was.
// The source is read in pieces, never whole, so an import's memory does not
// grow with the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "cli/cli_error.h"
#include "core/base/clock.h"
#include "core/base/file_lock.h"
#include "core/base/os_error.h"
#include "core/base/unique_fd.h"

namespace cli {

// When an import happens: the local time stamp of raw file names
// ("%Y%m%d_%H%M%S", e.g. 20240315_142501) and the UTC time of the
// raw_imports row. Tests give fixed values.
struct ImportClock {
  std::function<std::string()> local_stamp;
  std::function<int64_t()> utc_seconds;

  // The wiki's clock (WikiIndex::clock()), its stamp in the process's local
  // time zone. `clock` must outlive the result.
  static ImportClock from(const core::base::Clock& clock);
};

// The largest source an import takes: 1 GiB. Every import is copied whole
// into the wiki (and hashed and converted); a bigger file is refused at once
// rather than filling the disk or taking minutes.
inline constexpr uint64_t kMaxImportSourceBytes = uint64_t{1} << 30;

// The longest raw file name, in bytes. The file names made from it must stay
// within the file system's 255 bytes too: the extracted page "{raw}.md", its
// temporary file ".{raw}.md.tmp-XXXXXX" (15 bytes more) and the media folder
// "{raw}_media".
inline constexpr size_t kMaxRawNameBytes = 240;

// The canonical (absolute, every link resolved) form of `path`. Fails with
// "source not found: {}" (the path as passed) over the system's error.
[[nodiscard]] CliResult<std::filesystem::path> resolve_import_source(const std::filesystem::path& path);

// A source file opened for import, with the size it had when opened: only
// that many bytes are ever read from it.
class ImportSource {
 public:
  // Opens the file at `path` (canonical). Fails with "source too large: {path}
  // has {size} bytes; the limit is {max_bytes} bytes" for a bigger file, with
  // "only file import is supported by lumarq-cli: {path}" for anything but a
  // regular file, and with the system's error.
  [[nodiscard]] static CliResult<ImportSource> open(const std::filesystem::path& path,
                                                    uint64_t max_bytes = kMaxImportSourceBytes);

  const std::filesystem::path& path() const { return path_; }
  uint64_t size() const { return size_; }

  // Hands the first size() bytes to `sink` in pieces, in order; stops at the
  // first failure of the sink and returns it. Fails with the system's error,
  // or with "the source changed while it was imported: {path}" when the file
  // now ends before size().
  [[nodiscard]] CliResult<void> read(const std::function<CliResult<void>(std::string_view piece)>& sink) const;

  // The content hash of the first size() bytes; fails as read() does.
  [[nodiscard]] CliResult<std::string> content_hash() const;

  // The first size() bytes, whole (a Markdown file, which is its own page);
  // fails as read() does.
  [[nodiscard]] CliResult<std::string> contents() const;

 private:
  ImportSource(std::filesystem::path path, core::base::UniqueFd fd, uint64_t size)
      : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}

  std::filesystem::path path_;
  core::base::UniqueFd fd_;
  uint64_t size_ = 0;
};

// The raw file name of an import of `name` at `stamp`: "{stamp}_{name}" for
// the first attempt, "{stamp}_{attempt}_{name}" after it. A name that would
// make it longer than kMaxRawNameBytes loses the end of its stem (never in
// the middle of a character); its extension (from its last ".") stays.
std::string raw_file_name(std::string_view stamp, int attempt, std::string_view name);

// Creates the raw copy of `source` in the folder "raw" under `root` and
// returns its file name: the first of raw_file_name(stamp, 1, name),
// raw_file_name(stamp, 2, name), ... that is free (an existing file is never
// replaced). The bytes go to a temporary file ".raw-import-XXXXXX" there
// first, are flushed, checked against `hash` and renamed, so that no name
// ever holds a partial copy. Fails with "failed to copy {source} to {raw
// file}: {system's error}", or with "the source changed while it was
// imported: {source}" when the bytes read now differ from `hash`; the
// temporary file is removed on failure. One left behind by an import that
// was killed is removed by a later remove_stale_raw_copies.
//
// While the temporary file exists the import holds the shared raw-copy lock
// (root/.index/raw-copy.lock), so that remove_stale_raw_copies never takes
// the file of an import under way.
[[nodiscard]] CliResult<std::string> create_raw_copy(const std::filesystem::path& root, std::string_view stamp,
                                                     std::string_view name, const ImportSource& source,
                                                     std::string_view hash);

// Imports of the same content take turns: waits for and returns the
// exclusive lock of content hash `hash`, the file
// root/.index/import-locks/{first two characters of hash}.lock (the hashes
// that begin alike share it; 256 files at most). An import holds it while it
// looks its hash up in raw_imports and, for new content, makes the raw copy
// and writes its row, so that one content gets one raw copy; never while a
// document is extracted. Fails with "failed to lock the import of
// {hash}" over the system's error.
[[nodiscard]] CliResult<core::base::FileLock> lock_content_import(const std::filesystem::path& root,
                                                                  std::string_view hash);

// Tests only: called with the temporary file of create_raw_copy once it holds
// the whole copy, before its rename (an empty function, the default, does
// nothing).
void set_raw_copy_hook_for_tests(std::function<void(const std::filesystem::path& temp_file)> hook);

// Removes the temporary raw copies that imports killed while they wrote
// them left in root/raw, when no import is writing one now (the raw-copy
// lock is free); otherwise does nothing. Returns how many were removed.
// Never fails: what cannot be removed stays for a later call.
size_t remove_stale_raw_copies(const std::filesystem::path& root);

// The extracted page: a heading naming the source file, its source::,
// method:: and format:: properties and the extracted content unchanged.
std::string render_extracted_page(std::string_view source_name, std::string_view raw_name, std::string_view method_name,
                                  std::string_view format_name, std::string_view content);

}  // namespace cli
