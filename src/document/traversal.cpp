#include "document/traversal.h"

#include <algorithm>
#include <cstddef>

namespace nc {

namespace {

Slot slot_of(const NodeId& id) { return static_cast<Slot>(id.index); }

// The next sibling, or kNoSlot at the end of the list (or at a link that
// names no live slot).
Slot next_live_sibling(const DocumentStore& store, Slot s) {
  Slot n = store.node(s).next_sibling;
  return (n != kNoSlot && store.is_live_slot(n)) ? n : kNoSlot;
}

// Whether x comes before y in one sibling list. Walks forward from both at
// once, so the cost is at most twice the distance between them rather than
// the length of the list. Two nodes that are not in one list: false.
bool sibling_before(const DocumentStore& store, Slot x, Slot y, std::uint64_t* steps = nullptr) {
  Slot a = x;
  Slot b = y;
  std::uint64_t n = 0;
  bool before = false;
  // A sibling list is no longer than the store: more steps mean a cycle.
  const std::uint64_t limit = store.slot_count() + 1;
  while ((a != kNoSlot || b != kNoSlot) && n <= limit) {
    ++n;
    if (a != kNoSlot) {
      a = next_live_sibling(store, a);
      if (a == y) {
        before = true;
        break;
      }
    }
    if (b != kNoSlot) {
      b = next_live_sibling(store, b);
      if (b == x) break;
    }
  }
  if (steps) *steps += 2 * n;
  return before;
}

Slot lift(const DocumentStore& store, Slot s, std::uint64_t levels) {
  while (levels-- > 0) s = store.node(s).parent;
  return s;
}

// x and y distinct, in one tree at the given depths below a common node:
// whether x comes first in document order. Lifts the deeper one to the
// other's depth (an ancestor comes first), then both to the children of their
// nearest common ancestor, and compares those as siblings.
bool before_in_tree(const DocumentStore& store, Slot x, std::uint64_t dx, Slot y, std::uint64_t dy) {
  if (dx > dy) {
    x = lift(store, x, dx - dy);
    if (x == y) return false;
  } else if (dy > dx) {
    y = lift(store, y, dy - dx);
    if (y == x) return true;
  }
  // Both stand at the same depth below one top (the climbs that measured
  // the depths followed these links), so this ends at that top at the latest.
  while (store.node(x).parent != store.node(y).parent) {
    x = store.node(x).parent;
    y = store.node(y).parent;
  }
  return sibling_before(store, x, y);
}

// The node at the top of s's parent chain and how many links lie between.
struct Climb {
  Slot top;
  std::uint64_t depth;
};

StoreResult<Climb> climb(const DocumentStore& store, Slot s) {
  std::uint64_t depth = 0;
  LinkWalk walk(store);
  for (;;) {
    Slot p = store.node(s).parent;
    if (p == kNoSlot) return Climb{s, depth};
    if (!walk.follow(p)) return Err{InvalidNode{node_id(p)}};
    s = p;
    ++depth;
  }
}

// Depth of s below root, or absent when root is not on s's parent chain.
StoreResult<std::optional<std::uint64_t>> depth_below(const DocumentStore& store, Slot s, Slot root) {
  std::uint64_t depth = 0;
  LinkWalk walk(store);
  while (s != root) {
    Slot p = store.node(s).parent;
    if (p == kNoSlot) return std::optional<std::uint64_t>{};
    if (!walk.follow(p)) return Err{InvalidNode{node_id(p)}};
    s = p;
    ++depth;
  }
  return std::optional<std::uint64_t>{depth};
}

// ---------------------------------------------------------------------------
// The document-order sort.
//
// Two ways to order the entries. Root paths (one upward walk per entry, then
// comparisons on the stored paths) cost little for short lists in shallow
// trees. On deep trees or long lists that cost grows with entries x depth, so
// every step is charged to a budget about the size of the store; once it runs
// out, one walk of root's subtree gives every node its position (rank) and
// the rest is a sort on ranks. Both give the same order, so the result never
// depends on which one ran.

inline constexpr std::uint32_t kUnranked = 0xFFFFFFFFu;

class DocumentOrderSorter {
 public:
  // root may be kNoSlot: no parent chain reaches it then.
  DocumentOrderSorter(const DocumentStore& store, Slot root)
      : store_(store), root_(root), budget_(store.slot_count() + 1024) {}

  // Whether every neighbouring pair is already in order.
  StoreResult<bool> is_sorted(const std::vector<NodeId>& ids) {
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
      const NodeId& x = ids[i];
      const NodeId& y = ids[i + 1];
      if (x == y) continue;
      if (!store_.is_live(x)) return Err{InvalidNode{x}};
      if (!store_.is_live(y)) return Err{InvalidNode{y}};
      Slot sx = slot_of(x);
      Slot sy = slot_of(y);
      bool before;
      if (store_.node(sx).parent == store_.node(sy).parent) {
        // Siblings (or two nodes without parent): no need to know where
        // root is. In a sorted list these walks cover disjoint stretches.
        before = sibling_before(store_, sx, sy);
      } else {
        auto r = ordered_pair(sx, sy);
        if (!r.ok()) return Err{r.error()};
        before = r.value();
      }
      if (!before) return false;
    }
    return true;
  }

  StoreResult<void> sort(std::vector<NodeId>& ids) {
    // Every entry must be live and inside root's subtree; the first entry
    // that is not gives the error, with the list untouched.
    std::vector<std::uint64_t> depths(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!store_.is_live(ids[i])) return Err{InvalidNode{ids[i]}};
      Slot s = slot_of(ids[i]);
      if (ranks_.empty()) {
        auto d = charged_depth(s);
        if (!d.ok()) return Err{d.error()};
        if (d.value().where == Depth::Outside) return Err{HierarchyRequest{}};
        if (d.value().where == Depth::Inside) {
          depths[i] = d.value().depth;
          continue;
        }
        // Out of budget: ranks for this entry and the rest.
      }
      if (auto r = rank_of(s); !r.ok()) return Err{r.error()};
    }

    if (ranks_.empty() && sort_by_root_paths(ids, depths)) return {};
    if (auto r = build_ranks(); !r.ok()) return r;
    std::sort(ids.begin(), ids.end(),
              [&](const NodeId& a, const NodeId& b) { return ranks_[slot_of(a)] < ranks_[slot_of(b)]; });
    return {};
  }

 private:
  struct Depth {
    enum Where { Inside, Outside, OverBudget } where;
    std::uint64_t depth;
  };

  // Depth of s below root, each link charged to the budget. The pairwise
  // check asks for each entry twice in a row (as the second of one pair and
  // the first of the next), so the last answer is kept.
  StoreResult<Depth> charged_depth(Slot s) {
    if (s == last_slot_) return last_depth_;
    const Slot start = s;
    std::uint64_t depth = 0;
    while (s != root_) {
      if (budget_ == 0) return Depth{Depth::OverBudget, 0};
      --budget_;
      Slot p = store_.node(s).parent;
      if (p == kNoSlot) return Depth{Depth::Outside, 0};
      if (!store_.is_live_slot(p)) return Err{InvalidNode{node_id(p)}};
      s = p;
      ++depth;
    }
    last_slot_ = start;
    last_depth_ = Depth{Depth::Inside, depth};
    return last_depth_;
  }

  StoreResult<void> build_ranks() {
    if (!ranks_.empty()) return {};
    ranks_.assign(store_.slot_count(), kUnranked);
    if (root_ == kNoSlot) return {};
    std::uint32_t next = 0;
    return walk_document_order(store_, root_, [&](Slot s) {
      ranks_[s] = next++;
      return true;
    });
  }

  // Position of s in root's subtree; HierarchyRequest when it lies outside.
  StoreResult<std::uint32_t> rank_of(Slot s) {
    if (auto r = build_ranks(); !r.ok()) return Err{r.error()};
    if (ranks_[s] == kUnranked) return Err{HierarchyRequest{}};
    return ranks_[s];
  }

  // x and y live, distinct, and not siblings: whether x comes first.
  StoreResult<bool> ordered_pair(Slot x, Slot y) {
    if (ranks_.empty()) {
      auto dx = charged_depth(x);
      if (!dx.ok()) return Err{dx.error()};
      if (dx.value().where == Depth::Outside) return Err{HierarchyRequest{}};
      if (dx.value().where == Depth::Inside) {
        auto dy = charged_depth(y);
        if (!dy.ok()) return Err{dy.error()};
        if (dy.value().where == Depth::Outside) return Err{HierarchyRequest{}};
        if (dy.value().where == Depth::Inside) {
          return before_in_tree(store_, x, dx.value().depth, y, dy.value().depth);
        }
      }
    }
    auto rx = rank_of(x);
    if (!rx.ok()) return Err{rx.error()};
    auto ry = rank_of(y);
    if (!ry.ok()) return Err{ry.error()};
    return rx.value() < ry.value();
  }

  // Sorts on root paths; false (ids untouched) when the budget ran out.
  bool sort_by_root_paths(std::vector<NodeId>& ids, const std::vector<std::uint64_t>& depths) {
    const std::size_t n = ids.size();
    // All paths in one array: entry i's path, from root down to the node,
    // is paths[begin[i] .. begin[i + 1]).
    std::vector<std::size_t> begin(n + 1);
    for (std::size_t i = 0; i < n; ++i) begin[i + 1] = begin[i] + depths[i] + 1;
    std::vector<Slot> paths(begin[n]);
    for (std::size_t i = 0; i < n; ++i) {
      Slot s = slot_of(ids[i]);
      for (std::size_t k = begin[i + 1]; k-- > begin[i];) {
        paths[k] = s;
        s = store_.node(s).parent;
      }
    }

    std::uint64_t spent = 0;
    bool out_of_budget = false;
    auto less = [&](std::uint32_t i, std::uint32_t j) {
      if (out_of_budget) return false;
      const Slot* a = paths.data() + begin[i];
      const Slot* b = paths.data() + begin[j];
      std::size_t la = begin[i + 1] - begin[i];
      std::size_t lb = begin[j + 1] - begin[j];
      std::size_t common = std::min(la, lb);
      std::size_t k = 0;
      while (k < common && a[k] == b[k]) ++k;
      spent += k;
      bool before = k == common ? la < lb : sibling_before(store_, a[k], b[k], &spent);
      if (spent > budget_) out_of_budget = true;
      return before;
    };

    // Bottom-up merge sort over entry numbers: stable, and safe to abandon
    // half way.
    std::vector<std::uint32_t> order(n);
    std::vector<std::uint32_t> buffer(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    for (std::size_t width = 1; width < n; width *= 2) {
      for (std::size_t lo = 0; lo < n; lo += 2 * width) {
        std::size_t mid = std::min(lo + width, n);
        std::size_t hi = std::min(lo + 2 * width, n);
        std::size_t l = lo;
        std::size_t r = mid;
        std::size_t o = lo;
        while (l < mid && r < hi) buffer[o++] = less(order[r], order[l]) ? order[r++] : order[l++];
        while (l < mid) buffer[o++] = order[l++];
        while (r < hi) buffer[o++] = order[r++];
      }
      if (out_of_budget) return false;
      order.swap(buffer);
    }

    std::vector<NodeId> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = ids[order[i]];
    ids.swap(sorted);
    return true;
  }

  const DocumentStore& store_;
  Slot root_;
  std::uint64_t budget_;
  std::vector<std::uint32_t> ranks_;
  Slot last_slot_ = kNoSlot;
  Depth last_depth_{Depth::Inside, 0};
};

}  // namespace

std::uint32_t show_bit(NodeKind kind) {
  switch (kind) {
    case NodeKind::Document: return 256;
    case NodeKind::DocumentType: return 512;
    case NodeKind::DocumentFragment: return 1024;
    case NodeKind::Element: return 1;
    case NodeKind::Text: return 4;
    case NodeKind::Comment: return 128;
  }
  return 0;
}

StoreResult<std::vector<NodeId>> children(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  std::vector<NodeId> out;
  LinkWalk walk(store);
  NC_TRY(for_each_child(store, slot_of(node), walk, [&](Slot c) { out.push_back(node_id(c)); }));
  return out;
}

StoreResult<std::vector<NodeId>> element_children(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  std::vector<NodeId> out;
  LinkWalk walk(store);
  NC_TRY(for_each_child(store, slot_of(node), walk, [&](Slot c) {
    if (store.is_element(c)) out.push_back(node_id(c));
  }));
  return out;
}

StoreResult<std::vector<NodeId>> ancestor_path(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  std::vector<NodeId> out;
  LinkWalk walk(store);
  for (Slot s = slot_of(node); s != kNoSlot; s = store.node(s).parent) {
    if (!walk.follow(s)) return Err{InvalidNode{node_id(s)}};
    out.push_back(node_id(s));
  }
  return out;
}

StoreResult<bool> contains(const DocumentStore& store, NodeId node, NodeId other) {
  if (node == other) {
    if (!store.is_live(node)) return Err{InvalidNode{node}};
    return true;
  }
  if (!store.is_live(other)) return Err{InvalidNode{other}};
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot target = slot_of(node);
  LinkWalk walk(store);
  for (Slot p = store.node(slot_of(other)).parent; p != kNoSlot; p = store.node(p).parent) {
    if (!walk.follow(p)) return Err{InvalidNode{node_id(p)}};
    if (p == target) return true;
  }
  return false;
}

StoreResult<std::int32_t> compare_document_position(const DocumentStore& store, NodeId node, NodeId other) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  if (!store.is_live(other)) return Err{InvalidNode{other}};
  if (node == other) return 0;
  const Slot n = slot_of(node);
  const Slot o = slot_of(other);
  auto cn = climb(store, n);
  if (!cn.ok()) return Err{cn.error()};
  auto co = climb(store, o);
  if (!co.ok()) return Err{co.error()};
  if (cn.value().top != co.value().top) {
    return kPositionDisconnected | kPositionFollowing | kPositionImplementationSpecific;
  }
  const std::uint64_t dn = cn.value().depth;
  const std::uint64_t d_o = co.value().depth;
  if (d_o > dn && lift(store, o, d_o - dn) == n) return kPositionContainedBy | kPositionFollowing;
  if (dn > d_o && lift(store, n, dn - d_o) == o) return kPositionContains | kPositionPreceding;
  return before_in_tree(store, n, dn, o, d_o) ? kPositionFollowing : kPositionPreceding;
}

StoreResult<std::vector<NodeId>> document_order(const DocumentStore& store, NodeId root) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  std::vector<NodeId> out;
  auto walked = walk_document_order(store, slot_of(root), [&](Slot s) {
    out.push_back(node_id(s));
    return true;
  });
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::vector<NodeId>> document_order_by_filter(const DocumentStore& store, NodeId root,
                                                          std::uint32_t what_to_show) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = slot_of(root);
  std::vector<NodeId> out;
  // The root is listed whatever its kind; the filter skips nodes, never
  // subtrees.
  auto walked = walk_document_order(store, r, [&](Slot s) {
    if (s == r || (show_bit(store.kind(s)) & what_to_show) != 0) out.push_back(node_id(s));
    return true;
  });
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::optional<NodeId>> first_in_document_order(const DocumentStore& store, NodeId root,
                                                           NodeId first, NodeId second) {
  if (root == first || root == second) return std::optional<NodeId>{root};
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = slot_of(root);
  // A pre-order walk from root meets exactly the live candidates that have
  // root on their parent chain; of two such, the one earlier in document
  // order. Deciding that from the parent chains costs their length instead
  // of a walk over everything before the first candidate.
  std::optional<std::uint64_t> df;
  std::optional<std::uint64_t> ds;
  if (store.is_live(first)) {
    auto d = depth_below(store, slot_of(first), r);
    if (!d.ok()) return Err{d.error()};
    df = d.value();
  }
  if (store.is_live(second)) {
    auto d = depth_below(store, slot_of(second), r);
    if (!d.ok()) return Err{d.error()};
    ds = d.value();
  }
  if (!df && !ds) return std::optional<NodeId>{};
  if (!ds || first == second) return std::optional<NodeId>{first};
  if (!df) return std::optional<NodeId>{second};
  bool first_wins = before_in_tree(store, slot_of(first), *df, slot_of(second), *ds);
  return std::optional<NodeId>{first_wins ? first : second};
}

StoreResult<void> sort_nodes_in_document_order(const DocumentStore& store, NodeId root,
                                               std::vector<NodeId>& ids) {
  if (ids.size() < 2) return {};
  // A root that is not live is on no parent chain: only entries that the
  // sibling shortcut can order pass.
  DocumentOrderSorter sorter(store, store.is_live(root) ? slot_of(root) : kNoSlot);
  auto sorted = sorter.is_sorted(ids);
  if (!sorted.ok()) return Err{sorted.error()};
  if (sorted.value()) return {};
  return sorter.sort(ids);
}

StoreResult<bool> DescendantTest::below(Slot node) {
  if (!store_.is_live_slot(node)) return Err{InvalidNode{node_id(node)}};
  if (!marked_) {
    std::size_t steps = 0;
    for (Slot cur = store_.node(node).parent; cur != kNoSlot; cur = store_.node(cur).parent) {
      if (!store_.is_live_slot(cur)) return Err{InvalidNode{node_id(cur)}};
      // (budget_ is below the store's size plus 64, so a cycle ends here too.)
      if (cur == root_) {
        budget_ -= std::min(budget_, steps);
        return true;
      }
      if (++steps >= budget_) break;
    }
    if (steps < budget_) {
      budget_ -= steps;
      return false;
    }
    // Climbing has become the expensive part: mark the subtree once.
    marks_.assign(store_.slot_count(), false);
    auto walked = walk_document_order(store_, root_, [&](Slot s) {
      if (s != root_) marks_[s] = true;
      return true;
    });
    if (!walked.ok()) return Err{walked.error()};
    marked_ = true;
  }
  return node < marks_.size() && marks_[node];
}

}  // namespace nc

