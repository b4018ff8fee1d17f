// Selector matching: whether a node of a store matches a compound or a
// complex selector, tested right to left.
//
// Matching only reads the store, through the small element interface
// `ElementTree` below, and never fails: a node that is not live, or a link
// that names no live node, simply makes a test false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "document/store.h"
#include "query/model.h"

namespace nc::query {

// The tree as the matcher sees it: parents, siblings, element names and
// attributes. A link that names a slot that is not live reads as no link.
class ElementTree {
 public:
  explicit ElementTree(const DocumentStore& store) : store_(store) {}

  const DocumentStore& store() const { return store_; }
  bool is_live(Slot s) const { return store_.is_live_slot(s); }
  bool is_element(Slot s) const { return store_.is_element(s); }
  Slot parent(Slot s) const { return live_or_none(store_.node(s).parent); }
  Slot first_child(Slot s) const { return live_or_none(store_.node(s).first_child); }
  Slot last_child(Slot s) const { return live_or_none(store_.node(s).last_child); }
  Slot prev_sibling(Slot s) const { return live_or_none(store_.node(s).prev_sibling); }
  Slot next_sibling(Slot s) const { return live_or_none(store_.node(s).next_sibling); }
  // Each step moves strictly through document order on sound records, so
  // a walk of more steps than slots has met a cycle someone wrote into
  // them; it ends as at the end of the list.
  Slot prev_element_sibling(Slot s) const {
    std::size_t left = store_.slot_count();
    for (Slot p = prev_sibling(s); p != kNoSlot && left-- != 0; p = prev_sibling(p)) {
      if (is_element(p)) return p;
    }
    return kNoSlot;
  }
  Slot next_element_sibling(Slot s) const {
    std::size_t left = store_.slot_count();
    for (Slot n = next_sibling(s); n != kNoSlot && left-- != 0; n = next_sibling(n)) {
      if (is_element(n)) return n;
    }
    return kNoSlot;
  }
  // Steps any one walk over parent or sibling links may take (see above).
  std::size_t step_limit() const { return store_.slot_count(); }
  // Elements only.
  std::string_view local_name(Slot s) const { return store_.element_name(s); }
  // The record carries the atom beside the kind (when it fits), which
  // spares a read of the element's payload.
  [[gnu::always_inline]] std::uint32_t name_atom(Slot s) const { return name_atom(s, store_.node(s).kind_word); }
  [[gnu::always_inline]] std::uint32_t name_atom(Slot s, std::uint32_t kind_word) const {
    const std::uint32_t in_record = kind_word >> 8;
    return in_record != kNoNameAtom ? in_record : store_.element_name_atom(s);
  }
  // The store's lookup, with the short lists of ordinary elements searched
  // here: names are short, and most differ in length or first byte.
  [[gnu::always_inline]] std::optional<std::string_view> attribute(Slot s, std::string_view name) const {
    if (store_.element(s).attr_count >= DocumentStore::kIndexedAttributes) return store_.attr_get(s, name);
    for (const Attribute& a : store_.attributes(s)) {
      if (same_bytes(a.name(), name)) return a.value();
    }
    return std::nullopt;
  }
  bool is_document_element(Slot s) const { return store_.document_element == node_id(s); }

 private:
  [[gnu::always_inline]] static bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  Slot live_or_none(Slot s) const { return (s != kNoSlot && store_.is_live_slot(s)) ? s : kNoSlot; }
  const DocumentStore& store_;
};

// Whether a position (counted from 1) is one of a*k + b, k >= 0, exactly
// for every a and b of 32 bits.
bool nth_position_matches(NthPattern pattern, std::int64_t position);

// Whether value has token as one of its ASCII-whitespace separated tokens.
bool has_token(std::string_view value, std::string_view token);

// Whether an attribute's value satisfies the selector's operator and value
// (ASCII case-insensitively under the "i" flag, or with `fold`).
bool attribute_value_matches(const AttributeSelector& attr, std::string_view value);
bool attribute_value_matches(const AttributeSelector& attr, std::string_view value, bool fold);

// ---------------------------------------------------------------------------

bool matches_simple_selector(const DocumentStore& store, NodeId node, const SimpleSelector& compound,
                             std::optional<NodeId> scope);
// The group's steps 0..step, with the element of `step` being node.
bool matches_selector_chain_at(const DocumentStore& store, NodeId node, const SelectorGroup& steps,
                               std::size_t step, std::optional<NodeId> scope);
// Whether node matches at least one group, tried in order.
bool matches_parsed_selector(const DocumentStore& store, NodeId node, const ParsedSelector& selector,
                             std::optional<NodeId> scope);
bool matches_relative_has_selector(const DocumentStore& store, NodeId node, Combinator combinator,
                                   const SimpleSelector& compound, std::optional<NodeId> scope);
bool element_has_attribute(const DocumentStore& store, NodeId node, std::string_view name);

// Positions among element siblings, counted from 1; nothing for a node
// without a parent, and for a node that fails the filter.
std::optional<std::uint32_t> element_sibling_position_matching(const DocumentStore& store, NodeId node,
                                                               const SimpleSelector* filter,
                                                               std::optional<NodeId> scope);
std::optional<std::uint32_t> element_sibling_reverse_position_matching(const DocumentStore& store,
                                                                       NodeId node,
                                                                       const SimpleSelector* filter,
                                                                       std::optional<NodeId> scope);
// The same among element siblings with the node's own name.
std::optional<std::uint32_t> element_type_position(const DocumentStore& store, NodeId node);
std::optional<std::uint32_t> element_type_reverse_position(const DocumentStore& store, NodeId node);
bool is_last_element_child(const DocumentStore& store, NodeId node);
bool is_last_element_of_type(const DocumentStore& store, NodeId node);

// ---------------------------------------------------------------------------
// The matcher behind the functions above, for callers that test many nodes
// with one scope (the query walks): it keeps its backtracking stack and the
// sibling positions it has counted between calls.

// The ":has(" answers of one query, shared by the matchers it makes.
struct HasAnswers;

// What a query works out about one step before it matches anything: the
// atom its tag has in this store, so that the tag test is a comparison of
// two numbers (atoms are interned once per name, so equal atoms are equal
// names) and a compound that is its tag alone needs no other test.
inline constexpr std::uint32_t kAnyAtom = 0xFFFFFFFFu;    // no tag to test
inline constexpr std::uint32_t kNeverAtom = 0xFFFFFFFEu;  // a tag that no element of the store has
struct StepPlan {
  std::uint32_t atom = kAnyAtom;
  bool tag_only = false;  // nothing to test past the tag
};
// One plan per step of the group.
std::vector<StepPlan> plan_group(const DocumentStore& store, const SelectorGroup& steps);
// The tag of a compound, when it has one.
const std::string* compound_tag(const SimpleSelector& compound);

class Matcher {
 public:
  // `has` is the answers of the query this matcher is part of; without
  // them, the matcher keeps its own once it meets a ":has(".
  Matcher(const DocumentStore& store, std::optional<NodeId> scope, HasAnswers* has = nullptr);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Nodes are live slots.
  // `tag_known`: the node is an element whose name is the compound's tag.
  bool matches_compound(Slot node, const SimpleSelector& compound, bool tag_known = false) const;
  bool matches_chain(Slot node, const SelectorGroup& steps, std::size_t step, const StepPlan* plan = nullptr);
  bool matches_any_group(Slot node, const ParsedSelector& selector);
  // A step's compound, through its plan when it has one.
  [[gnu::always_inline]] bool matches_step(Slot node, const SimpleSelector& compound, const StepPlan* plan) const {
    if (plan && plan->atom != kAnyAtom) {
      if (!tree_.is_element(node) || tree_.name_atom(node) != plan->atom) return false;
      return plan->tag_only || matches_compound(node, compound, true);
    }
    return matches_compound(node, compound);
  }
  // ":has(+ x)" and ":has(~ x)": the next element sibling, or any later one.
  bool next_sibling_matches(Slot node, Combinator combinator, const SimpleSelector& compound) const;
  // Position among element siblings (those that pass the filter, or those
  // with the node's name when by_type is set), counted from the first or
  // the last; nothing without a parent or when the node does not count.
  std::optional<std::uint32_t> sibling_position(Slot node, const SimpleSelector* filter, bool by_type,
                                                bool from_end) const;

  const ElementTree& tree() const { return tree_; }
  // Says that this matcher will test many elements of the tree (a query's
  // walk), so work done once for all of them pays.
  void expect_many_anchors() { many_anchors_ = true; }
  Slot scope_slot() const { return scope_slot_; }

 private:
  struct Frame {
    std::size_t step;  // the step whose combinator is being followed
    Slot candidate;    // the node currently tried for step - 1
    // Links followed from the chain's node to the candidate. Parent and
    // previous-sibling links both lead strictly backward in document
    // order, so on sound records this stays below the slot count.
    std::size_t path = 0;
  };

  bool matches_general(Slot node, const CompoundSelector& compound, bool tag_known) const;
  bool matches_pseudo_class(Slot node, const PseudoClassSelector& pseudo) const;
  bool matches_attribute(Slot node, const AttributeSelector& attr) const;
  bool has_class(Slot node, std::string_view class_name) const;
  bool has_class_value(Slot node, std::string_view class_name) const;
  // For a query's walk: the elements with a class token, marked by slot,
  // from a complete class index whose list for it is short; null when the
  // value is to be read instead.
  const std::vector<std::uint8_t>* class_marks(std::string_view class_name) const;
  struct ClassMarks {
    const char* key;
    std::size_t size;
    std::vector<std::uint8_t> marks;  // empty: not worth it
  };
  static constexpr std::size_t kClassMarks = 8;
  mutable std::vector<ClassMarks> class_marks_;

  // A position computed earlier in this query, so that the next sibling's
  // count can stop there: siblings tested one after the other cost a step
  // each, not a walk back to the first child. The tree does not change
  // during a query.
  struct PositionMemo {
    const void* counting = nullptr;  // what is counted: a filter, or all elements, or one name
    std::uint32_t atom = 0;          // the name, when names are counted
    bool from_end = false;
    Slot parent = kNoSlot;
    Slot node = kNoSlot;
    std::uint32_t position = 0;
  };
  static constexpr std::size_t kPositionMemoSize = 16;

  static bool only_children_can_match(const ParsedSelector& selector);
  bool some_child_matches(Slot anchor, const ParsedSelector& selector) const;
  bool some_child_passes(const Matcher& inner, Slot anchor, const ParsedSelector& selector) const;
  void mark_parents_of_matches(const ParsedSelector& selector) const;
  [[gnu::noinline]] bool some_child_matches_scoped(Slot anchor, const ParsedSelector& selector) const;
  bool some_descendant_matches(Slot anchor, const ParsedSelector& selector) const;
  HasAnswers& has_answers() const;
  bool counts_for(Slot s, const SimpleSelector* filter, const std::uint32_t* atom) const;
  bool has_sibling_of_type(Slot node, bool after) const;

  ElementTree tree_;
  std::optional<NodeId> scope_;
  Slot scope_slot_ = kNoSlot;  // the scope when it is live
  std::vector<Frame> frames_;
  mutable PositionMemo position_memo_[kPositionMemoSize];
  mutable HasAnswers* has_ = nullptr;
  // The plans of the last ":has(> x)" argument met (one argument serves
  // most queries), so that each anchor does not work them out again.
  mutable const ParsedSelector* child_plans_for_ = nullptr;
  mutable std::vector<StepPlan> child_plans_;  // one per group: its last step
  mutable bool child_plans_scoped_ = false;     // the argument refers to the scope
  // For an argument whose compounds all have index lists: the parents of
  // the elements that match it, marked by slot, so that each anchor is one
  // look-up (empty when the children are searched instead).
  mutable std::vector<std::uint8_t> child_marks_;
  bool many_anchors_ = false;
  mutable std::unique_ptr<HasAnswers> own_has_;
};

}  // namespace nc::query
