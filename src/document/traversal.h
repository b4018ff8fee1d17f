// Child lists, ancestor paths, containment and document order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "document/store.h"

namespace nc {

StoreResult<std::vector<NodeId>> children(const DocumentStore& store, NodeId node);
StoreResult<std::vector<NodeId>> element_children(const DocumentStore& store, NodeId node);
StoreResult<std::vector<NodeId>> ancestor_path(const DocumentStore& store, NodeId node);
StoreResult<bool> contains(const DocumentStore& store, NodeId node, NodeId other);
StoreResult<std::int32_t> compare_document_position(const DocumentStore& store, NodeId node, NodeId other);
StoreResult<std::vector<NodeId>> document_order(const DocumentStore& store, NodeId root);
StoreResult<std::vector<NodeId>> document_order_by_filter(const DocumentStore& store, NodeId root,
                                                          std::uint32_t what_to_show);
// The candidate that a pre-order walk from root meets first.
StoreResult<std::optional<NodeId>> first_in_document_order(const DocumentStore& store, NodeId root,
                                                           NodeId first, NodeId second);
// Reorders ids into document order below root (HierarchyRequest for an id
// outside root's subtree).
StoreResult<void> sort_nodes_in_document_order(const DocumentStore& store, NodeId root,
                                               std::vector<NodeId>& ids);

// Position bits of compare_document_position (the DOM's Node constants).
inline constexpr std::int32_t kPositionDisconnected = 1;
inline constexpr std::int32_t kPositionPreceding = 2;
inline constexpr std::int32_t kPositionFollowing = 4;
inline constexpr std::int32_t kPositionContains = 8;
inline constexpr std::int32_t kPositionContainedBy = 16;
inline constexpr std::int32_t kPositionImplementationSpecific = 32;

// The DOM's node-filter show bit of a kind.
std::uint32_t show_bit(NodeKind kind);

// Calls visit(slot) for root and then each of its descendants in document
// order, without recursion, until visit returns false. root must be live; a
// link naming a slot that is not live stops the walk with InvalidNode.
template <class Visit>
StoreResult<void> walk_document_order(const DocumentStore& store, Slot root, Visit&& visit) {
  if (!visit(root)) return {};
  // Every node met must name as parent the node the walk came down from, and
  // every link goes through one guard: records damaged into a cycle, or
  // into one node under two parents, end the walk with InvalidNode, so two
  // walks from different roots never cover the same node.
  LinkWalk walk(store);
  Slot parent = root;
  Slot cur = store.node(root).first_child;
  while (cur != kNoSlot) {
    if (!walk.follow(cur) || store.node(cur).parent != parent) [[unlikely]] return Err{InvalidNode{node_id(cur)}};
    if (!visit(cur)) return {};
    const NodeRecord& n = store.node(cur);
    if (n.first_child != kNoSlot) {
      parent = cur;
      cur = n.first_child;
      continue;
    }
    // Climb to the nearest ancestor below root that has a next sibling.
    for (;;) {
      const NodeRecord& c = store.node(cur);
      if (c.next_sibling != kNoSlot) {
        cur = c.next_sibling;
        break;
      }
      // c named parent when it was met, and parent was met before it.
      cur = parent;
      if (cur == root) return {};
      parent = store.node(cur).parent;
    }
  }
  return {};
}

// Answers, for many nodes in turn, whether each lies strictly below root.
// Each question starts as a climb over parent links; once the climbs have
// cost about as much as the store is large, one walk of root's subtree marks
// its nodes and every later question is a lookup. So a batch of questions
// costs at most about twice the store's size, however deep the tree.
class DescendantTest {
 public:
  DescendantTest(const DocumentStore& store, Slot root)
      : store_(store), root_(root), budget_(store.slot_count() + 64) {}

  // A link naming a slot that is not live fails with InvalidNode.
  StoreResult<bool> below(Slot node);

 private:
  const DocumentStore& store_;
  Slot root_;
  std::size_t budget_;
  std::vector<bool> marks_;
  bool marked_ = false;
};

}  // namespace nc

