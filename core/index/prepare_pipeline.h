#pragma once
// Reads, hashes and parses the walked page files on worker threads, ahead of
// the one thread that writes them into the index. Results are taken in walk
// order; workers stay at most `window` files ahead of the taker, and the
// pages being parsed or waiting to be taken hold at most a budget of parse
// memory between them, each counted at the bound of its parse
// (parser::parse_memory_limit of its size; one page whose bound passes the
// budget goes alone), so this bounds the memory of the whole sync.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/index/page_file.h"
#include "core/index/page_walk.h"
#include "core/parser/parse_memory.h"

namespace core::index {

// One walked file, ready for the writer.
struct PreparedFile {
  enum class Kind {
    Unchanged,  // its content hash equals the stored one
    Gone,       // it does not exist any more
    Failed,     // its metadata or content could not be read: `error`
    Changed,    // parsed: `rows` (indexed_at 0: the writer stamps it)
  };
  Kind kind = Kind::Unchanged;
  base::WikiError error;
  PageRows rows;
};

// Prepares one file as page indexing does before it writes: content and
// digest (a file that cannot be opened because it does not exist is Gone;
// any other failure is Failed and keeps the page), the comparison with the
// stored digest (none when absent from `stored_hashes`), then the parse.
// Never throws: running out of memory makes the file Failed.
PreparedFile prepare_page_file(const WalkedFile& file,
                               const std::unordered_map<std::string, std::string>& stored_hashes);

// The first half of prepare_page_file: the content and the comparison. When
// the file is to be parsed, `content` gets it and the result is to be filled
// by parse_page_file; otherwise the result is final.
PreparedFile read_page_for_prepare(const WalkedFile& file,
                                   const std::unordered_map<std::string, std::string>& stored_hashes,
                                   std::optional<PageFileContent>& content);
// The second half: parses `content` into `out` (Changed), or makes it Failed.
void parse_page_for_prepare(const WalkedFile& file, PageFileContent content, PreparedFile& out);

class PreparePipeline {
 public:
  // Starts `threads` workers (at least one) over `files`, parsing pages whose
  // parse-memory bounds add up to at most `parse_budget` bytes at once. The vectors and the map must
  // outlive the pipeline and stay unchanged.
  PreparePipeline(const std::vector<WalkedFile>& files,
                  const std::unordered_map<std::string, std::string>& stored_hashes, size_t threads, size_t window,
                  uint64_t parse_budget = parser::kParseMemoryCeiling);
  // Stops the workers (files not taken yet are dropped) and joins them.
  ~PreparePipeline();
  PreparePipeline(const PreparePipeline&) = delete;
  PreparePipeline& operator=(const PreparePipeline&) = delete;

  // The result for files[index], waiting for it (prepared right here when
  // no worker thread could be started). Precondition: indexes are taken
  // once each, in increasing order, from one thread.
  PreparedFile take(size_t index);

  // The most bytes of parse-memory bounds held by parsed or parsing pages at
  // once so far (for tests).
  uint64_t peak_parse_bytes() const;

 private:
  void work();
  // Waits until files[index] may be parsed with `bytes` of text: files to
  // parse are admitted in walk order, each when the budget has room for it
  // or nothing else is held. False when the pipeline stops meanwhile.
  bool admit(size_t index, uint64_t bytes);
  // Notes that files[index] was admitted or needs no parse. With mu_ held.
  void mark_decided(size_t index);
  // Wakes the worker waiting to admit files[next_undecided_], if one does.
  // With mu_ held.
  void wake_next_admission();

  static constexpr size_t kNobody = static_cast<size_t>(-1);

  const std::vector<WalkedFile>& files_;
  const std::unordered_map<std::string, std::string>& stored_hashes_;
  const size_t window_;
  mutable std::mutex mu_;
  std::condition_variable ready_;  // a result was stored
  std::condition_variable room_;   // the taker moved on, or stop
  // Workers waiting for their turn to be admitted, by file index.
  std::unordered_map<size_t, std::condition_variable*> admission_waiters_;
  // The slot of files[index] in results_ and held_bytes_: one per file of
  // the window, since workers stay less than a window ahead of the taker
  // (so the memory does not grow with the wiki).
  size_t slot(size_t index) const { return index % window_; }
  std::vector<std::optional<PreparedFile>> results_;
  std::vector<uint64_t> held_bytes_;  // per slot: the bytes of text its file holds until taken
  const uint64_t parse_budget_;
  uint64_t parse_bytes_ = 0;  // held by admitted files not taken yet
  uint64_t peak_parse_bytes_ = 0;
  std::vector<bool> decided_;     // per file: admitted, or known to need no parse
  size_t next_undecided_ = 0;     // every file before it is decided
  size_t next_ = 0;               // next file to claim
  size_t taken_ = 0;              // files taken by the writer
  size_t waiting_for_ = kNobody;  // the file the taker waits for
  size_t sleeping_ = 0;           // workers waiting for room
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace core::index
