// DocumentStore: the node arena of one document.
//
// Every node of the document lives in a slot of `nodes`, attached or not.
// Slots are only appended, never freed or reused, so a slot number names one
// node for the life of the store. Links are slot numbers (kNoSlot = none);
// payloads of elements, character data and doctypes live in side tables so a
// node record stays at 28 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "document/node_arena.h"
#include "document/pod_vector.h"
#include "document/string_arena.h"
#include "node/node.h"
#include "node/node_id.h"
#include "node/result.h"

namespace nc {

// ---------------------------------------------------------------------------
// Failures of store operations.

struct InvalidNode {
  NodeId id;
};
struct InvalidParent {
  NodeId id;
};
struct HierarchyRequest {};

using StoreError = std::variant<InvalidNode, InvalidParent, HierarchyRequest>;

// "invalid node id NodeId { ... }", "invalid parent node id ...",
// "operation would create an invalid DOM hierarchy".
std::string to_message(const StoreError& error);

template <class T>
using StoreResult = Result<T, StoreError>;

// ---------------------------------------------------------------------------
// Records.

// An element's payload. The name is an interned, ASCII-lowercased atom; the
// attributes are the range [attr_begin, attr_begin + attr_count) of the
// store's attribute table, with room for attr_capacity entries. An element
// without attributes has no record until it gets one: its payload word is
// kBareElement with its name atom below it.
struct ElementRecord {
  std::uint32_t name_atom = 0;
  std::uint32_t attr_begin = 0;
  std::uint32_t attr_count = 0;
  std::uint32_t attr_capacity = 0;
};
inline constexpr std::uint32_t kBareElement = 0x80000000u;

struct DoctypeRecord {
  StrRef name;
  StrRef public_id;
  StrRef system_id;
};

// A hash table over the attribute list of one element with many
// attributes, from name to position in the list. Lists shorter than
// DocumentStore::kIndexedAttributes have none and are searched in order,
// which for the few attributes of ordinary elements is quicker than hashing.
// Removing from an indexed list leaves a hole in its place (so that a long
// list does not move up on every removal); holes are squeezed out before
// anyone reads the list as a whole (attributes()) or once they are half of it.
struct AttributeIndex {
  // Open addressing, a power of two in size: 0 empty, 1 removed, else the
  // position plus 2.
  std::vector<std::uint32_t> buckets;
  std::uint32_t used = 0;   // buckets that are not empty
  std::uint32_t holes = 0;  // removed entries still standing in the list
};

// Heterogeneous lookup for maps keyed by std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using SlotListMap = std::unordered_map<std::string, std::vector<Slot>, StringHash, std::equal_to<>>;

// An attribute of a parsed start tag, as handed to element creation.
struct AttributeInit {
  std::string_view name;
  std::string_view value;
};

// ---------------------------------------------------------------------------

class DocumentStore {
 public:
  // `new`: the initial tree (Document, html, head, body).
  static DocumentStore new_document();
  // A store holding only a Document node; all pointers name it.
  static DocumentStore new_empty_document();

  DocumentStore(DocumentStore&&) noexcept = default;
  DocumentStore& operator=(DocumentStore&&) noexcept = default;
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

  // --- identity -----------------------------------------------------------
  std::size_t slot_count() const { return nodes.size(); }
  bool is_live(const NodeId& id) const {
    return id.index < nodes.size() && id.generation == kSlotGeneration;
  }
  bool is_live_slot(Slot s) const { return s < nodes.size(); }
  // How many links one walk may follow: a sound tree is walked down and up
  // once per node, so a walk that needs more has met records damaged into
  // a cycle (see LinkWalk).
  std::size_t walk_limit() const { return 2 * nodes.size() + 2; }

  // --- reading (any slot reads safely; answers are meaningful for live ones)
  [[gnu::always_inline]] const NodeRecord& node(Slot s) const { return nodes[s]; }
  // A kind byte out of range reads as Comment, a leaf without a name.
  [[gnu::always_inline]] NodeKind kind(Slot s) const {
    const std::uint32_t k = nodes[s].kind_byte();
    return static_cast<NodeKind>(k <= 5 ? k : 5);
  }
  [[gnu::always_inline]] bool is_element(Slot s) const { return nodes[s].kind_byte() == static_cast<std::uint32_t>(NodeKind::Element); }

  // Payloads: an index beyond its table reads as an empty payload, and so
  // does a bare element's atom beyond the names.
  [[gnu::always_inline]] ElementRecord element(Slot s) const {
    const std::uint32_t p = nodes[s].payload;
    if (p & kBareElement) {
      const std::uint32_t atom = p & ~kBareElement;
      return ElementRecord{atom < atoms.size() ? atom : 0, 0, 0, 0};
    }
    const ElementRecord* e = in_table(elements, p);
    return e ? *e : kNoElement;
  }
  [[gnu::always_inline]] std::string_view element_name(Slot s) const { return atom_name(element(s).name_atom); }
  [[gnu::always_inline]] std::uint32_t element_name_atom(Slot s) const { return element(s).name_atom; }
  // The list in order, without holes.
  std::span<const Attribute> attributes(Slot s) const {
    ElementRecord e = element(s);
    if (e.attr_count >= kIndexedAttributes) {
      settle_attributes(s);
      e = element(s);  // squeezing changes the count
    }
    return {attrs.data() + e.attr_begin, e.attr_count};
  }
  Slot template_content(Slot s) const {
    if (template_contents.empty() || element(s).name_atom != template_atom) return kNoSlot;
    const auto it = template_contents.find(s);
    return it == template_contents.end() ? kNoSlot : it->second;
  }

  // Data of a Text or Comment node.
  std::string_view character_data(Slot s) const {
    const StrRef* t = in_table(texts, nodes[s].payload);
    return t ? t->view() : std::string_view();
  }
  const DoctypeRecord& doctype(Slot s) const {
    const DoctypeRecord* d = in_table(doctypes, nodes[s].payload);
    return d ? *d : kNoDoctype;
  }

  // --- the attribute list of one element: names compared byte for byte -----
  // Lists at least this long are looked up through an AttributeIndex.
  static constexpr std::uint32_t kIndexedAttributes = 32;
  static constexpr std::uint32_t kNoAttribute = 0xFFFFFFFFu;
  // The position of the attribute with that name in the element's list, or
  // kNoAttribute. Every lookup by name goes through here.
  std::uint32_t attr_find(Slot element, std::string_view name) const;
  std::optional<std::string_view> attr_get(Slot element, std::string_view name) const;
  bool attr_contains(Slot element, std::string_view name) const {
    return attr_get(element, name).has_value();
  }
  // Replaces in place (returning the old value) or appends.
  std::optional<std::string> attr_insert(Slot element, std::string_view name, std::string_view value);
  // Removes the first entry with that name, keeping the order of the rest.
  std::optional<std::string> attr_remove(Slot element, std::string_view name);

  // --- writing payloads (a payload index beyond its table changes nothing)
  void set_character_data(Slot s, std::string_view data) {
    if (StrRef* t = text_payload(s)) strings.assign(*t, data);
  }
  void append_character_data(Slot s, std::string_view data) {
    if (StrRef* t = text_payload(s)) strings.append(*t, data);
  }
  // Links both ways: the contents fragment knows its template, so that the
  // hierarchy test can step from a template's contents up to the template.
  void set_template_content(Slot element, Slot content) {
    template_contents[element] = content;
    nodes[content].payload = element;
  }
  // The template whose contents the fragment is, or kNoSlot (a slot read
  // from a record: not necessarily live).
  Slot template_host(Slot s) const {
    const NodeRecord& n = nodes[s];
    return kind(s) == NodeKind::DocumentFragment && n.payload != 0 ? n.payload : kNoSlot;
  }

  // --- raw creation (no indexing; see document.h for the operations) ------
  Slot push_node(NodeKind kind, std::uint32_t payload);
  Slot push_character_data(NodeKind kind, std::string_view data);  // Text or Comment
  Slot push_doctype(std::string_view name, std::string_view public_id, std::string_view system_id);
  // An element whose name is already ASCII-lowercase.
  Slot push_element(std::string_view lowercase_name, std::size_t attribute_capacity = 0);
  // An element named by an atom from intern().
  Slot push_element_atom(std::uint32_t atom, std::size_t attribute_capacity = 0);
  // Appends an attribute without looking for an existing one of that name.
  void attr_append_unchecked(Slot element, std::string_view name, std::string_view value);

  // --- names ---------------------------------------------------------------
  std::uint32_t intern(std::string_view lowercase_name);
  std::optional<std::uint32_t> find_atom(std::string_view lowercase_name) const;
  std::string_view atom_name(std::uint32_t atom) const {
    return atom < atoms.size() ? atoms[atom].view() : std::string_view();
  }

  // --- the document pointers (also published in the arena's header) -------
  void set_document_pointers(NodeId document_element, NodeId head, NodeId body);

  // Bytes held by the arena and tables (for memory figures).
  std::size_t memory_bytes() const;
  // The part of memory_bytes() outside the chunks the arena's allocator
  // gave (for a runtime that counts those itself).
  std::size_t memory_bytes_outside_chunks() const;
  // The bytes of the store's own allocations, which the runtime cannot see
  // unless told: what the binding reports to it as external memory. Memory
  // the runtime allocated and counts itself (the published node records)
  // stays out of this figure.
  std::size_t external_bytes() const { return memory_bytes_outside_chunks(); }

  // --- fields --------------------------------------------------------------
  NodeArena nodes;
  PodVector<ElementRecord> elements;
  PodVector<StrRef> texts;
  PodVector<DoctypeRecord> doctypes;
  PodVector<Attribute> attrs;
  StringArena strings;

  std::vector<StrRef> atoms;
  // Name -> atom, by open addressing: each slot 0 (empty) or the atom plus
  // one; the size a power of two, at most three quarters full. A parse
  // interns a few dozen names, so a table without a node per entry keeps
  // that cheap.
  std::vector<std::uint32_t> atom_slots;
  // The atom of "template" once interned (creation gives such elements
  // their contents fragment); no atom is this high before that.
  std::uint32_t template_atom = 0xFFFFFFFFu;

  // The indexes of long attribute lists, by the number of the element
  // record that holds the list (not by slot: the slot's payload word is
  // one the host side can rewrite, and an index must only ever be applied
  // to the list it was built over); built by the first lookup in such a
  // list (hence mutable) and kept up to date from then on.
  mutable std::unordered_map<std::uint32_t, AttributeIndex> attr_indexes;
  mutable std::size_t attr_index_bytes = 0;  // what they hold, for memory_bytes

  // Lookup indexes: id value -> elements, class token -> elements, and tag
  // name atom -> elements (indexed by atom number). New elements are entered
  // lazily and each index on its own: creation only notes what is still to
  // enter (the first such slot for the tag index; for the id and class
  // indexes the elements made with an attribute named exactly "id" or
  // "class", found while the attributes are fresh in cache), and every
  // reader or writer of an index first enters its pending elements in slot
  // order (ensure_id_index and the others in attributes.h). Until an id or
  // class attribute changes, slot order is creation order, so the lists
  // come out exactly as if each element had been entered when it was made;
  // a lookup by id builds only the id index, and a parse whose document is
  // never looked up builds none.
  mutable SlotListMap id_index;
  mutable SlotListMap class_index;
  mutable std::vector<std::vector<Slot>> tag_index;
  mutable std::vector<Slot> id_pending;
  mutable std::vector<Slot> class_pending;
  mutable Slot tag_pending_from = kNoSlot;

  // The contents fragment of each template that has one, by the template's
  // slot.
  std::unordered_map<Slot, Slot> template_contents;

  NodeId document;
  NodeId document_element;
  NodeId head;
  NodeId body;

 private:
  DocumentStore() = default;
  void ensure_attr_room(ElementRecord& e, std::size_t extra);
  // The element's index, built when missing; the list is long.
  AttributeIndex& attr_index(Slot element) const;
  // Squeezes the holes out of an indexed list (they are not part of what
  // the list holds, so this changes nothing anyone can see).
  void settle_attributes(Slot element) const;
  void compact_attributes(Slot element, AttributeIndex& index) const;
  // The key of the element's list in attr_indexes (its record's number;
  // meaningful only where element(s) found a real record).
  std::uint32_t attr_key(Slot s) const { return nodes[s].payload; }
  // The record to change, made first for a bare element.
  ElementRecord* element_payload(Slot s) {
    std::uint32_t p = nodes[s].payload;
    if ((p & kBareElement) && is_element(s)) {
      const std::uint32_t atom = p & ~kBareElement;
      p = static_cast<std::uint32_t>(elements.size());
      elements.push_back(ElementRecord{atom < atoms.size() ? atom : 0, 0, 0, 0});
      nodes[s].payload = p;
    }
    return const_cast<ElementRecord*>(in_table(elements, p));
  }
  StrRef* text_payload(Slot s) { return const_cast<StrRef*>(in_table(texts, nodes[s].payload)); }
  // Entry i of a payload table, or null past its end. Compared in bytes
  // against the end pointer, which costs no division by the entry size.
  template <class T>
  static const T* in_table(const PodVector<T>& table, std::uint32_t i) {
    const T* begin = table.data();
    const auto bytes = static_cast<std::size_t>(reinterpret_cast<const char*>(table.end()) -
                                                reinterpret_cast<const char*>(begin));
    return std::size_t(i) * sizeof(T) < bytes ? begin + i : nullptr;
  }

  // Named by atom 0, the empty name, which every store interns first.
  static constexpr ElementRecord kNoElement = {0, 0, 0, 0};
  static constexpr DoctypeRecord kNoDoctype = {};
};

// Guards a walk over links read from records: every link it follows must
// name a live slot, and it follows at most walk_limit() of them, so no
// damage to the records can make it read outside the store or loop.
class LinkWalk {
 public:
  explicit LinkWalk(const DocumentStore& store) : store_(store), left_(store.walk_limit()) {}
  // Whether the walk may step to `link` (a link that is not kNoSlot).
  [[gnu::always_inline]] bool follow(Slot link) {
    if (!store_.is_live_slot(link) || left_ == 0) [[unlikely]] return false;
    --left_;
    return true;
  }

 private:
  const DocumentStore& store_;
  std::size_t left_;
};

// Calls visit(child) for each child of p, first to last (last to first with
// backward), through walk. A link that is not live, names another parent or
// does not name its neighbour back stops it with InvalidNode: on sound
// records a child list is a chain, so no child can be met twice.
template <class Visit>
StoreResult<void> for_each_child(const DocumentStore& s, Slot p, LinkWalk& walk, Visit&& visit,
                                 bool backward = false) {
  Slot before = kNoSlot;
  for (Slot k = backward ? s.node(p).last_child : s.node(p).first_child; k != kNoSlot;) {
    if (!walk.follow(k)) [[unlikely]] return Err{InvalidNode{node_id(k)}};
    const NodeRecord& n = s.node(k);
    if (n.parent != p || (backward ? n.next_sibling : n.prev_sibling) != before) [[unlikely]]
      return Err{InvalidNode{node_id(k)}};
    visit(k);
    before = k;
    k = backward ? n.prev_sibling : n.next_sibling;
  }
  return {};
}

}  // namespace nc
