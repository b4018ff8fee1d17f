#include "parser/tag_names.h"

#include <array>
#include <bit>
#include <cstring>

namespace nc::parser {
namespace {

constexpr std::string_view kSpellings[] = {
    "",
#define NC_PARSER_TAG_SPELLING(id, spelling) spelling,
    NC_PARSER_TAG_LIST(NC_PARSER_TAG_SPELLING)
#undef NC_PARSER_TAG_SPELLING
};
static_assert(std::size(kSpellings) == kTagIdCount);

// Open-addressing hash table from spelling to TagId, built at compile time.
// Each slot holds its name packed into two little-endian words (bytes past
// the name zero), so that a probe is two word comparisons and never touches
// the spellings themselves.
constexpr std::size_t kSlots = 512;
static_assert(kSlots >= 2 * kTagIdCount);

// The longest known name is "annotation-xml" (14 bytes).
constexpr std::size_t kMaxLength = 16;

struct PackedName {
  std::uint64_t lo = 0, hi = 0;
};

constexpr PackedName pack(const char* p, std::size_t n) {
  PackedName k;
  for (std::size_t i = 0; i < n && i < 8; ++i)
    k.lo |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  for (std::size_t i = 8; i < n; ++i)
    k.hi |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * (i - 8));
  return k;
}

constexpr std::uint32_t hash_name(PackedName k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::uint32_t>(h >> 40);
}

// Struct of arrays: a probe reads the ids and the first words (5 KB in
// all); the second words are read only for names longer than eight bytes.
// kLong marks an id whose name is longer than eight bytes.
constexpr std::uint16_t kLong = 0x8000;
static_assert(kTagIdCount < kLong);

struct Table {
  std::uint16_t id[kSlots] = {};
  std::uint64_t lo[kSlots] = {};
  std::uint64_t hi[kSlots] = {};
};

constexpr Table build_table() {
  Table table{};
  for (std::uint16_t id = 1; id < kTagIdCount; ++id) {
    const PackedName k = pack(kSpellings[id].data(), kSpellings[id].size());
    std::size_t slot = hash_name(k) & (kSlots - 1);
    while (table.id[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    table.id[slot] = static_cast<std::uint16_t>(kSpellings[id].size() > 8 ? id | kLong : id);
    table.lo[slot] = k.lo;
    table.hi[slot] = k.hi;
  }
  return table;
}

constexpr Table kTable = build_table();

constexpr bool names_fit() {
  for (std::uint16_t id = 1; id < kTagIdCount; ++id)
    if (kSpellings[id].size() > kMaxLength || kSpellings[id].empty()) return false;
  return true;
}
static_assert(names_fit());

constexpr std::size_t longest_probe() {
  std::size_t worst = 0;
  for (std::uint16_t id = 1; id < kTagIdCount; ++id) {
    std::size_t slot =
        hash_name(pack(kSpellings[id].data(), kSpellings[id].size())) & (kSlots - 1);
    std::size_t n = 0;
    while ((kTable.id[slot] & ~kLong) != id) slot = (slot + 1) & (kSlots - 1), ++n;
    worst = n > worst ? n : worst;
  }
  return worst;
}
static_assert(longest_probe() <= 4, "tag hash spreads the known names badly");

}  // namespace

TagId lookup_tag(std::string_view name) {
  // Names never hold NUL (the tokenizer replaces it), so the zero bytes of
  // the packing cannot make two names of different length equal.
  if (name.empty() || name.size() > kMaxLength) return TagId::Unknown;
  PackedName k;
  const std::size_t n = name.size();
  if (n >= 8) {
    std::memcpy(&k.lo, name.data(), 8);
    // The last eight bytes, shifted so that bytes 8 and up land at the bottom.
    if (n > 8) {
      std::uint64_t tail;
      std::memcpy(&tail, name.data() + n - 8, 8);
      k.hi = tail >> (8 * (16 - n));
    }
    if constexpr (std::endian::native != std::endian::little) k = pack(name.data(), n);
  } else if (n >= 4) {
    // Two overlapping loads; the shared bytes are the same either way.
    std::uint32_t a, b;
    std::memcpy(&a, name.data(), 4);
    std::memcpy(&b, name.data() + n - 4, 4);
    k.lo = a | (static_cast<std::uint64_t>(b) << (8 * (n - 4)));
    if constexpr (std::endian::native != std::endian::little) k = pack(name.data(), n);
  } else {
    k = pack(name.data(), n);
  }
  std::size_t slot = hash_name(k) & (kSlots - 1);
  for (;;) {
    const std::uint16_t id = kTable.id[slot];
    if (id == 0) return TagId::Unknown;
    if (kTable.lo[slot] == k.lo && (id & kLong ? n > 8 && kTable.hi[slot] == k.hi : n <= 8))
      return static_cast<TagId>(id & ~kLong);
    slot = (slot + 1) & (kSlots - 1);
  }
}

std::string_view tag_name(TagId id) {
  auto i = static_cast<std::size_t>(id);
  return i < kTagIdCount ? kSpellings[i] : std::string_view();
}

}  // namespace nc::parser
