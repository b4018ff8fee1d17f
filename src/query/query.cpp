#include "query/query.h"

#include <algorithm>
#include <unordered_map>

#include "document/traversal.h"
#include "query/ancestor_keys.h"
#include "query/matching.h"

namespace nc::query {

namespace {

Slot slot_of(NodeId id) { return static_cast<Slot>(id.index); }

// The compound of a selector list that is one group of one step.
const SimpleSelector* single_compound(const ParsedSelector& selector) {
  if (selector.groups.size() != 1 || selector.groups[0].size() != 1) return nullptr;
  return &selector.groups[0][0].compound;
}

// What one query works out before it walks: the plans of every group's
// steps, and the tags that the groups' subjects must have.
struct QueryPlan {
  QueryPlan(const DocumentStore& store, const ParsedSelector& selector) {
    groups.reserve(selector.groups.size());
    for (const SelectorGroup& g : selector.groups) {
      groups.push_back(plan_group(store, g));
      bool dead = false;
      for (const StepPlan& step : groups.back()) dead = dead || step.atom == kNeverAtom;
      if (!dead) all_dead = false;
      for (const SelectorStep& step : g) climbs = climbs || step.combinator == Combinator::Descendant;
      const std::uint32_t atom = groups.back().back().atom;
      if (atom == kAnyAtom) subjects_tagged = false;
      else if (std::find(subject_atoms.begin(), subject_atoms.end(), atom) == subject_atoms.end()) subject_atoms.push_back(atom);
    }
  }
  // Whether an element with this name atom may be a subject of some group.
  [[gnu::always_inline]] bool may_be_subject(std::uint32_t atom) const {
    if (!subjects_tagged) return true;
    if (subject_atoms.size() == 1) return atom == subject_atoms[0];
    for (std::uint32_t a : subject_atoms) {
      if (a == atom) return true;
    }
    return false;
  }
  std::vector<std::vector<StepPlan>> groups;
  std::vector<std::uint32_t> subject_atoms;
  bool subjects_tagged = true;
  // Every group has a tag that no element has: nothing can match.
  bool all_dead = true;
  // Some group searches the ancestors (a descendant combinator): only
  // then can a node's test take as many steps as the tree is deep.
  bool climbs = false;
};

bool matches_planned(Matcher& matcher, Slot s, const ParsedSelector& selector, const QueryPlan& plan) {
  for (std::size_t g = 0; g < selector.groups.size(); ++g) {
    const SelectorGroup& group = selector.groups[g];
    if (matcher.matches_chain(s, group, group.size() - 1, plan.groups[g].data())) return true;
  }
  return false;
}

bool matches_group_at(Matcher& matcher, Slot s, const ParsedSelector& selector, const QueryPlan& plan,
                      const AncestorKeys& keys, std::uint64_t present) {
  for (std::size_t g = 0; g < selector.groups.size(); ++g) {
    const SelectorGroup& group = selector.groups[g];
    if (keys.may_match(g, present) && matcher.matches_chain(s, group, group.size() - 1, plan.groups[g].data())) {
      return true;
    }
  }
  return false;
}

bool matches_group_at(Matcher& matcher, Slot s, const ParsedSelector& selector, const AncestorKeys& keys,
                      std::uint64_t present) {
  for (std::size_t g = 0; g < selector.groups.size(); ++g) {
    const SelectorGroup& group = selector.groups[g];
    if (keys.may_match(g, present) && matcher.matches_chain(s, group, group.size() - 1)) return true;
  }
  return false;
}

// An index list longer than the store's slot count divided by this is not
// worth climbing and sorting: the walk serves instead.
constexpr std::size_t kWalkShare = 16;

// Below this depth a hopeless descendant search costs little; past it the
// walks and closest keep count of the keys on the ancestors.
constexpr std::size_t kKeyedDepth = 48;

// A selector of one group this long whose steps are all joined by
// descendant combinators is matched from the top down: each node's
// ancestors match the longest prefix of the chain that its parent's
// ancestors matched, plus one if the parent matches the next compound
// (matching the earliest ancestor for each compound never loses a match).
// So every node is tried against two compounds, where climbing the chain
// from each candidate would cost the chain's length per node.
constexpr std::size_t kLongChain = 16;

const SelectorGroup* long_descendant_chain(const ParsedSelector& selector) {
  if (selector.groups.size() != 1 || selector.groups[0].size() < kLongChain) return nullptr;
  const SelectorGroup& group = selector.groups[0];
  for (std::size_t i = 1; i < group.size(); ++i) {
    if (group[i].combinator != Combinator::Descendant) return nullptr;
  }
  return &group;
}

// The walking path: hands every descendant of root that matches some group,
// in document order, to found, which returns true to stop. Once the walk is
// deep and the selector needs keys on ancestors, it counts the keys that the
// current node's ancestors (the root's own ancestors included) carry, and
// skips the groups that cannot match there.
template <class Found>
StoreResult<void> walk_matches(const DocumentStore& store, NodeId root, const ParsedSelector& selector,
                               Found&& found) {
  Matcher matcher(store, root);
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const QueryPlan plan(store, selector);
  if (plan.all_dead) return {};
  matcher.expect_many_anchors();
  const Slot r = slot_of(root);
  std::optional<AncestorKeys> keys;  // made when the walk first gets deep
  AncestorKeys::Counts counts(0);
  std::vector<std::uint64_t> path;  // keys of the ancestors below the root, once counting
  bool counting = false;
  std::size_t depth = 0;  // ancestors between the root and n
  // Every link goes through one guard: records damaged into a cycle end the
  // walk with InvalidNode.
  LinkWalk walk(store);
  auto follow = [&](Slot link, Slot* out) -> bool {
    if (link != kNoSlot && !walk.follow(link)) return false;
    *out = link;
    return true;
  };
  // A long descendant chain: the prefix of its first steps matched by the
  // ancestors of the nodes at each depth, the root and its own ancestors
  // first.
  const SelectorGroup* chain = long_descendant_chain(selector);
  std::vector<std::uint32_t> prefix;
  if (chain) {
    const std::size_t last = chain->size() - 1;
    std::vector<Slot> above;
    LinkWalk up(store);  // records may be damaged into a cycle
    for (Slot a = r; a != kNoSlot && up.follow(a); a = store.node(a).parent) above.push_back(a);
    std::uint32_t p = 0;
    for (std::size_t i = above.size(); i-- > 0;) {
      if (p < last && store.is_element(above[i]) && matcher.matches_compound(above[i], (*chain)[p].compound)) ++p;
    }
    prefix.push_back(p);
  }
  Slot n;
  if (!follow(store.node(r).first_child, &n)) return Err{InvalidNode{node_id(store.node(r).first_child)}};
  while (n != kNoSlot) {
    const NodeRecord& rec = store.node(n);
    if (const std::uint32_t kind_word = rec.kind_word;
        (kind_word & 0xFFu) == static_cast<std::uint32_t>(NodeKind::Element) &&
        plan.may_be_subject(matcher.tree().name_atom(n, kind_word))) {
      const bool match = chain      ? prefix.back() == chain->size() - 1 &&
                                     matcher.matches_compound(n, chain->back().compound)
                         : counting ? matches_group_at(matcher, n, selector, plan, *keys, counts.present())
                                    : matches_planned(matcher, n, selector, plan);
      if (match && found(n)) return {};
    }
    Slot next;
    if (!follow(rec.first_child, &next)) return Err{InvalidNode{node_id(rec.first_child)}};
    if (next != kNoSlot) {
      ++depth;
      if (chain) {
        const std::uint32_t p = prefix.back();
        prefix.push_back(p + (p < chain->size() - 1 && store.is_element(n) &&
                              matcher.matches_compound(n, (*chain)[p].compound)));
      } else if (counting) {
        path.push_back(keys->keys_of(n));
        counts.add(path.back());
      } else if (depth > kKeyedDepth && !keys && plan.climbs) {
        keys.emplace(store, selector);
        if (keys->active()) {
          // Start counting: n and its ancestors, the root's included.
          counting = true;
          counts = AncestorKeys::Counts(keys->key_count());
          path.assign(depth, 0);
          Slot a = n;
          for (std::size_t i = depth; i-- > 0; a = store.node(a).parent) path[i] = keys->keys_of(a);
          for (std::uint64_t k : path) counts.add(k);
          LinkWalk guard1(store);  // records may be damaged into a cycle
          for (; a != kNoSlot && guard1.follow(a); a = store.node(a).parent) counts.add(keys->keys_of(a));
        }
      }
      n = next;
      continue;
    }
    for (Slot up = n;;) {
      const NodeRecord& u = store.node(up);
      if (!follow(u.next_sibling, &next)) return Err{InvalidNode{node_id(u.next_sibling)}};
      if (next != kNoSlot || u.parent == kNoSlot) break;
      if (!follow(u.parent, &up)) return Err{InvalidNode{node_id(u.parent)}};
      if (up == r) break;
      // Climbing past the depth the walk came down: a parent link damaged
      // to lead out of the root's subtree; nothing more lies below it.
      if (depth == 0) return {};
      --depth;
      if (chain) {
        prefix.pop_back();
      } else if (counting) {
        counts.remove(path.back());
        path.pop_back();
      }
    }
    n = next;
  }
  return {};
}

// Whether a parent chain reaches the root, for many candidates in a row.
// The first kKeyedDepth links of a chain are followed plainly; past that
// point every 16th node is remembered with the answer (when more candidates
// follow), so that in a deep tree a later candidate's climb stops soon
// after it meets a chain that an earlier one went up.
class AncestryMemo {
 public:
  StoreResult<bool> reaches(const DocumentStore& store, Slot from, Slot root, bool remember) {
    std::size_t steps = 0;
    passed_.clear();
    bool below = false;
    LinkWalk walk(store);  // records may be damaged into a cycle
    for (Slot p = from; p != kNoSlot; p = store.node(p).parent) {
      if (!walk.follow(p)) return Err{InvalidNode{node_id(p)}};
      if (p == root) {
        below = true;
        break;
      }
      if (++steps <= kKeyedDepth) continue;
      if (!known_.empty()) {
        auto it = known_.find(p);
        if (it != known_.end()) {
          below = it->second;
          break;
        }
      }
      if (remember && steps % 16 == 0) passed_.push_back(p);
    }
    for (Slot p : passed_) known_.emplace(p, below);
    return below;
  }

 private:
  std::unordered_map<Slot, bool> known_;
  std::vector<Slot> passed_;
};

}  // namespace

SelectorResult<std::vector<NodeId>> indexed_selector_matches_in_document_order(
    const DocumentStore& store, NodeId root, std::span<const Slot> candidates, const SimpleSelector& compound) {
  std::vector<NodeId> out;
  if (candidates.empty()) return out;
  const Matcher matcher(store, root);
  AncestryMemo memo;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Slot candidate = candidates[i];
    if (!store.is_live_slot(candidate)) return Err{Store{InvalidNode{node_id(candidate)}}};
    if (!store.is_live(root)) return Err{Store{InvalidNode{root}}};
    // Keep candidates below the root: detached elements, other trees and
    // template contents are not reached from it.
    auto below = memo.reaches(store, store.node(candidate).parent, slot_of(root), i + 1 < candidates.size());
    if (!below.ok()) return Err{Store{below.error()}};
    if (below.value() && matcher.matches_compound(candidate, compound)) out.push_back(node_id(candidate));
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
  // Only elements can match below the root: the bare ":scope" shape holds
  // for the root alone.
  std::optional<NodeId> result;
  auto walked = walk_matches(store, root, selector, [&](Slot s) {
    result = node_id(s);
    return true;
  });
  if (!walked.ok()) return Err{Store{walked.error()}};
  return result;
}

SelectorResult<std::vector<Slot>> query_selector_all_slots_with_parsed(const DocumentStore& store, NodeId root,
                                                                       const ParsedSelector& selector) {
  std::vector<Slot> out;
  if (const SimpleSelector* compound = single_compound(selector)) {
    auto candidates = indexed_candidate_slice(store, *compound);
    // Each candidate costs a climb to the root and a place in the sort;
    // past a share of the store, one walk that tests names is cheaper.
    // Both find the same nodes.
    if (candidates && candidates->size() <= store.slot_count() / kWalkShare) {
      auto found = indexed_selector_matches_in_document_order(store, root, *candidates, *compound);
      if (!found.ok()) return Err{found.error()};
      out.reserve(found.value().size());
      for (const NodeId& id : found.value()) out.push_back(slot_of(id));
      return out;
    }
  }
  // Each node is visited once, so a node that matches several groups is
  // listed once, in document order.
  auto walked = walk_matches(store, root, selector, [&](Slot s) {
    out.push_back(s);
    return false;
  });
  if (!walked.ok()) return Err{Store{walked.error()}};
  return out;
}

SelectorResult<std::vector<NodeId>> query_selector_all_with_parsed(const DocumentStore& store, NodeId root,
                                                                   const ParsedSelector& selector) {
  auto slots = query_selector_all_slots_with_parsed(store, root, selector);
  if (!slots.ok()) return Err{slots.error()};
  std::vector<NodeId> out;
  out.reserve(slots.value().size());
  for (Slot s : slots.value()) out.push_back(node_id(s));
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
  // The path up to the top (or to a link that names no live node); when it
  // is long, each node on it is tried only with the groups whose ancestor
  // keys the nodes above it carry.
  std::vector<Slot> up{slot_of(node)};
  LinkWalk guard2(store);  // records may be damaged into a cycle
  for (Slot p = store.node(up.back()).parent; p != kNoSlot && guard2.follow(p) && up.size() <= kKeyedDepth;
       p = store.node(p).parent) {
    up.push_back(p);
  }
  const std::optional<AncestorKeys> keys =
      up.size() > kKeyedDepth ? std::optional<AncestorKeys>(std::in_place, store, selector) : std::nullopt;
  if (keys && keys->active()) {
    LinkWalk guard3(store);  // records may be damaged into a cycle
    for (Slot p = store.node(up.back()).parent; p != kNoSlot && guard3.follow(p); p = store.node(p).parent) {
      up.push_back(p);
    }
    std::vector<std::uint64_t> above(up.size(), 0);
    for (std::size_t i = up.size() - 1; i > 0; --i) above[i - 1] = above[i] | keys->keys_of(up[i]);
    for (std::size_t i = 0; i < up.size(); ++i) {
      if (store.is_element(up[i]) && matches_group_at(matcher, up[i], selector, *keys, above[i])) {
        return std::optional<NodeId>{node_id(up[i])};
      }
    }
    const Slot parent = store.node(up.back()).parent;
    if (parent == kNoSlot) return std::optional<NodeId>{};
    return Err{Store{InvalidNode{node_id(parent)}}};
  }
  LinkWalk walk(store);  // records may be damaged into a cycle
  for (Slot s = slot_of(node);;) {
    if (store.is_element(s) && matcher.matches_any_group(s, selector)) return std::optional<NodeId>{node_id(s)};
    const Slot parent = store.node(s).parent;
    if (parent == kNoSlot) return std::optional<NodeId>{};
    if (!walk.follow(parent)) return Err{Store{InvalidNode{node_id(parent)}}};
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

SelectorResult<std::vector<Slot>> query_selector_all_slots(const DocumentStore& store, SelectorCache& cache,
                                                           NodeId node, std::string_view selector) {
  return cache.with_parsed(
      selector, [&](const ParsedSelector& p) { return query_selector_all_slots_with_parsed(store, node, p); });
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
