/*
 * Writes new content to a uniquely named file beside its target and renames it into place, with
 * system calls relative to one folder descriptor. StagedFile::create makes, fills and flushes the
 * temporary file, commit runs the test hook and renames, and the destructor unlinks a file that
 * was not renamed. replace_file_atomically runs create and commit in order. The name built in
 * create is the one temp_file_target parses, and remove_stale_temp_files relies on that to find
 * leftovers, so the two must change together.
 */
#include "core/base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/fd_io.h"
#include "core/base/folder_beneath.h"
#include "core/base/log.h"

namespace core::base {
namespace {

// Used both to make suffixes and to recognise them: with a letter removed here, leftover files
// that contain it would no longer be found.
constexpr std::string_view kSuffixLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Tries at temporary names before giving up with the last EEXIST.
constexpr int kNameTries = 100;

std::mutex& hook_mutex() {
  static std::mutex mu;
  return mu;
}

BeforeRenameHook& hook() {
  static BeforeRenameHook h;
  return h;
}

OsResult<void> run_hook(int folder_fd, const std::string& temp_name) {
  BeforeRenameHook h;
  {
    // Copied under the lock and called outside it, so a hook may itself set or clear the hook
    // without deadlock.
    std::lock_guard lock(hook_mutex());
    h = hook();
  }
  if (!h) return {};
  // The folder's path, for the test to look at the file.
  std::error_code ec;
  const auto folder = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", folder_fd), ec);
  return h(folder / temp_name);
}

mode_t current_umask() {
  // umask can only be read by setting it; the process is single-minded about
  // it (nothing else here changes it), so set it back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string random_suffix() {
  unsigned char random[kTempFileSuffixChars] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy source: the clock and the process id are enough for a
    // name that is tried exclusively anyway.
    const auto seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(::clock());
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  std::string suffix;
  // Byte 65 gives 65 % 62 = 3, the letter D.
  for (unsigned char byte : random) suffix += kSuffixLetters[byte % kSuffixLetters.size()];
  return suffix;
}

}  // namespace

std::optional<std::string_view> temp_file_target(std::string_view name) {
  // For .page.md.tmp-Ab12Cd, 19 characters, the tail is 11 and the target is the 19 - 1 - 11 = 7
  // characters page.md. The minimum of 13 leaves at least one character for the target.
  const size_t tail = kTempFileInfix.size() + kTempFileSuffixChars;
  if (name.size() < 2 + tail || name.front() != '.') return std::nullopt;
  const std::string_view target = name.substr(1, name.size() - 1 - tail);
  if (name.substr(1 + target.size(), kTempFileInfix.size()) != kTempFileInfix) return std::nullopt;
  for (char c : name.substr(name.size() - kTempFileSuffixChars)) {
    if (kSuffixLetters.find(c) == std::string_view::npos) return std::nullopt;
  }
  return target;
}

OsResult<StagedFile> StagedFile::create(int folder_fd, std::string name, std::string_view bytes) {
  // A descriptor of its own, so the caller may close folder_fd before commit.
  UniqueFd folder(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return tl::unexpected(OsError::from_errno(errno));
  UniqueFd fd;
  std::string temp_name;
  for (int tries = 0; !fd.valid(); ++tries) {
    temp_name = "." + name + std::string(kTempFileInfix) + random_suffix();
    fd.reset(::openat(folder.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Only a name already taken is tried again; another error ends the loop at once.
    if (!fd.valid() && (errno != EEXIST || tries + 1 >= kNameTries)) return tl::unexpected(OsError::from_errno(errno));
  }
  // From here on the destructor of staged removes the temporary file on every early return.
  StagedFile staged(std::move(folder), std::move(name), std::move(temp_name));

  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  // A link at the name is not followed and is not a regular file, so the default mode stays: 0644
  // with umask 022.
  if (::fstatat(staged.folder_.get(), staged.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  }
  if (::fchmod(fd.get(), mode) != 0) return tl::unexpected(OsError::from_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return tl::unexpected(std::move(written.error()));
  if (::fsync(fd.get()) != 0) return tl::unexpected(OsError::from_errno(errno));
  if (::fstat(fd.get(), &staged.metadata_) != 0) return tl::unexpected(OsError::from_errno(errno));
  // Released first so that the UniqueFd does not close it a second time; close is checked because
  // it can report a late write error.
  if (::close(fd.release()) != 0) return tl::unexpected(OsError::from_errno(errno));
  return staged;
}

StagedFile::~StagedFile() {
  if (folder_.valid() && !temp_name_.empty()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

OsResult<void> StagedFile::commit() {
  if (auto hooked = run_hook(folder_.get(), temp_name_); !hooked) return hooked;
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) {
    return tl::unexpected(OsError::from_errno(errno));
  }
  // The temporary name no longer exists; left set, the destructor would try to unlink it.
  temp_name_.clear();
  // Flush the folder so the rename survives a crash. The new content is in
  // place whatever this says, so a failure is only logged.
  if (::fsync(folder_.get()) != 0 && errno != EINVAL) {
    log_event(LogLevel::Warning,
              fmt::format("the rename of {} may not survive a crash: {}", name_, OsError::from_errno(errno).message));
  }
  return {};
}

OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  auto folder_fd = open_folder(folder);
  if (!folder_fd) return tl::unexpected(OsError::from_errno(folder_fd.error()));
  auto staged = StagedFile::create(folder_fd->get(), target.filename().string(), bytes);
  if (!staged) return tl::unexpected(std::move(staged.error()));
  return staged->commit();
}

size_t remove_stale_temp_files(int folder_fd, const std::function<bool(std::string_view target)>& ours) {
  // The listing gets its own descriptor: closedir closes it.
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing_fd), ::closedir);
  // fdopendir takes over the descriptor only on success, so after a failure it must be closed
  // here.
  if (!dir) {
    ::close(listing_fd);
    return 0;
  }
  // Names are copied and unlinked after the listing ends: the next readdir may overwrite entry,
  // and removals would change the folder while it is read.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    auto target = temp_file_target(name);
    if (!target || !ours(*target)) continue;
    struct stat st {};
    if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      stale.emplace_back(name);
    }
  }
  size_t removed = 0;
  for (const std::string& name : stale) {
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

void set_before_rename_hook_for_tests(BeforeRenameHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

}  // namespace core::base
