/*
 * Builds and measures the tables behind a document: node records, interned element names,
 * character data, doctypes and attribute lists. Creating a node fills its table entry first and
 * then pushes a record whose payload leads back to that entry. Attributes of all elements share
 * one table, where each list is a contiguous run that may move to the end when it grows. Short
 * lists are scanned; a list of kIndexedAttributes entries or more gets a hash index on its first
 * lookup, and from then on appends and removals keep list, index and byte count in step. Removals
 * from such a list leave holes until compaction, so positions hold only until then.
 */
#include "document/store.h"

#include <cstring>

#include "document/attributes.h"
#include "document/document.h"

namespace nc {

namespace {
// Inherits the call operator of each lambda into one overload set, so that std::visit picks the
// lambda by the error's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// An error type added to the variant needs a lambda here, or the visit no longer compiles.
std::string to_message(const StoreError& error) {
  return std::visit(Overloaded{
                        [](const InvalidNode& e) { return "invalid node id " + to_string(e.id); },
                        [](const InvalidParent& e) { return "invalid parent node id " + to_string(e.id); },
                        [](const HierarchyRequest&) {
                          // Spelled out as std::string because std::visit needs the same return
                          // type from each lambda, and the others return strings.
                          return std::string("operation would create an invalid DOM hierarchy");
                        },
                    },
                    error);
}

// For kinds without a name: the kind word is built without an atom, so an element pushed this way
// would read as kNoNameAtom. Elements go through push_element_atom.
Slot DocumentStore::push_node(NodeKind kind, std::uint32_t payload) { return nodes.push(kind_word_of(kind), payload); }

// The table's size before the push is the index of the new entry: with two strings already in
// texts, the third gets payload 2.
Slot DocumentStore::push_character_data(NodeKind kind, std::string_view data) {
  std::uint32_t payload = static_cast<std::uint32_t>(texts.size());
  texts.push_back(strings.store(data));
  return push_node(kind, payload);
}

// Same scheme as push_character_data, with the three strings of a doctype kept together in one
// record.
Slot DocumentStore::push_doctype(std::string_view name, std::string_view public_id,
                                 std::string_view system_id) {
  std::uint32_t payload = static_cast<std::uint32_t>(doctypes.size());
  doctypes.push_back({strings.store(name), strings.store(public_id), strings.store(system_id)});
  return push_node(NodeKind::DocumentType, payload);
}

namespace {

std::size_t atom_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

// Returns the atom of a name, adding it if it is new. The table uses open addressing with linear
// probing; a slot holds atom + 1, so that 0 can mean empty. Its size is a power of two, which lets
// the mask stand in for a modulo. While the table is still empty, mask and b are meaningless, but
// the growth branch below is then certain to run and does not use them.
std::uint32_t DocumentStore::intern(std::string_view lowercase_name) {
  const std::size_t hash = atom_hash(lowercase_name);
  std::size_t mask = atom_slots.size() - 1;
  std::size_t b = hash & mask;
  if (!atom_slots.empty()) {
    for (; atom_slots[b] != 0; b = (b + 1) & mask) {
      if (atoms[atom_slots[b] - 1].view() == lowercase_name) return atom_slots[b] - 1;
    }
  }
  const auto atom = static_cast<std::uint32_t>(atoms.size());
  atoms.push_back(strings.store(lowercase_name));
  // Keeps the table at most three quarters full, so every probe meets an empty slot and ends. With
  // 64 slots the 49th atom triggers growth (196 > 192), to 128 slots.
  if ((atoms.size()) * 4 > atom_slots.size() * 3) {
    // Grow and enter every atom again, this one included.
    std::vector<std::uint32_t> grown(atom_slots.empty() ? 64 : atom_slots.size() * 2, 0);
    mask = grown.size() - 1;
    for (std::uint32_t a = 0; a < atoms.size(); ++a) {
      std::size_t g = atom_hash(atoms[a].view()) & mask;
      while (grown[g] != 0) g = (g + 1) & mask;
      grown[g] = a + 1;
    }
    atom_slots = std::move(grown);
  } else {
    atom_slots[b] = atom + 1;
  }
  // Reached only when the name is new; a repeated name has returned above with template_atom
  // already set.
  if (lowercase_name == "template") template_atom = atom;
  return atom;
}

// Looks a name up without adding it. The test for an empty table comes first because size() - 1
// would wrap around and the loop would read a slot that does not exist.
std::optional<std::uint32_t> DocumentStore::find_atom(std::string_view lowercase_name) const {
  if (atom_slots.empty()) return std::nullopt;
  const std::size_t mask = atom_slots.size() - 1;
  for (std::size_t b = atom_hash(lowercase_name) & mask; atom_slots[b] != 0; b = (b + 1) & mask) {
    if (atoms[atom_slots[b] - 1].view() == lowercase_name) return atom_slots[b] - 1;
  }
  return std::nullopt;
}

Slot DocumentStore::push_element(std::string_view lowercase_name, std::size_t attribute_capacity) {
  return push_element_atom(intern(lowercase_name), attribute_capacity);
}

// An element without attribute room gets no ElementRecord: its payload is the atom with the
// kBareElement bit set. The atom must lie below that bit, or the two would overlap; a larger one
// takes a full record instead. Requested capacity is reserved at the end of the shared table, with
// attr_count left for the appends to raise.
Slot DocumentStore::push_element_atom(std::uint32_t atom, std::size_t attribute_capacity) {
  if (attribute_capacity == 0 && atom < kBareElement) return nodes.push(kind_word_of(NodeKind::Element, atom), kBareElement | atom);
  std::uint32_t payload = static_cast<std::uint32_t>(elements.size());
  ElementRecord& e = elements.emplace_back();
  e.name_atom = atom;
  if (attribute_capacity) {
    e.attr_begin = static_cast<std::uint32_t>(attrs.size());
    e.attr_capacity = static_cast<std::uint32_t>(attribute_capacity);
    attrs.resize(attrs.size() + attribute_capacity);
  }
  return nodes.push(kind_word_of(NodeKind::Element, atom), payload);
}

// Makes room for `extra` more entries without changing attr_count. The resize may move the whole
// table, so pointers into attrs taken before this call must be fetched again.
void DocumentStore::ensure_attr_room(ElementRecord& e, std::size_t extra) {
  std::size_t need = std::size_t(e.attr_count) + extra;
  if (need <= e.attr_capacity) return;
  // The list is the table's tail: grow it where it is.
  if (e.attr_begin + e.attr_capacity == attrs.size() && e.attr_capacity > 0) {
    // For a full list at 10 with capacity 4 in a table of 14, one more entry needs 5; doubling
    // gives 8, and the table grows to 18 with nothing copied within it.
    std::size_t capacity = std::max(need, std::size_t(e.attr_capacity) * 2);
    attrs.resize(e.attr_begin + capacity);
    e.attr_capacity = static_cast<std::uint32_t>(capacity);
    return;
  }
  // Otherwise move it to the end with room to spare; the old entries are
  // left behind unused.
  std::size_t capacity = std::max<std::size_t>(need, std::max<std::size_t>(4, std::size_t(e.attr_capacity) * 2));
  std::uint32_t begin = static_cast<std::uint32_t>(attrs.size());
  attrs.resize(attrs.size() + capacity);
  for (std::uint32_t i = 0; i < e.attr_count; ++i) attrs[begin + i] = attrs[e.attr_begin + i];
  e.attr_begin = begin;
  e.attr_capacity = static_cast<std::uint32_t>(capacity);
}

namespace {

// Bucket values: 0 is empty, 1 is removed, and anything from 2 on is a list position plus 2, so
// position 0 is stored as 2.
constexpr std::uint32_t kBucketEmpty = 0;
constexpr std::uint32_t kBucketRemoved = 1;
// The name of an entry removed from an indexed list: no stored string has
// this capacity.
constexpr std::uint32_t kHoleCapacity = 0xFFFFFFFFu;

bool is_hole(const Attribute& a) { return a.name_ref.capacity == kHoleCapacity; }
std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The index belongs to the list (see attr_indexes), so its positions lie
// below count; the test costs nothing next to the name comparison and keeps
// the lookup inside the list whatever happens.
std::uint32_t index_lookup(const AttributeIndex& ix, const Attribute* list, std::uint32_t count,
                           std::string_view name) {
  const std::size_t mask = ix.buckets.size() - 1;
  // Counting the probes ends the search after one full round even if no bucket is empty. Removed
  // buckets are stepped over, since the name may lie behind them.
  for (std::size_t b = name_hash(name) & mask, probes = 0; probes <= mask; b = (b + 1) & mask, ++probes) {
    const std::uint32_t v = ix.buckets[b];
    if (v == kBucketEmpty) return DocumentStore::kNoAttribute;
    if (v != kBucketRemoved && v - 2 < count && list[v - 2].name() == name) return v - 2;
  }
  return DocumentStore::kNoAttribute;
}

// Enters the position under its name, unless the name is there already
// (the first entry of a name is the one that counts). The table has room.
void index_put(AttributeIndex& ix, const Attribute* list, std::uint32_t pos) {
  const std::string_view name = list[pos].name();
  const std::size_t mask = ix.buckets.size() - 1;
  // The first removed bucket is remembered for reuse, but the search goes on to an empty one,
  // because the same name may still sit further along.
  std::size_t free = ix.buckets.size();
  std::size_t b = name_hash(name) & mask;
  for (;; b = (b + 1) & mask) {
    const std::uint32_t v = ix.buckets[b];
    if (v == kBucketEmpty) break;
    if (v == kBucketRemoved) {
      if (free == ix.buckets.size()) free = b;
    } else if (list[v - 2].name() == name) {
      return;
    }
  }
  if (free == ix.buckets.size()) {
    free = b;
    // `used` counts buckets that are no longer empty, removed ones included. Reusing a removed
    // bucket therefore leaves it unchanged, and index_drop does not lower it.
    ++ix.used;
  }
  ix.buckets[free] = pos + 2;
}

void index_rebuild(AttributeIndex& ix, const Attribute* list, std::uint32_t count) {
  // Picks a power of two of at least 2 * count + 2, leaving the table less than half full: 31
  // entries fit 64 buckets, 32 need 66 and get 128. Starting over also clears out the removed
  // markers.
  std::size_t size = 64;
  while (size < std::size_t(count) * 2 + 2) size *= 2;
  ix.buckets.assign(size, kBucketEmpty);
  ix.used = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!is_hole(list[i])) index_put(ix, list, i);
  }
}

// Enters a new last entry (the list is `count` long with it).
void index_add(AttributeIndex& ix, const Attribute* list, std::uint32_t count) {
  // With 64 buckets, the rebuild comes once 48 are used (49 * 4 > 192). It reads the whole list,
  // new entry included, so no separate put follows.
  if ((std::size_t(ix.used) + 1) * 4 > ix.buckets.size() * 3) index_rebuild(ix, list, count);
  else index_put(ix, list, count - 1);
}

// Must run while the entry still has its name, which leads to the bucket. The bucket becomes
// removed rather than empty: an empty one would cut the probe path to names stored behind it.
void index_drop(AttributeIndex& ix, std::string_view name, std::uint32_t pos) {
  const std::size_t mask = ix.buckets.size() - 1;
  for (std::size_t b = name_hash(name) & mask; ix.buckets[b] != kBucketEmpty; b = (b + 1) & mask) {
    if (ix.buckets[b] == pos + 2) {
      ix.buckets[b] = kBucketRemoved;
      return;
    }
  }
}

// What one index holds, with a guess at the map node around it.
std::size_t index_bytes(const AttributeIndex& ix) {
  return ix.buckets.capacity() * sizeof(std::uint32_t) + sizeof(AttributeIndex) + 32;
}

}  // namespace

// Returns the element's index, building it from the current list on first use. Meant for lists of
// at least kIndexedAttributes entries, as attr_find ensures.
AttributeIndex& DocumentStore::attr_index(Slot element) const {
  auto [it, made] = attr_indexes.try_emplace(attr_key(element));
  if (made) {
    const ElementRecord& e = this->element(element);
    index_rebuild(it->second, attrs.data() + e.attr_begin, e.attr_count);
    attr_index_bytes += index_bytes(it->second);
  }
  return it->second;
}

// Squeezes the holes out in place, keeping the order of the entries. Positions shift, so the index
// is rebuilt, or dropped when the list has become short enough to scan. In that case `ix` no
// longer exists on return, and callers must not touch it again.
void DocumentStore::compact_attributes(Slot element, AttributeIndex& ix) const {
  // Stores are never const objects; squeezing out holes changes nothing a
  // reader of the list can tell.
  auto& self = const_cast<DocumentStore&>(*this);
  ElementRecord* p = self.element_payload(element);
  if (!p) return;
  ElementRecord& e = *p;
  Attribute* list = self.attrs.data() + e.attr_begin;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < e.attr_count; ++i) {
    // `kept` never runs ahead of `i`, so no entry is overwritten before it has been read.
    if (!is_hole(list[i])) list[kept++] = list[i];
  }
  e.attr_count = kept;
  ix.holes = 0;
  // The old size is subtracted before either outcome, as the rebuild may change the bucket
  // capacity that index_bytes measures.
  attr_index_bytes -= index_bytes(ix);
  if (kept < kIndexedAttributes) {
    attr_indexes.erase(attr_key(element));
    return;
  }
  index_rebuild(ix, list, kept);
  attr_index_bytes += index_bytes(ix);
}

// Gets rid of an element's holes, if it has any. A list without an index has none, since
// attr_remove makes them only in indexed lists.
void DocumentStore::settle_attributes(Slot element) const {
  auto it = attr_indexes.find(attr_key(element));
  if (it != attr_indexes.end() && it->second.holes != 0) compact_attributes(element, it->second);
}

// Appends without looking for the name; attr_insert does that first. If a name is appended twice,
// lookups find the earlier entry.
void DocumentStore::attr_append_unchecked(Slot element, std::string_view name, std::string_view value) {
  ElementRecord* p = element_payload(element);
  if (!p) return;
  ElementRecord& e = *p;
  ensure_attr_room(e, 1);
  attrs[e.attr_begin + e.attr_count] = Attribute{strings.store(name), strings.store(value)};
  ++e.attr_count;
  // Only an index that already exists is updated. Without one, the next attr_find builds it from
  // the full list, this entry included.
  if (e.attr_count >= kIndexedAttributes) {
    auto it = attr_indexes.find(attr_key(element));
    if (it != attr_indexes.end()) {
      attr_index_bytes -= index_bytes(it->second);
      index_add(it->second, attrs.data() + e.attr_begin, e.attr_count);
      attr_index_bytes += index_bytes(it->second);
    }
  }
}

// Returns a position relative to attr_begin, or kNoAttribute. Though const, it may build the index
// of a long list. The plain scan needs no test for holes, because compaction removes them before a
// list can drop below kIndexedAttributes.
std::uint32_t DocumentStore::attr_find(Slot element, std::string_view name) const {
  const ElementRecord& e = this->element(element);
  const Attribute* list = attrs.data() + e.attr_begin;
  if (e.attr_count >= kIndexedAttributes) return index_lookup(attr_index(element), list, e.attr_count, name);
  for (std::uint32_t i = 0; i < e.attr_count; ++i) {
    if (list[i].name() == name) return i;
  }
  return kNoAttribute;
}

std::optional<std::string_view> DocumentStore::attr_get(Slot element, std::string_view name) const {
  const std::uint32_t pos = attr_find(element, name);
  if (pos == kNoAttribute) return std::nullopt;
  return attrs[this->element(element).attr_begin + pos].value();
}

std::optional<std::string> DocumentStore::attr_insert(Slot element, std::string_view name,
                                                      std::string_view value) {
  const std::uint32_t pos = attr_find(element, name);
  if (pos == kNoAttribute) {
    attr_append_unchecked(element, name, value);
    return std::nullopt;
  }
  // A position was found, so the element's payload is a real one.
  Attribute& a = attrs[element_payload(element)->attr_begin + pos];
  // Copied out before the assignment replaces the value.
  std::string old(a.value());
  strings.assign(a.value_ref, value);
  return old;
}

std::optional<std::string> DocumentStore::attr_remove(Slot element, std::string_view name) {
  const std::uint32_t pos = attr_find(element, name);
  if (pos == kNoAttribute) return std::nullopt;
  ElementRecord& e = *element_payload(element);
  Attribute* list = attrs.data() + e.attr_begin;
  std::string old(list[pos].value());
  if (e.attr_count < kIndexedAttributes) {
    // A short list closes the gap at once, which keeps the order and leaves no hole.
    for (std::uint32_t j = pos + 1; j < e.attr_count; ++j) list[j - 1] = list[j];
    --e.attr_count;
    return old;
  }
  // An indexed list: attr_find has built the index.
  AttributeIndex& ix = attr_indexes.find(attr_key(element))->second;
  index_drop(ix, list[pos].name(), pos);
  // attr_count still includes the hole, so the other entries keep the positions that the index
  // stores for them.
  list[pos] = Attribute{StrRef{nullptr, 0, kHoleCapacity}, StrRef{}};
  ++ix.holes;
  // Compacts once more than half of the list is holes: at 40 entries the 21st hole triggers it (42
  // > 40), leaving 19. The cost of a pass is thus spread over many removals.
  if (std::size_t(ix.holes) * 2 > e.attr_count) compact_attributes(element, ix);
  return old;
}

// own_bytes is part of both sums, so it is taken off once: with 100 bytes of records, 30 of them
// the arena's own, and 50 elsewhere, 100 + 80 - 30 gives 150.
std::size_t DocumentStore::memory_bytes() const {
  return nodes.total_bytes() + memory_bytes_outside_chunks() - nodes.own_bytes();
}

std::size_t DocumentStore::memory_bytes_outside_chunks() const {
  return nodes.own_bytes() + elements.capacity() * sizeof(ElementRecord) + texts.capacity() * sizeof(StrRef) +
         doctypes.capacity() * sizeof(DoctypeRecord) + attrs.capacity() * sizeof(Attribute) +
         strings.bytes_reserved() + attr_index_bytes +
         (id_pending.capacity() + class_pending.capacity()) * sizeof(Slot) +
         template_contents.size() * 32;  // with a guess at the map node
}

// Sets the fields and their copies in the arena header together, so that the two agree. `document`
// itself must be set beforehand, as its index is written too.
void DocumentStore::set_document_pointers(NodeId element, NodeId head_id, NodeId body_id) {
  document_element = element;
  head = head_id;
  body = body_id;
  nodes.set_header(kHeaderDocument, static_cast<std::uint32_t>(document.index));
  nodes.set_header(kHeaderDocumentElement, static_cast<std::uint32_t>(element.index));
  nodes.set_header(kHeaderHead, static_cast<std::uint32_t>(head_id.index));
  nodes.set_header(kHeaderBody, static_cast<std::uint32_t>(body_id.index));
}

DocumentStore DocumentStore::new_empty_document() {
  DocumentStore store;
  // Atom 0 is the empty name: what an element payload read from a damaged
  // record is named, so that its atom is one every table knows.
  store.intern("");
  // The first node pushed, so the document has slot 0, which new_document relies on when linking.
  // With no elements yet, the element, head and body pointers all name the document.
  Slot doc = store.push_node(NodeKind::Document, 0);
  store.document = node_id(doc);
  store.set_document_pointers(store.document, store.document, store.document);
  return store;
}

DocumentStore DocumentStore::new_document() {
  DocumentStore store = new_empty_document();
  NodeId html = create_element(store, "html");
  NodeId head = create_element(store, "head");
  NodeId body = create_element(store, "body");
  link_append(store, 0, static_cast<Slot>(html.index));
  link_append(store, static_cast<Slot>(html.index), static_cast<Slot>(head.index));
  link_append(store, static_cast<Slot>(html.index), static_cast<Slot>(body.index));
  store.set_document_pointers(html, head, body);
  return store;
}

}  // namespace nc
