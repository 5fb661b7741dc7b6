#include "cli/import_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/base/content_hash.h"
#include "core/base/fd_io.h"
#include "core/base/file_lock.h"
#include "core/base/utf8.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

using core::base::OsError;
using core::base::UniqueFd;

// How many numbered names a raw copy tries after its plain one.
constexpr int kMaxRawNameAttempts = 1000;
// The pieces a source is read in.
constexpr size_t kReadPieceBytes = 1 << 20;
constexpr std::string_view kRawDir = "raw";
// Temporary raw copies: this prefix and six random characters. Do not
// rename: a later import removes what a killed one left under this name.
constexpr std::string_view kTempPrefix = ".raw-import-";
// The lock that writers of temporary raw copies share, in the index folder.
// Do not rename: processes of different versions must agree on it.
constexpr std::string_view kRawCopyLockName = "raw-copy.lock";

// The folder of the per-content import locks, in the index folder. Do not
// rename: processes of different versions must agree on it.
constexpr std::string_view kImportLockDir = "import-locks";

std::filesystem::path raw_copy_lock(const std::filesystem::path& root) {
  return root / core::kIndexDirName / kRawCopyLockName;
}

// Flushes the folder's entries (a rename in it) to disk.
int sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return errno;
  return 0;
}

// Gives the temporary file `from` the name `to` unless `to` exists (EEXIST
// then). Without an atomic rename that refuses to replace (some file systems
// have none), a hard link does the same.
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// A temporary file that is removed unless it was renamed.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void renamed() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::mutex& hook_mutex() {
  static std::mutex mu;
  return mu;
}

std::function<void(const std::filesystem::path&)>& hook() {
  static std::function<void(const std::filesystem::path&)> h;
  return h;
}

void run_hook(const std::filesystem::path& temp_file) {
  std::function<void(const std::filesystem::path&)> h;
  {
    std::lock_guard lock(hook_mutex());
    h = hook();
  }
  if (h) h(temp_file);
}

std::string extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

}  // namespace

void set_raw_copy_hook_for_tests(std::function<void(const std::filesystem::path& temp_file)> h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

ImportClock ImportClock::from(const core::base::Clock& clock) {
  return {[&clock] {
            std::time_t now = static_cast<std::time_t>(clock.now_unix_seconds());
            std::tm local{};
            localtime_r(&now, &local);
            char buffer[32];
            size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
            return std::string(buffer, n);
          },
          [&clock] { return clock.now_unix_seconds(); }};
}

CliResult<std::filesystem::path> resolve_import_source(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) {
    return cli_fail(CliError::from_os(OsError::from_error_code(ec))
                        .with_context("source not found: " + core::path_to_display(path)));
  }
  return canonical;
}

CliResult<ImportSource> ImportSource::open(const std::filesystem::path& path, uint64_t max_bytes) {
  // Never blocks on a FIFO or device: those are refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return cli_fail(CliError::from_os(OsError::from_errno(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cli_fail(CliError::from_os(OsError::from_errno(errno)));
  if (!S_ISREG(st.st_mode)) {
    return cli_fail(CliError::message("only file import is supported by lumarq-cli: " + core::path_to_display(path)));
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes) {
    return cli_fail(CliError::message(fmt::format("source too large: {} has {} bytes; the limit is {} bytes",
                                                  core::path_to_display(path), size, max_bytes)));
  }
  return ImportSource(path, std::move(fd), size);
}

CliResult<void> ImportSource::read(const std::function<CliResult<void>(std::string_view piece)>& sink) const {
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size_, kReadPieceBytes)));
  uint64_t offset = 0;
  while (offset < size_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - offset, buffer.size()));
    const ssize_t got = ::pread(fd_.get(), buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return cli_fail(CliError::from_os(OsError::from_errno(errno)));
    }
    if (got == 0) {
      return cli_fail(CliError::message("the source changed while it was imported: " + core::path_to_display(path_)));
    }
    if (auto taken = sink(std::string_view(buffer.data(), static_cast<size_t>(got))); !taken) return taken;
    offset += static_cast<uint64_t>(got);
  }
  return {};
}

CliResult<std::string> ImportSource::content_hash() const {
  core::base::ContentHasher hasher;
  auto read_all = read([&](std::string_view piece) -> CliResult<void> {
    hasher.update(piece);
    return {};
  });
  if (!read_all) return cli_fail(std::move(read_all.error()));
  return hasher.finish();
}

CliResult<std::string> ImportSource::contents() const {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size_));
  auto read_all = read([&](std::string_view piece) -> CliResult<void> {
    bytes.append(piece);
    return {};
  });
  if (!read_all) return cli_fail(std::move(read_all.error()));
  return bytes;
}

std::string raw_file_name(std::string_view stamp, int attempt, std::string_view name) {
  std::string prefix(stamp);
  if (attempt > 1) prefix += "_" + std::to_string(attempt);
  prefix += "_";
  if (prefix.size() + name.size() <= kMaxRawNameBytes) return prefix + std::string(name);
  const size_t room = kMaxRawNameBytes > prefix.size() ? kMaxRawNameBytes - prefix.size() : 0;
  std::string extension = extension_of(name);
  if (extension.size() >= room) extension.clear();  // an extension that leaves no room for a stem goes too
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return prefix + std::string(core::base::utf8_prefix(stem, room - extension.size())) + extension;
}

CliResult<std::string> create_raw_copy(const std::filesystem::path& root, std::string_view stamp, std::string_view name,
                                       const ImportSource& source, std::string_view hash) {
  const std::filesystem::path raw_dir = root / kRawDir;
  // Failures before the rename name the copy's first name.
  const std::filesystem::path first_target = raw_dir / raw_file_name(stamp, 1, name);
  auto copy_failure = [&](const std::filesystem::path& target, const OsError& error) {
    return cli_fail(CliError::from_os(error).with_context(
        fmt::format("failed to copy {} to {}", core::path_to_display(source.path()), core::path_to_display(target))));
  };

  // Held while the temporary file exists: remove_stale_raw_copies leaves it alone.
  auto shared = core::base::FileLock::acquire_shared(raw_copy_lock(root));
  if (!shared) return cli_fail(CliError::from_os(shared.error()).with_context("failed to lock the raw folder"));
  std::string pattern = (raw_dir / (std::string(kTempPrefix) + "XXXXXX")).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return copy_failure(first_target, OsError::from_errno(errno));
  TempFile temp(pattern);
  // As a file created by open() would be: 0666 less the umask (which can
  // only be read by setting it; nothing else here changes it).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd.get(), 0666 & ~mask) != 0) return copy_failure(first_target, OsError::from_errno(errno));

  core::base::ContentHasher hasher;
  auto copied = source.read([&](std::string_view piece) -> CliResult<void> {
    hasher.update(piece);
    if (auto written = core::base::write_all(fd.get(), piece); !written)
      return copy_failure(first_target, written.error());
    return {};
  });
  if (!copied) return cli_fail(std::move(copied.error()));
  if (hasher.finish() != hash) {
    return cli_fail(
        CliError::message("the source changed while it was imported: " + core::path_to_display(source.path())));
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
    return copy_failure(first_target, OsError::from_errno(errno));
  run_hook(temp.path());

  for (int attempt = 1; attempt <= kMaxRawNameAttempts; ++attempt) {
    std::string file_name = raw_file_name(stamp, attempt, name);
    const std::filesystem::path target = raw_dir / file_name;
    const int err = rename_if_free(temp.path(), target);
    if (err == EEXIST && attempt < kMaxRawNameAttempts) continue;
    if (err != 0) return copy_failure(target, OsError::from_errno(err));
    temp.renamed();
    (void)sync_folder(raw_dir);
    return file_name;
  }
  return copy_failure(raw_dir / raw_file_name(stamp, kMaxRawNameAttempts, name), OsError::from_errno(EEXIST));
}

CliResult<core::base::FileLock> lock_content_import(const std::filesystem::path& root, std::string_view hash) {
  const std::filesystem::path folder = root / core::kIndexDirName / kImportLockDir;
  auto failure = [&](const OsError& error) {
    return cli_fail(CliError::from_os(error).with_context("failed to lock the import of " + std::string(hash)));
  };
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failure(OsError::from_error_code(ec));
  auto lock = core::base::FileLock::acquire(folder / (std::string(hash.substr(0, 2)) + ".lock"));
  if (!lock) return failure(lock.error());
  return std::move(*lock);
}

size_t remove_stale_raw_copies(const std::filesystem::path& root) {
  auto exclusive = core::base::FileLock::try_acquire(raw_copy_lock(root));
  if (!exclusive || !*exclusive) return 0;  // an import is writing its copy now
  const std::filesystem::path raw_dir = root / kRawDir;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(raw_dir.c_str()), ::closedir);
  if (!dir) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name(entry->d_name);
    if (!entry_name.starts_with(kTempPrefix) || entry_name.size() != kTempPrefix.size() + 6) continue;
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

std::string render_extracted_page(std::string_view source_name, std::string_view raw_name, std::string_view method_name,
                                  std::string_view format_name, std::string_view content) {
  std::string page = "# Extracted from ";
  page += source_name;
  page += "\n\nsource:: ";
  page += raw_name;
  page += "\nmethod:: ";
  page += method_name;
  page += "\nformat:: ";
  page += format_name;
  page += "\n\n## Extracted Content\n\n";
  page += content;
  return page;
}

}  // namespace cli
