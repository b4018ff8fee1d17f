#include "document/mutation.h"

#include <algorithm>
#include <vector>

#include "document/document.h"

namespace nc {

namespace {

Slot slot_of(const NodeId& id) { return static_cast<Slot>(id.index); }

// Whether the node's parent link names `parent` (index and generation).
bool is_child_of(const DocumentStore& s, Slot node, const NodeId& parent) {
  Slot p = s.node(node).parent;
  return p != kNoSlot && node_id(p) == parent;
}

// The parent of an insertion: live, and a container.
StoreResult<Slot> container_of(const DocumentStore& s, const NodeId& parent) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  Slot p = slot_of(parent);
  if (!is_container_kind(s.kind(p))) return Err{InvalidParent{parent}};
  return p;
}

// One step up in the hierarchy test: the parent, or, from a template's
// contents fragment (which has no parent of its own), the template. So a
// template counts as an ancestor of everything in its contents, and nothing
// that holds a template can be put inside that template's contents.
Slot step_up(const DocumentStore& s, Slot a) {
  const Slot p = s.node(a).parent;
  return p != kNoSlot ? p : s.template_host(a);
}

// A contents fragment that has been given a parent (append_child inserts a
// fragment as a node) has two ways up: its parent, which step_up follows,
// and its template. Whether a node is such a fork.
bool forks_up(const DocumentStore& s, Slot a) {
  return s.node(a).parent != kNoSlot && s.template_host(a) != kNoSlot;
}

// Every node above start, start included, through parents and templates
// alike, each once: the whole test where step_up's chain passed a fork, so
// that a template never ends up inside its own contents.
StoreResult<std::vector<Slot>> ancestors_through_forks(const DocumentStore& s, Slot start) {
  std::vector<Slot> out;
  std::vector<char> seen(s.slot_count(), 0);
  std::vector<Slot> todo{start};
  while (!todo.empty()) {
    Slot a = todo.back();
    todo.pop_back();
    // Liveness first: the slot indexes seen.
    while (a != kNoSlot) {
      if (!s.is_live_slot(a)) return Err{InvalidNode{node_id(a)}};
      if (seen[a]) break;
      seen[a] = 1;
      out.push_back(a);
      if (forks_up(s, a)) todo.push_back(s.template_host(a));
      a = step_up(s, a);
    }
  }
  return out;
}

// Whether the node can be anyone's ancestor: it has children, or it is a
// template (its contents lie below it).
bool may_be_ancestor(const DocumentStore& s, Slot c) {
  return s.node(c).first_child != kNoSlot || (s.is_element(c) && s.template_content(c) != kNoSlot);
}

// The tests every single-node insertion makes, in order: parent live and a
// container, child live, child not parent nor one of its ancestors.
StoreResult<void> check_insertion(const DocumentStore& s, const NodeId& parent, const NodeId& child) {
  auto p = container_of(s, parent);
  if (!p.ok()) return Err{p.error()};
  if (!s.is_live(child)) return Err{InvalidNode{child}};
  return ancestor_check(s, slot_of(child), p.value());
}

// The validation pass of a list insertion. A short list walks up from the
// parent once per node; a longer one collects the parent's ancestor chain
// once (only if some listed node has children) and searches it, so the pass
// costs depth + n log depth instead of n * depth.
StoreResult<void> check_list(const DocumentStore& s, Slot parent, std::span<const NodeId> list) {
  constexpr std::size_t kWalkPerNode = 4;
  if (list.size() <= kWalkPerNode) {
    for (const NodeId& id : list) {
      if (!s.is_live(id)) return Err{InvalidNode{id}};
      NC_TRY(ancestor_check(s, slot_of(id), parent));
    }
    return {};
  }
  std::vector<Slot> chain;
  bool collected = false;
  for (const NodeId& id : list) {
    if (!s.is_live(id)) return Err{InvalidNode{id}};
    const Slot c = slot_of(id);
    if (!may_be_ancestor(s, c)) {
      if (c == parent) return Err{HierarchyRequest{}};
      continue;
    }
    if (!collected) {
      bool forked = false;
      LinkWalk walk(s);
      for (Slot a = parent; a != kNoSlot; a = step_up(s, a)) {
        if (!walk.follow(a)) return Err{InvalidNode{node_id(a)}};
        chain.push_back(a);
        forked |= forks_up(s, a);
      }
      if (forked) {
        auto all = ancestors_through_forks(s, parent);
        if (!all.ok()) return Err{all.error()};
        chain = std::move(all.value());
      }
      std::sort(chain.begin(), chain.end());
      collected = true;
    }
    if (std::binary_search(chain.begin(), chain.end(), c)) return Err{HierarchyRequest{}};
  }
  return {};
}

// Whether p's children form a list the splice below can follow: every link
// live, every child naming p, each next sibling naming its predecessor, and
// the walk from the first child ending at the last one. Records the host
// side damaged fail it with InvalidNode.
StoreResult<void> check_child_run(const DocumentStore& s, Slot p) {
  const NodeRecord& parent = s.node(p);
  LinkWalk walk(s);
  Slot prev = kNoSlot;
  for (Slot k = parent.first_child; k != kNoSlot; prev = k, k = s.node(k).next_sibling) {
    if (!walk.follow(k) || s.node(k).parent != p || s.node(k).prev_sibling != prev) return Err{InvalidNode{node_id(k)}};
  }
  if (prev != parent.last_child) return Err{InvalidNode{node_id(p)}};
  return {};
}

// The linking pass of a list insertion; the list has been validated.
void append_all(DocumentStore& s, Slot p, std::span<const NodeId> list) {
  for (const NodeId& id : list) {
    link_detach(s, slot_of(id));
    link_append(s, p, slot_of(id));
  }
}

}  // namespace

// Unlinks every child of p in one walk; each keeps its own subtree. Returns
// whether p had any child. The walk stops at a link that names no live
// slot or no child of p (damaged records): p is emptied all the same.
bool unlink_all_children(DocumentStore& s, Slot p) {
  NodeRecord& parent = s.nodes[p];
  Slot k = parent.first_child;
  if (k == kNoSlot) return false;
  LinkWalk walk(s);
  while (k != kNoSlot && walk.follow(k)) {
    NodeRecord& n = s.nodes[k];
    if (n.parent != p) break;
    Slot next = n.next_sibling;
    n.parent = n.prev_sibling = n.next_sibling = kNoSlot;
    k = next;
  }
  parent.first_child = parent.last_child = kNoSlot;
  return true;
}

StoreResult<void> ancestor_check(const DocumentStore& s, Slot child, Slot parent) {
  // A node without children or contents is nobody's ancestor; this keeps
  // building a deep tree top-down (a fresh leaf appended to the deepest
  // node) linear.
  if (!may_be_ancestor(s, child)) {
    if (child == parent) return Err{HierarchyRequest{}};
    return {};
  }
  bool forked = false;
  LinkWalk walk(s);
  for (Slot a = parent; a != kNoSlot; a = step_up(s, a)) {
    if (!walk.follow(a)) return Err{InvalidNode{node_id(a)}};
    if (a == child) return Err{HierarchyRequest{}};
    forked |= forks_up(s, a);
  }
  if (forked) {
    auto all = ancestors_through_forks(s, parent);
    if (!all.ok()) return Err{all.error()};
    if (std::find(all.value().begin(), all.value().end(), child) != all.value().end())
      return Err{HierarchyRequest{}};
  }
  return {};
}

// Links only ever name slots of this store, and slots are never freed, so
// the neighbours an unlink touches are always live.
StoreResult<bool> detach(DocumentStore& s, NodeId node) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  Slot n = slot_of(node);
  if (s.node(n).parent == kNoSlot) return false;
  link_detach(s, n);
  return true;
}

StoreResult<NodeId> append_child(DocumentStore& s, NodeId parent, NodeId child) {
  NC_TRY(check_insertion(s, parent, child));
  // Appending the current last child unlinks it and links it back in place.
  link_detach(s, slot_of(child));
  link_append(s, slot_of(parent), slot_of(child));
  return child;
}

StoreResult<NodeId> insert_before(DocumentStore& s, NodeId parent, NodeId child,
                                  std::optional<NodeId> reference) {
  NC_TRY(check_insertion(s, parent, child));
  Slot p = slot_of(parent);
  Slot c = slot_of(child);
  if (!reference) {
    link_detach(s, c);
    link_append(s, p, c);
    return child;
  }
  if (*reference == child) {
    if (is_child_of(s, c, parent)) return child;
    return Err{HierarchyRequest{}};
  }
  if (!s.is_live(*reference)) return Err{InvalidNode{*reference}};
  Slot r = slot_of(*reference);
  if (!is_child_of(s, r, parent)) return Err{HierarchyRequest{}};
  // When child stood right before the reference, unlinking it moves the
  // reference's previous sibling; the insert reads it afterwards.
  link_detach(s, c);
  link_insert_before(s, p, c, r);
  return child;
}

StoreResult<NodeId> remove_child(DocumentStore& s, NodeId parent, NodeId child) {
  if (!s.is_live(child)) return Err{InvalidNode{child}};
  Slot c = slot_of(child);
  if (!is_child_of(s, c, parent)) return Err{HierarchyRequest{}};
  link_detach(s, c);
  return child;
}

StoreResult<NodeId> replace_child(DocumentStore& s, NodeId parent, NodeId new_child, NodeId old_child) {
  if (new_child == old_child) {
    if (!s.is_live(new_child)) return Err{InvalidNode{new_child}};
    if (!is_child_of(s, slot_of(new_child), parent)) return Err{HierarchyRequest{}};
    return old_child;
  }
  if (!s.is_live(old_child)) return Err{InvalidNode{old_child}};
  Slot o = slot_of(old_child);
  if (!is_child_of(s, o, parent)) return Err{HierarchyRequest{}};
  NC_TRY(insert_before(s, parent, new_child, old_child));
  link_detach(s, o);
  return old_child;
}

StoreResult<void> clear_children(DocumentStore& s, NodeId node) {
  auto x = container_of(s, node);
  if (!x.ok()) return Err{x.error()};
  unlink_all_children(s, x.value());
  return {};
}

StoreResult<bool> append_children(DocumentStore& s, NodeId parent, std::span<const NodeId> children) {
  if (children.empty()) return false;
  auto p = container_of(s, parent);
  if (!p.ok()) return Err{p.error()};
  NC_TRY(check_list(s, p.value(), children));
  append_all(s, p.value(), children);
  return true;
}

StoreResult<bool> replace_children(DocumentStore& s, NodeId parent, std::span<const NodeId> children) {
  auto p = container_of(s, parent);
  if (!p.ok()) return Err{p.error()};
  NC_TRY(check_list(s, p.value(), children));
  bool had_children = unlink_all_children(s, p.value());
  if (children.empty()) return had_children;
  // Emptying the parent cannot make a listed node one of its ancestors, so
  // the validation above still holds.
  append_all(s, p.value(), children);
  return true;
}

StoreResult<bool> insert_document_fragment(DocumentStore& s, NodeId parent, NodeId fragment,
                                           std::optional<NodeId> reference) {
  auto pr = container_of(s, parent);
  if (!pr.ok()) return Err{pr.error()};
  const Slot p = pr.value();
  if (!s.is_live(fragment)) return Err{InvalidNode{fragment}};
  const Slot f = slot_of(fragment);
  if (s.kind(f) != NodeKind::DocumentFragment) return Err{InvalidParent{fragment}};
  NC_TRY(ancestor_check(s, f, p));
  if (s.node(f).first_child == kNoSlot) return false;
  NC_TRY(check_child_run(s, f));
  Slot r = kNoSlot;
  if (reference) {
    if (!s.is_live(*reference)) return Err{InvalidNode{*reference}};
    r = slot_of(*reference);
    if (!is_child_of(s, r, parent)) return Err{HierarchyRequest{}};
  }

  // Splice the fragment's children in as one run: only the parent links are
  // rewritten per node; the run's inner sibling links stay as they are.
  NodeRecord& fr = s.nodes[f];
  const Slot first = fr.first_child;
  const Slot last = fr.last_child;
  fr.first_child = fr.last_child = kNoSlot;
  const Slot before = r != kNoSlot ? s.node(r).prev_sibling : s.node(p).last_child;
  for (Slot k = first;; k = s.node(k).next_sibling) {
    s.nodes[k].parent = p;
    if (k == last) break;
  }
  s.nodes[first].prev_sibling = before;
  s.nodes[last].next_sibling = r;
  if (before != kNoSlot) s.nodes[before].next_sibling = first;
  else s.nodes[p].first_child = first;
  if (r != kNoSlot) s.nodes[r].prev_sibling = last;
  else s.nodes[p].last_child = last;
  return true;
}

}  // namespace nc
