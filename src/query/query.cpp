#include "query/query.h"

#include "document/attributes.h"
#include "document/traversal.h"
#include "query/matching.h"

namespace nc::query {

namespace {

Slot slot_of(NodeId id) { return static_cast<Slot>(id.index); }

// The compound of a selector list that is one group of one step.
const SimpleSelector* single_compound(const ParsedSelector& selector) {
  if (selector.groups.size() != 1 || selector.groups[0].size() != 1) return nullptr;
  return &selector.groups[0][0].compound;
}

}  // namespace

std::optional<std::span<const Slot>> indexed_candidate_slice(const DocumentStore& store,
                                                             const SimpleSelector& compound) {
  using S = SimpleSelector;
  return std::visit(
      [&](const auto& c) -> std::optional<std::span<const Slot>> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, S::Id>) {
          return indexed_elements_by_id(store, c.id);
        } else if constexpr (std::is_same_v<T, S::Class>) {
          return indexed_elements_by_class(store, c.class_name);
        } else if constexpr (std::is_same_v<T, S::Type> || std::is_same_v<T, S::TypeClass>) {
          return indexed_elements_by_tag_name(store, c.tag);
        } else if constexpr (std::is_same_v<T, S::Compound>) {
          const CompoundSelector& g = c.compound;
          if (g.id) return indexed_elements_by_id(store, *g.id);
          if (g.tag) return indexed_elements_by_tag_name(store, *g.tag);
          if (!g.classes.empty()) return indexed_elements_by_class(store, g.classes[0]);
          return std::nullopt;
        } else {
          return std::nullopt;  // Universal
        }
      },
      compound.value);
}

SelectorResult<std::vector<NodeId>> indexed_selector_matches_in_document_order(
    const DocumentStore& store, NodeId root, std::span<const Slot> candidates, const SimpleSelector& compound) {
  std::vector<NodeId> out;
  if (candidates.empty()) return out;
  const Matcher matcher(store, root);
  for (const Slot candidate : candidates) {
    if (!store.is_live_slot(candidate)) return Err{Store{InvalidNode{node_id(candidate)}}};
    if (!store.is_live(root)) return Err{Store{InvalidNode{root}}};
    // Keep candidates below the root: detached elements, other trees and
    // template contents are not reached from it.
    bool below = false;
    for (Slot p = store.node(candidate).parent; p != kNoSlot; p = store.node(p).parent) {
      if (!store.is_live_slot(p)) return Err{Store{InvalidNode{node_id(p)}}};
      if (p == slot_of(root)) {
        below = true;
        break;
      }
    }
    if (below && matcher.matches_compound(candidate, compound)) out.push_back(node_id(candidate));
  }
  auto sorted = sort_nodes_in_document_order(store, root, out);
  if (!sorted.ok()) return Err{Store{sorted.error()}};
  return out;
}

SelectorResult<std::optional<NodeId>> query_selector_with_parsed(const DocumentStore& store, NodeId root,
                                                                 const ParsedSelector& selector) {
  if (const SimpleSelector* compound = single_compound(selector)) {
    if (auto candidates = indexed_candidate_slice(store, *compound)) {
      auto found = indexed_selector_matches_in_document_order(store, root, *candidates, *compound);
      if (!found.ok()) return Err{found.error()};
      if (found.value().empty()) return std::optional<NodeId>{};
      return std::optional<NodeId>{found.value().front()};
    }
  }
  Matcher matcher(store, root);
  std::optional<NodeId> result;
  auto walked = visit_descendants_until(store, root, [&](Slot s) {
    // Only elements can match below the root: the bare ":scope" shape holds
    // for the root alone.
    if (!store.is_element(s) || !matcher.matches_any_group(s, selector)) return false;
    result = node_id(s);
    return true;
  });
  if (!walked.ok()) return Err{Store{walked.error()}};
  return result;
}

SelectorResult<std::vector<NodeId>> query_selector_all_with_parsed(const DocumentStore& store, NodeId root,
                                                                   const ParsedSelector& selector) {
  if (const SimpleSelector* compound = single_compound(selector)) {
    if (auto candidates = indexed_candidate_slice(store, *compound)) {
      return indexed_selector_matches_in_document_order(store, root, *candidates, *compound);
    }
  }
  // Each node is visited once, so a node that matches several groups is
  // listed once, in document order.
  Matcher matcher(store, root);
  std::vector<NodeId> out;
  auto walked = visit_descendants(store, root, [&](Slot s) {
    if (store.is_element(s) && matcher.matches_any_group(s, selector)) out.push_back(node_id(s));
  });
  if (!walked.ok()) return Err{Store{walked.error()}};
  return out;
}

SelectorResult<bool> matches_selector_with_parsed(const DocumentStore& store, NodeId node,
                                                  const ParsedSelector& selector) {
  return matches_parsed_selector(store, node, selector, node);
}

SelectorResult<std::optional<NodeId>> closest_with_parsed(const DocumentStore& store, NodeId node,
                                                          const ParsedSelector& selector) {
  if (!store.is_live(node)) return Err{Store{InvalidNode{node}}};
  Matcher matcher(store, node);
  for (Slot s = slot_of(node);;) {
    if (store.is_element(s) && matcher.matches_any_group(s, selector)) return std::optional<NodeId>{node_id(s)};
    const Slot parent = store.node(s).parent;
    if (parent == kNoSlot) return std::optional<NodeId>{};
    if (!store.is_live_slot(parent)) return Err{Store{InvalidNode{node_id(parent)}}};
    s = parent;
  }
}

// ---------------------------------------------------------------------------

SelectorResult<std::optional<NodeId>> query_selector(const DocumentStore& store, SelectorCache& cache,
                                                     NodeId node, std::string_view selector) {
  return cache.with_parsed(selector,
                           [&](const ParsedSelector& p) { return query_selector_with_parsed(store, node, p); });
}

SelectorResult<std::vector<NodeId>> query_selector_all(const DocumentStore& store, SelectorCache& cache,
                                                       NodeId node, std::string_view selector) {
  return cache.with_parsed(
      selector, [&](const ParsedSelector& p) { return query_selector_all_with_parsed(store, node, p); });
}

SelectorResult<bool> matches_selector(const DocumentStore& store, SelectorCache& cache, NodeId node,
                                      std::string_view selector) {
  return cache.with_parsed(selector,
                           [&](const ParsedSelector& p) { return matches_selector_with_parsed(store, node, p); });
}

SelectorResult<std::optional<NodeId>> closest(const DocumentStore& store, SelectorCache& cache, NodeId node,
                                              std::string_view selector) {
  return cache.with_parsed(selector, [&](const ParsedSelector& p) { return closest_with_parsed(store, node, p); });
}

}  // namespace nc::query
