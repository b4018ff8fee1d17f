// TEMPORARY: stand-ins for the tree mutation operations until
// document/mutation.h lands; removed then. Same checks, same results.
#pragma once

#if __has_include("document/mutation.h")
#include "document/mutation.h"
#else
#include <optional>

#include "document/document.h"
#include "document/store.h"

namespace nc {

inline StoreResult<void> pending_ancestor_check(const DocumentStore& s, NodeId child, Slot parent) {
  for (Slot a = parent; a != kNoSlot; a = s.node(a).parent) {
    if (!s.is_live_slot(a)) return Err{InvalidNode{node_id(a)}};
    if (a == child.index) return Err{HierarchyRequest{}};
  }
  return {};
}
inline StoreResult<NodeId> append_child(DocumentStore& s, NodeId parent, NodeId child) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  if (!is_container_kind(s.kind(static_cast<Slot>(parent.index)))) return Err{InvalidParent{parent}};
  if (!s.is_live(child)) return Err{InvalidNode{child}};
  NC_TRY(pending_ancestor_check(s, child, static_cast<Slot>(parent.index)));
  link_detach(s, static_cast<Slot>(child.index));
  link_append(s, static_cast<Slot>(parent.index), static_cast<Slot>(child.index));
  return child;
}
inline StoreResult<NodeId> insert_before(DocumentStore& s, NodeId parent, NodeId child,
                                         std::optional<NodeId> reference) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  if (!is_container_kind(s.kind(static_cast<Slot>(parent.index)))) return Err{InvalidParent{parent}};
  if (!s.is_live(child)) return Err{InvalidNode{child}};
  NC_TRY(pending_ancestor_check(s, child, static_cast<Slot>(parent.index)));
  if (!reference) return append_child(s, parent, child);
  if (*reference == child) {
    if (s.node(static_cast<Slot>(child.index)).parent == parent.index) return child;
    return Err{HierarchyRequest{}};
  }
  if (!s.is_live(*reference)) return Err{InvalidNode{*reference}};
  if (s.node(static_cast<Slot>(reference->index)).parent != parent.index) return Err{HierarchyRequest{}};
  link_detach(s, static_cast<Slot>(child.index));
  link_insert_before(s, static_cast<Slot>(parent.index), static_cast<Slot>(child.index),
                     static_cast<Slot>(reference->index));
  return child;
}
inline StoreResult<bool> detach(DocumentStore& s, NodeId node) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  bool had = s.node(static_cast<Slot>(node.index)).parent != kNoSlot;
  link_detach(s, static_cast<Slot>(node.index));
  return had;
}
inline StoreResult<void> clear_children(DocumentStore& s, NodeId node) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  Slot n = static_cast<Slot>(node.index);
  if (!is_container_kind(s.kind(n))) return Err{InvalidParent{node}};
  while (s.node(n).first_child != kNoSlot) link_detach(s, s.node(n).first_child);
  return {};
}
inline StoreResult<bool> insert_document_fragment(DocumentStore& s, NodeId parent, NodeId fragment,
                                                  std::optional<NodeId> reference) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  if (!is_container_kind(s.kind(static_cast<Slot>(parent.index)))) return Err{InvalidParent{parent}};
  if (!s.is_live(fragment)) return Err{InvalidNode{fragment}};
  Slot f = static_cast<Slot>(fragment.index);
  if (s.kind(f) != NodeKind::DocumentFragment) return Err{InvalidParent{fragment}};
  NC_TRY(pending_ancestor_check(s, fragment, static_cast<Slot>(parent.index)));
  if (s.node(f).first_child == kNoSlot) return false;
  if (reference) {
    if (!s.is_live(*reference)) return Err{InvalidNode{*reference}};
    if (s.node(static_cast<Slot>(reference->index)).parent != parent.index) return Err{HierarchyRequest{}};
  }
  while (s.node(f).first_child != kNoSlot) {
    Slot c = s.node(f).first_child;
    link_detach(s, c);
    if (reference) link_insert_before(s, static_cast<Slot>(parent.index), c, static_cast<Slot>(reference->index));
    else link_append(s, static_cast<Slot>(parent.index), c);
  }
  return true;
}

}  // namespace nc
#endif
