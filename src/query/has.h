// The descendant test behind ":has(": whether some descendant of an anchor
// element passes a test (matching the pseudo-class's argument), answered
// for many anchors in one query without searching below each of them anew.
//
// Nothing here knows selectors: the caller hands in the test of one
// element, so that this module sits below the matcher that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "document/store.h"

namespace nc::query {

// A borrowed callable bool(Slot), for the length of one call.
class SlotTest {
 public:
  template <class F>
  explicit SlotTest(F& f)
      : target_(&f), call_([](void* t, Slot s) -> bool { return (*static_cast<F*>(t))(s); }) {}
  bool operator()(Slot s) const { return call_(target_, s); }

 private:
  void* target_;
  bool (*call_)(void*, Slot);
};

// Whether some element of `candidates` lies below anchor (by parent links)
// and passes the test; the first such one ends the search. For one anchor.
bool some_candidate_below(const DocumentStore& store, Slot anchor, std::span<const Slot> candidates,
                          SlotTest test);
// Whether some descendant element of anchor passes the test, found by a
// walk of its subtree that stops at the first one. For one anchor.
bool some_descendant_passes(const DocumentStore& store, Slot anchor, SlotTest test);

// The answers for one test whose result does not depend on the anchor, for
// every anchor of one query (the tree does not change during a query). Each
// element is tested at most once in all, so asking for every element of a
// tree costs about as much as one walk of it:
//  - with candidates (every element that can pass is in the list), the
//    first anchor is answered from the list alone; from the second on, the
//    ancestors of every passing candidate are marked once, and each answer
//    is a look-up;
//  - without, a subtree's answer is kept for each node whose subtree was
//    searched to the end, so a later anchor stops where an earlier search
//    went.
// Records that do not form a tree (a link to a slot that is not live, a
// child whose parent link points elsewhere, a loop) end a search early: a
// wrong answer, never an endless one.
class DescendantAnswers {
 public:
  bool any_below(const DocumentStore& store, Slot anchor, const std::optional<std::span<const Slot>>& candidates,
                 SlotTest test);

 private:
  enum : std::uint8_t {
    kKnown = 1,    // the subtree below was searched: kBelow is its answer
    kBelow = 2,    // some descendant passes
    kTested = 4,   // tested as the child of its parent
    kOpen = 8,     // being searched
  };
  struct Open {
    Slot node;
    Slot next;  // the child to look at next
  };
  bool search(const DocumentStore& store, Slot anchor, SlotTest test);
  void mark_ancestors(const DocumentStore& store, std::span<const Slot> candidates, SlotTest test);
  Slot child_after(const DocumentStore& store, Slot parent, Slot link) const;

  std::vector<std::uint8_t> state_;  // by slot
  std::vector<Open> open_;
  std::uint32_t asked_ = 0;
  bool marked_ = false;
};

}  // namespace nc::query
