#include "document/document.h"

#include <string>

#include "document/attributes.h"
#include "document/traversal.h"

namespace nc {

namespace {

// Lowercases into buf when the name holds an ASCII capital; otherwise the
// name is used as it is.
std::string_view lowercase_name(std::string_view name, std::string& buf) {
  std::size_t i = 0;
  while (i < name.size() && !(name[i] >= 'A' && name[i] <= 'Z')) ++i;
  if (i == name.size()) return name;
  buf.assign(name);
  for (char& c : buf) c = ascii_lower(c);
  return buf;
}

void finish_element(DocumentStore& store, NodeId id) {
  index_node(store, id);
  ensure_template_content(store, id);
}

}  // namespace

NodeId insert_node(DocumentStore& store, const NodeInit& init) {
  Slot s = std::visit(
      [&](const auto& i) -> Slot {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, DocumentInit>) return store.push_node(NodeKind::Document, 0);
        else if constexpr (std::is_same_v<T, DocumentFragmentInit>) return store.push_node(NodeKind::DocumentFragment, 0);
        else if constexpr (std::is_same_v<T, DocumentTypeInit>) return store.push_doctype(i.name, i.public_id, i.system_id);
        else if constexpr (std::is_same_v<T, TextInit>) return store.push_character_data(NodeKind::Text, i.data);
        else return store.push_character_data(NodeKind::Comment, i.data);
      },
      init);
  return node_id(s);
}

NodeId create_element(DocumentStore& store, std::string_view tag_name) {
  std::string buf;
  NodeId id = node_id(store.push_element(lowercase_name(tag_name, buf)));
  finish_element(store, id);
  return id;
}

NodeId create_element_with_attributes(DocumentStore& store, std::string_view tag_name,
                                      std::span<const AttributeInit> attributes, bool names_distinct) {
  return create_element_with_atom(store, intern_element_name(store, tag_name), attributes, names_distinct);
}

std::uint32_t intern_element_name(DocumentStore& store, std::string_view tag_name) {
  std::string buf;
  return store.intern(lowercase_name(tag_name, buf));
}

NodeId create_element_with_atom(DocumentStore& store, std::uint32_t atom,
                                std::span<const AttributeInit> attributes, bool names_distinct) {
  return create_element_with_atom_from(
      store, atom, attributes.size(), [&](std::size_t i) { return attributes[i]; }, names_distinct);
}

void finish_created_element(DocumentStore& store, Slot s) { finish_element(store, node_id(s)); }

NodeId create_text_node(DocumentStore& store, std::string_view data) {
  return insert_node(store, TextInit{data});
}
NodeId create_comment(DocumentStore& store, std::string_view data) {
  return insert_node(store, CommentInit{data});
}
NodeId create_document_fragment(DocumentStore& store) {
  return insert_node(store, DocumentFragmentInit{});
}
NodeId create_document_type(DocumentStore& store, std::string_view name, std::string_view public_id,
                            std::string_view system_id) {
  return insert_node(store, DocumentTypeInit{name, public_id, system_id});
}

void ensure_template_content(DocumentStore& store, NodeId element) {
  if (!store.is_live(element)) return;
  Slot s = static_cast<Slot>(element.index);
  if (!store.is_element(s) || store.element_name_atom(s) != store.template_atom) return;
  if (store.template_content(s) != kNoSlot) return;
  Slot content = store.push_node(NodeKind::DocumentFragment, 0);
  store.set_template_content(s, content);
}

StoreResult<std::string> node_name(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  Slot s = static_cast<Slot>(node.index);
  switch (store.kind(s)) {
    case NodeKind::Document: return std::string("#document");
    case NodeKind::DocumentType: return std::string(store.doctype(s).name.view());
    case NodeKind::DocumentFragment: return std::string("#document-fragment");
    case NodeKind::Element: {
      std::string name(store.element_name(s));
      for (char& c : name) c = ascii_upper(c);
      return name;
    }
    case NodeKind::Text: return std::string("#text");
    case NodeKind::Comment: return std::string("#comment");
  }
  return std::string();
}

StoreResult<std::optional<std::string_view>> node_value(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  Slot s = static_cast<Slot>(node.index);
  NodeKind k = store.kind(s);
  if (k == NodeKind::Text || k == NodeKind::Comment) {
    return std::optional<std::string_view>(store.character_data(s));
  }
  return std::optional<std::string_view>();
}

StoreResult<void> set_node_value(DocumentStore& store, NodeId node, std::string_view value) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  Slot s = static_cast<Slot>(node.index);
  NodeKind k = store.kind(s);
  if (k == NodeKind::Text || k == NodeKind::Comment) store.set_character_data(s, value);
  return {};
}

std::optional<NodeId> first_descendant_by_tag(const DocumentStore& store, NodeId root,
                                              std::string_view name) {
  if (!store.is_live(root)) return std::nullopt;
  const Slot r = static_cast<Slot>(root.index);
  // Names are interned once each, so equal names are equal atoms, and a
  // name never interned names no element.
  const std::optional<std::uint32_t> atom = store.find_atom(name);
  if (!atom) return std::nullopt;
  std::optional<NodeId> found;
  // A link to a slot that is not live ends the search like the end of the
  // tree would.
  (void)walk_document_order(store, r, [&](Slot s) {
    if (s != r && store.is_element(s) && store.element_name_atom(s) == *atom) found = node_id(s);
    return !found;
  });
  return found;
}

void refresh_document_pointers(DocumentStore& store) {
  NodeId doc = store.document;
  NodeId root = doc;
  if (store.is_live(doc)) {
    LinkWalk walk(store);
    for (Slot c = store.node(static_cast<Slot>(doc.index)).first_child; c != kNoSlot;
         c = store.node(c).next_sibling) {
      if (!walk.follow(c)) break;
      if (store.is_element(c) && store.element_name(c) == "html") {
        root = node_id(c);
        break;
      }
    }
  }
  store.set_document_pointers(root, first_descendant_by_tag(store, root, "head").value_or(root),
                              first_descendant_by_tag(store, root, "body").value_or(root));
}

StoreResult<void> collect_descendant_elements_matching(const DocumentStore& store, NodeId root,
                                                       const ElementTest& test,
                                                       std::vector<NodeId>& out) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = static_cast<Slot>(root.index);
  return walk_document_order(store, r, [&](Slot s) {
    if (s != r && store.is_element(s) && test(store, s)) out.push_back(node_id(s));
    return true;
  });
}

StoreResult<std::int32_t> node_type(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  return node_type_number(store.kind(static_cast<Slot>(node.index)));
}

std::optional<NodeId> document_type(const DocumentStore& store) {
  if (!store.is_live(store.document)) return std::nullopt;
  LinkWalk walk(store);
  for (Slot c = store.node(static_cast<Slot>(store.document.index)).first_child; c != kNoSlot;
       c = store.node(c).next_sibling) {
    if (!walk.follow(c)) return std::nullopt;
    if (store.kind(c) == NodeKind::DocumentType) return node_id(c);
  }
  return std::nullopt;
}

StoreResult<std::optional<NodeId>> linked_node(const DocumentStore& store, NodeId node, Link link) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const NodeRecord& n = store.node(static_cast<Slot>(node.index));
  Slot s = kNoSlot;
  switch (link) {
    case Link::Parent: s = n.parent; break;
    case Link::FirstChild: s = n.first_child; break;
    case Link::LastChild: s = n.last_child; break;
    case Link::PrevSibling: s = n.prev_sibling; break;
    case Link::NextSibling: s = n.next_sibling; break;
  }
  if (s == kNoSlot) return std::optional<NodeId>();
  // A link is a word the host side can write: one that names no node is
  // refused, never handed out as a node number.
  if (!store.is_live_slot(s)) return Err{InvalidNode{node_id(s)}};
  return std::optional<NodeId>(node_id(s));
}

StoreResult<std::optional<NodeId>> linked_element(const DocumentStore& store, NodeId node, ElementLink link) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const NodeRecord& n = store.node(static_cast<Slot>(node.index));
  Slot s = kNoSlot;
  bool forward = true;
  switch (link) {
    case ElementLink::FirstChild: s = n.first_child; break;
    case ElementLink::LastChild: s = n.last_child; forward = false; break;
    case ElementLink::PrevSibling: s = n.prev_sibling; forward = false; break;
    case ElementLink::NextSibling: s = n.next_sibling; break;
  }
  LinkWalk walk(store);
  while (s != kNoSlot) {
    if (!walk.follow(s)) return Err{InvalidNode{node_id(s)}};
    if (store.is_element(s)) return std::optional<NodeId>(node_id(s));
    s = forward ? store.node(s).next_sibling : store.node(s).prev_sibling;
  }
  return std::optional<NodeId>();
}

StoreResult<std::uint32_t> child_element_count(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  std::uint32_t count = 0;
  LinkWalk walk(store);
  for (Slot c = store.node(static_cast<Slot>(node.index)).first_child; c != kNoSlot;
       c = store.node(c).next_sibling) {
    if (!walk.follow(c)) return Err{InvalidNode{node_id(c)}};
    if (store.is_element(c)) ++count;
  }
  return count;
}

StoreResult<bool> is_connected(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  Slot s = static_cast<Slot>(node.index);
  LinkWalk walk(store);
  while (store.node(s).parent != kNoSlot) {
    s = store.node(s).parent;
    if (!walk.follow(s)) return Err{InvalidNode{node_id(s)}};
  }
  return node_id(s) == store.document;
}

StoreResult<std::string_view> document_type_field(const DocumentStore& store, NodeId node,
                                                  DoctypeField field) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  Slot s = static_cast<Slot>(node.index);
  if (store.kind(s) != NodeKind::DocumentType) return Err{InvalidNode{node}};
  const DoctypeRecord& d = store.doctype(s);
  switch (field) {
    case DoctypeField::Name: return d.name.view();
    case DoctypeField::PublicId: return d.public_id.view();
    case DoctypeField::SystemId: return d.system_id.view();
  }
  return std::string_view();
}

}  // namespace nc
