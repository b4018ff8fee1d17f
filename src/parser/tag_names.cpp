#include "parser/tag_names.h"

#include <array>
#include <bit>
#include <cstring>

namespace nc::parser {
namespace {

using namespace tag_lookup;

constexpr std::string_view kSpellings[] = {
    "",
#define NC_PARSER_TAG_SPELLING(id, spelling) spelling,
    NC_PARSER_TAG_LIST(NC_PARSER_TAG_SPELLING)
#undef NC_PARSER_TAG_SPELLING
};
static_assert(std::size(kSpellings) == kTagIdCount);

constexpr bool names_fit() {
  for (std::uint16_t id = 1; id < kTagIdCount; ++id)
    if (kSpellings[id].size() > kMaxLength || kSpellings[id].empty()) return false;
  return true;
}
static_assert(names_fit());

// Tries multipliers until one sends every known name to a slot of its own.
constexpr Table build_table() {
  std::uint64_t mul = 0xC2B2AE3D27D4EB4Full;
  for (int attempt = 0; attempt < 2000; ++attempt, mul += 0x2545F4914F6CDD1Eull) {
    Table table{};
    table.mul = mul;
    bool clash = false;
    for (std::uint16_t id = 1; id < kTagIdCount && !clash; ++id) {
      const std::string_view name = kSpellings[id];
      const Words w = words_of(name.data(), name.size());
      std::uint8_t& slot = table.slot[hash_words(w, name.size(), mul)];
      clash = slot != 0;
      slot = static_cast<std::uint8_t>(id);
      table.key[id] = Key{w.a, w.b, name.size()};
    }
    if (!clash) return table;
  }
  return Table{};
}

}  // namespace

constexpr tag_lookup::Table tag_lookup::kTable = build_table();
static_assert(tag_lookup::kTable.mul != 0, "no perfect hash for the known tag names");

TagId lookup_tag(std::string_view name) { return lookup_tag_inline(name); }

std::string_view tag_name(TagId id) {
  auto i = static_cast<std::size_t>(id);
  return i < kTagIdCount ? kSpellings[i] : std::string_view();
}

}  // namespace nc::parser
