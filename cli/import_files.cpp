#include "cli/import_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/base/unique_fd.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

using core::base::OsError;
using core::base::OsResult;
using core::base::UniqueFd;

// How many numbered names a raw copy tries after its plain one.
constexpr int kMaxRawNameAttempts = 1000;

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string raw_name(std::string_view stamp, int attempt, std::string_view name) {
  std::string out(stamp);
  if (attempt > 1) out += "_" + std::to_string(attempt);
  out += "_";
  out += name;
  return out;
}

}  // namespace

ImportClock ImportClock::system() {
  return {[] {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char buffer[32];
            size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
            return std::string(buffer, n);
          },
          [] { return core::now_unix_seconds(); }};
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

OsResult<std::string> create_raw_copy(const std::filesystem::path& raw_dir, std::string_view stamp,
                                      std::string_view name, std::string_view bytes) {
  for (int attempt = 1; attempt <= kMaxRawNameAttempts; ++attempt) {
    std::string file_name = raw_name(stamp, attempt, name);
    std::filesystem::path target = raw_dir / file_name;
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST && attempt < kMaxRawNameAttempts) continue;
      return tl::unexpected(OsError::from_errno(errno));
    }
    int err = write_all(fd.get(), bytes);
    if (err == 0 && ::close(fd.release()) != 0) err = errno;
    if (err != 0) {
      ::unlink(target.c_str());
      return tl::unexpected(OsError::from_errno(err));
    }
    return file_name;
  }
  return tl::unexpected(OsError::from_errno(EEXIST));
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
