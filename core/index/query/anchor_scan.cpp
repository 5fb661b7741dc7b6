#include "core/index/query/anchor_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/read_file.h"
#include "core/index/page_file.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_root.h"

namespace core::index::query {
namespace {

namespace fs = std::filesystem;
using base::WikiError;
using base::WikiResult;
using records::AnchorLocation;

constexpr std::string_view kAnchorMark = "^b-";
constexpr std::string_view kMarkdownExtension = ".md";
// The message of a page file whose bytes are not UTF-8 text.
constexpr std::string_view kNotUtf8Message = "stream did not contain valid UTF-8";
// The scan reads files on up to this many threads, each taking at least
// kFilesPerThread files (thread start-up costs more than a few small files).
constexpr size_t kMaxScanThreads = 8;
constexpr size_t kFilesPerThread = 64;

struct PageFile {
  fs::path path;
  std::string page_id;
};

struct FoundAnchor {
  std::string id;
  uint32_t line;
};

// One file's anchors in text order, or the failure to read it.
struct FileAnchors {
  std::optional<WikiError> error;
  std::vector<FoundAnchor> anchors;
};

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
    if (end > i && !base::is_valid_utf8(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

// Appends every anchor of one page's text as (id, line).
void scan_text(std::string_view text, std::vector<FoundAnchor>& anchors) {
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
    anchors.push_back(FoundAnchor{std::string(text.substr(id_begin, id_end - id_begin)), line});
    at = text.find(kAnchorMark, at + kAnchorMark.size());
  }
}

// The entries of one folder in listing order. Fails with Io.
WikiResult<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) return base::fail(io_error(ec));
  return entries;
}

// The page files to scan, in scan order, and the walk's first failure (the
// files after it are not listed).
struct PageFileList {
  std::vector<PageFile> files;
  std::optional<WikiError> error;
};

PageFileList list_page_files(const fs::path& root, const fs::path& folder) {
  // Depth first with one frame per open folder: each frame holds the folder's
  // listed entries, so no directory handle stays open while deeper folders
  // are listed.
  struct Frame {
    std::vector<fs::directory_entry> entries;
    size_t next = 0;
  };
  PageFileList list;
  std::vector<Frame> stack;
  auto top = list_folder(folder);
  if (!top) {
    list.error = std::move(top.error());
    return list;
  }
  stack.push_back(Frame{std::move(*top)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry entry = std::move(frame.entries[frame.next++]);
    const fs::path& path = entry.path();
    if (path.filename().native() == kIndexDirName) continue;
    // Both tests use the type the listing reported, when it did, and stat the
    // entry otherwise.
    std::error_code ec;
    const bool is_folder = !entry.is_symlink(ec) && !ec && entry.is_directory(ec);
    if (ec) {
      list.error = io_error(ec);
      return list;
    }
    if (is_folder) {
      auto listed = list_folder(path);
      if (!listed) {
        list.error = std::move(listed.error());
        return list;
      }
      stack.push_back(Frame{std::move(*listed)});  // `frame` is not used past this point
      continue;
    }
    if (path.extension().native() != kMarkdownExtension) continue;
    // A FIFO, device or socket (or a link to one) is no page: skipped, as
    // the sync skips it. A target that cannot be examined is left for the
    // read to report.
    if (!entry.is_regular_file(ec) && !ec) continue;
    auto page_id = page_id_for_path(root, path);
    if (!page_id) {
      list.error = std::move(page_id.error());
      return list;
    }
    list.files.push_back(PageFile{path, std::move(*page_id)});
  }
  return list;
}

// The failure to scan one page file, named by its page id.
WikiError page_scan_error(const PageFile& file, std::string_view reason) {
  return WikiError::io(file.page_id + ": " + std::string(reason));
}

// Reads one page file and finds its anchors; `buffer` is reused between files.
FileAnchors scan_file(const PageFile& file, std::string& buffer) {
  FileAnchors result;
  if (auto read = base::read_regular_file(file.path, kMaxPageReadBytes, buffer); !read) {
    // One that stopped being a regular file since the listing is skipped
    // as the listing would have skipped it.
    if (read.error().kind != base::FileReadFailure::Kind::NotRegular) {
      result.error = page_scan_error(file, read.error().os_error().message);
    }
  } else if (!is_utf8_text(buffer)) {
    result.error = page_scan_error(file, kNotUtf8Message);
  } else {
    scan_text(buffer, result.anchors);
  }
  return result;
}

// Scans the files, on several threads when there are many; the results keep
// the files' order.
std::vector<FileAnchors> scan_files(const std::vector<PageFile>& files) {
  std::vector<FileAnchors> results(files.size());
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxScanThreads,
                                           (files.size() + kFilesPerThread - 1) / kFilesPerThread});
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::string buffer;
    for (size_t i = next++; i < files.size(); i = next++) results[i] = scan_file(files[i], buffer);
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return results;
}

}  // namespace

WikiResult<void> collect_anchor_locations(const fs::path& root, const fs::path& folder, AnchorLocations& found) {
  PageFileList list = list_page_files(root, folder);
  std::vector<FileAnchors> scanned = scan_files(list.files);
  for (size_t i = 0; i < scanned.size(); ++i) {
    if (scanned[i].error) return base::fail(std::move(*scanned[i].error));
    for (FoundAnchor& anchor : scanned[i].anchors) {
      found[std::move(anchor.id)].push_back(AnchorLocation{list.files[i].page_id, anchor.line});
    }
  }
  if (list.error) return base::fail(std::move(*list.error));
  return {};
}

WikiResult<std::vector<records::DuplicateAnchor>> find_duplicate_anchors(const WikiIndex& wiki) {
  AnchorLocations found;
  if (auto scanned = collect_anchor_locations(wiki.root(), wiki.root(), found); !scanned) {
    return base::fail(std::move(scanned.error()));
  }
  std::vector<records::DuplicateAnchor> duplicates;
  for (auto& [id, locations] : found) {
    if (locations.size() >= 2) duplicates.push_back(records::DuplicateAnchor{id, std::move(locations)});
  }
  std::sort(duplicates.begin(), duplicates.end(),
            [](const records::DuplicateAnchor& a, const records::DuplicateAnchor& b) { return a.id < b.id; });
  return duplicates;
}

}  // namespace core::index::query
