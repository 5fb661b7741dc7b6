#include "core/index/anchor_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/index/sqlite_db.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;
using records::AnchorLocation;
using records::WikiError;
using records::WikiResult;

constexpr std::string_view kAnchorMark = "^b-";
constexpr std::string_view kMarkdownExtension = ".md";
// The message of a page file whose bytes are not UTF-8 text.
constexpr std::string_view kNotUtf8Message = "stream did not contain valid UTF-8";

WikiError io_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return WikiError::from_errno(ec.value());
  }
  return WikiError::io(ec.message());
}

bool is_anchor_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// UTF-8 check with a word-at-a-time skip over ASCII: an ASCII byte never
// belongs to a multi-byte sequence, so each run of non-ASCII bytes can be
// checked on its own.
bool is_utf8_text(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const char* data = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (word & kHighBits) break;
      i += 8;
    }
    while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
    size_t end = i;
    while (end < n && static_cast<unsigned char>(data[end]) >= 0x80) ++end;
    if (end > i && !is_valid_utf8(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

// Reads the whole file into `out` (reused between files). Fails with Io.
WikiResult<void> read_file(const fs::path& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return records::fail(WikiError::from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return records::fail(WikiError::from_errno(err));
  }
  out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(out.size() + 4096);  // the file grew, or a size of 0 was reported
    ssize_t got = ::read(fd, out.data() + used, out.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return records::fail(WikiError::from_errno(err));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  ::close(fd);
  out.resize(used);
  return {};
}

// Records every anchor of one page's text.
void scan_text(std::string_view text, const std::string& page_id, AnchorLocations& found) {
  size_t at = text.find(kAnchorMark);
  if (at == std::string_view::npos) return;  // the common case: nothing to split into lines
  uint32_t line = 1;
  size_t counted_to = 0;
  while (at != std::string_view::npos) {
    line += static_cast<uint32_t>(std::count(text.begin() + counted_to, text.begin() + at, '\n'));
    counted_to = at;
    size_t id_begin = at + 1;
    size_t id_end = id_begin + 2;  // "b-"
    while (id_end < text.size() && is_anchor_id_char(text[id_end])) ++id_end;
    found[std::string(text.substr(id_begin, id_end - id_begin))].push_back(AnchorLocation{page_id, line});
    at = text.find(kAnchorMark, at + kAnchorMark.size());
  }
}

// The entries of one folder in listing order. Fails with Io.
WikiResult<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) return records::fail(io_error(ec));
  return entries;
}

}  // namespace

WikiResult<void> collect_anchor_locations(const fs::path& root, const fs::path& folder, AnchorLocations& found) {
  // Depth first with one frame per open folder: each frame holds the folder's
  // listed entries, so no directory handle stays open while deeper folders
  // are scanned.
  struct Frame {
    std::vector<fs::directory_entry> entries;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto top = list_folder(folder);
  if (!top) return records::fail(std::move(top.error()));
  stack.push_back(Frame{std::move(*top)});
  std::string text;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry entry = std::move(frame.entries[frame.next++]);
    const fs::path& path = entry.path();
    if (path.filename().native() == kIndexDirName) continue;
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return records::fail(io_error(ec));
    if (fs::is_directory(status)) {
      auto listed = list_folder(path);
      if (!listed) return records::fail(std::move(listed.error()));
      stack.push_back(Frame{std::move(*listed)});  // `frame` is not used past this point
      continue;
    }
    if (path.extension().native() != kMarkdownExtension) continue;
    auto page_id = page_id_for_path(root, path);
    if (!page_id) return records::fail(std::move(page_id.error()));
    if (auto read = read_file(path, text); !read) return records::fail(std::move(read.error()));
    if (!is_utf8_text(text)) return records::fail(WikiError::io(std::string(kNotUtf8Message)));
    scan_text(text, *page_id, found);
  }
  return {};
}

WikiResult<std::vector<records::DuplicateAnchor>> find_duplicate_anchors(const WikiIndex& wiki) {
  AnchorLocations found;
  if (auto scanned = collect_anchor_locations(wiki.root(), wiki.root(), found); !scanned) {
    return records::fail(std::move(scanned.error()));
  }
  std::vector<records::DuplicateAnchor> duplicates;
  for (auto& [id, locations] : found) {
    if (locations.size() >= 2) duplicates.push_back(records::DuplicateAnchor{id, std::move(locations)});
  }
  std::sort(duplicates.begin(), duplicates.end(),
            [](const records::DuplicateAnchor& a, const records::DuplicateAnchor& b) { return a.id < b.id; });
  return duplicates;
}

}  // namespace core::index
