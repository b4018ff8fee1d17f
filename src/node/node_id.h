// Node identity: a slot index and the slot's generation.
#pragma once

#include <cstdint>
#include <string>

namespace nc {

struct NodeId {
  std::uint64_t index = 0;
  std::uint32_t generation = 0;

  friend bool operator==(const NodeId&, const NodeId&) = default;
};

// "NodeId { index: 3, generation: 1 }"
std::string to_string(const NodeId& id);

// Slot numbers inside the store. The host can only name slots below 2^32,
// and a store never grows past that, so links are kept as 32-bit numbers.
using Slot = std::uint32_t;
inline constexpr Slot kNoSlot = 0xFFFFFFFFu;

// Every slot of every store has this generation: slots are never reused.
inline constexpr std::uint32_t kSlotGeneration = 1;

inline NodeId node_id(Slot slot) { return NodeId{slot, kSlotGeneration}; }

}  // namespace nc
