// Damaged records. A published document's record chunks are memory the host
// runtime can write, so every word of them is input. The input picks a
// start document, then a mix of damage (any word of any chunk, the header
// included, or one chosen word of one slot's record) and operations of every
// family: reads, links, mutation, attributes and their indexes (long lists
// with their hash index too), lookups, queries, serialization, fragments,
// forms and template contents. Answers may be wrong or errors; what is
// checked is that nothing reads or writes outside the store (ASan), nothing
// is undefined (UBSan), and nothing hangs or grows without bound (the
// per-input time and memory limits).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/attributes.h"
#include "document/content.h"
#include "document/document.h"
#include "document/forms.h"
#include "document/mutation.h"
#include "document/store.h"
#include "document/traversal.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"
#include "parser/entry/table_repair.h"
#include "query/query.h"
#include "query/selector_cache.h"
#include "serializer/serializer.h"

using namespace nc;

namespace {

// Tested before each step, not inside one, so a single operation may carry the store past this
// number; the loop then ends at the next step.
constexpr std::size_t kMaxSlots = 3000;
constexpr int kMaxSteps = 64;

// The order matters: kScenarioDocument picks rows by index, and the scenarios abort if a tag they
// look up is absent. The last row gives its div 36 attributes and its span 33, so position 33 or
// higher in the div's list has no counterpart in the span's.
const char* const kStartDocuments[] = {
    "<p id=a class='x y'>one<b>two</b>three</p><div class=y><span name=n>s</span></div>",
    "<table><tr><td>a<td>b</table><template id=t><i class=x>in</i><template><b>x</b></template></template>",
    "<form id=f><label for=c>l<input id=c></label><select><option>1<option>2</select></form><input form=f>",
    "<!DOCTYPE html><html><head><title>t</title></head><body>a<p>b<p>c<x-y id=n name=n></x-y></body></html>",
    "<div a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 d0 d1 d2 "
    "d3 id=long class=l>text</div><span e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 g0 g1 g2 "
    "g3 g4 g5 g6 g7 g8 g9 h0 h1 h2>short</span><img name=i><a id=q name=w>",
};
// Names for reading, setting and removing attributes. "m7" is one that ManyAttributes writes, and
// "ID" differs from "id" only in case.
const char* const kNames[] = {"id", "class", "name", "a3", "d2", "e1", "h2", "x", "for", "form", "ID", "m7"};
// Both the values written by SetAttribute and the keys of the id, class and name lookups come from
// here, so a lookup can hit what an earlier step stored.
const char* const kValues[] = {"a", "x y", "", "long", "c", "f", "n"};
// Besides the random picks, the cycles scenario runs this whole table, so each selector added here
// also lengthens that scenario.
const char* const kSelectors[] = {
    "*", "p", "#a", ".x", "div > span", "p b", "[name]", ":has(b)", "li:nth-child(2n+1)", "x-y ~ *",
    "template i", ":not(p) + *", "body :first-child", "[a3]", ".l, .y", ":scope > *",
};
const char* const kMarkup[] = {
    "x", "<b>x</b>", "<template><i>t</i></template>", "<table><tr><td>b</table>c", "<p id=a class=x>q",
};

// The fuzz loop draws an operation as a plain integer from 0 to Count - 1, so Count must stay
// last. A new entry needs a case in run, and putting it in the middle changes which operation a
// saved input selects.
enum class Op : std::uint8_t {
  Reads, Links, Children, Order, Contains, Ancestors,
  GetAttribute, SetAttribute, RemoveAttribute, AttributeNames, ManyAttributes,
  ById, ByClass, ByName, ByTag,
  AppendChild, InsertBefore, RemoveChild, ReplaceChild, ClearChildren, AppendChildren, ReplaceChildren,
  InsertFragment, Detach,
  SetTextContent, AppendTextChild, Normalize, Clone, ElementInit, TextInit, SetNodeValue, TemplateContent,
  Serialize, TextContent,
  Query, Matches, Closest,
  SetInnerHtml, CreateHtmlFragment, InsertHtmlFragment, ReplaceWithHtml, RepairTables,
  Forms,
  CreateNodes, RefreshPointers,
  Count
};

// N is deduced from the array, so a table can grow without touching its callers. The range
// includes both ends, hence N - 1. Once the input is used up the draw gives 0, the first entry.
template <std::size_t N>
const char* pick(FuzzedDataProvider& in, const char* const (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// Of the 256 byte values, 240 lead to a slot below count and 16 to one of the eight slots from
// count to count + 7, which do not exist at that moment. Count must be at least 1, or count - 1
// would wrap around.
NodeId pick_node(FuzzedDataProvider& in, std::size_t count) {
  const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
  if (b < 240) return node_id(static_cast<Slot>(in.ConsumeIntegralInRange<std::size_t>(0, count - 1)));
  return node_id(static_cast<Slot>(count + (b & 7)));
}

// A value to write: mostly one that means something in a record (a live
// slot, none, a slot just past the end or past the chunks, a payload index
// near a table's size, a kind word), sometimes any 32 bits.
std::uint32_t pick_word(FuzzedDataProvider& in, const DocumentStore& s) {
  // Taken when the word is drawn, so "past the end" is relative to the store as it is now; later
  // operations can add slots and turn such a word into a real one.
  const auto count = static_cast<std::uint32_t>(s.slot_count());
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return kNoSlot;
    case 1: case 2: return in.ConsumeIntegralInRange<std::uint32_t>(0, count - 1);
    case 3: return count + in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
    // The upper bound is inclusive: with 10 elements the draw runs from 0 to 12, so 10, 11 and 12
    // are the indexes just past the table.
    case 4: return in.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(s.elements.size()) + 2);
    case 5: return in.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(s.texts.size()) + 2);
    // Builds a word with a small number in the low three bits and an atom index from bit 8 up: 3
    // with atom index 5 gives 0x503. The index can be one or two past the last atom.
    case 6: return in.ConsumeIntegralInRange<std::uint32_t>(0, 7) |
                   (in.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(s.atoms.size()) + 1) << 8);
    // The top nine values, 0xFFFFFFF7 to 0xFFFFFFFF, where adding a little to an index wraps in 32
    // bits.
    case 7: return 0xFFFFFFFFu - in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
    // Cases 8 and 9 both land here, so two draws in ten are arbitrary words.
    default: return in.ConsumeIntegral<std::uint32_t>();
  }
}

// Writes one word as the host side could: into a chunk's memory.
void damage(FuzzedDataProvider& in, DocumentStore& s) {
  // Drawn before the target is chosen, so both kinds of damage write the same mix of values.
  const std::uint32_t value = pick_word(in, s);
  if (in.ConsumeBool()) {
    // One word of one slot's record (slots up to the end of the chunks).
    const auto slot = in.ConsumeIntegralInRange<Slot>(0, static_cast<Slot>(s.slot_count() + 4));
    const std::size_t word = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    // Finds the chunk by subtraction: left starts as the slot number and loses the record count of
    // each chunk passed, ending as the index inside chunk j. If chunk 0 held 10 records, slot 15
    // would become record 5 of chunk 1, provided that chunk has more than 5.
    std::size_t left = slot, j = 0;
    std::size_t header = kHeaderWords * 4;
    for (; j < s.nodes.chunk_count(); ++j) {
      // Chunk 0 begins with the header, so its bytes come off before dividing. The division rounds
      // down, which leaves out any tail too short for a whole record.
      const std::size_t n = (s.nodes.chunk_bytes(j) - (j == 0 ? header : 0)) / sizeof(NodeRecord);
      if (left < n) break;
      left -= n;
    }
    // The slot may be up to four past the slot count and so may fall beyond the last chunk; there
    // is then no memory to write to and the step does nothing.
    if (j == s.nodes.chunk_count()) return;
    auto* base = static_cast<char*>(s.nodes.chunk_memory(j)) + (j == 0 ? header : 0);
    // memcpy copies the four bytes without treating the memory as some other type, so neither
    // alignment nor aliasing rules are at stake.
    std::memcpy(base + left * sizeof(NodeRecord) + word * 4, &value, 4);
    return;
  }
  // Here the chunk is only a row of words, with no regard to record borders; this is the branch
  // that can hit the header at the start of chunk 0.
  const std::size_t j = in.ConsumeIntegralInRange<std::size_t>(0, s.nodes.chunk_count() - 1);
  const std::size_t words = s.nodes.chunk_bytes(j) / 4;
  const std::size_t w = in.ConsumeIntegralInRange<std::size_t>(0, words - 1);
  std::memcpy(static_cast<char*>(s.nodes.chunk_memory(j)) + w * 4, &value, 4);
}

// Performs one operation on the store as the earlier steps left it. Results are mostly thrown
// away, since a damaged store may rightly give errors or wrong answers; only the link reads check
// what they get.
void run(DocumentStore& s, query::SelectorCache& cache, FuzzedDataProvider& in, Op op) {
  const std::size_t count = s.slot_count();
  // Three nodes are drawn whatever the operation, so an operation's own arguments come after the
  // same draws each time. They may coincide, which also tries cases such as a node appended to
  // itself.
  const NodeId a = pick_node(in, count);
  const NodeId b = pick_node(in, count);
  const NodeId c = pick_node(in, count);
  std::string sink;
  switch (op) {
    case Op::Reads:
      (void)node_type(s, a);
      (void)node_name(s, a);
      (void)node_value(s, a);
      (void)document_type(s);
      (void)is_connected(s, a);
      (void)child_element_count(s, a);
      for (auto f : {DoctypeField::Name, DoctypeField::PublicId, DoctypeField::SystemId}) (void)document_type_field(s, a, f);
      break;
    case Op::Links:
      for (auto l : {Link::Parent, Link::FirstChild, Link::LastChild, Link::PrevSibling, Link::NextSibling}) {
        auto r = linked_node(s, a, l);
        // An error passes and so does an empty result. What must not happen, however bad the
        // record, is a returned id that does not name a live node, because callers would go on to
        // use it.
        if (r.ok() && r.value() && !s.is_live(*r.value())) std::abort();  // a link handed out must be a node
      }
      for (auto l : {ElementLink::FirstChild, ElementLink::LastChild, ElementLink::PrevSibling, ElementLink::NextSibling}) {
        auto r = linked_element(s, a, l);
        if (r.ok() && r.value() && !s.is_live(*r.value())) std::abort();
      }
      break;
    case Op::Children: (void)children(s, a); (void)element_children(s, a); break;
    case Op::Order:
      (void)document_order(s, a);
      (void)document_order_by_filter(s, a, in.ConsumeIntegral<std::uint32_t>());
      (void)first_in_document_order(s, a, b, c);
      {
        // The order b, c, a is arbitrary and the ids may repeat, so the sort also meets duplicates
        // and nodes outside the subtree of a.
        std::vector<NodeId> ids{b, c, a};
        (void)sort_nodes_in_document_order(s, a, ids);
      }
      break;
    case Op::Contains: (void)contains(s, a, b); (void)compare_document_position(s, a, b); break;
    case Op::Ancestors: (void)ancestor_path(s, a); break;
    case Op::GetAttribute: (void)get_attribute(s, a, pick(in, kNames)); break;
    case Op::SetAttribute: (void)set_attribute(s, a, pick(in, kNames), pick(in, kValues)); break;
    case Op::RemoveAttribute: (void)remove_attribute(s, a, pick(in, kNames)); break;
    case Op::AttributeNames: (void)attribute_names(s, a); break;
    case Op::ManyAttributes: {
      const int n = in.ConsumeIntegralInRange<int>(1, 40);
      // Grows one element's list by up to 40 names, enough to make a short list long.
      for (int i = 0; i < n; ++i) (void)set_attribute(s, a, "m" + std::to_string(i), "v");
      // Removes the even-numbered names, leaving gaps all through the list. With n at 40, m1, m3
      // and so on to m39 stay, so the read of m7 that follows looks for a name whose neighbours
      // have gone.
      for (int i = 0; i < n; i += 2) (void)remove_attribute(s, a, "m" + std::to_string(i));
      (void)get_attribute(s, a, "m7");
      break;
    }
    case Op::ById: (void)element_by_id(s, a, pick(in, kValues)); (void)elements_by_id(s, pick(in, kValues)); break;
    case Op::ByClass: (void)elements_by_class_name(s, a, pick(in, kValues)); break;
    case Op::ByName: (void)elements_by_name(s, a, pick(in, kValues)); break;
    case Op::ByTag: (void)indexed_elements_by_tag_name(s, "div"); break;
    case Op::AppendChild: (void)append_child(s, a, b); break;
    case Op::InsertBefore: (void)insert_before(s, a, b, in.ConsumeBool() ? std::optional<NodeId>(c) : std::nullopt); break;
    case Op::RemoveChild: (void)remove_child(s, a, b); break;
    case Op::ReplaceChild: (void)replace_child(s, a, b, c); break;
    case Op::ClearChildren: (void)clear_children(s, a); break;
    case Op::AppendChildren: {
      // Braces evaluate their items from left to right, so the draws come in a fixed order and an
      // input replays the same way. The list can hold duplicates or the parent itself.
      std::vector<NodeId> list{b, c, pick_node(in, count), pick_node(in, count), pick_node(in, count)};
      // Keeps the first 0 to 5 nodes, so the empty list is tried too.
      list.resize(in.ConsumeIntegralInRange<std::size_t>(0, list.size()));
      (void)append_children(s, a, list);
      break;
    }
    case Op::ReplaceChildren: {
      std::vector<NodeId> list{b, c};
      list.resize(in.ConsumeIntegralInRange<std::size_t>(0, list.size()));
      (void)replace_children(s, a, list);
      break;
    }
    case Op::InsertFragment: (void)insert_document_fragment(s, a, b, in.ConsumeBool() ? std::optional<NodeId>(c) : std::nullopt); break;
    case Op::Detach: (void)detach(s, a); break;
    case Op::SetTextContent: (void)set_text_content(s, a, in.ConsumeBool() ? "t" : ""); break;
    case Op::AppendTextChild: (void)append_text_child(s, a, "u"); break;
    case Op::Normalize: {
      // Needed only as the place for the callee's answer; nothing here reads it.
      bool changed = false;
      (void)normalize_children(s, a, changed);
      break;
    }
    case Op::Clone: (void)clone_node(s, a, in.ConsumeBool()); break;
    case Op::ElementInit: {
      const AttributeInit attrs[] = {{"id", "i"}, {"class", "k"}};
      (void)append_child_with_element_init(s, a, b, attrs, in.ConsumeBool() ? std::optional<std::string_view>("x") : std::nullopt);
      break;
    }
    case Op::TextInit: (void)append_child_with_text_init(s, a, b, in.ConsumeBool() ? std::optional<std::string_view>("y") : std::nullopt); break;
    case Op::SetNodeValue: (void)set_node_value(s, a, "v"); break;
    case Op::TemplateContent: (void)template_content(s, a); break;
    case Op::Serialize:
      (void)serializer::serialize_node_into(s, a, sink);
      (void)serializer::serialize_children(s, a);
      break;
    case Op::TextContent: (void)serializer::text_content_into(s, a, sink); break;
    case Op::Query:
      (void)query::query_selector(s, cache, a, pick(in, kSelectors));
      (void)query::query_selector_all(s, cache, a, pick(in, kSelectors));
      break;
    case Op::Matches: (void)query::matches_selector(s, cache, a, pick(in, kSelectors)); break;
    case Op::Closest: (void)query::closest(s, cache, a, pick(in, kSelectors)); break;
    case Op::SetInnerHtml: (void)parser::set_html_fragment(s, a, pick(in, kMarkup), "div"); break;
    case Op::CreateHtmlFragment: (void)parser::create_html_fragment(s, pick(in, kMarkup), "body"); break;
    case Op::InsertHtmlFragment:
      (void)parser::insert_html_fragment(s, a, in.ConsumeBool() ? std::optional<NodeId>(b) : std::nullopt, pick(in, kMarkup), "div");
      break;
    case Op::ReplaceWithHtml: (void)parser::replace_with_html_fragment(s, a, pick(in, kMarkup), "div"); break;
    case Op::RepairTables: (void)parser::normalize_malformed_table_content(s, a); break;
    case Op::Forms:
      (void)form_control_ids(s, a);
      (void)label_control_id(s, a);
      (void)label_ids_for_control(s, a);
      (void)option_element_ids(s, a);
      (void)custom_element_candidates(s, a);
      (void)window_named_property_candidates(s, a);
      (void)first_labelable_descendant(s, a);
      break;
    case Op::CreateNodes:
      (void)create_element(s, in.ConsumeBool() ? "template" : "div");
      (void)create_text_node(s, "n");
      (void)create_document_fragment(s);
      break;
    case Op::RefreshPointers: refresh_document_pointers(s); break;
    // Never drawn, as the loop stops at Count - 1; it is here so that the switch names every
    // enumerator.
    case Op::Count: break;
  }
}

// --- fixed damage: the faults once found, each a seed (a first byte of
// kScenarioBase + its number; fuzzing goes on from there) ---------------------

void set_word(DocumentStore& s, Slot slot, int word, std::uint32_t value) {
  std::memcpy(reinterpret_cast<char*>(&s.nodes[slot]) + word * 4, &value, 4);
}
// Positions in 4-byte words from the start of a NodeRecord, so the payload is at byte 20. They
// must follow the record's field order; if it changes, the scenarios would damage other fields
// without any notice.
constexpr int kParentWord = 0, kFirstChildWord = 1, kNextSiblingWord = 4, kPayloadWord = 5;

// Aborts when the tag is absent, because a scenario that ran on the wrong start document would
// otherwise test nothing. Call it before damaging links, since it walks the tree from the document
// node.
Slot first_named(const DocumentStore& s, std::string_view name) {
  auto found = first_descendant_by_tag(s, s.document, name);
  if (!found) std::abort();
  return static_cast<Slot>(found->index);
}

// The attribute hash index of a long list, then the element's payload made
// to name another long list, shorter than the index's positions reach.
void attribute_index_on_another_list(DocumentStore& s) {
  // All three lookups come first, while the records are still whole.
  const Slot div = first_named(s, "div");
  const Slot span = first_named(s, "span");
  const Slot a = first_named(s, "a");
  (void)get_attribute(s, node_id(div), "a3");
  // Must follow the read of a3, which is there to have the index built from the div's own list. In
  // source order d3 is at position 33 and id at 34, while the span's list ends at 32, so the calls
  // below ask for names whose remembered positions lie past the list now named.
  set_word(s, div, kPayloadWord, s.node(span).payload);
  (void)get_attribute(s, node_id(div), "d3");
  (void)set_attribute(s, node_id(div), "id", "overwritten");
  (void)set_attribute(s, node_id(div), "d3", "overwritten");
  (void)remove_attribute(s, node_id(div), "d1");
  // The lists after the span's belong to other elements: the div's index
  // must not reach them.
  auto id = get_attribute(s, node_id(a), "id");
  auto name = get_attribute(s, node_id(a), "name");
  // The a element's values from the start document, q and w, must have survived the writes of
  // "overwritten" and the removal made through the div.
  if (!id.ok() || id.value() != "q" || !name.ok() || name.value() != "w") std::abort();
}

// A template's contents given a parent, its template link damaged, then an
// insertion below it that makes the hierarchy test follow both ways up.
void contents_link_past_the_slots(DocumentStore& s) {
  // The outer of the two nested templates, being the first in document order.
  const Slot t = first_named(s, "template");
  const Slot content = s.template_content(t);
  const NodeId outer = create_document_fragment(s);
  (void)append_child(s, outer, node_id(content));
  // Done after the append, so that call still sees an undamaged link. The value is far beyond any
  // slot this store reaches.
  set_word(s, content, kPayloadWord, 0xFFFFFFF0u);
  const NodeId holder = create_element(s, "div");
  (void)append_child(s, holder, create_text_node(s, "x"));
  (void)append_child(s, node_id(s.node(content).first_child), holder);
  // The second way up is broken as well: the new fragment's parent now names a slot that does not
  // exist, so a climb that gets this far must stop there.
  set_word(s, static_cast<Slot>(outer.index), kParentWord, 0xFFFFFF00u);
  // The holder, appended to this same target just above, sits between newly made elements, so the
  // call has to deal with a node that may already be a child as well as with new ones.
  const NodeId list[] = {create_element(s, "a"), holder, create_element(s, "b"), create_element(s, "c"),
                         create_element(s, "d")};
  (void)append_children(s, node_id(s.node(content).first_child), list);
}

// Links that make no cycle but name no live node, under the walks that
// once followed them for ever.
void links_to_no_node(DocumentStore& s) {
  // All three slots are looked up now because set_text_content below replaces the children of p, b
  // among them; a later search for b from the document could fail and abort.
  const Slot p = first_named(s, "p");
  const Slot b = first_named(s, "b");
  const Slot span = first_named(s, "span");
  // The text "one" is still listed as a child of p but claims to have no parent, so the two
  // directions disagree when p's children are replaced.
  set_word(s, s.node(p).first_child, kParentWord, kNoSlot);
  (void)set_text_content(s, node_id(p), "t");
  // A parent 100 slots past the end, as opposed to none at all: a test against kNoSlot alone would
  // not catch it.
  set_word(s, s.node(b).first_child, kParentWord, static_cast<std::uint32_t>(s.slot_count() + 100));
  bool changed = false;
  (void)normalize_children(s, s.document, changed);
  // One link far out of range and one only three past the current end, so both a wild index and a
  // near miss are followed by the calls below.
  set_word(s, span, kFirstChildWord, 0x7FFFFFFFu);
  set_word(s, span, kNextSiblingWord, static_cast<std::uint32_t>(s.slot_count() + 3));
  const AttributeInit attrs[] = {{"id", "z"}};
  (void)append_child_with_element_init(s, s.body, node_id(span), attrs, "text");
  (void)append_child_with_text_init(s, s.body, node_id(span), "text");
  (void)normalize_children(s, s.document, changed);
  for (auto l : {Link::Parent, Link::FirstChild, Link::NextSibling}) {
    auto r = linked_node(s, node_id(span), l);
    // Same rule as in Op::Links: an error or no link is accepted, an id of a node that is not live
    // is not.
    if (r.ok() && r.value() && !s.is_live(*r.value())) std::abort();
  }
}

// Cycles: a sibling list that returns to its start, a parent chain that
// returns to its start, each under every walk.
void cycles(DocumentStore& s, query::SelectorCache& cache) {
  const Slot p = first_named(s, "p");
  const Slot div = first_named(s, "div");
  // Walks to the last child of p while the list still ends in kNoSlot; closing the ring first
  // would keep this loop from ending.
  Slot last = s.node(p).first_child;
  while (s.node(last).next_sibling != kNoSlot) last = s.node(last).next_sibling;
  // The children of p now run one, b, three and back to one, with no end marker.
  set_word(s, last, kNextSiblingWord, s.node(p).first_child);
  // The div's parent becomes its own child, the span, whose parent is the div, so a climb from
  // either goes round the two and never reaches the document.
  set_word(s, div, kParentWord, s.node(div).first_child);
  // Starts at the ring of siblings, then at both members of the parent loop. Only the div's parent
  // word was changed, so its first child is still the span.
  for (Slot x : {p, div, s.node(div).first_child}) {
    std::string out;
    (void)children(s, node_id(x));
    (void)document_order(s, node_id(x));
    (void)ancestor_path(s, node_id(x));
    (void)serializer::serialize_node_into(s, node_id(x), out);
    (void)serializer::text_content_into(s, node_id(x), out);
    (void)is_connected(s, node_id(x));
    (void)child_element_count(s, node_id(x));
    (void)compare_document_position(s, node_id(x), s.body);
    (void)clone_node(s, node_id(x), true);
    (void)element_by_id(s, node_id(x), "a");
    (void)label_ids_for_control(s, node_id(x));
    // Sixteen selectors, three kinds of query and three start nodes make 144 calls, all of which
    // must come to an end.
    for (const char* sel : kSelectors) {
      (void)query::query_selector_all(s, cache, node_id(x), sel);
      (void)query::matches_selector(s, cache, node_id(x), sel);
      (void)query::closest(s, cache, node_id(x), sel);
    }
  }
}

// First bytes 0xF0 to 0xF3 select a scenario; any other first byte is left in place as ordinary
// input.
constexpr std::uint8_t kScenarioBase = 0xF0;
// Also serves as the "no scenario" value in the entry point. Adding a scenario means raising this,
// giving it a start document and adding a case to the switch there.
constexpr std::size_t kScenarios = 4;
// The start document each scenario needs.
constexpr std::size_t kScenarioDocument[kScenarios] = {4, 1, 0, 0};

}  // namespace

// Runs one input from start to finish: choose and parse a document, publish its records into
// chunks, apply a scenario if one was asked for, then mix damage and operations. The store and the
// cache are local, so no document state passes from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t scenario = kScenarios;
  // The size test has to come first, as an empty input has no byte to read. A first byte of 0xF2
  // gives scenario 2, which uses start document 0, and is then dropped from the input.
  if (size > 0 && data[0] >= kScenarioBase && data[0] < kScenarioBase + kScenarios) {
    scenario = data[0] - kScenarioBase;
    ++data;
    --size;
  }
  FuzzedDataProvider in(data, size);
  auto parsed = parser::parse_html_document(scenario < kScenarios ? kStartDocuments[kScenarioDocument[scenario]]
                                                                  : pick(in, kStartDocuments));
  // The start documents are fixed and parsed before any damage, so a failure here is not an
  // acceptable answer.
  if (!parsed.ok()) std::abort();
  DocumentStore s = std::move(parsed).value();
  // One cache serves all queries of this input, so a selector drawn again after damage meets
  // whatever the cache kept from before.
  query::SelectorCache cache;
  // Small chunks, so that damage reaches chunk 0, the header and later
  // chunks alike, and growth adds chunks.
  s.nodes.publish(std::make_unique<PlainChunkAllocator>(), in.ConsumeIntegralInRange<std::uint32_t>(0, 4),
                  in.ConsumeIntegralInRange<std::uint32_t>(1, 3));
  // Comes after publishing, so the scenario damages published chunks, and before the loop, whose
  // steps carry on from the damaged store.
  switch (scenario) {
    case 0: attribute_index_on_another_list(s); break;
    case 1: contents_link_past_the_slots(s); break;
    case 2: links_to_no_node(s); break;
    case 3: cycles(s, cache); break;
    default: break;
  }
  // Read once per process; setting the variable to anything, even an empty string, turns tracing
  // on.
  static const bool trace = std::getenv("NC_FUZZ_TRACE") != nullptr;
  // Ends after 64 steps or when the bytes run out, so an input holding just a scenario byte runs
  // the scenario and no steps.
  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    if (s.slot_count() > kMaxSlots) break;
    // About one step in three is damage, and it counts towards the step limit like an operation.
    if (in.ConsumeIntegralInRange<int>(0, 2) == 0) {
      if (trace) std::fprintf(stderr, "step %d: damage\n", step);
      damage(in, s);
      continue;
    }
    const auto op = static_cast<Op>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Op::Count) - 1));
    // Printed before the operation runs, so after a crash or a hang the last line names the step
    // responsible.
    if (trace) std::fprintf(stderr, "step %d: op %d\n", step, static_cast<int>(op));
    run(s, cache, in, op);
  }
  return 0;
}
