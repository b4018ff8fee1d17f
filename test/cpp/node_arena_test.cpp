// The node arena: records built in one vector and then published into
// chunks that never move; the chunk of every slot as a reader of the raw
// chunks computes it from the header; the header's cells; slots beyond the
// records; an allocator without memory; moves; and stores whose records
// hold garbage (the host side can write to the chunks) read and changed
// without touching memory outside them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/attributes.h"
#include "document/content.h"
#include "document/document.h"
#include "document/mutation.h"
#include "document/traversal.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"
#include "query/query.h"
#include "query/selector_cache.h"
#include "serializer/serializer.h"

#include "check.h"

using namespace nc;

namespace {

// Where a reader of the raw chunks finds slot s: from the header in chunk 0
// alone, the way the host side does it.
const NodeRecord* located(const NodeArena& arena, Slot s) {
  const auto* header = static_cast<const std::uint32_t*>(arena.chunk_memory(0));
  const std::uint32_t first = header[kHeaderFirstSlots];
  const std::uint32_t shift = header[kHeaderShift];
  if (s < first) return reinterpret_cast<const NodeRecord*>(header + kHeaderWords) + s;
  const std::uint64_t t = std::uint64_t(s) - first + (std::uint64_t(1) << shift);
  int h = 63;
  while (!(t >> h)) --h;
  const std::size_t j = std::size_t(h) - shift + 1;
  if (j >= header[kHeaderChunkCount]) return nullptr;
  return static_cast<const NodeRecord*>(arena.chunk_memory(j)) + (t - (std::uint64_t(1) << h));
}

bool same_record(const NodeRecord& a, const NodeRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool absent(const NodeRecord& r) { return same_record(r, kAbsentRecord); }

std::string serialize(const DocumentStore& s) {
  std::string out;
  return serializer::serialize_node_into(s, s.document, out).ok() ? out : "<failed>";
}

// Never has memory: every chunk falls back to the arena's own.
struct EmptyAllocator final : ChunkAllocator {
  void* allocate(std::size_t) override { return nullptr; }
};

void publication_keeps_records_and_fills_the_header() {
  const char* html = "<!DOCTYPE html><p id=a class=b>one<b>two</b></p><!--c--><template>t</template>";
  auto parsed = parser::parse_html_document(html);
  CHECK(parsed.ok());
  DocumentStore s = std::move(parsed).value();
  const std::string before = serialize(s);
  std::vector<NodeRecord> records;
  for (Slot i = 0; i < s.slot_count(); ++i) records.push_back(s.node(i));
  CHECK(!s.nodes.published());
  CHECK(s.nodes.header(kHeaderSlotCount) == s.slot_count());

  s.nodes.publish(std::make_unique<PlainChunkAllocator>(), 5, 2);
  CHECK(s.nodes.published());
  CHECK(s.nodes.chunk_count() == 1);
  CHECK(s.nodes.chunk_shared(0));
  CHECK(s.nodes.own_bytes() == 0);
  CHECK(s.nodes.header(kHeaderSlotCount) == s.slot_count());
  CHECK(s.nodes.header(kHeaderFirstSlots) == s.slot_count() + 5);
  CHECK(s.nodes.header(kHeaderChunkCount) == 1);
  CHECK(s.nodes.header(kHeaderDocument) == 0);
  CHECK(s.nodes.header(kHeaderDocumentElement) == s.document_element.index);
  CHECK(s.nodes.header(kHeaderHead) == s.head.index);
  CHECK(s.nodes.header(kHeaderBody) == s.body.index);
  for (Slot i = 0; i < s.slot_count(); ++i) {
    CHECK(same_record(s.node(i), records[i]));
    CHECK(located(s.nodes, i) == &s.node(i));
  }
  // The room left in chunk 0 reads as no record.
  for (Slot i = static_cast<Slot>(s.slot_count()); i < s.slot_count() + 5; ++i) CHECK(absent(s.node(i)));
  CHECK(serialize(s) == before);
  // Publishing twice changes nothing.
  const NodeRecord* first = &s.node(0);
  s.nodes.publish(std::make_unique<PlainChunkAllocator>());
  CHECK(&s.node(0) == first);

  // An element's kind word carries its name atom; other kinds carry none.
  for (Slot i = 0; i < s.slot_count(); ++i) {
    const std::uint32_t w = s.node(i).kind_word;
    CHECK((w & 0xFF) == static_cast<std::uint32_t>(s.kind(i)));
    CHECK((w >> 8) == (s.is_element(i) ? s.element_name_atom(i) : 0u));
  }
}

void growth_adds_chunks_that_never_move() {
  DocumentStore s = DocumentStore::new_document();
  s.nodes.publish(std::make_unique<PlainChunkAllocator>(), 0, 2);
  CHECK(s.nodes.header(kHeaderFirstSlots) == 4);
  std::vector<const NodeRecord*> where;
  std::vector<NodeId> made;
  for (int i = 0; i < 3000; ++i) {
    NodeId e = i % 3 ? create_text_node(s, "t") : create_element(s, i % 2 ? "div" : "p");
    made.push_back(e);
    CHECK(s.nodes.header(kHeaderSlotCount) == s.slot_count());
    if (i % 7 == 0) CHECK(append_child(s, s.body, e).ok());
  }
  for (Slot i = 0; i < s.slot_count(); ++i) where.push_back(&s.node(i));
  // Chunks of 4, then 4, 8, 16, ...: about log2(3000 / 4) of them.
  CHECK(s.nodes.chunk_count() >= 9 && s.nodes.chunk_count() <= 11);
  CHECK(s.nodes.header(kHeaderChunkCount) == s.nodes.chunk_count());
  for (Slot i = 0; i < s.slot_count(); ++i) CHECK(located(s.nodes, i) == &s.node(i));
  std::size_t total = 0;
  for (std::size_t j = 0; j < s.nodes.chunk_count(); ++j) total += s.nodes.chunk_bytes(j);
  CHECK(total == s.nodes.total_bytes());
  CHECK(s.memory_bytes() - s.memory_bytes_outside_chunks() == total);
  // More growth moves nothing.
  for (int i = 0; i < 5000; ++i) (void)create_comment(s, "c");
  for (Slot i = 0; i < where.size(); ++i) CHECK(where[i] == &s.node(i));
  for (std::size_t i = 0; i < made.size(); i += 7) {
    CHECK(s.node(static_cast<Slot>(made[i].index)).parent == static_cast<Slot>(s.body.index));
  }
}

void slots_beyond_the_records_read_as_absent() {
  for (bool publish : {false, true}) {
    DocumentStore s = DocumentStore::new_document();
    if (publish) s.nodes.publish(std::make_unique<PlainChunkAllocator>(), 3, 2);
    const Slot beyond[] = {static_cast<Slot>(s.slot_count() + 100), 1u << 20, 0xFFFFFFF0u, kNoSlot};
    for (Slot b : beyond) {
      CHECK(absent(s.node(b)));
      // A write there lands in the spare record, never in a real one.
      s.nodes[b].parent = 2;
      s.nodes[b].next_sibling = 3;
      CHECK(absent(s.node(b)));
      CHECK(s.kind(b) == NodeKind::Comment);
      CHECK(!s.is_element(b));
      CHECK(s.element_name(b).empty());
      CHECK(s.character_data(b).empty());
      CHECK(s.doctype(b).name.size == 0);
    }
    CHECK(serialize(s) == "<html><head></head><body></body></html>");
  }
}

void an_allocator_without_memory_leaves_the_chunks_to_the_arena() {
  DocumentStore s = DocumentStore::new_document();
  s.nodes.publish(std::make_unique<EmptyAllocator>(), 0, 1);
  for (int i = 0; i < 40; ++i) CHECK(append_child(s, s.body, create_element(s, "i")).ok());
  CHECK(s.nodes.chunk_count() > 3);
  for (std::size_t j = 0; j < s.nodes.chunk_count(); ++j) CHECK(!s.nodes.chunk_shared(j));
  CHECK(s.nodes.own_bytes() == s.nodes.total_bytes());
  CHECK(s.memory_bytes() == s.memory_bytes_outside_chunks());
  CHECK(serialize(s) == "<html><head></head><body>" + [] {
    std::string r;
    for (int i = 0; i < 40; ++i) r += "<i></i>";
    return r;
  }() + "</body></html>");
}

void moves_keep_the_header() {
  for (bool publish : {false, true}) {
    DocumentStore a = DocumentStore::new_document();
    if (publish) a.nodes.publish(std::make_unique<PlainChunkAllocator>(), 1, 1);
    (void)create_element(a, "x");
    DocumentStore b = std::move(a);
    (void)create_element(b, "y");
    CHECK(b.nodes.header(kHeaderSlotCount) == 6);
    CHECK(b.nodes.header(kHeaderBody) == 3);
    DocumentStore c = DocumentStore::new_empty_document();
    c = std::move(b);
    (void)create_element(c, "z");
    CHECK(c.nodes.header(kHeaderSlotCount) == 7);
    CHECK(c.nodes.published() == publish);
    CHECK(c.element_name(6) == "z");
    if (publish) {
      for (Slot i = 0; i < c.slot_count(); ++i) CHECK(located(c.nodes, i) == &c.node(i));
    }
  }
}

// Stores whose record words were overwritten at random: every operation
// must stay inside the store's memory (the sanitizer run is the judge).
// Links are only ever cut or pointed beyond the records, so that they form
// no cycle: a walk around a cycle is a walk without end, not a stray read.
void garbage_records_are_read_safely() {
  std::mt19937 rng(12);
  const char* html =
      "<!DOCTYPE html><div id=a class='x y'><p>one<b>two</b></p><template><i>t</i></template>"
      "<ul><li>1<li class=x>2</ul><!--c--><form id=f><input name=n form=f><label for=a>l</label></form></div>";
  for (int round = 0; round < 300; ++round) {
    auto parsed = parser::parse_html_document(html);
    DocumentStore s = std::move(parsed).value();
    s.nodes.publish(std::make_unique<PlainChunkAllocator>(), 2, 1);
    for (int i = 0; i < 20; ++i) (void)append_child(s, s.body, create_element(s, "span"));
    const Slot n = static_cast<Slot>(s.slot_count());
    for (int k = 0; k < 4; ++k) {
      const Slot victim = rng() % n;
      auto* words = reinterpret_cast<std::uint32_t*>(&s.nodes[victim]);
      const int w = rng() % 7;
      if (w < 5) {
        words[w] = rng() % 2 ? kNoSlot : n + rng() % (0xFFFFFFFFu - n);
      } else {
        words[w] = rng() % 2 ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(rng() % 300);
      }
    }
    const NodeId root = s.document;
    std::string text;
    (void)serializer::serialize_node_into(s, root, text);
    (void)serializer::text_content_into(s, root, text);
    (void)document_order(s, root);
    (void)children(s, s.body);
    (void)element_by_id(s, root, "a");
    (void)elements_by_class_name(s, root, "x");
    query::SelectorCache cache;
    (void)query::query_selector_all(s, cache, root, "div li.x, #a > p, b");
    for (Slot i = 0; i < n; i += 5) {
      (void)node_name(s, node_id(i));
      (void)node_value(s, node_id(i));
      (void)get_attribute(s, node_id(i), "id");
      (void)set_attribute(s, node_id(i), "class", "z");
    }
  }
}

}  // namespace

// The string arena copies short strings with fixed-size moves chosen by
// length: every length around their edges comes out byte for byte, and
// the string stored before it is left whole.
void strings_of_every_length_are_copied_exactly() {
  std::string source;
  for (int i = 0; i < 200; ++i) source += static_cast<char>('!' + i % 90);
  StringArena arena;
  StrRef previous = arena.store("x");
  for (std::size_t n = 0; n <= 130; ++n) {
    const std::string_view want(source.data() + n % 7, n);
    const StrRef ref = arena.store(want);
    CHECK(ref.view() == want);
    CHECK(previous.view() == source.substr((n - 1) % 7, n - 1) || n == 0);
    previous = ref;
    char* at = arena.take(2 * n);
    const StrRef a = StringArena::place(at, want);
    const StrRef b = StringArena::place(at, want.substr(0, n / 2));
    CHECK(a.view() == want);
    CHECK(b.view() == want.substr(0, n / 2));
  }
}

// Markup parsed into a published document whose records span small
// chunks links its nodes through the general paths where a slot is past
// chunk 0, and builds the same tree as into a fresh document.
void parsing_into_chunks_builds_the_same_tree() {
  const char* html =
      "<div id=a>one<b>two</b>three<p>four<i>five</p>six</div>"
      "<table>x<tr><td>cell</td></tr>y</table>text<!--c-->more<ul><li>1<li>2</ul>";
  DocumentStore fresh = DocumentStore::new_document();
  CHECK(parser::set_html_fragment(fresh, fresh.body, html, "body").ok());
  // Room for all of it in chunk 0, for some, or for none.
  for (std::uint32_t room : {200u, 3u, 0u}) {
    DocumentStore s = DocumentStore::new_document();
    s.nodes.publish(std::make_unique<PlainChunkAllocator>(), room, 1);
    CHECK(parser::set_html_fragment(s, s.body, html, "body").ok());
    CHECK((s.nodes.chunk_count() == 1) == (room == 200));
    CHECK(serialize(s) == serialize(fresh));
    for (Slot i = 0; i < s.slot_count(); ++i) CHECK(located(s.nodes, i) == &s.node(i));
  }
}

int main() {
  strings_of_every_length_are_copied_exactly();
  parsing_into_chunks_builds_the_same_tree();
  publication_keeps_records_and_fills_the_header();
  growth_adds_chunks_that_never_move();
  slots_beyond_the_records_read_as_absent();
  an_allocator_without_memory_leaves_the_chunks_to_the_arena();
  moves_keep_the_header();
  garbage_records_are_read_safely();
  if (failures) std::fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
