/*
 * Bounds the memory the Markdown library takes while parsing. The library's calls go through
 * bounded_allocator, which charges new blocks to the thread's current ParseMemory and finds the
 * owner of an existing block through its header. Each bound keeps its blocks in a list, so that
 * whatever is left can be freed at once. Bounds on a thread form a stack and must end in reverse
 * order of creation.
 */
#include "core/parser/parse_memory.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace core::parser {

// Each allocation of the library carries this header in front of its bytes:
// its bound, its place in the bound's list and its size.
struct ParseMemory::Allocation {
  // Growing and freeing go to this bound, even while a nested one is current, so it must still be
  // alive then.
  ParseMemory* owner;
  Allocation* prev;
  Allocation* next;
  size_t size;
};

namespace {

// Keeps the bytes behind the header as strictly aligned as the block malloc returned.
static_assert(sizeof(ParseMemory::Allocation) % alignof(std::max_align_t) == 0);

// What one allocation costs beyond its bytes: the header and the system
// allocator's own overhead.
constexpr uint64_t kPerAllocation = sizeof(ParseMemory::Allocation) + 16;

thread_local ParseMemory* current_memory = nullptr;

ParseMemory::Allocation* header_of(void* bytes) { return static_cast<ParseMemory::Allocation*>(bytes) - 1; }

// The library's allocator: a failure to allocate ends the process as the
// library's own allocator would, since the library cannot take a null.
void* checked(void* bytes) {
  if (!bytes) std::abort();
  return bytes;
}

void* memory_calloc(size_t count, size_t size) {
  // Rejects a product that would wrap around; the test for zero guards the division.
  if (size != 0 && count > SIZE_MAX / size) std::abort();
  ParseMemory* memory = current_memory;
  if (!memory) std::abort();  // a tree of a bound used after the bound ended
  return checked(memory->allocate(count * size, true));
}

void* memory_realloc(void* bytes, size_t size) {
  if (!bytes) {
    ParseMemory* memory = current_memory;
    if (!memory) std::abort();
    return checked(memory->allocate(size, false));
  }
  ParseMemory::Allocation* old = header_of(bytes);
  return checked(old->owner->reallocate(old, size));
}

void memory_free(void* bytes) {
  if (!bytes) return;
  ParseMemory::Allocation* allocation = header_of(bytes);
  allocation->owner->release(allocation);
}

cmark_mem bounded_allocator{memory_calloc, memory_realloc, memory_free};

}  // namespace

uint64_t parse_memory_limit(uint64_t text_bytes) {
  const uint64_t most_bytes = (kParseMemoryCeiling - kParseMemoryBase) / kParseMemoryPerByte;
  // Comparing before multiplying keeps the product below from overflowing.
  if (text_bytes >= most_bytes) return kParseMemoryCeiling;
  return kParseMemoryBase + text_bytes * kParseMemoryPerByte;
}

ParseMemory::ParseMemory(uint64_t limit) : limit_(limit), previous_(current_memory) { current_memory = this; }

ParseMemory::~ParseMemory() {
  release_after(nullptr);
  current_memory = previous_;
}

ParseMemory* ParseMemory::current() { return current_memory; }

cmark_mem* ParseMemory::allocator() { return &bounded_allocator; }

// Runs before the block or the list is touched, so a jump out leaves both consistent. The jump
// disarms first and runs no destructors, so the frames it skips must hold no objects that need
// them. When not armed, the charge goes through beyond the limit.
void ParseMemory::charge(uint64_t bytes) {
  if (used_ + bytes > limit_) {
    exceeded_ = true;
    if (armed_) {
      armed_ = false;
      std::longjmp(jump_, 1);
    }
  }
  used_ += bytes;
  peak_ = std::max(peak_, used_);
}

// Appending at the tail keeps the list in order of allocation, which release_after relies on.
void ParseMemory::link(Allocation* allocation) {
  allocation->owner = this;
  allocation->prev = tail_;
  allocation->next = nullptr;
  (tail_ ? tail_->next : head_) = allocation;
  tail_ = allocation;
}

void ParseMemory::unlink(Allocation* allocation) {
  (allocation->prev ? allocation->prev->next : head_) = allocation->next;
  (allocation->next ? allocation->next->prev : tail_) = allocation->prev;
}

void* ParseMemory::allocate(size_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX - sizeof(Allocation)) return nullptr;
  charge(bytes + kPerAllocation);
  void* raw = zeroed ? std::calloc(1, sizeof(Allocation) + bytes) : std::malloc(sizeof(Allocation) + bytes);
  if (!raw) {
    used_ -= bytes + kPerAllocation;
    return nullptr;
  }
  auto* allocation = static_cast<Allocation*>(raw);
  allocation->size = bytes;
  link(allocation);
  return allocation + 1;
}

// Charges only the growth: from 100 to 160 bytes adds 60. The block keeps its place in the list
// even if it moves, and on failure the old one stays linked and valid.
void* ParseMemory::reallocate(Allocation* old, size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Allocation)) return nullptr;
  if (bytes > old->size) charge(bytes - old->size);
  Allocation* prev = old->prev;
  Allocation* next = old->next;
  const size_t old_size = old->size;
  void* raw = std::realloc(old, sizeof(Allocation) + bytes);
  if (!raw) {
    if (bytes > old_size) used_ -= bytes - old_size;
    return nullptr;
  }
  auto* moved = static_cast<Allocation*>(raw);
  (prev ? prev->next : head_) = moved;
  (next ? next->prev : tail_) = moved;
  if (bytes < old_size) used_ -= old_size - bytes;
  moved->size = bytes;
  return moved + 1;
}

void ParseMemory::release(Allocation* allocation) {
  unlink(allocation);
  used_ -= allocation->size + kPerAllocation;
  std::free(allocation);
}

// Frees the blocks that follow mark in the list, or all of them for null; mark itself must still
// be in the list.
void ParseMemory::release_after(Allocation* mark) {
  Allocation* next = mark ? mark->next : head_;
  while (next) {
    Allocation* allocation = next;
    next = allocation->next;
    release(allocation);
  }
}

}  // namespace core::parser
