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

// A perfect hash from spelling to TagId, built at compile time. A name is
// read as two words that together hold all of its bytes (for n <= 3: bytes
// 0, n/2 and n-1; for 4..8: the first and the last four; for 9..16: the
// first and the last eight), so that with the length they identify it
// exactly. Every known name has a slot of its own: a lookup is one hash,
// one slot, and a comparison with the one name that slot can hold. The
// slots are bytes (4 KB), the names' words are read only for that name.
constexpr std::size_t kSlotBits = 12;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
static_assert(kTagIdCount <= 256);

// The longest known name is "annotation-xml" (14 bytes).
constexpr std::size_t kMaxLength = 16;

struct Words {
  std::uint64_t a = 0, b = 0;
};

constexpr std::uint64_t bytes_at(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

constexpr Words words_of(const char* p, std::size_t n) {
  if (n <= 3) {
    const auto at = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
    };
    return {at(0) | at(n / 2) << 8 | at(n - 1) << 16, 0};
  }
  if (n <= 8) return {bytes_at(p, 4), bytes_at(p + n - 4, 4)};
  return {bytes_at(p, 8), bytes_at(p + n - 8, 8)};
}

// A name of up to three bytes is all in its first word: one multiply.
constexpr std::uint32_t hash_short(std::uint64_t a, std::size_t n, std::uint64_t mul) {
  return static_cast<std::uint32_t>((a + n) * mul >> (64 - kSlotBits));
}
constexpr std::uint32_t hash_long(Words w, std::size_t n, std::uint64_t mul) {
  const std::uint64_t h = ((w.a + n) * mul ^ w.b) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> (64 - kSlotBits));
}
constexpr std::uint32_t hash_words(Words w, std::size_t n, std::uint64_t mul) {
  return n <= 3 ? hash_short(w.a, n, mul) : hash_long(w, n, mul);
}

struct Key {
  std::uint64_t a = 0, b = 0;
  std::uint64_t length = 0;  // 0 for TagId::Unknown, which no name matches
};

struct Table {
  std::uint64_t mul = 0;
  std::uint8_t slot[kSlots] = {};
  Key key[kTagIdCount] = {};
};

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

constexpr Table kTable = build_table();
static_assert(kTable.mul != 0, "no perfect hash for the known tag names");

template <typename T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

TagId lookup_tag(std::string_view name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  if constexpr (std::endian::native != std::endian::little) {
    if (n == 0 || n > kMaxLength) return TagId::Unknown;
    const Words w = words_of(p, n);
    const std::uint8_t id = kTable.slot[hash_words(w, n, kTable.mul)];
    const Key& key = kTable.key[id];
    return key.a == w.a && key.b == w.b && key.length == n ? static_cast<TagId>(id)
                                                           : TagId::Unknown;
  }
  // Most tag names have one to three bytes: a key without a second word.
  // (Unsigned wrap-around sends n == 0 to the long names' range check.)
  if (n - 1 < 3) {
    const std::uint64_t a = words_of(p, n).a;
    const std::uint8_t id = kTable.slot[hash_short(a, n, kTable.mul)];
    const Key& key = kTable.key[id];
    return key.a == a && key.length == n ? static_cast<TagId>(id) : TagId::Unknown;
  }
  Words w;
  if (n <= 8) {
    w = {load<std::uint32_t>(p), load<std::uint32_t>(p + n - 4)};
  } else if (n <= kMaxLength) {
    w = {load<std::uint64_t>(p), load<std::uint64_t>(p + n - 8)};
  } else {
    return TagId::Unknown;
  }
  const std::uint8_t id = kTable.slot[hash_long(w, n, kTable.mul)];
  const Key& key = kTable.key[id];
  return key.a == w.a && key.b == w.b && key.length == n ? static_cast<TagId>(id)
                                                         : TagId::Unknown;
}

std::string_view tag_name(TagId id) {
  auto i = static_cast<std::size_t>(id);
  return i < kTagIdCount ? kSpellings[i] : std::string_view();
}

}  // namespace nc::parser
