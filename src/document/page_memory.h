// Large blocks mapped from the system on their own, for the tables and
// buffers that a big parse fills.
//
// A block from here grows by remapping its pages (the data never moves
// through the processor, whatever its size), shrinks in place by giving its
// tail back, and asks for transparent huge pages, which cut the page faults
// of filling it by a factor of 512: at tens of megabytes, faulting in fresh
// 4 KiB pages costs more than the parse that fills them. The C library's
// allocator is left out of these blocks on purpose: freeing a block it had
// mapped raises its thresholds for mapping and trimming, after which its
// heap grows and shrinks by whole megabytes from one document to the next.
//
// Where mremap and madvise are missing, the blocks are plain malloc memory
// and resizing them may copy.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nc::pages {

// Blocks at least this large come from here (smaller ones from malloc): one
// huge page, below which mapping buys nothing.
inline constexpr std::size_t kMappedBytes = std::size_t(2) << 20;

// Whole 4 KiB pages for `bytes`.
inline std::size_t round_up(std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  return (bytes + kPage - 1) & ~(kPage - 1);
}

// The length of a new mapping for `bytes`: whole huge pages from one huge
// page on (the system aligns only such mappings to them, and a huge page
// needs an aligned place), whole pages below.
inline std::size_t mapping_length(std::size_t bytes) {
  return bytes >= kMappedBytes ? (bytes + kMappedBytes - 1) & ~(kMappedBytes - 1) : round_up(bytes);
}

namespace detail {
inline void advise_huge([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kMappedBytes) madvise(p, bytes, MADV_HUGEPAGE);
#endif
}
}  // namespace detail

// A block for at least `bytes` bytes, zero-filled, or null; `bytes` becomes
// the block's length, which the other calls take. Untouched pages cost
// address space only.
inline void* map(std::size_t& bytes) {
  if (bytes == 0) return nullptr;
  bytes = mapping_length(bytes);
#if defined(__linux__)
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  detail::advise_huge(p, bytes);
  return p;
#else
  return std::calloc(1, bytes);
#endif
}

// The block of `length` resized for `bytes` (more than 0), or null with the
// block unchanged; `bytes` becomes its new length. Growing may move it (its
// pages, not its bytes); shrinking keeps it in place and gives back the
// whole pages past `bytes`.
inline void* resize(void* p, std::size_t length, std::size_t& bytes) {
  const std::size_t want = bytes <= length ? round_up(bytes) : mapping_length(bytes);
  if (want == length) {
    bytes = length;
    return p;
  }
#if defined(__linux__)
  if (want < length) {
    munmap(static_cast<char*>(p) + want, length - want);
    bytes = want;
    return p;
  }
  void* q = mremap(p, length, want, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  detail::advise_huge(q, want);
  bytes = want;
  return q;
#else
  // Plain memory is kept whole when shrinking (realloc may move it).
  if (want < length) {
    bytes = length;
    return p;
  }
  void* q = std::realloc(p, want);
  if (q) bytes = want;
  return q;
#endif
}

// Gives back the block of `length` (null: nothing).
inline void unmap(void* p, std::size_t length) {
  if (!p) return;
#if defined(__linux__)
  munmap(p, length);
#else
  (void)length;
  std::free(p);
#endif
}

// Marks `bytes` (whole pages) at `p` (the start of a page) as holding
// nothing of value: the system takes them back only when it needs the
// memory, and until then writing them again costs no page fault. (They read
// as zeros, or as what they held, whichever the system chose.)
inline void idle([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_FREE)
  if (bytes) madvise(p, bytes, MADV_FREE);
#endif
}

// A scratch block kept from use to use: it is mapped anew only when a use
// needs more than it has, and between uses its pages are idle.
class ScratchBlock {
 public:
  ScratchBlock() = default;
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  ~ScratchBlock() { unmap(memory_, bytes_); }

  // At least `bytes` of memory whose content is unspecified, or null.
  void* take(std::size_t bytes) {
    if (bytes > bytes_) {
      unmap(memory_, bytes_);
      bytes_ = 0;
      memory_ = map(bytes);
      if (memory_) bytes_ = bytes;
    }
    return memory_;
  }
  // The pages from `from` bytes on are idle until the next take().
  void idle_from(std::size_t from) {
    from = round_up(from);
    if (memory_ && from < bytes_) idle(static_cast<char*>(memory_) + from, bytes_ - from);
  }
  std::size_t bytes() const { return bytes_; }

 private:
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace nc::pages
