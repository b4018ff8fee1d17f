// NodeArena: where the node records of one document live.
//
// A record is seven 32-bit words: the five links, the payload index, and a
// word holding the kind in its low byte and, for an element, its name atom
// above it. While a document is being built the records sit in one growable
// vector. Once it is published, they live in chunks that never move, taken
// from a ChunkAllocator, so that memory the host runtime owns can hold them
// and the host side can read them in place:
//
//   chunk 0:  an eight-word header, then the records of slots [0, first)
//   chunk j:  the records of the next 2^(shift + j - 1) slots (j >= 1)
//
// Slot s >= first sits in chunk j = h - shift + 1 at position t - 2^h, where
// t = s - first + 2^shift and h = floor(log2(t)): a few instructions on
// either side. The first chunk is as large as the document was when it was
// published (with a little room), so a small document stays small; the
// chunks after it double.
//
// The host side can write to the chunks as well, so nothing read from a
// record is trusted: reading or writing a slot beyond the chunks reaches a
// spare record instead, chunk memory not yet used reads as a record without
// links, and the store checks kinds and payload indexes before using them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/pod_vector.h"
#include "node/node.h"
#include "node/node_id.h"

namespace nc {

// Element name atoms at or above this have no room in the record.
inline constexpr std::uint32_t kNoNameAtom = 0xFFFFFFu;

struct NodeRecord {
  Slot parent = kNoSlot;
  Slot first_child = kNoSlot;
  Slot last_child = kNoSlot;
  Slot prev_sibling = kNoSlot;
  Slot next_sibling = kNoSlot;
  // Index into the store's table for the kind: elements (for an element
  // without attributes, which has no record, the store's kBareElement bit
  // and its name atom), texts (Text and Comment) or doctypes. For a DocumentFragment that holds a template's
  // contents, the template's slot (0, the document's slot, for any other
  // fragment). Unused for Document.
  std::uint32_t payload = 0;
  // The kind in the low byte; for an element, its name atom above it
  // (kNoNameAtom when the atom does not fit). Read through kind_byte().
  std::uint32_t kind_word = 0;

  std::uint32_t kind_byte() const { return kind_word & 0xFFu; }
};
static_assert(sizeof(NodeRecord) == 28, "the host side reads records as seven 32-bit words");

inline constexpr std::uint32_t kind_word_of(NodeKind kind, std::uint32_t name_atom = kNoNameAtom) {
  return static_cast<std::uint32_t>(kind) |
         ((kind == NodeKind::Element ? (name_atom < kNoNameAtom ? name_atom : kNoNameAtom) : 0u) << 8);
}

// Words of the header at the start of chunk 0.
enum HeaderWord : std::uint32_t {
  kHeaderSlotCount = 0,   // written after the record it counts is complete
  kHeaderFirstSlots = 1,  // slots in chunk 0
  kHeaderShift = 2,       // chunk 1 holds 2^shift slots
  kHeaderChunkCount = 3,
  kHeaderDocument = 4,
  kHeaderDocumentElement = 5,
  kHeaderHead = 6,
  kHeaderBody = 7,
  kHeaderWords = 8,
};

// Memory for published chunks. Each block stays where it is until the
// allocator is destroyed (which the arena does last). A null result means
// this allocator has none to give; the arena then takes plain memory of its
// own for that chunk, which works the same natively but is not shared.
class ChunkAllocator {
 public:
  virtual ~ChunkAllocator() = default;
  // `bytes` of memory aligned for 8-byte words; its content is overwritten.
  virtual void* allocate(std::size_t bytes) = 0;
  // Whether every block handed out is still there. The plain allocator's
  // always are; memory owned by a runtime may have been taken away.
  virtual bool intact() const { return true; }
};

// Blocks from the C++ heap: the allocator of tests and fuzzers.
class PlainChunkAllocator final : public ChunkAllocator {
 public:
  void* allocate(std::size_t bytes) override;

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
};

// What a slot beyond the records reads as, and what unused chunk memory
// holds: no links, and a kind and payload that the store refuses.
inline constexpr NodeRecord kAbsentRecord = {kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot, 0xFFFFFFFFu, 0xFFFFFFFFu};

class NodeArena {
 public:
  NodeArena();
  NodeArena(NodeArena&& other) noexcept;
  NodeArena& operator=(NodeArena&& other) noexcept;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  std::size_t size() const { return count_; }

  // Any slot may be asked for; one beyond the chunks reaches the spare
  // record.
  [[gnu::always_inline]] NodeRecord& operator[](Slot s) {
    if (s < first_slots_) [[likely]] return first_[s];
    return grown(s);
  }
  [[gnu::always_inline]] const NodeRecord& operator[](Slot s) const {
    if (s < first_slots_) [[likely]] return first_[s];
    return grown(s);
  }

  // Slots [0, direct_slots()) sit in one run of records at direct(): every
  // slot while the document is being built, chunk 0's once it is published.
  // The parse's hot paths index them there, without the chunk test and
  // without reloading the arena's fields after each record they write.
  NodeRecord* direct() const { return first_; }
  Slot direct_slots() const {
    return first_slots_ < count_ ? first_slots_ : static_cast<Slot>(count_);
  }

  // Appends a record without links; returns its slot.
  Slot push(std::uint32_t kind_word, std::uint32_t payload) {
    const Slot s = static_cast<Slot>(count_);
    if (!published_) {
      building_.push_back(NodeRecord{kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot, payload, kind_word});
      first_ = building_.data();
      first_slots_ = static_cast<std::uint32_t>(building_.size());
    } else {
      if (count_ == capacity_) add_chunk();
      NodeRecord& r = (*this)[s];
      r = NodeRecord{kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot, payload, kind_word};
    }
    ++count_;
    header_[kHeaderSlotCount] = static_cast<std::uint32_t>(count_);
    return s;
  }

  // Appends a record with its links already set (the caller links its
  // neighbours); returns its slot.
  Slot push_record(const NodeRecord& record) {
    const Slot s = static_cast<Slot>(count_);
    if (!published_) [[likely]] {
      building_.push_back(record);
      first_ = building_.data();
      first_slots_ = static_cast<std::uint32_t>(building_.size());
    } else {
      if (count_ == capacity_) add_chunk();
      (*this)[s] = record;
    }
    ++count_;
    header_[kHeaderSlotCount] = static_cast<std::uint32_t>(count_);
    return s;
  }

  // Building room: only before publication.
  void reserve(std::size_t n) {
    if (!published_) reserve_building(n);
  }
  void shrink_to_fit();

  // Moves the records into chunks from `allocator`, which the arena keeps
  // until it is destroyed. Chunk 0 gets the records so far and `room`
  // more; chunk 1 gets at least 2^min_shift slots. Nothing happens if the
  // arena is already published.
  void publish(std::unique_ptr<ChunkAllocator> allocator, std::uint32_t room = 16, std::uint32_t min_shift = 8);
  bool published() const { return published_; }
  ChunkAllocator* allocator() const { return allocator_.get(); }
  // Hands the allocator (and with it the chunks) to the caller, for a
  // store about to be dropped: nothing may read the records afterwards.
  std::unique_ptr<ChunkAllocator> take_allocator() { return std::move(allocator_); }

  // The header (published or not: it moves into chunk 0 on publication).
  std::uint32_t header(HeaderWord w) const { return header_[w]; }
  void set_header(HeaderWord w, std::uint32_t v) { header_[w] = v; }

  // Chunk j's records (j >= 1) and its number of slots; chunk 0 starts with
  // the header. Only meaningful once published.
  std::size_t chunk_count() const { return published_ ? chunks_.size() : 0; }
  void* chunk_memory(std::size_t j) const { return chunks_[j].memory; }
  bool chunk_shared(std::size_t j) const { return chunks_[j].shared; }
  std::size_t chunk_bytes(std::size_t j) const;

  // Bytes of records held in the arena's own memory (the building vector,
  // and chunks the allocator could not give), as opposed to its chunks.
  std::size_t own_bytes() const;
  // Bytes of all records, wherever they are.
  std::size_t total_bytes() const;

 private:
  struct Chunk {
    void* memory = nullptr;
    bool shared = false;  // from the allocator
  };

  // Slots past chunk 0 (out of line, so that operator[] stays small enough
  // to inline everywhere): their record, or the spare one beyond the chunks.
  NodeRecord* find_grown(Slot s) const;
  [[gnu::cold, gnu::noinline]] NodeRecord& grown(Slot s);
  [[gnu::cold, gnu::noinline]] const NodeRecord& grown(Slot s) const;
  void reserve_building(std::size_t n) {
    building_.reserve(n);
    first_ = building_.data();
  }
  void add_chunk();
  void* take_memory(std::size_t bytes, bool* shared);
  void reset();

  NodeRecord* first_ = nullptr;    // chunk 0's records (or the building vector's)
  std::uint32_t first_slots_ = 0;  // slots readable at first_
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;  // slots in all chunks, once published
  std::uint32_t* header_;     // local_header_, or the start of chunk 0
  bool published_ = false;
  std::uint32_t shift_ = 0;
  PodVector<NodeRecord> building_;
  std::vector<Chunk> chunks_;
  // Chunks the allocator had no memory for.
  std::vector<std::unique_ptr<std::uint64_t[]>> own_;
  std::unique_ptr<ChunkAllocator> allocator_;
  std::uint32_t local_header_[kHeaderWords] = {};
  NodeRecord spare_;
};

}  // namespace nc
