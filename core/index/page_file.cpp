#include "core/index/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/base/content_hash.h"
#include "core/base/utf8.h"
#include "core/index/ref_resolution.h"
#include "core/records/enums.h"
#include "core/records/json/json_writer.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using base::WikiError;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Nanoseconds since the Unix epoch, 0 before it. Times past the year 2262 wrap
// around as the 64 low bits of the count.
int64_t mtime_ns_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  const uint64_t ns =
      static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return static_cast<int64_t>(ns);
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool has_markdown_extension(const std::filesystem::path& file) {
  const std::string& path = file.native();
  const size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 3) return false;
  return ascii_lower(name[dot + 1]) == 'm' && ascii_lower(name[dot + 2]) == 'd';
}

base::WikiResult<bool> page_file_exists(const std::filesystem::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) return true;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return false;
  return base::fail(WikiError::from_errno(err));
}

base::WikiResult<std::optional<PageFileContent>> read_page_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::optional<PageFileContent>();
    return base::fail(WikiError::from_errno(err));
  }
  PageFileContent content;
  char buffer[64 * 1024];
  // The metadata is read after the content: a short read that ends at the
  // size it reports ends the file, which spares the last read.
  std::optional<struct stat> after;
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(WikiError::from_errno(errno));
    }
    content.bytes.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) {
      struct stat st;
      if (::fstat(fd.get(), &st) != 0) break;
      if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == content.bytes.size()) {
        after = st;
        break;
      }
    }
  }
  if (!after) {
    struct stat st;
    if (::fstat(fd.get(), &st) == 0) after = st;
  }
  if (after) content.mtime_ns = mtime_ns_of(*after);
  content.content_hash = base::content_hash(content.bytes);
  return std::optional<PageFileContent>(std::move(content));
}

std::string page_title(std::string_view parsed_title, std::string_view page_id) {
  if (!parsed_title.empty()) return std::string(parsed_title);
  std::string stem = std::filesystem::path(std::string(page_id)).stem().string();
  if (!stem.empty()) return base::to_utf8_lossy(stem);
  return std::string(page_id);
}

PageRows page_rows(std::string page_id, PageFileContent file, int64_t indexed_at) {
  parser::ParsedPage parsed = parser::parse_page(base::to_utf8_lossy(file.bytes));
  PageRows rows;
  rows.title = page_title(parsed.title, page_id);
  if (auto kind = page_kind_for_id(page_id)) rows.kind = std::string(records::to_text(*kind));
  rows.frontmatter = records::json::to_json_text(parsed.frontmatter, records::json::JsonStyle::Compact);
  rows.mtime_ns = file.mtime_ns;
  rows.size_bytes = file.bytes.size();
  rows.content_hash = std::move(file.content_hash);
  rows.has_unanchored_blocks = parsed.has_unanchored_blocks;
  rows.indexed_at = indexed_at;
  for (parser::ParsedBlock& block : parsed.blocks) {
    for (records::Ref& ref : block.refs) ref.target = ref_target_key(ref, page_id);
  }
  rows.blocks = std::move(parsed.blocks);
  rows.id = std::move(page_id);
  return rows;
}

}  // namespace core::index
