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

#include "core/base/ascii.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file.h"
#include "core/index/page_walk.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_root.h"

namespace core::index::query {
namespace {

namespace fs = std::filesystem;
using base::WikiError;
using base::WikiResult;
using records::AnchorLocation;

constexpr std::string_view kAnchorMark = "^b-";
// The message of a page file whose bytes are not UTF-8 text.
constexpr std::string_view kNotUtf8Message = "stream did not contain valid UTF-8";
// The scan reads files on up to this many threads, each taking at least
// kFilesPerThread files (thread start-up costs more than a few small files).
constexpr size_t kMaxScanThreads = 8;
constexpr size_t kFilesPerThread = 64;

struct FoundAnchor {
  std::string id;
  uint32_t line;
};

// One file's anchors in text order, or the failure to read it.
struct FileAnchors {
  std::optional<WikiError> error;
  std::vector<FoundAnchor> anchors;
};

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
    while (id_end < text.size() && base::is_id_char(text[id_end])) ++id_end;
    if (!is_block_link_target(text, at)) {
      anchors.push_back(FoundAnchor{std::string(text.substr(id_begin, id_end - id_begin)), line});
    }
    at = text.find(kAnchorMark, at + kAnchorMark.size());
  }
}

// The page files to scan, in the sync's order, and the walk's failure.
struct PageFileList {
  std::vector<WalkedFile> files;
  std::optional<WikiError> error;
};

PageFileList list_page_files(const fs::path& root) {
  PageWalk walk = walk_page_files(root, SystemFolderLister());
  PageFileList list{std::move(walk.files), std::nullopt};
  if (!walk.unreadable_folders.empty()) {
    const std::string& prefix = walk.unreadable_folders.front();
    list.error = WikiError::io((prefix.empty() ? std::string(".") : prefix) + ": folder cannot be read");
  }
  return list;
}

// The failure to scan one page file, named by its page id.
WikiError page_scan_error(const WalkedFile& file, std::string_view reason) {
  return WikiError::io(file.page_id + ": " + std::string(reason));
}

// Reads one page file and finds its anchors; `buffer` is reused between files.
FileAnchors scan_file(const WalkedFile& file, std::string& buffer) {
  FileAnchors result;
  if (auto read = base::read_regular_file(file.path, kMaxPageReadBytes, buffer); !read) {
    // One that stopped being a regular file since the listing is skipped
    // as the listing would have skipped it.
    if (read.error().kind != base::FileReadFailure::Kind::NotRegular) {
      result.error = page_scan_error(file, read.error().os_error().message);
    }
  } else if (!base::is_valid_utf8(buffer)) {
    result.error = page_scan_error(file, kNotUtf8Message);
  } else {
    scan_text(buffer, result.anchors);
  }
  return result;
}

// Scans the files, on several threads when there are many; the results keep
// the files' order.
std::vector<FileAnchors> scan_files(const std::vector<WalkedFile>& files) {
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

bool is_block_link_target(std::string_view text, size_t caret) {
  if (caret == 0 || caret >= text.size() || text[caret - 1] != '#') return false;
  // "[[" before it and "]]" after it, with neither "]" nor a line end between.
  const size_t open = text.rfind("[[", caret);
  if (open == std::string_view::npos) return false;
  const std::string_view before = text.substr(open + 2, caret - open - 2);
  if (before.find_first_of("]\n") != std::string_view::npos) return false;
  const size_t close = text.find_first_of("]\n", caret);
  return close != std::string_view::npos && text[close] == ']' && close + 1 < text.size() && text[close + 1] == ']';
}

WikiResult<void> collect_anchor_locations(const fs::path& root, AnchorLocations& found) {
  PageFileList list = list_page_files(root);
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
  if (auto scanned = collect_anchor_locations(wiki.root(), found); !scanned) {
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
