// Query execution: querySelector-style queries below a root, element
// matching and closest ancestors, with the per-document selector cache.
//
// One group of one step starts from the id, class or tag index and keeps the
// candidates that lie below the root; everything else walks the root's
// subtree in document order.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "document/store.h"
#include "query/candidates.h"
#include "query/model.h"
#include "query/selector_cache.h"

namespace nc::query {

// --- the host methods' operations (the text is looked up in the cache, and
// --- parsed on a miss) ---------------------------------------------------------

// The first descendant of node, in document order, that matches.
SelectorResult<std::optional<NodeId>> query_selector(const DocumentStore& store, SelectorCache& cache,
                                                     NodeId node, std::string_view selector);
// Every matching descendant, once each, in document order.
SelectorResult<std::vector<NodeId>> query_selector_all(const DocumentStore& store, SelectorCache& cache,
                                                       NodeId node, std::string_view selector);
// The same as slots (every node of a store has generation 1), as the
// binding hands lists on.
SelectorResult<std::vector<Slot>> query_selector_all_slots(const DocumentStore& store, SelectorCache& cache,
                                                           NodeId node, std::string_view selector);
// Whether node itself matches (false for a node that is not live, except
// for the bare ":scope" shape).
SelectorResult<bool> matches_selector(const DocumentStore& store, SelectorCache& cache, NodeId node,
                                      std::string_view selector);
// node itself or its nearest element ancestor that matches.
SelectorResult<std::optional<NodeId>> closest(const DocumentStore& store, SelectorCache& cache, NodeId node,
                                              std::string_view selector);

// --- on a parsed selector ------------------------------------------------------------

SelectorResult<std::optional<NodeId>> query_selector_with_parsed(const DocumentStore& store, NodeId root,
                                                                 const ParsedSelector& selector);
SelectorResult<std::vector<NodeId>> query_selector_all_with_parsed(const DocumentStore& store, NodeId root,
                                                                   const ParsedSelector& selector);
SelectorResult<std::vector<Slot>> query_selector_all_slots_with_parsed(const DocumentStore& store, NodeId root,
                                                                       const ParsedSelector& selector);
SelectorResult<bool> matches_selector_with_parsed(const DocumentStore& store, NodeId node,
                                                  const ParsedSelector& selector);
SelectorResult<std::optional<NodeId>> closest_with_parsed(const DocumentStore& store, NodeId node,
                                                          const ParsedSelector& selector);

// The candidates that lie below root and match, in document order.
SelectorResult<std::vector<NodeId>> indexed_selector_matches_in_document_order(
    const DocumentStore& store, NodeId root, std::span<const Slot> candidates, const SimpleSelector& compound);

// --- walks ---------------------------------------------------------------------------------

// Visits the descendants of root in document order (root excluded, nodes of
// every kind) until visit returns true. InvalidNode for a root that is not
// live and for a link that names a node that is not live.
template <class Visit>
StoreResult<void> visit_descendants_until(const DocumentStore& store, NodeId root, Visit&& visit) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const auto r = static_cast<Slot>(root.index);
  // Every link goes through one guard: records damaged into a cycle end the
  // walk with InvalidNode.
  LinkWalk walk(store);
  auto follow = [&](Slot link, Slot* out) -> bool {
    if (link != kNoSlot && !walk.follow(link)) return false;
    *out = link;
    return true;
  };
  Slot n;
  if (!follow(store.node(r).first_child, &n)) return Err{InvalidNode{node_id(store.node(r).first_child)}};
  while (n != kNoSlot) {
    if (visit(n)) return {};
    const NodeRecord& rec = store.node(n);
    Slot next;
    if (!follow(rec.first_child, &next)) return Err{InvalidNode{node_id(rec.first_child)}};
    // No child: the next sibling of the nearest node up to the root that
    // has one.
    for (Slot up = n; next == kNoSlot && up != r;) {
      const NodeRecord& u = store.node(up);
      if (!follow(u.next_sibling, &next)) return Err{InvalidNode{node_id(u.next_sibling)}};
      if (next != kNoSlot) break;
      if (u.parent == kNoSlot) break;  // left the root's tree: nothing more below it
      if (!follow(u.parent, &up)) return Err{InvalidNode{node_id(u.parent)}};
    }
    n = next;
  }
  return {};
}

template <class Visit>
StoreResult<void> visit_descendants(const DocumentStore& store, NodeId root, Visit&& visit) {
  return visit_descendants_until(store, root, [&](Slot s) {
    visit(s);
    return false;
  });
}

}  // namespace nc::query
