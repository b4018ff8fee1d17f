#include "document/node_arena.h"

#include <algorithm>
#include <cstring>

namespace nc {

namespace {

constexpr std::size_t kHeaderBytes = kHeaderWords * sizeof(std::uint32_t);

// Unused records read as kAbsentRecord: every byte of it is 0xFF.
void fill_absent(void* p, std::size_t bytes) { std::memset(p, 0xFF, bytes); }

}  // namespace

void* PlainChunkAllocator::allocate(std::size_t bytes) {
  blocks_.push_back(std::make_unique<std::uint64_t[]>((bytes + 7) / 8));
  return blocks_.back().get();
}

NodeArena::NodeArena() : header_(local_header_) {}

NodeRecord* NodeArena::find_grown(Slot s) const {
  if (!published_) return nullptr;
  const std::uint64_t t = std::uint64_t(s) - first_slots_ + (std::uint64_t(1) << shift_);
  const int h = std::bit_width(t) - 1;
  const std::size_t j = static_cast<std::size_t>(h) - shift_ + 1;
  if (j >= chunks_.size()) return nullptr;
  return static_cast<NodeRecord*>(chunks_[j].memory) + (t - (std::uint64_t(1) << h));
}

NodeRecord& NodeArena::grown(Slot s) {
  if (NodeRecord* r = find_grown(s)) return *r;
  spare_ = kAbsentRecord;
  return spare_;
}

const NodeRecord& NodeArena::grown(Slot s) const {
  if (const NodeRecord* r = find_grown(s)) return *r;
  return kAbsentRecord;
}

NodeArena::~NodeArena() = default;

NodeArena::NodeArena(NodeArena&& other) noexcept : header_(local_header_) { *this = std::move(other); }

NodeArena& NodeArena::operator=(NodeArena&& other) noexcept {
  if (this == &other) return *this;
  first_slots_ = other.first_slots_;
  count_ = other.count_;
  capacity_ = other.capacity_;
  published_ = other.published_;
  shift_ = other.shift_;
  building_ = std::move(other.building_);
  chunks_ = std::move(other.chunks_);
  own_ = std::move(other.own_);
  allocator_ = std::move(other.allocator_);
  std::memcpy(local_header_, other.local_header_, sizeof local_header_);
  if (published_) {
    first_ = other.first_;
    header_ = other.header_;
  } else {
    first_ = building_.data();
    header_ = local_header_;
  }
  other.reset();
  return *this;
}

void NodeArena::reset() {
  first_ = nullptr;
  first_slots_ = 0;
  count_ = 0;
  capacity_ = 0;
  published_ = false;
  shift_ = 0;
  building_.clear();
  chunks_.clear();
  own_.clear();
  allocator_.reset();
  std::memset(local_header_, 0, sizeof local_header_);
  header_ = local_header_;
}

void NodeArena::shrink_to_fit() {
  if (published_) return;
  building_.shrink_to_fit();
  first_ = building_.data();
}

void* NodeArena::take_memory(std::size_t bytes, bool* shared) {
  void* p = allocator_ ? allocator_->allocate(bytes) : nullptr;
  *shared = p != nullptr;
  if (!p) {
    own_.push_back(std::make_unique<std::uint64_t[]>((bytes + 7) / 8));
    p = own_.back().get();
  }
  return p;
}

void NodeArena::publish(std::unique_ptr<ChunkAllocator> allocator, std::uint32_t room, std::uint32_t min_shift) {
  if (published_) return;
  allocator_ = std::move(allocator);
  const std::size_t first = count_ + room;
  // Chunk 1 holds about a quarter of what chunk 0 does, so that a document
  // that keeps growing gets a few chunks of doubling size.
  shift_ = std::max<std::uint32_t>(min_shift, static_cast<std::uint32_t>(std::bit_width(first >> 2)));
  const std::size_t bytes = kHeaderBytes + first * sizeof(NodeRecord);
  bool shared = false;
  auto* memory = static_cast<unsigned char*>(take_memory(bytes, &shared));
  auto* records = reinterpret_cast<NodeRecord*>(memory + kHeaderBytes);
  if (count_) std::memcpy(records, building_.data(), count_ * sizeof(NodeRecord));
  fill_absent(records + count_, (first - count_) * sizeof(NodeRecord));
  std::memcpy(memory, local_header_, kHeaderBytes);
  chunks_.push_back(Chunk{memory, shared});
  building_ = PodVector<NodeRecord>();
  first_ = records;
  first_slots_ = static_cast<std::uint32_t>(first);
  capacity_ = first;
  header_ = reinterpret_cast<std::uint32_t*>(memory);
  header_[kHeaderFirstSlots] = first_slots_;
  header_[kHeaderShift] = shift_;
  header_[kHeaderChunkCount] = 1;
  published_ = true;
}

std::size_t NodeArena::chunk_bytes(std::size_t j) const {
  if (j == 0) return kHeaderBytes + std::size_t(first_slots_) * sizeof(NodeRecord);
  return (std::size_t(1) << (shift_ + j - 1)) * sizeof(NodeRecord);
}

void NodeArena::add_chunk() {
  const std::size_t j = chunks_.size();
  const std::size_t bytes = chunk_bytes(j);
  bool shared = false;
  void* memory = take_memory(bytes, &shared);
  fill_absent(memory, bytes);
  chunks_.push_back(Chunk{memory, shared});
  capacity_ += bytes / sizeof(NodeRecord);
  header_[kHeaderChunkCount] = static_cast<std::uint32_t>(chunks_.size());
}

std::size_t NodeArena::own_bytes() const {
  if (!published_) return building_.capacity() * sizeof(NodeRecord);
  std::size_t n = 0;
  for (std::size_t j = 0; j < chunks_.size(); ++j)
    if (!chunks_[j].shared) n += chunk_bytes(j);
  return n;
}

std::size_t NodeArena::total_bytes() const {
  if (!published_) return building_.capacity() * sizeof(NodeRecord);
  std::size_t n = 0;
  for (std::size_t j = 0; j < chunks_.size(); ++j) n += chunk_bytes(j);
  return n;
}

}  // namespace nc
