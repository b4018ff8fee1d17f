#include "query/has.h"

#include <limits>

namespace nc::query {

namespace {

enum class Search : std::uint8_t { Found, None, OverBudget };

// The candidates' parent chains climbed up to the anchor. A climb longer
// than the slot count goes round a loop and is cut there; all climbs
// together stop after `budget` steps.
Search climb_to_anchor(const DocumentStore& store, Slot anchor, std::span<const Slot> candidates, SlotTest test,
                       std::size_t budget) {
  const std::size_t longest = store.slot_count();
  std::size_t steps = 0;
  for (const Slot c : candidates) {
    if (!store.is_live_slot(c)) return Search::None;
    std::size_t climbed = 0;
    for (Slot p = store.node(c).parent; p != kNoSlot && ++climbed <= longest; p = store.node(p).parent) {
      if (!store.is_live_slot(p)) return Search::None;
      if (++steps > budget) return Search::OverBudget;
      if (p == anchor) {
        if (test(c)) return Search::Found;
        break;
      }
    }
  }
  return Search::None;
}

}  // namespace

bool some_candidate_below(const DocumentStore& store, Slot anchor, std::span<const Slot> candidates,
                          SlotTest test) {
  return climb_to_anchor(store, anchor, candidates, test, std::numeric_limits<std::size_t>::max()) ==
         Search::Found;
}

bool some_descendant_passes(const DocumentStore& store, Slot anchor, SlotTest test) {
  // Pre-order over child links that point back: a walk of a tree visits
  // each slot once at most, so more steps than slots mean a loop.
  auto below = [&](Slot parent, Slot link) {
    return link != kNoSlot && store.is_live_slot(link) && store.node(link).parent == parent ? link : kNoSlot;
  };
  const std::size_t limit = store.slot_count();
  std::size_t steps = 0;
  Slot n = below(anchor, store.node(anchor).first_child);
  while (n != kNoSlot) {
    if (++steps > limit) return false;
    if (store.is_element(n) && test(n)) return true;
    if (const Slot c = below(n, store.node(n).first_child); c != kNoSlot) {
      n = c;
      continue;
    }
    for (;;) {
      const Slot p = store.node(n).parent;
      if (const Slot s = below(p, store.node(n).next_sibling); s != kNoSlot) {
        n = s;
        break;
      }
      if (p == anchor || p == kNoSlot || !store.is_live_slot(p)) return false;
      if (++steps > limit) return false;  // a parent cycle in damaged records
      n = p;
    }
  }
  return false;
}

bool DescendantAnswers::any_below(const DocumentStore& store, Slot anchor,
                                  const std::optional<std::span<const Slot>>& candidates, SlotTest test) {
  ++asked_;
  if (!candidates) return search(store, anchor, test);
  if (!marked_) {
    if (asked_ == 1) {
      // One anchor may be all there is (matchesSelector, closest near the
      // top): the list alone answers it, as long as that costs less than
      // marking would.
      const Search r = climb_to_anchor(store, anchor, *candidates, test, 2 * store.slot_count() + 64);
      if (r != Search::OverBudget) return r == Search::Found;
    }
    mark_ancestors(store, *candidates, test);
  }
  return anchor < state_.size() && (state_[anchor] & kBelow);
}

void DescendantAnswers::mark_ancestors(const DocumentStore& store, std::span<const Slot> candidates,
                                       SlotTest test) {
  marked_ = true;
  state_.assign(store.slot_count(), 0);
  for (const Slot c : candidates) {
    if (!store.is_live_slot(c) || !store.is_element(c) || !test(c)) continue;
    // Up to the first node already marked: its ancestors are too. Each
    // slot is marked once, so a loop of parent links ends as well.
    LinkWalk guard1(store);  // records may be damaged into a cycle
    for (Slot p = store.node(c).parent; p != kNoSlot && guard1.follow(p) && !(state_[p] & kBelow);
         p = store.node(p).parent) {
      state_[p] |= kBelow;
    }
  }
}

Slot DescendantAnswers::child_after(const DocumentStore& store, Slot parent, Slot link) const {
  return link != kNoSlot && store.is_live_slot(link) && store.node(link).parent == parent ? link : kNoSlot;
}

bool DescendantAnswers::search(const DocumentStore& store, Slot anchor, SlotTest test) {
  if (state_.size() != store.slot_count()) state_.assign(store.slot_count(), 0);
  if (state_[anchor] & kKnown) return state_[anchor] & kBelow;
  if (state_[anchor] & kOpen) return false;
  // Depth first with an explicit stack. A node whose subtree is searched to
  // the end keeps its answer; when a passing node is found, every node on
  // the stack has it below, and the search ends there.
  open_.clear();
  state_[anchor] |= kOpen;
  open_.push_back({anchor, child_after(store, anchor, store.node(anchor).first_child)});
  while (!open_.empty()) {
    Open& top = open_.back();
    const Slot c = top.next;
    if (c == kNoSlot) {
      state_[top.node] = static_cast<std::uint8_t>((state_[top.node] & ~kOpen) | kKnown);
      open_.pop_back();
      continue;
    }
    top.next = child_after(store, top.node, store.node(c).next_sibling);
    // Each node is tested once, as the child of its one parent: a second
    // visit means the sibling links loop.
    if (state_[c] & (kTested | kOpen)) {
      top.next = kNoSlot;
      continue;
    }
    state_[c] |= kTested;
    bool found = store.is_element(c) && test(c);
    if (!found) {
      if (!(state_[c] & kKnown)) {
        state_[c] |= kOpen;
        open_.push_back({c, child_after(store, c, store.node(c).first_child)});
        continue;
      }
      found = state_[c] & kBelow;
    }
    if (found) {
      for (const Open& o : open_) state_[o.node] = static_cast<std::uint8_t>((state_[o.node] & ~kOpen) | kKnown | kBelow);
      open_.clear();
      return true;
    }
  }
  return false;
}

}  // namespace nc::query
