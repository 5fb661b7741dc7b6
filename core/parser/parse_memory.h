#pragma once
// The memory that the Markdown reading library may take for one page.
//
// What the library costs is not the page's size but its shape: plain text
// takes about 19 bytes per byte of input, while deep nesting (">" or list
// markers at every depth) and long runs of brackets or emphasis marks take
// some 550 bytes per byte, and the library aborts the process when one of
// its buffers passes 1 GiB or memory runs out. So every parse of a page runs
// under a bound of its own, which depends only on the page's size
// (parse_memory_limit): a parse that would pass it is stopped inside the
// library, everything it allocated is freed, and the page is refused.
//
// A ParseMemory is installed for the current thread while it lives; the
// library's trees made under it must be freed before it ends (it frees what
// is left). Only the library's parse itself can be stopped: walking a tree
// afterwards allocates a little more and is counted but never stopped.

#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct cmark_mem;

namespace core::parser {

// The bound of a page of `text_bytes` bytes: kParseMemoryBase plus
// kParseMemoryPerByte for each byte, at most kParseMemoryCeiling. Plain text
// passes at any size up to the page limit; a nested or bracketed page passes
// while it is small.
inline constexpr uint64_t kParseMemoryBase = uint64_t{16} << 20;
inline constexpr uint64_t kParseMemoryPerByte = 256;
inline constexpr uint64_t kParseMemoryCeiling = uint64_t{576} << 20;
uint64_t parse_memory_limit(uint64_t text_bytes);

class ParseMemory {
 public:
  struct Allocation;

  // Installs a bound of `limit` bytes for this thread's parses.
  explicit ParseMemory(uint64_t limit);
  // Frees whatever is still allocated and restores the bound it replaced.
  ~ParseMemory();
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  // The bound installed for this thread, or null.
  static ParseMemory* current();

  // The library's allocator table for parsers and trees made under a bound.
  static cmark_mem* allocator();

  uint64_t limit() const { return limit_; }
  // Bytes held now and at most so far (with a fixed charge per allocation).
  uint64_t used() const { return used_; }
  uint64_t peak() const { return peak_; }
  // True once a parse was stopped at the bound.
  bool exceeded() const { return exceeded_; }

  // For the parse itself (cmark_tree.cpp), which alone may be stopped: while
  // armed, an allocation that would pass the bound marks the bound exceeded
  // and jumps back to the setjmp of jump_buffer(). Between arm() and the
  // jump only the library's C code may run.
  Allocation* mark() const { return tail_; }
  std::jmp_buf& jump_buffer() { return jump_; }
  void arm() { armed_ = true; }
  void disarm() { armed_ = false; }
  // Frees every allocation made after `mark` (what a stopped parse left).
  void release_after(Allocation* mark);

  // The allocator's bookkeeping (parse_memory.cpp).
  void* allocate(size_t bytes, bool zeroed);
  void* reallocate(Allocation* old, size_t bytes);
  void release(Allocation* allocation);

 private:
  // Charges `bytes` more, or stops the parse when armed and past the bound.
  void charge(uint64_t bytes);
  void link(Allocation* allocation);
  void unlink(Allocation* allocation);

  uint64_t limit_;
  uint64_t used_ = 0;
  uint64_t peak_ = 0;
  bool exceeded_ = false;
  bool armed_ = false;
  std::jmp_buf jump_{};
  Allocation* head_ = nullptr;  // every live allocation, oldest first
  Allocation* tail_ = nullptr;
  ParseMemory* previous_;
};

}  // namespace core::parser
