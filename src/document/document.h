// Node creation and the node-model operations of the store, plus the raw
// link primitives that the mutation operations are built from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/store.h"

namespace nc {

// --- raw links: no checks; callers guarantee liveness, container kind and
// --- acyclicity, and that `child` is detached where required ----------------

// Appends a detached child as the last child of parent, on the records
// that at(slot) finds: the arena's own lookup, or a run of records indexed
// directly where the caller knows every slot involved lies in it.
template <class At>
inline void link_append_at(At&& at, Slot parent, Slot child) {
  NodeRecord& p = at(parent);
  NodeRecord& c = at(child);
  c.parent = parent;
  c.prev_sibling = p.last_child;
  c.next_sibling = kNoSlot;
  if (p.last_child != kNoSlot) at(p.last_child).next_sibling = child;
  else p.first_child = child;
  p.last_child = child;
}

inline void link_append(DocumentStore& s, Slot parent, Slot child) {
  link_append_at([&s](Slot x) -> NodeRecord& { return s.nodes[x]; }, parent, child);
}

// Inserts a detached child before ref, a child of parent.
inline void link_insert_before(DocumentStore& s, Slot parent, Slot child, Slot ref) {
  NodeRecord& r = s.nodes[ref];
  NodeRecord& c = s.nodes[child];
  c.parent = parent;
  c.next_sibling = ref;
  c.prev_sibling = r.prev_sibling;
  if (r.prev_sibling != kNoSlot) s.nodes[r.prev_sibling].next_sibling = child;
  else s.nodes[parent].first_child = child;
  r.prev_sibling = child;
}

// Takes a node out of its parent's child list; a detached node is unchanged.
inline void link_detach(DocumentStore& s, Slot child) {
  NodeRecord& c = s.nodes[child];
  if (c.parent == kNoSlot) return;
  NodeRecord& p = s.nodes[c.parent];
  if (c.prev_sibling != kNoSlot) s.nodes[c.prev_sibling].next_sibling = c.next_sibling;
  else p.first_child = c.next_sibling;
  if (c.next_sibling != kNoSlot) s.nodes[c.next_sibling].prev_sibling = c.prev_sibling;
  else p.last_child = c.prev_sibling;
  c.parent = c.prev_sibling = c.next_sibling = kNoSlot;
}

// --- creation -----------------------------------------------------------------

struct DocumentInit {};
struct DocumentTypeInit {
  std::string_view name, public_id, system_id;
};
struct DocumentFragmentInit {};
struct TextInit {
  std::string_view data;
};
struct CommentInit {
  std::string_view data;
};
// The kinds insert_node builds from a caller's payload. Elements are made by
// create_element, which also indexes them.
using NodeInit = std::variant<DocumentInit, DocumentTypeInit, DocumentFragmentInit, TextInit, CommentInit>;

NodeId insert_node(DocumentStore& store, const NodeInit& init);
NodeId create_element(DocumentStore& store, std::string_view tag_name);
// Attributes of one parsed start tag: names holding a quote character are
// skipped; a repeated name replaces the earlier value in place. When the
// caller knows the names are distinct, names_distinct skips the search.
NodeId create_element_with_attributes(DocumentStore& store, std::string_view tag_name,
                                      std::span<const AttributeInit> attributes,
                                      bool names_distinct = false);
// The same with the name already interned: a caller creating many elements
// of few names (the parser's sink) interns each name once.
std::uint32_t intern_element_name(DocumentStore& store, std::string_view tag_name);
NodeId create_element_with_atom(DocumentStore& store, std::uint32_t atom,
                                std::span<const AttributeInit> attributes,
                                bool names_distinct = false);
// The same for attributes kept in another shape: get(i) gives the i-th of
// count as an AttributeInit (the parser's sink passes its own list through
// without copying it first).
template <class Get>
Slot push_parsed_element(DocumentStore& store, std::uint32_t atom, std::size_t count, Get get) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const AttributeInit a = get(i);
    bytes += a.name.size() + a.value.size();
  }
  return push_parsed_element(store, atom, count, get, bytes);
}

template <class Get>
NodeId create_element_with_atom_from(DocumentStore& store, std::uint32_t atom, std::size_t count,
                                     Get get, bool names_distinct);

// Names with a quote character are not kept (the serializer could not
// write them back). Every attribute of a parse is tested, so the bytes are
// tested eight at a time: a word holds a quote when it XORed with a run of
// quote bytes holds a zero byte.
[[gnu::always_inline]] inline bool attribute_name_has_quote(std::string_view name) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto quote_in = [](std::uint64_t w) {
    const std::uint64_t a = w ^ 0x2222222222222222ull;
    const std::uint64_t b = w ^ 0x2727272727272727ull;
    return ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs) != 0;
  };
  const char* p = name.data();
  const std::size_t n = name.size();
  if (n >= 8) {
    // Whole words, then the last eight bytes (overlapping what was seen).
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (quote_in(w)) return true;
    }
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    return quote_in(w);
  }
  if (n >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return quote_in(lo | (std::uint64_t(hi) << 32));
  }
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == '"' || p[i] == '\'') return true;
  return false;
}
// Indexes a new element and gives a template its contents fragment.
void finish_created_element(DocumentStore& store, Slot s);

// An element of a parsed start tag whose attribute names are known to be
// distinct, named by an atom other than "template": the records are
// appended at the tables' ends and the element noted for the lookup
// indexes exactly as index_node would, in one pass over the attributes.
// `bytes` is the sum of the sizes of all names and values.
template <class Get>
Slot push_parsed_element(DocumentStore& store, std::uint32_t atom, std::size_t count, Get get, std::size_t bytes) {
  const auto s = static_cast<Slot>(store.nodes.size());
  auto payload = static_cast<std::uint32_t>(store.elements.size());
  const auto begin = static_cast<std::uint32_t>(store.attrs.size());
  bool id = false, cls = false;
  std::uint32_t kept = 0;
  if (count != 0) {
    // All names and values take one piece of the string arena (a dropped
    // attribute's bytes stay unused in it), and the list is written in
    // place at the table's end.
    char* at = store.strings.take(bytes);
    Attribute* out = store.attrs.tail(count);
    for (std::size_t i = 0; i < count; ++i) {
      const AttributeInit a = get(i);
      if (attribute_name_has_quote(a.name)) continue;
      id = id || (a.name.size() == 2 && a.name[0] == 'i' && a.name[1] == 'd');
      cls = cls || (a.name.size() == 5 && a.name == "class");
      const StrRef name = StringArena::place(at, a.name);
      out[kept++] = Attribute{name, StringArena::place(at, a.value)};
    }
    store.attrs.set_size(begin + kept);
  }
  // An element left without attributes takes no record.
  if (kept != 0 || atom >= kBareElement) store.elements.push_back(ElementRecord{atom, begin, kept, kept});
  else payload = kBareElement | atom;
  store.nodes.push_record(NodeRecord{kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot, payload,
                                     kind_word_of(NodeKind::Element, atom)});
  // The new slot is the last one, so it is above the tag index's mark and
  // the pending lists stay in slot order.
  if (store.tag_pending_from == kNoSlot) store.tag_pending_from = s;
  if (id) store.id_pending.push_back(s);
  if (cls) store.class_pending.push_back(s);
  return s;
}

template <class Get>
NodeId create_element_with_atom_from(DocumentStore& store, std::uint32_t atom, std::size_t count,
                                     Get get, bool names_distinct) {
  if (names_distinct && atom != store.template_atom) return node_id(push_parsed_element(store, atom, count, get));
  Slot s = store.push_element_atom(atom, count);
  for (std::size_t i = 0; i < count; ++i) {
    const AttributeInit a = get(i);
    if (attribute_name_has_quote(a.name)) continue;
    (void)store.attr_insert(s, a.name, a.value);
  }
  finish_created_element(store, s);
  return node_id(s);
}

// A new Text node holding data, appended as the last child of parent, which
// the caller has found to be a live container whose last child, `last`, is
// not a Text node.
inline Slot append_new_text(DocumentStore& store, Slot parent, Slot last, std::string_view data) {
  const auto payload = static_cast<std::uint32_t>(store.texts.size());
  store.texts.push_back(store.strings.store(data));
  const Slot t = store.nodes.push_record(
      NodeRecord{parent, kNoSlot, kNoSlot, last, kNoSlot, payload, kind_word_of(NodeKind::Text)});
  // The push may have moved the records: the parent is looked up afterwards.
  NodeRecord& p = store.nodes[parent];
  if (last != kNoSlot) store.nodes[last].next_sibling = t;
  else p.first_child = t;
  p.last_child = t;
  return t;
}
NodeId create_text_node(DocumentStore& store, std::string_view data);
NodeId create_comment(DocumentStore& store, std::string_view data);
NodeId create_document_fragment(DocumentStore& store);
NodeId create_document_type(DocumentStore& store, std::string_view name, std::string_view public_id,
                            std::string_view system_id);

// Gives an element named "template" a new detached DocumentFragment as its
// template content (the next slot). Other elements are left alone.
void ensure_template_content(DocumentStore& store, NodeId element);

// --- node model ---------------------------------------------------------------

StoreResult<std::string> node_name(const DocumentStore& store, NodeId node);
// Data of a Text or Comment node; absent for the other kinds.
StoreResult<std::optional<std::string_view>> node_value(const DocumentStore& store, NodeId node);
StoreResult<void> set_node_value(DocumentStore& store, NodeId node, std::string_view value);

std::optional<NodeId> first_descendant_by_tag(const DocumentStore& store, NodeId root,
                                              std::string_view name);
void refresh_document_pointers(DocumentStore& store);

using ElementTest = std::function<bool(const DocumentStore&, Slot)>;
StoreResult<void> collect_descendant_elements_matching(const DocumentStore& store, NodeId root,
                                                       const ElementTest& test,
                                                       std::vector<NodeId>& out);

// --- node navigation for the host ----------------------------------------------

StoreResult<std::int32_t> node_type(const DocumentStore& store, NodeId node);
std::optional<NodeId> document_type(const DocumentStore& store);
enum class Link { Parent, FirstChild, LastChild, PrevSibling, NextSibling };
StoreResult<std::optional<NodeId>> linked_node(const DocumentStore& store, NodeId node, Link link);
enum class ElementLink { FirstChild, LastChild, PrevSibling, NextSibling };
StoreResult<std::optional<NodeId>> linked_element(const DocumentStore& store, NodeId node, ElementLink link);
StoreResult<std::uint32_t> child_element_count(const DocumentStore& store, NodeId node);
StoreResult<bool> is_connected(const DocumentStore& store, NodeId node);
enum class DoctypeField { Name, PublicId, SystemId };
StoreResult<std::string_view> document_type_field(const DocumentStore& store, NodeId node, DoctypeField field);

}  // namespace nc
