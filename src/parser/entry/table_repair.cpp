#include "parser/entry/table_repair.h"

#include "document/document.h"

namespace nc::parser {

namespace {

bool is_element_named(const DocumentStore& store, Slot s, std::string_view name) {
  return store.is_element(s) && store.element_name(s) == name;
}

// Pre-order over the descendants of root; f(slot) for each. Fails on a link
// that names no live node.
template <class F>
StoreResult<void> walk_descendants(const DocumentStore& store, NodeId root, F&& f) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = static_cast<Slot>(root.index);
  Slot cur = store.node(r).first_child;
  LinkWalk walk(store);
  while (cur != kNoSlot) {
    if (!walk.follow(cur)) return Err{InvalidNode{node_id(cur)}};
    f(cur);
    const NodeRecord& n = store.node(cur);
    if (n.first_child != kNoSlot) {
      cur = n.first_child;
      continue;
    }
    // Climb until a node with a next sibling, stopping at the root.
    while (cur != r && store.node(cur).next_sibling == kNoSlot) {
      cur = store.node(cur).parent;
      if (cur == kNoSlot) return {};
      if (!walk.follow(cur)) return Err{InvalidNode{node_id(cur)}};
    }
    if (cur == r) break;
    cur = store.node(cur).next_sibling;
  }
  return {};
}

// Moves `node`, a child of a child of parent, to stand before reference
// (a child of parent) or at the end of parent. A grandchild of parent can
// never be one of parent's ancestors, so the ancestor walk that a general
// insertion makes is not needed.
void move_out(DocumentStore& store, Slot parent, Slot node, Slot reference) {
  link_detach(store, node);
  if (reference == kNoSlot) link_append(store, parent, node);
  else link_insert_before(store, parent, node, reference);
}

StoreResult<void> repair_p(DocumentStore& store, Slot p) {
  const Slot parent = store.node(p).parent;
  Slot c = store.node(p).first_child;
  LinkWalk walk(store);
  while (c != kNoSlot) {
    if (!walk.follow(c)) return Err{InvalidNode{node_id(c)}};
    if (is_element_named(store, c, "table")) break;
    c = store.node(c).next_sibling;
  }
  if (c == kNoSlot) return {};
  const Slot reference = store.node(p).next_sibling;
  while (c != kNoSlot) {
    Slot next = store.node(c).next_sibling;
    if (next != kNoSlot && !walk.follow(next)) return Err{InvalidNode{node_id(next)}};
    // The move rewrites c's links: a child that does not name p is one the
    // records were damaged into.
    if (store.node(c).parent != p) return Err{InvalidNode{node_id(c)}};
    move_out(store, parent, c, reference);
    c = next;
  }
  return {};
}

StoreResult<void> repair_caption(DocumentStore& store, Slot caption) {
  const Slot parent = store.node(caption).parent;
  Slot c = store.node(caption).first_child;
  LinkWalk walk(store);
  while (c != kNoSlot) {
    if (!walk.follow(c) || store.node(c).parent != caption) return Err{InvalidNode{node_id(c)}};
    Slot next = store.node(c).next_sibling;
    // Each table goes directly after the caption, so several end up in
    // reverse order.
    if (is_element_named(store, c, "table")) move_out(store, parent, c, store.node(caption).next_sibling);
    c = next;
  }
  return {};
}

}  // namespace

StoreResult<void> collect_descendants(const DocumentStore& store, NodeId root, std::vector<NodeId>& out) {
  return walk_descendants(store, root, [&](Slot s) { out.push_back(node_id(s)); });
}

StoreResult<void> normalize_malformed_table_content(DocumentStore& store, NodeId root) {
  // Slots rather than ids: a quarter of the memory for the same list.
  std::vector<Slot> list;
  NC_TRY(walk_descendants(store, root, [&](Slot s) { list.push_back(s); }));
  for (Slot n : list) {
    if (!store.is_live_slot(n) || !store.is_element(n)) continue;
    const NodeRecord& rec = store.node(n);
    if (rec.parent == kNoSlot || rec.first_child == kNoSlot) continue;
    std::string_view name = store.element_name(n);
    if (name == "p") NC_TRY(repair_p(store, n));
    else if (name == "caption") NC_TRY(repair_caption(store, n));
  }
  return {};
}

StoreResult<void> normalize_after_parse(DocumentStore& store, NodeId root, std::span<const Slot> tables) {
  bool work = false;
  for (Slot t : tables) {
    if (!store.is_live_slot(t)) continue;
    Slot parent = store.node(t).parent;
    if (parent != kNoSlot && (is_element_named(store, parent, "p") || is_element_named(store, parent, "caption"))) {
      work = true;
      break;
    }
  }
  if (!work) return {};
  return normalize_malformed_table_content(store, root);
}

}  // namespace nc::parser
