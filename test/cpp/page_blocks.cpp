// Tables and string chunks in blocks of pages: what they hold survives
// every move between heap memory and pages (growing past the threshold,
// trimming below it, trimming in place), and the string arena's reserved
// chunk, once trimmed, keeps its strings and goes on taking new ones.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "document/page_memory.h"
#include "document/pod_vector.h"
#include "document/string_arena.h"

namespace {

constexpr std::size_t kPerPage = nc::pages::kMappedBytes / sizeof(std::uint32_t);

bool holds_count(const nc::PodVector<std::uint32_t>& v, std::size_t n) {
  if (v.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i] != static_cast<std::uint32_t>(i * 7 + 1)) return false;
  }
  return true;
}

void fill(nc::PodVector<std::uint32_t>& v, std::size_t n) {
  for (std::size_t i = v.size(); i < n; ++i) v.push_back(static_cast<std::uint32_t>(i * 7 + 1));
}

void pod_vectors() {
  // Grown one record at a time from heap memory into pages and on.
  nc::PodVector<std::uint32_t> v;
  fill(v, 3 * kPerPage + 5);
  CHECK(holds_count(v, 3 * kPerPage + 5));
  // Trimmed in place (still pages), then grown again by remapping.
  v.shrink_to_fit();
  CHECK(v.capacity() >= v.size() && v.capacity() - v.size() < 4096 / sizeof(std::uint32_t));
  CHECK(holds_count(v, 3 * kPerPage + 5));
  fill(v, 5 * kPerPage);
  CHECK(holds_count(v, 5 * kPerPage));

  // Reserved large, filled a little, trimmed back into heap memory.
  nc::PodVector<std::uint32_t> w;
  w.reserve(4 * kPerPage);
  fill(w, 1000);
  w.shrink_to_fit();
  CHECK(w.capacity() == 1000);
  CHECK(holds_count(w, 1000));
  // resize() gives value-initialized records past the old end, in pages too.
  w.resize(2 * kPerPage);
  CHECK(w[1000] == 0 && w[2 * kPerPage - 1] == 0 && w[999] == 999 * 7 + 1);

  // Moves carry the block; the moved-from vector is empty and reusable.
  nc::PodVector<std::uint32_t> moved(std::move(v));
  CHECK(holds_count(moved, 5 * kPerPage));
  CHECK(v.size() == 0 && v.capacity() == 0);
  fill(v, 10);
  CHECK(holds_count(v, 10));
  moved = std::move(w);
  CHECK(moved.size() == 2 * kPerPage);
  moved.clear();
  moved.shrink_to_fit();
  CHECK(moved.capacity() == 0 && moved.data() == nullptr);
}

void string_arenas() {
  // A reserved chunk of pages, filled a little and trimmed: the strings stay,
  // and the arena goes on (past the trimmed room, into new chunks).
  nc::StringArena arena;
  arena.reserve(3 * nc::pages::kMappedBytes);
  CHECK(arena.bytes_reserved() >= 3 * nc::pages::kMappedBytes);
  std::vector<std::pair<nc::StrRef, std::string>> kept;
  for (int i = 0; i < 20000; ++i) {
    const std::string s = "string " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x');
    kept.emplace_back(arena.store(s), s);
  }
  arena.trim();
  CHECK(arena.bytes_reserved() < nc::pages::kMappedBytes);
  for (int i = 0; i < 50000; ++i) {
    const std::string s = "after " + std::to_string(i);
    kept.emplace_back(arena.store(s), s);
  }
  // A string larger than any chunk, and appends that move a string on.
  const std::string big(5 * nc::pages::kMappedBytes, 'b');
  kept.emplace_back(arena.store(big), big);
  nc::StrRef grown = arena.store("g");
  std::string want = "g";
  for (int i = 0; i < 20; ++i) {
    const std::string more(std::size_t(1) << i, static_cast<char>('a' + i));
    arena.append(grown, more);
    want += more;
  }
  kept.emplace_back(grown, want);
  bool same = true;
  for (const auto& [ref, s] : kept) same = same && ref.view() == s;
  CHECK(same);
  // Trimming twice, or an arena without a chunk of pages, changes nothing.
  arena.trim();
  nc::StringArena small;
  small.trim();
  const nc::StrRef a = small.store("abc");
  small.trim();
  CHECK(a.view() == "abc");
}

void scratch_blocks() {
  nc::pages::ScratchBlock block;
  auto* p = static_cast<char*>(block.take(3 * nc::pages::kMappedBytes));
  CHECK(p != nullptr && block.bytes() >= 3 * nc::pages::kMappedBytes);
  p[0] = 'x';
  p[3 * nc::pages::kMappedBytes - 1] = 'y';
  block.idle_from(4096);
  // Idle pages may be written again; a smaller take keeps the block.
  CHECK(block.take(nc::pages::kMappedBytes) == p);
  p[4096] = 'z';
  CHECK(p[0] == 'x' && p[4096] == 'z');
  block.idle_from(0);
  CHECK(block.take(8 * nc::pages::kMappedBytes) != nullptr && block.bytes() >= 8 * nc::pages::kMappedBytes);
}

}  // namespace

int main() {
  pod_vectors();
  string_arenas();
  scratch_blocks();
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
