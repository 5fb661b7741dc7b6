#include "core/index/writeback/page_commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/content_hash.h"
#include "core/base/folder_beneath.h"
#include "core/base/os_error.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/index_page.h"
#include "core/index/page_file_at.h"
#include "core/index/page_rows.h"
#include "core/sqlite/index_pool.h"
#include "core/wiki_root.h"

namespace core::index::writeback {
namespace {

namespace fs = std::filesystem;
using parser::ParsedBlock;

base::WikiError invalid_page_path(std::string_view page) {
  return base::WikiError::other(fmt::format("invalid page path: {}", base::to_utf8_lossy(page)));
}

base::WikiError refusal(std::string_view page, std::string_view reason) {
  return base::WikiError::other(fmt::format("cannot write {}: {}", page, reason));
}

// Folds the index's write-ahead log back into the database and empties it,
// when that needs no waiting. Every command opens the index afresh and keeps
// it to the end of the process without closing it, so SQLite never empties
// the log at exit, and a new process no longer knows how much of the log was
// copied: with one write per process the log would only grow, and every
// later process would read it whole and copy it again (about 100 ms per write
// once a 10,000-page sync has left 16,000 pages in it). A reader or writer of
// another process makes the checkpoint busy at once; the log then stays for a
// later write to fold. Nothing here can fail the write.
void fold_write_log(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return;
  (*conn)->set_busy_timeout_ms(0);
  (void)(*conn)->checkpoint(sqlite::Checkpoint::Truncate);
  (*conn)->set_busy_timeout_ms(sqlite::kBusyTimeoutMs);
}

// The anchored blocks of a parsed page by id, in document order (an id
// written twice has two).
std::unordered_map<std::string_view, std::vector<const ParsedBlock*>> anchored_by_id(
    const std::vector<ParsedBlock>& blocks) {
  std::unordered_map<std::string_view, std::vector<const ParsedBlock*>> found;
  for (const ParsedBlock& block : blocks) {
    if (block.has_anchor) found[block.id].push_back(&block);
  }
  return found;
}

// Whether `after` (in `after_blocks`) has the parent that `before` had (in
// `before_blocks`): the same anchored block, or, for a parent without anchor
// (whose id is new at every parse), a block of the same kind and content.
bool same_parent(const ParsedBlock& before, const std::vector<ParsedBlock>& before_blocks, const ParsedBlock& after,
                 const std::vector<ParsedBlock>& after_blocks) {
  if (!before.parent || !after.parent) return !before.parent && !after.parent;
  const ParsedBlock& old_parent = before_blocks[*before.parent];
  const ParsedBlock& new_parent = after_blocks[*after.parent];
  if (old_parent.has_anchor) return new_parent.has_anchor && new_parent.id == old_parent.id;
  return new_parent.kind == old_parent.kind && new_parent.content == old_parent.content;
}

// The start of a block's text for a message: its first line, at most 60
// characters.
std::string excerpt(std::string_view content) {
  std::string_view line = content.substr(0, std::min(content.find('\n'), content.size()));
  size_t end = 0;
  for (size_t chars = 0; end < line.size() && chars < 60; ++chars) {
    ++end;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
  }
  return end < line.size() ? std::string(line.substr(0, end)) + "..." : std::string(line);
}

// A block without anchor that the new blocks split off (one the old page did
// not have) or one of the old page that they took in or changed.
std::optional<std::string> unanchored_change(const std::vector<ParsedBlock>& before,
                                             const std::vector<ParsedBlock>& after) {
  std::map<std::pair<records::BlockKind, std::string_view>, int> count;
  for (const ParsedBlock& block : before) {
    if (!block.has_anchor) ++count[{block.kind, block.content}];
  }
  for (const ParsedBlock& block : after) {
    if (block.has_anchor) continue;
    if (--count[{block.kind, block.content}] < 0) {
      return fmt::format("the write would leave the {} \"{}\" without an anchor", records::to_text(block.kind),
                         excerpt(block.content));
    }
  }
  for (const ParsedBlock& block : before) {
    if (!block.has_anchor && count[{block.kind, block.content}] > 0) {
      return fmt::format("the write would change the {} \"{}\"", records::to_text(block.kind), excerpt(block.content));
    }
  }
  return std::nullopt;
}

// What the writer expected of the text and the text does not hold.
std::optional<std::string> unmet_expectation(const Expected& expected, const std::vector<ParsedBlock>& blocks) {
  const auto anchored = anchored_by_id(blocks);
  // A block of the write that lands on a block of another kind names what
  // went wrong before the anchors it took from others.
  for (const MadeBlock& made : expected.made) {
    auto found = anchored.find(made.id);
    if (found != anchored.end() && found->second.front()->kind != made.kind) {
      return fmt::format("block {}, written as a {}, would be read as a {}", made.id, records::to_text(made.kind),
                         records::to_text(found->second.front()->kind));
    }
  }
  if (expected.old_page) {
    const std::vector<ParsedBlock>& old_blocks = expected.old_page->blocks;
    std::unordered_map<std::string_view, size_t> seen;  // the n-th block with an id is matched with the n-th
    for (const ParsedBlock& old : old_blocks) {
      if (!old.has_anchor || expected.given_up.contains(old.id)) continue;
      const size_t nth = seen[old.id]++;
      auto found = anchored.find(old.id);
      if (found == anchored.end() || nth >= found->second.size()) {
        return fmt::format("block {} would lose its anchor", old.id);
      }
      if (expected.keep != Expected::Keep::Blocks) continue;
      const ParsedBlock& now = *found->second[nth];
      const char* changed = now.kind != old.kind                         ? "kind"
                            : now.content != old.content                 ? "content"
                            : !same_parent(old, old_blocks, now, blocks) ? "parent"
                                                                         : nullptr;
      if (changed) return fmt::format("block {} would not keep its {}", old.id, changed);
    }
  }
  if (expected.old_page && expected.keep_unanchored) {
    if (auto changed = unanchored_change(expected.old_page->blocks, blocks)) return changed;
  }
  for (const MadeBlock& made : expected.made) {
    if (!anchored.contains(made.id)) {
      return fmt::format("block {}, written as a {}, would not carry its anchor", made.id, records::to_text(made.kind));
    }
  }
  return std::nullopt;
}

// The size limit of a page that is indexed, in the words of a sync's refusal.
std::optional<std::string> size_refusal(std::string_view text) {
  if (text.size() <= kMaxPageBytes) return std::nullopt;
  base::FileReadFailure too_large;
  too_large.kind = base::FileReadFailure::Kind::TooLarge;
  too_large.size = text.size();
  too_large.limit = kMaxPageBytes;
  return too_large.os_error().message;
}

// `rows` with every block id that another page of the group claims first (or
// that the index gives to a page outside the group) reported as held.
std::optional<std::string> group_refusal(const PageRows& rows, const BlockHolders& index_holders,
                                         const std::unordered_set<std::string_view>& group,
                                         const std::unordered_map<std::string_view, std::string_view>& claimed,
                                         const std::set<std::string, std::less<>>* own_ids) {
  BlockHolders holders;
  for (const ParsedBlock& block : rows.blocks) {
    if (own_ids && !own_ids->contains(block.id)) continue;
    if (auto claim = claimed.find(block.id); claim != claimed.end() && claim->second != rows.id) {
      holders.emplace(block.id, claim->second);
    } else if (auto held = index_holders.find(block.id); held != index_holders.end() && !group.contains(held->second)) {
      holders.emplace(block.id, held->second);
    }
  }
  if (!own_ids) return block_id_refusal(rows, holders);
  // Only the own ids count: the others are left as the old text had them.
  PageRows own;
  own.id = rows.id;
  for (const ParsedBlock& block : rows.blocks) {
    if (own_ids->contains(block.id)) own.blocks.push_back(block);
  }
  return block_id_refusal(own, holders);
}

// Whether the commit writes the prepared page's rows: not when the index has
// them or cannot take them.
bool writes_rows(const PreparedPage& page) { return !page.index_current && !page.unindexable; }

// Writes the prepared page's rows (writes_rows), its file's modification
// time being `mtime_ns`.
base::WikiResult<void> index_rows(const WikiIndex& wiki, PreparedPage& page, int64_t mtime_ns) {
  if (!writes_rows(page)) return {};
  page.rows.mtime_ns = mtime_ns;
  page.rows.indexed_at = wiki.clock().now_unix_seconds();
  auto indexed = index_page_rows(wiki, std::move(page.rows));
  if (!indexed) return base::fail(std::move(indexed.error()));
  return {};
}

// The refusal of a page whose folder `relative_folder` (below the root) has
// a symbolic link on the way: OutsideRoot (naming `page`) when it leads out
// of the root, else "invalid page path" (a sync never enters such a folder,
// so it would never take the page); none when no folder on the way is a
// link. Folders still to be created end the search.
std::optional<base::WikiError> folder_link_refusal(const fs::path& root, std::string_view page,
                                                   const fs::path& relative_folder) {
  std::error_code ec;
  fs::path folder = root;
  for (const fs::path& part : relative_folder) {
    if (part.empty() || part == ".") continue;
    folder /= part;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
    if (status.type() != fs::file_type::symlink) continue;
    const fs::path real_root = fs::canonical(root, ec);
    const fs::path resolved = ec ? fs::path() : fs::canonical(folder, ec);
    if (!ec && !page_id_for_path(real_root, resolved)) return base::WikiError::outside_root(std::string(page));
    return invalid_page_path(page);
  }
  return std::nullopt;
}

// Why the folder of a page could not be opened (an errno of
// open_folder_beneath): a link on the way as folder_link_refusal says, else
// the system's error.
base::WikiError folder_failure(const WikiIndex& wiki, const PageTarget& target, int err) {
  if (err == ELOOP || err == ENOTDIR || err == EXDEV) {
    if (auto refused = folder_link_refusal(wiki.root(), target.id, target.in_root.parent_path())) return *refused;
    // Swapped back meanwhile, or a file in the way.
    if (err != ENOTDIR) return invalid_page_path(target.id);
  }
  return base::OsError::from_errno(err).to_wiki_error();
}

// Brings the index back to the page file `name` of the open folder after a
// failed rename left the file as it was (the old text, or no file) while the
// index holds the new text: on failure, the text of the failure.
std::optional<std::string> put_index_back(const WikiIndex& wiki, const PreparedPage& page, int folder_fd,
                                          const std::string& name) {
  PageFileContent content;
  auto read = base::read_regular_file_at(folder_fd, name, kMaxPageBytes, content.bytes);
  if (!read) {
    const base::FileReadFailure& failure = read.error();
    if (failure.kind != base::FileReadFailure::Kind::System || failure.error != ENOENT) {
      return failure.os_error().message;
    }
    auto removed = remove_page(wiki, wiki.root() / page.target.id);
    if (!removed) return removed.error().message();
    return std::nullopt;
  }
  content.mtime_ns = mtime_ns_of(*read);
  content.content_hash = base::content_hash(content.bytes);
  auto rows = page_rows(page.target.id, std::move(content), wiki.clock().now_unix_seconds());
  if (!rows) return rows.error().message();
  auto indexed = index_page_rows(wiki, std::move(*rows));
  if (!indexed) return indexed.error().message();
  return std::nullopt;
}

}  // namespace

base::WikiResult<void> check_page_path_for_writing(std::string_view page) {
  if (auto valid = validate_page_path(page); !valid) return valid;
  if (!base::is_valid_utf8(page) || page.find('\\') != std::string_view::npos)
    return base::fail(invalid_page_path(page));
  for (size_t start = 0; start <= page.size();) {
    const size_t end = std::min(page.find('/', start), page.size());
    if (page.substr(start, end - start) == kIndexDirName) return base::fail(invalid_page_path(page));
    start = end + 1;
  }
  return {};
}

base::WikiResult<PageTarget> resolve_page_target(const WikiIndex& wiki, std::string_view page) {
  if (auto valid = check_page_path_for_writing(page); !valid) return base::fail(std::move(valid.error()));
  const fs::path& root = wiki.root();
  const fs::path relative{std::string(page)};
  auto id = page_id_for_path(root, root / relative);
  if (!id) return base::fail(std::move(id.error()));
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());

  // The folders on the way: a link among them is never entered by a sync.
  if (auto refused = folder_link_refusal(root, page, relative.parent_path())) return base::fail(std::move(*refused));
  PageTarget target{*id, root / relative, fs::path(*id)};
  // A page that is a link is written through to the file it leads to.
  if (fs::symlink_status(target.file, ec).type() == fs::file_type::symlink) {
    const fs::path resolved = fs::weakly_canonical(target.file, ec);
    if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
    auto in_root = page_id_for_path(real_root, resolved);
    if (!in_root) return base::fail(base::WikiError::outside_root(std::string(page)));
    target.file = resolved;
    target.in_root = fs::path(*in_root);
  }
  return target;
}

base::WikiResult<std::optional<std::string>> read_page_text(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  std::string text;
  if (auto read = base::read_regular_file(file, kMaxPageReadBytes, text); !read) {
    return base::fail(read.error().os_error().to_wiki_error());
  }
  if (!base::is_valid_utf8(text)) return base::fail(base::WikiError::io(std::string(kPageNotUtf8Message)));
  return std::optional<std::string>(std::move(text));
}

base::WikiResult<void> check_page_size(std::string_view page, std::string_view text) {
  if (auto too_large = size_refusal(text)) return base::fail(refusal(page, *too_large));
  return {};
}

base::WikiResult<std::vector<PreparedPage>> prepare_pages(const WikiIndex& wiki, std::vector<PageChange> changes) {
  std::vector<PreparedPage> pages;
  pages.reserve(changes.size());
  for (PageChange& change : changes) {
    if (auto size = check_page_size(change.target.id, change.text); !size) return base::fail(std::move(size.error()));
    PageFileContent content{change.text, base::content_hash(change.text), 0};
    auto parsed = page_rows(change.target.id, std::move(content), 0);
    if (!parsed) return base::fail(refusal(change.target.id, parsed.error().text));
    PageRows rows = std::move(*parsed);
    if (auto unmet = unmet_expectation(change.expected, rows.blocks)) {
      return base::fail(refusal(change.target.id, *unmet));
    }
    pages.push_back(PreparedPage{std::move(change.target), std::move(change.text), std::move(rows), false, {}});
  }

  std::vector<std::string> ids;
  std::unordered_set<std::string_view> group;
  for (const PreparedPage& page : pages) {
    group.insert(page.rows.id);
    for (const ParsedBlock& block : page.rows.blocks) ids.push_back(block.id);
  }
  BlockHolders holders;
  {
    auto conn = wiki.pool().checkout();
    if (!conn) return base::fail(std::move(conn.error()));
    auto found = find_block_holders(**conn, ids);
    if (!found) return base::fail(std::move(found.error()));
    holders = std::move(*found);
    for (PreparedPage& page : pages) {
      // A failing read counts as no stored hash: the page is indexed again.
      auto stored = stored_content_hash(**conn, page.rows.id);
      page.index_current = stored && *stored && **stored == page.rows.content_hash;
    }
  }
  std::unordered_map<std::string_view, std::string_view> claimed;  // block id to the first page of the group with it
  for (const PreparedPage& page : pages) {
    for (const ParsedBlock& block : page.rows.blocks) claimed.emplace(block.id, page.rows.id);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    PreparedPage& page = pages[i];
    const Expected& expected = changes[i].expected;
    const auto* own_ids = expected.own_ids ? &*expected.own_ids : nullptr;
    if (auto refused = group_refusal(page.rows, holders, group, claimed, own_ids)) {
      return base::fail(refusal(page.rows.id, *refused));
    }
    if (own_ids) page.unindexable = group_refusal(page.rows, holders, group, claimed, nullptr);
  }
  return pages;
}

base::WikiResult<PreparedPage> prepare_page(const WikiIndex& wiki, PageChange change) {
  std::vector<PageChange> changes;
  changes.push_back(std::move(change));
  auto prepared = prepare_pages(wiki, std::move(changes));
  if (!prepared) return base::fail(std::move(prepared.error()));
  return std::move(prepared->front());
}

base::WikiResult<void> commit_page(const WikiIndex& wiki, PreparedPage page) {
  auto root = base::open_folder(wiki.root());
  if (!root) return base::fail(base::OsError::from_errno(root.error()).to_wiki_error());
  auto folder = base::open_folder_beneath(root->get(), page.target.in_root.parent_path(), true);
  if (!folder) return base::fail(folder_failure(wiki, page.target, folder.error()));
  remove_stale_page_temp_files(folder->get());
  const std::string name = page.target.in_root.filename().string();
  wiki.record_written_path(page.target.file);
  auto staged = base::StagedFile::create(folder->get(), name, page.text);
  if (!staged) return base::fail(staged.error().to_wiki_error());
  // A failure here drops the temporary file: the page and its rows stay.
  if (auto indexed = index_rows(wiki, page, mtime_ns_of(staged->metadata())); !indexed) return indexed;
  if (auto renamed = staged->commit(); !renamed) {
    std::string message = std::move(renamed.error().message);
    if (writes_rows(page)) {
      if (auto left = put_index_back(wiki, page, folder->get(), name)) {
        message += fmt::format(" (the index keeps the new text of {} until the next sync: {})", page.target.id, *left);
      }
    }
    return base::fail(base::WikiError::io(std::move(message)));
  }
  fold_write_log(wiki);
  return {};
}

base::WikiResult<void> index_prepared_page(const WikiIndex& wiki, PreparedPage page) {
  if (auto indexed = index_rows(wiki, page, page_file_mtime_ns(page.target.file)); !indexed) return indexed;
  fold_write_log(wiki);
  return {};
}

}  // namespace core::index::writeback
