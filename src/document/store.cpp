#include "document/store.h"

#include <cstring>

#include "document/attributes.h"
#include "document/document.h"

namespace nc {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string to_message(const StoreError& error) {
  return std::visit(Overloaded{
                        [](const InvalidNode& e) { return "invalid node id " + to_string(e.id); },
                        [](const InvalidParent& e) { return "invalid parent node id " + to_string(e.id); },
                        [](const HierarchyRequest&) {
                          return std::string("operation would create an invalid DOM hierarchy");
                        },
                    },
                    error);
}

Slot DocumentStore::push_node(NodeKind kind, std::uint32_t payload) {
  Slot s = static_cast<Slot>(nodes.size());
  NodeRecord& n = nodes.emplace_back();
  n.kind = kind;
  n.payload = payload;
  return s;
}

Slot DocumentStore::push_character_data(NodeKind kind, std::string_view data) {
  std::uint32_t payload = static_cast<std::uint32_t>(texts.size());
  texts.push_back(strings.store(data));
  return push_node(kind, payload);
}

Slot DocumentStore::push_doctype(std::string_view name, std::string_view public_id,
                                 std::string_view system_id) {
  std::uint32_t payload = static_cast<std::uint32_t>(doctypes.size());
  doctypes.push_back({strings.store(name), strings.store(public_id), strings.store(system_id)});
  return push_node(NodeKind::DocumentType, payload);
}

std::uint32_t DocumentStore::intern(std::string_view lowercase_name) {
  auto it = atom_ids.find(lowercase_name);
  if (it != atom_ids.end()) return it->second;
  std::uint32_t atom = static_cast<std::uint32_t>(atoms.size());
  StrRef ref = strings.store(lowercase_name);
  atoms.push_back(ref);
  atom_ids.emplace(ref.view(), atom);
  return atom;
}

std::optional<std::uint32_t> DocumentStore::find_atom(std::string_view lowercase_name) const {
  auto it = atom_ids.find(lowercase_name);
  if (it == atom_ids.end()) return std::nullopt;
  return it->second;
}

Slot DocumentStore::push_element(std::string_view lowercase_name, std::size_t attribute_capacity) {
  return push_element_atom(intern(lowercase_name), attribute_capacity);
}

Slot DocumentStore::push_element_atom(std::uint32_t atom, std::size_t attribute_capacity) {
  std::uint32_t payload = static_cast<std::uint32_t>(elements.size());
  ElementRecord& e = elements.emplace_back();
  e.name_atom = atom;
  if (attribute_capacity) {
    e.attr_begin = static_cast<std::uint32_t>(attrs.size());
    e.attr_capacity = static_cast<std::uint32_t>(attribute_capacity);
    attrs.resize(attrs.size() + attribute_capacity);
  }
  return push_node(NodeKind::Element, payload);
}

void DocumentStore::ensure_attr_room(ElementRecord& e, std::size_t extra) {
  std::size_t need = std::size_t(e.attr_count) + extra;
  if (need <= e.attr_capacity) return;
  // The list is the table's tail: grow it where it is.
  if (e.attr_begin + e.attr_capacity == attrs.size() && e.attr_capacity > 0) {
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

void DocumentStore::attr_append_unchecked(Slot element, std::string_view name, std::string_view value) {
  ElementRecord& e = elements[nodes[element].payload];
  ensure_attr_room(e, 1);
  attrs[e.attr_begin + e.attr_count] = Attribute{strings.store(name), strings.store(value)};
  ++e.attr_count;
}

std::optional<std::string_view> DocumentStore::attr_get(Slot element, std::string_view name) const {
  for (const Attribute& a : attributes(element)) {
    if (a.name() == name) return a.value();
  }
  return std::nullopt;
}

std::optional<std::string> DocumentStore::attr_insert(Slot element, std::string_view name,
                                                      std::string_view value) {
  ElementRecord& e = elements[nodes[element].payload];
  for (std::uint32_t i = 0; i < e.attr_count; ++i) {
    Attribute& a = attrs[e.attr_begin + i];
    if (a.name() == name) {
      std::string old(a.value());
      strings.assign(a.value_ref, value);
      return old;
    }
  }
  attr_append_unchecked(element, name, value);
  return std::nullopt;
}

std::optional<std::string> DocumentStore::attr_remove(Slot element, std::string_view name) {
  ElementRecord& e = elements[nodes[element].payload];
  for (std::uint32_t i = 0; i < e.attr_count; ++i) {
    Attribute& a = attrs[e.attr_begin + i];
    if (a.name() == name) {
      std::string old(a.value());
      for (std::uint32_t j = i + 1; j < e.attr_count; ++j) attrs[e.attr_begin + j - 1] = attrs[e.attr_begin + j];
      --e.attr_count;
      return old;
    }
  }
  return std::nullopt;
}

std::size_t DocumentStore::memory_bytes() const {
  return nodes.capacity() * sizeof(NodeRecord) + elements.capacity() * sizeof(ElementRecord) +
         texts.capacity() * sizeof(StrRef) + doctypes.capacity() * sizeof(DoctypeRecord) +
         attrs.capacity() * sizeof(Attribute) + strings.bytes_reserved();
}

DocumentStore DocumentStore::new_empty_document() {
  DocumentStore store;
  Slot doc = store.push_node(NodeKind::Document, 0);
  store.document = store.document_element = store.head = store.body = node_id(doc);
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
  store.document_element = html;
  store.head = head;
  store.body = body;
  return store;
}

}  // namespace nc
