#include "parser/tag_names.h"

#include <array>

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
constexpr std::size_t kSlots = 512;
static_assert(kSlots >= 2 * kTagIdCount);

// Length and three bytes are enough to spread the known names; probing
// settles the rest, and one comparison confirms the hit.
constexpr std::uint32_t hash_name(std::string_view s) {
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  std::uint32_t h = static_cast<std::uint32_t>(s.size()) * 0x9E3779B1u;
  h ^= at(0) * 0x85EBCA77u;
  h ^= at(s.size() - 1) * 0xC2B2AE3Du;
  h ^= at(s.size() / 2) * 0x27D4EB2Fu;
  return h ^ (h >> 15);
}

constexpr std::array<std::uint16_t, kSlots> build_table() {
  std::array<std::uint16_t, kSlots> table{};
  for (std::uint16_t id = 1; id < kTagIdCount; ++id) {
    std::size_t slot = hash_name(kSpellings[id]) & (kSlots - 1);
    while (table[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    table[slot] = id;
  }
  return table;
}

constexpr std::array<std::uint16_t, kSlots> kTable = build_table();

constexpr std::size_t longest_probe() {
  std::size_t worst = 0;
  for (std::uint16_t id = 1; id < kTagIdCount; ++id) {
    std::size_t slot = hash_name(kSpellings[id]) & (kSlots - 1), n = 0;
    while (kTable[slot] != id) slot = (slot + 1) & (kSlots - 1), ++n;
    worst = n > worst ? n : worst;
  }
  return worst;
}
static_assert(longest_probe() <= 4, "tag hash spreads the known names badly");

// The longest known name is "annotation-xml" (14 bytes).
constexpr std::size_t kMaxLength = 14;

}  // namespace

TagId lookup_tag(std::string_view name) {
  if (name.empty() || name.size() > kMaxLength) return TagId::Unknown;
  std::size_t slot = hash_name(name) & (kSlots - 1);
  for (;;) {
    std::uint16_t id = kTable[slot];
    if (id == 0) return TagId::Unknown;
    std::string_view candidate = kSpellings[id];
    if (candidate.size() == name.size()) {
      // Names are short: a byte loop beats a call to memcmp.
      std::size_t i = 0;
      while (i < name.size() && candidate[i] == name[i]) ++i;
      if (i == name.size()) return static_cast<TagId>(id);
    }
    slot = (slot + 1) & (kSlots - 1);
  }
}

std::string_view tag_name(TagId id) {
  auto i = static_cast<std::size_t>(id);
  return i < kTagIdCount ? kSpellings[i] : std::string_view();
}

}  // namespace nc::parser
