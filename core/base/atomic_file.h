#pragma once
// Replacing a file's content atomically: readers and a crash see either the
// old bytes or the new ones, never a truncated or half-written file.
//
// The new bytes go to a temporary file in the same folder (so the rename
// stays on one file system), which is flushed to disk and given the
// permission bits of the file it replaces (or 0666 less the umask for a new
// file): a StagedFile. Committing it renames it over the target and flushes
// the folder so the rename itself survives a crash; a StagedFile dropped
// without commit removes its temporary file and leaves the target untouched.
// Every step goes through a descriptor of the folder, so a folder swapped
// for a link meanwhile cannot redirect it.
//
// A crash (a kill) between the two steps leaves the temporary file behind:
// remove_stale_temp_files clears such files when no writer can still be
// using them.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/os_error.h"
#include "core/base/unique_fd.h"

namespace core::base {

// The temporary file of the target named `name`: "." + name + ".tmp-" and
// six letters or digits. Do not rename: files left by a crash of an earlier
// version are recognised by it.
inline constexpr std::string_view kTempFileInfix = ".tmp-";
inline constexpr size_t kTempFileSuffixChars = 6;

// The target name of a temporary file name of this kind, or none when
// `name` is no such name.
[[nodiscard]] std::optional<std::string_view> temp_file_target(std::string_view name);

// The new content of one file of an open folder, written and flushed beside
// it, not yet in place.
class StagedFile {
 public:
  // Creates the temporary file (exclusively, never through a link) in the
  // folder `folder_fd` (which the StagedFile keeps a descriptor of), writes
  // `bytes`, gives it the permission bits of the regular file `name` of that
  // folder (0666 less the umask when there is none) and flushes it. Fails
  // with the system's error of the step that failed (the temporary file then
  // removed).
  [[nodiscard]] static OsResult<StagedFile> create(int folder_fd, std::string name, std::string_view bytes);

  StagedFile(StagedFile&& other) noexcept = default;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  // The temporary file's metadata after its content was flushed: the
  // modification time the target has once the rename is done.
  const struct stat& metadata() const { return metadata_; }

  // Renames the temporary file over the target (a target that is a symbolic
  // link is replaced by a regular file at the link's own path), then flushes
  // the folder. Fails with the rename's error (or the test hook's), the
  // target then untouched and the temporary file removed. A folder flush
  // that fails after the rename is no failure (the new content is in place)
  // and is logged as a warning. Precondition: not committed before.
  [[nodiscard]] OsResult<void> commit();

 private:
  StagedFile(UniqueFd folder, std::string name, std::string temp_name)
      : folder_(std::move(folder)), name_(std::move(name)), temp_name_(std::move(temp_name)) {}
  UniqueFd folder_;
  std::string name_;
  std::string temp_name_;  // empty once renamed or removed
  struct stat metadata_ {};
};

// Writes `bytes` to `target` as described above, in one go (StagedFile in
// the target's folder, then commit). The target's folder must exist; it is
// opened following links, as given. Fails with the system's error of the
// first step that fails.
[[nodiscard]] OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Removes the regular files of the open folder whose names are temporary file
// names (temp_file_target) whose target name `ours` accepts; links, folders
// and every other name are kept. Precondition: no writer can be using them
// (the caller holds the lock every writer of that folder holds). A file that
// cannot be removed is left. Returns the number removed.
size_t remove_stale_temp_files(int folder_fd, const std::function<bool(std::string_view target)>& ours);

// Tests only: called after the temporary file is complete and before the
// rename; a non-empty result is taken as that step's failure (an empty
// function, the default, does nothing).
using BeforeRenameHook = std::function<OsResult<void>(const std::filesystem::path& temp_file)>;
void set_before_rename_hook_for_tests(BeforeRenameHook hook);

}  // namespace core::base
