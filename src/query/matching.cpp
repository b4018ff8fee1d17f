#include "query/matching.h"

#include <unordered_map>

#include "document/attributes.h"
#include "node/node.h"
#include "query/candidates.h"
#include "query/element_states.h"
#include "query/has.h"

namespace nc::query {

namespace {

// How a failed match tells the combinators on its right where searching on
// could still succeed (the bounded backtracking that browsers' selector
// matchers use). Siblings share their parent and ancestors, and an earlier
// sibling or a higher ancestor sees a subset of the nodes that a later
// sibling or a lower node sees, so:
//  - RetrySibling: the compound failed on this node; any other candidate may
//    still succeed.
//  - RetryDescendant: no sibling candidate of the same parent can succeed;
//    the nearest descendant combinator to the right may try a higher node.
//  - Fail: no candidate anywhere to the right can succeed.
enum class Outcome : std::uint8_t { RetrySibling, RetryDescendant, Fail };

bool is_sibling_combinator(Combinator c) {
  return c == Combinator::NextSibling || c == Combinator::SubsequentSibling;
}

bool is_scope(std::optional<NodeId> scope, NodeId node) { return scope && *scope == node; }

// Whether the token occurs in value at pos as a whole token.
bool token_at(std::string_view value, std::size_t pos, std::size_t len) {
  return (pos == 0 || is_ascii_whitespace(value[pos - 1])) &&
         (pos + len == value.size() || is_ascii_whitespace(value[pos + len]));
}



// Byte-exact, or ASCII case-insensitive for the "i" flag.
bool same_text(std::string_view a, std::string_view b, bool fold) {
  return fold ? ascii_equal_ignore_case(a, b) : a == b;
}

// Whether token occurs in value as one of its whitespace-separated tokens.
bool has_token_folded(std::string_view value, std::string_view token, bool fold) {
  if (!fold) return has_token(value, token);
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_ascii_whitespace(value[i])) ++i;
    std::size_t j = i;
    while (j < value.size() && !is_ascii_whitespace(value[j])) ++j;
    if (j > i && ascii_equal_ignore_case(value.substr(i, j - i), token)) return true;
    i = j;
  }
  return false;
}

bool dash_matches_folded(std::string_view s, std::string_view v, bool fold) {
  return s.size() >= v.size() && same_text(s.substr(0, v.size()), v, fold) &&
         (s.size() == v.size() || s[v.size()] == '-');
}

bool contains_folded(std::string_view s, std::string_view v) {
  if (v.size() > s.size()) return false;
  for (std::size_t i = 0; i + v.size() <= s.size(); ++i) {
    if (ascii_equal_ignore_case(s.substr(i, v.size()), v)) return true;
  }
  return false;
}

// Whether a compound or selector tests the scope anywhere outside a nested
// ":has(" (which has a scope of its own): only then does a ":has(" argument
// match differently below different anchors.
bool refers_to_scope(const SimpleSelector& s);

bool refers_to_scope(const PseudoClassSelector& pseudo) {
  using P = PseudoClassSelector;
  if (std::holds_alternative<P::Scope>(pseudo.value)) return true;
  if (const auto* h = std::get_if<P::HasSibling>(&pseudo.value)) return refers_to_scope(h->compound);
  if (const auto* n = std::get_if<P::NthChild>(&pseudo.value)) return n->filter && refers_to_scope(*n->filter);
  if (const auto* n = std::get_if<P::NthLastChild>(&pseudo.value)) return n->filter && refers_to_scope(*n->filter);
  return false;
}

bool refers_to_scope(const SimpleSelector& s) {
  const auto* c = std::get_if<SimpleSelector::Compound>(&s.value);
  if (!c) return false;
  for (const PseudoClassSelector& p : c->compound.pseudo_classes) {
    if (refers_to_scope(p)) return true;
  }
  for (const SimpleSelector& n : c->compound.negations) {
    if (refers_to_scope(n)) return true;
  }
  for (const SimpleSelector& a : c->compound.any_of) {
    if (refers_to_scope(a)) return true;
  }
  return false;
}

bool refers_to_scope(const ParsedSelector& selector) {
  for (const SelectorGroup& g : selector.groups) {
    for (const SelectorStep& step : g) {
      if (refers_to_scope(step.compound)) return true;
    }
  }
  return false;
}

}  // namespace

// One entry per ":has(" argument met in the query.
struct HasAnswers {
  struct Entry {
    bool anchored = false;  // refers to the scope: answered for each anchor on its own
    const SimpleSelector* compound = nullptr;  // the argument when it is one compound
    std::optional<std::span<const Slot>> candidates;  // its index list, when it has one
    std::unique_ptr<Matcher> matcher;  // tests elements against the argument
    DescendantAnswers answers;
  };
  std::unordered_map<const ParsedSelector*, Entry> entries;
};

namespace {
}  // namespace

const std::string* compound_tag(const SimpleSelector& compound) {
  using S = SimpleSelector;
  if (const auto* t = std::get_if<S::Type>(&compound.value)) return &t->tag;
  if (const auto* t = std::get_if<S::TypeClass>(&compound.value)) return &t->tag;
  if (const auto* c = std::get_if<S::Compound>(&compound.value)) return c->compound.tag ? &*c->compound.tag : nullptr;
  return nullptr;
}

std::vector<StepPlan> plan_group(const DocumentStore& store, const SelectorGroup& steps) {
  std::vector<StepPlan> plans(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SimpleSelector& compound = steps[i].compound;
    const std::string* tag = compound_tag(compound);
    if (!tag) continue;
    // A name the store never interned is on none of its elements.
    const auto atom = store.find_atom(*tag);
    plans[i].atom = atom && *atom < kNeverAtom ? *atom : kNeverAtom;
    const auto* c = std::get_if<SimpleSelector::Compound>(&compound.value);
    plans[i].tag_only = std::holds_alternative<SimpleSelector::Type>(compound.value) ||
                        (c && !c->compound.id && c->compound.classes.empty() &&
                         c->compound.attribute_selectors.empty() && c->compound.pseudo_classes.empty() &&
                         c->compound.negations.empty() && c->compound.any_of.empty());
  }
  return plans;
}

bool attribute_value_matches(const AttributeSelector& attr, std::string_view value) {
  return attribute_value_matches(attr, value, attr.case_insensitive);
}

bool attribute_value_matches(const AttributeSelector& attr, std::string_view value, bool fold) {
  const std::string_view v = attr.value;
  switch (attr.op) {
    case AttributeOperator::Exists:
      return true;
    case AttributeOperator::Equals:
      return same_text(value, v, fold);
    case AttributeOperator::Includes:
      return !v.empty() && has_token_folded(value, v, fold);
    case AttributeOperator::DashMatch: {
      if (v.empty()) return false;
      if (attr.name != "class") return dash_matches_folded(value, v, fold);
      // On class, token by token.
      std::size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && is_ascii_whitespace(value[i])) ++i;
        std::size_t j = i;
        while (j < value.size() && !is_ascii_whitespace(value[j])) ++j;
        if (j > i && dash_matches_folded(value.substr(i, j - i), v, fold)) return true;
        i = j;
      }
      return false;
    }
    case AttributeOperator::Prefix:
      return !v.empty() && value.size() >= v.size() && same_text(value.substr(0, v.size()), v, fold);
    case AttributeOperator::Suffix:
      return !v.empty() && value.size() >= v.size() && same_text(value.substr(value.size() - v.size()), v, fold);
    case AttributeOperator::Substring:
      return !v.empty() && (fold ? contains_folded(value, v) : value.find(v) != std::string_view::npos);
  }
  return false;
}

bool nth_position_matches(NthPattern pattern, std::int64_t position) {
  // In 64 bits every difference of a position and a 32-bit b is exact, and
  // so is negating a = INT32_MIN.
  const std::int64_t d = position - std::int64_t{pattern.b};
  const std::int64_t a = pattern.a;
  if (a == 0) return d == 0;
  if (a > 0) return d >= 0 && d % a == 0;
  return d <= 0 && (-d) % (-a) == 0;
}

bool has_token(std::string_view value, std::string_view token) {
  if (token.empty() || token.size() > value.size()) return false;
  // A token never holds whitespace.
  for (char c : token) {
    if (is_ascii_whitespace(c)) return false;
  }
  for (std::size_t pos = value.find(token); pos != std::string_view::npos; pos = value.find(token, pos + 1)) {
    if (token_at(value, pos, token.size())) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

Matcher::Matcher(const DocumentStore& store, std::optional<NodeId> scope, HasAnswers* has)
    : tree_(store), scope_(scope), has_(has) {
  if (scope && store.is_live(*scope)) scope_slot_ = static_cast<Slot>(scope->index);
}

Matcher::~Matcher() = default;

HasAnswers& Matcher::has_answers() const {
  if (!has_) {
    own_has_ = std::make_unique<HasAnswers>();
    has_ = own_has_.get();
  }
  return *has_;
}

bool Matcher::has_class(Slot node, std::string_view class_name) const {
  if (many_anchors_) {
    if (const std::vector<std::uint8_t>* marks = class_marks(class_name)) return node < marks->size() && (*marks)[node];
  }
  return has_class_value(node, class_name);
}

bool Matcher::has_class_value(Slot node, std::string_view class_name) const {
  auto value = tree_.attribute(node, "class");
  return value && has_token(*value, class_name);
}

const std::vector<std::uint8_t>* Matcher::class_marks(std::string_view class_name) const {
  // Keyed by where the text lies: the parsed selector's strings stay put
  // for the query.
  for (const ClassMarks& m : class_marks_) {
    if (m.key == class_name.data() && m.size == class_name.size()) return m.marks.empty() ? nullptr : &m.marks;
  }
  if (class_marks_.size() >= kClassMarks) return nullptr;
  ClassMarks& m = class_marks_.emplace_back(ClassMarks{class_name.data(), class_name.size(), {}});
  const DocumentStore& store = tree_.store();
  // Only an index that is already complete, and a short list: building the
  // index, or marking most of the tree, would cost more than it saves.
  if (!store.class_pending.empty()) return nullptr;
  const std::span<const Slot> list = indexed_elements_by_class(store, class_name);
  if (list.size() > store.slot_count() / 8) return nullptr;
  // The list holds every element with the token (and maybe others): each
  // is tested once, as the value would be.
  m.marks.assign(store.slot_count() + 1, 0);
  for (const Slot c : list) {
    if (tree_.is_live(c) && tree_.is_element(c) && has_class_value(c, class_name)) m.marks[c] = 1;
  }
  return &m.marks;
}

bool Matcher::matches_compound(Slot node, const SimpleSelector& compound, bool tag_known) const {
  using S = SimpleSelector;
  switch (compound.value.index()) {
    case 0:  // Universal
      return tree_.is_element(node);
    case 1: {  // Id
      if (!tree_.is_element(node)) return false;
      auto id = tree_.attribute(node, "id");
      return id && *id == std::get<S::Id>(compound.value).id;
    }
    case 2:  // Class
      return tree_.is_element(node) && has_class(node, std::get<S::Class>(compound.value).class_name);
    case 3:  // Type
      return tree_.is_element(node) && (tag_known || tree_.local_name(node) == std::get<S::Type>(compound.value).tag);
    case 4: {  // TypeClass
      if (!tree_.is_element(node)) return false;
      const auto& tc = std::get<S::TypeClass>(compound.value);
      return (tag_known || tree_.local_name(node) == tc.tag) && has_class(node, tc.class_name);
    }
    default:
      // The bare ":scope" shape holds for the scope of any kind.
      if (is_bare_scope(compound)) return node == scope_slot_;
      if (!tree_.is_element(node)) return false;
      return matches_general(node, std::get<S::Compound>(compound.value).compound, tag_known);
  }
}

bool Matcher::matches_general(Slot node, const CompoundSelector& c, bool tag_known) const {
  if (c.tag && !tag_known && tree_.local_name(node) != *c.tag) return false;
  if (c.id) {
    auto id = tree_.attribute(node, "id");
    if (!id || *id != *c.id) return false;
  }
  if (!c.classes.empty()) {
    if (many_anchors_) {
      for (const std::string& cls : c.classes) {
        if (!has_class(node, cls)) return false;
      }
    } else {
      auto value = tree_.attribute(node, "class");
      if (!value) return false;
      for (const std::string& cls : c.classes) {
        if (!has_token(*value, cls)) return false;
      }
    }
  }
  for (const AttributeSelector& attr : c.attribute_selectors) {
    if (!matches_attribute(node, attr)) return false;
  }
  for (const PseudoClassSelector& pseudo : c.pseudo_classes) {
    if (!matches_pseudo_class(node, pseudo)) return false;
  }
  for (const SimpleSelector& negation : c.negations) {
    if (matches_compound(node, negation)) return false;
  }
  if (!c.any_of.empty()) {
    bool any = false;
    for (const SimpleSelector& option : c.any_of) {
      if (matches_compound(node, option)) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  return true;
}

bool Matcher::matches_attribute(Slot node, const AttributeSelector& attr) const {
  // The name lowercased, then as written when that differs: a stored name
  // matches in either form.
  auto value = tree_.attribute(node, attr.name);
  if (value && attribute_value_matches(attr, *value, attr.case_insensitive || attr.html_case_insensitive)) {
    return true;
  }
  if (attr.name_as_written.empty()) return false;
  value = tree_.attribute(node, attr.name_as_written);
  return value && attribute_value_matches(attr, *value);
}

bool Matcher::matches_pseudo_class(Slot node, const PseudoClassSelector& pseudo) const {
  using P = PseudoClassSelector;
  return std::visit(
      [&](const auto& p) -> bool {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, P::Checked>) {
          return tree_.attribute(node, "checked") || tree_.attribute(node, "selected");
        } else if constexpr (std::is_same_v<T, P::Disabled>) {
          return tree_.attribute(node, "disabled").has_value();
        } else if constexpr (std::is_same_v<T, P::FirstChild>) {
          return tree_.parent(node) != kNoSlot && tree_.prev_element_sibling(node) == kNoSlot;
        } else if constexpr (std::is_same_v<T, P::LastChild>) {
          return tree_.parent(node) != kNoSlot && tree_.next_element_sibling(node) == kNoSlot;
        } else if constexpr (std::is_same_v<T, P::OnlyChild>) {
          return tree_.parent(node) != kNoSlot && tree_.prev_element_sibling(node) == kNoSlot &&
                 tree_.next_element_sibling(node) == kNoSlot;
        } else if constexpr (std::is_same_v<T, P::FirstOfType>) {
          return tree_.parent(node) != kNoSlot && !has_sibling_of_type(node, false);
        } else if constexpr (std::is_same_v<T, P::LastOfType>) {
          return tree_.parent(node) != kNoSlot && !has_sibling_of_type(node, true);
        } else if constexpr (std::is_same_v<T, P::OnlyOfType>) {
          return tree_.parent(node) != kNoSlot && !has_sibling_of_type(node, false) &&
                 !has_sibling_of_type(node, true);
        } else if constexpr (std::is_same_v<T, P::NthChild> || std::is_same_v<T, P::NthLastChild>) {
          auto pos = sibling_position(node, p.filter ? &*p.filter : nullptr, false,
                                      std::is_same_v<T, P::NthLastChild>);
          return pos && nth_position_matches(p.pattern, *pos);
        } else if constexpr (std::is_same_v<T, P::NthOfType> || std::is_same_v<T, P::NthLastOfType>) {
          auto pos = sibling_position(node, nullptr, true, std::is_same_v<T, P::NthLastOfType>);
          return pos && nth_position_matches(p.pattern, *pos);
        } else if constexpr (std::is_same_v<T, P::Root>) {
          return tree_.is_document_element(node);
        } else if constexpr (std::is_same_v<T, P::Scope>) {
          return node == scope_slot_;
        } else if constexpr (std::is_same_v<T, P::AnyLink>) {
          return is_any_link(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Default>) {
          return is_default(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::EmptyContent>) {
          return is_empty_element(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Enabled>) {
          return is_enabled(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Indeterminate>) {
          return is_indeterminate(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Lang>) {
          return matches_lang(tree_.store(), node, p.ranges);
        } else if constexpr (std::is_same_v<T, P::Nothing>) {
          return false;
        } else if constexpr (std::is_same_v<T, P::Optional>) {
          return is_optional(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::PlaceholderShown>) {
          return is_placeholder_shown(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::ReadOnly>) {
          return !is_read_write(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::ReadWrite>) {
          return is_read_write(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Required>) {
          return is_required(tree_.store(), node);
        } else if constexpr (std::is_same_v<T, P::Has>) {
          // Some descendant matches, with this element as root and scope.
          if (child_plans_for_ == &p.selector || only_children_can_match(p.selector)) {
            return some_child_matches(node, p.selector);
          }
          return some_descendant_matches(node, p.selector);
        } else {
          static_assert(std::is_same_v<T, P::HasSibling>);
          return next_sibling_matches(node, p.combinator, p.compound);
        }
      },
      pseudo.value);
}

bool Matcher::only_children_can_match(const ParsedSelector& selector) {
  // ":has(> x)" reads as ":scope > x": with the anchor as the scope, only
  // the anchor's children can be the element of the last step.
  for (const SelectorGroup& g : selector.groups) {
    if (g.size() != 2 || g[1].combinator != Combinator::Child || !is_bare_scope(g[0].compound)) return false;
  }
  return true;
}

bool Matcher::some_child_matches(Slot anchor, const ParsedSelector& selector) const {
  if (child_plans_for_ != &selector) {
    child_plans_.clear();
    child_plans_scoped_ = false;
    for (const SelectorGroup& g : selector.groups) {
      child_plans_.push_back(plan_group(tree_.store(), g)[1]);
      // (Step 0 is the bare ":scope" that stands for the anchor.)
      child_plans_scoped_ = child_plans_scoped_ || refers_to_scope(g[1].compound);
    }
    child_plans_for_ = &selector;
    child_marks_.clear();
    if (!child_plans_scoped_ && many_anchors_) mark_parents_of_matches(selector);
  }
  if (!child_marks_.empty()) return anchor < child_marks_.size() && child_marks_[anchor] != 0;
  // An argument that does not test the scope matches the same below every
  // anchor: this matcher serves (its scope is never read for it).
  if (child_plans_scoped_) return some_child_matches_scoped(anchor, selector);
  return some_child_passes(*this, anchor, selector);
}

void Matcher::mark_parents_of_matches(const ParsedSelector& selector) const {
  const DocumentStore& store = tree_.store();
  // Worth it when the lists are short next to the tree that every anchor's
  // children would otherwise be read from.
  std::size_t total = 0;
  std::vector<std::span<const Slot>> lists;
  for (const SelectorGroup& g : selector.groups) {
    auto candidates = indexed_candidate_slice(store, g[1].compound);
    if (!candidates) return;
    total += candidates->size();
    lists.push_back(*candidates);
  }
  if (total > store.slot_count() / 4) return;
  child_marks_.assign(store.slot_count(), 0);
  for (std::size_t g = 0; g < lists.size(); ++g) {
    for (const Slot c : lists[g]) {
      if (!tree_.is_live(c) || !tree_.is_element(c)) continue;
      const Slot p = tree_.parent(c);
      if (p == kNoSlot || child_marks_[p] != 0) continue;
      if (matches_step(c, selector.groups[g][1].compound, &child_plans_[g])) child_marks_[p] = 1;
    }
  }
}

bool Matcher::some_child_passes(const Matcher& inner, Slot anchor, const ParsedSelector& selector) const {
  std::size_t left = tree_.step_limit();  // records may be damaged into a cycle
  for (Slot c = tree_.first_child(anchor); c != kNoSlot && left-- != 0; c = tree_.next_sibling(c)) {
    if (!tree_.is_element(c)) continue;
    for (std::size_t g = 0; g < selector.groups.size(); ++g) {
      if (inner.matches_step(c, selector.groups[g][1].compound, &child_plans_[g])) return true;
    }
  }
  return false;
}

bool Matcher::some_child_matches_scoped(Slot anchor, const ParsedSelector& selector) const {
  const Matcher inner(tree_.store(), node_id(anchor), &has_answers());
  return some_child_passes(inner, anchor, selector);
}

bool Matcher::some_descendant_matches(Slot anchor, const ParsedSelector& selector) const {
  const DocumentStore& store = tree_.store();
  HasAnswers& has = has_answers();
  auto [it, fresh] = has.entries.try_emplace(&selector);
  HasAnswers::Entry& e = it->second;
  if (fresh) {
    e.anchored = refers_to_scope(selector);
    if (selector.groups.size() == 1 && selector.groups[0].size() == 1) {
      e.compound = &selector.groups[0][0].compound;
      e.candidates = indexed_candidate_slice(store, *e.compound);
    }
    // Matching the argument does not depend on the anchor: one matcher
    // serves every anchor, and its answers are kept for the query.
    if (!e.anchored) e.matcher = std::make_unique<Matcher>(store, std::nullopt, &has);
  }
  if (e.anchored) {
    // With the anchor as the scope, for this anchor alone.
    Matcher inner(store, node_id(anchor), &has);
    if (e.compound && e.candidates) {
      auto test = [&](Slot s) { return inner.matches_compound(s, *e.compound); };
      return some_candidate_below(store, anchor, *e.candidates, SlotTest(test));
    }
    auto test = [&](Slot s) { return inner.matches_any_group(s, selector); };
    return some_descendant_passes(store, anchor, SlotTest(test));
  }
  Matcher& m = *e.matcher;
  if (e.compound) {
    auto test = [&](Slot s) { return m.matches_compound(s, *e.compound); };
    return e.answers.any_below(store, anchor, e.candidates, SlotTest(test));
  }
  auto test = [&](Slot s) { return m.matches_any_group(s, selector); };
  return e.answers.any_below(store, anchor, std::nullopt, SlotTest(test));
}

bool Matcher::next_sibling_matches(Slot node, Combinator combinator, const SimpleSelector& compound) const {
  Slot s = tree_.next_element_sibling(node);
  if (combinator == Combinator::NextSibling) return s != kNoSlot && matches_compound(s, compound);
  if (combinator != Combinator::SubsequentSibling) return false;
  std::size_t left = tree_.step_limit();  // records may be damaged into a cycle
  for (; s != kNoSlot && left-- != 0; s = tree_.next_element_sibling(s)) {
    if (matches_compound(s, compound)) return true;
  }
  return false;
}

bool Matcher::matches_chain(Slot node, const SelectorGroup& steps, std::size_t step, const StepPlan* plan) {
  // Right to left with backtracking over Descendant and SubsequentSibling,
  // on an explicit stack: a group can have any number of steps.
  frames_.clear();
  std::size_t i = step;
  for (;;) {
    // Try node for step i.
    Outcome r;
    if (!matches_step(node, steps[i].compound, plan ? plan + i : nullptr)) {
      r = Outcome::RetrySibling;
    } else {
      const Combinator comb = steps[i].combinator;
      if (comb == Combinator::None) return true;
      const Slot next = is_sibling_combinator(comb) ? tree_.prev_element_sibling(node) : tree_.parent(node);
      const std::size_t path = (frames_.empty() ? 0 : frames_.back().path) + 1;
      if (path > tree_.step_limit()) return false;  // a cycle in damaged records
      if (next != kNoSlot) {
        frames_.push_back(Frame{i, next, path});
        node = next;
        --i;
        continue;
      }
      r = is_sibling_combinator(comb) ? Outcome::RetryDescendant : Outcome::Fail;
    }

    // Hand the failure to the combinators on the right until one of them
    // has another candidate to try.
    bool retry = false;
    while (!retry) {
      if (r == Outcome::Fail || frames_.empty()) return false;
      Frame& f = frames_.back();
      switch (steps[f.step].combinator) {
        case Combinator::NextSibling:
          frames_.pop_back();
          break;
        case Combinator::Child:
          frames_.pop_back();
          r = Outcome::RetryDescendant;
          break;
        case Combinator::SubsequentSibling:
          if (r == Outcome::RetryDescendant) {
            frames_.pop_back();
            break;
          }
          f.candidate = tree_.prev_element_sibling(f.candidate);
          if (++f.path > tree_.step_limit()) return false;  // a cycle in damaged records
          if (f.candidate == kNoSlot) {
            frames_.pop_back();
            r = Outcome::RetryDescendant;
            break;
          }
          retry = true;
          break;
        case Combinator::Descendant:
          f.candidate = tree_.parent(f.candidate);
          if (f.candidate == kNoSlot) return false;  // no ancestor left: fails everywhere
          if (++f.path > tree_.step_limit()) return false;  // a cycle in damaged records
          retry = true;
          break;
        case Combinator::None:
          return false;  // never stacked
      }
      if (retry) {
        node = f.candidate;
        i = f.step - 1;
      }
    }
  }
}

bool Matcher::matches_any_group(Slot node, const ParsedSelector& selector) {
  for (const SelectorGroup& group : selector.groups) {
    if (matches_chain(node, group, group.size() - 1)) return true;
  }
  return false;
}

bool Matcher::counts_for(Slot s, const SimpleSelector* filter, const std::uint32_t* atom) const {
  if (!tree_.is_element(s)) return false;
  if (atom) return tree_.name_atom(s) == *atom;
  return !filter || matches_compound(s, *filter);
}

std::optional<std::uint32_t> Matcher::sibling_position(Slot node, const SimpleSelector* filter, bool by_type,
                                                       bool from_end) const {
  const Slot parent = tree_.parent(node);
  if (parent == kNoSlot) return std::nullopt;
  std::uint32_t atom_value = 0;
  const std::uint32_t* atom = nullptr;
  if (by_type) {
    atom_value = tree_.name_atom(node);
    atom = &atom_value;
    filter = nullptr;
  }
  if (!counts_for(node, filter, atom)) return std::nullopt;

  // What is counted, as a key: the filter, or one of two markers.
  static const char kAll = 0, kType = 0;
  const void* counting = by_type ? static_cast<const void*>(&kType)
                                 : filter ? static_cast<const void*>(filter) : static_cast<const void*>(&kAll);
  const std::size_t h = (std::hash<const void*>{}(counting) ^ (std::size_t{parent} * 0x9E3779B97F4A7C15ull) ^
                         (from_end ? 0x5bd1e995u : 0u) ^ atom_value) %
                        kPositionMemoSize;
  PositionMemo& memo = position_memo_[h];
  const bool usable = memo.counting == counting && memo.parent == parent && memo.from_end == from_end &&
                      memo.atom == atom_value && memo.node != kNoSlot;

  // Count toward the first (or last) child; with a remembered sibling, also
  // walk away from it in step, and stop at whichever comes first: the end
  // of the list (a plain count) or the remembered sibling (its position
  // plus or minus what lies between).
  auto toward = [&](Slot x) { return from_end ? tree_.next_sibling(x) : tree_.prev_sibling(x); };
  auto away = [&](Slot x) { return from_end ? tree_.prev_sibling(x) : tree_.next_sibling(x); };
  std::uint32_t position = 0;
  std::uint32_t toward_count = 0;  // counted siblings passed toward the origin
  std::uint32_t away_count = 0;    // counted siblings passed the other way
  Slot t = toward(node);
  Slot a = usable ? away(node) : kNoSlot;
  for (std::size_t left = tree_.step_limit();; --left) {
    // A sibling list longer than the store is a cycle in damaged records.
    if (left == 0) return std::nullopt;
    if (t == kNoSlot) {
      position = 1 + toward_count;
      break;
    }
    if (usable && t == memo.node) {
      position = memo.position + 1 + toward_count;
      break;
    }
    if (counts_for(t, filter, atom)) ++toward_count;
    t = toward(t);
    if (a != kNoSlot) {
      if (a == memo.node) {
        position = memo.position - away_count - 1;
        break;
      }
      if (counts_for(a, filter, atom)) ++away_count;
      a = away(a);
    }
  }
  memo = PositionMemo{counting, atom_value, from_end, parent, node, position};
  return position;
}

bool Matcher::has_sibling_of_type(Slot node, bool after) const {
  const std::uint32_t atom = tree_.name_atom(node);
  std::size_t left = tree_.step_limit();  // records may be damaged into a cycle
  for (Slot s = after ? tree_.next_sibling(node) : tree_.prev_sibling(node); s != kNoSlot && left-- != 0;
       s = after ? tree_.next_sibling(s) : tree_.prev_sibling(s)) {
    if (tree_.is_element(s) && tree_.name_atom(s) == atom) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

bool matches_simple_selector(const DocumentStore& store, NodeId node, const SimpleSelector& compound,
                             std::optional<NodeId> scope) {
  if (is_bare_scope(compound)) return is_scope(scope, node);
  if (!store.is_live(node)) return false;
  return Matcher(store, scope).matches_compound(static_cast<Slot>(node.index), compound);
}

bool matches_selector_chain_at(const DocumentStore& store, NodeId node, const SelectorGroup& steps,
                               std::size_t step, std::optional<NodeId> scope) {
  if (step >= steps.size()) return false;
  if (!store.is_live(node)) {
    // Only the bare ":scope" shape holds for a node that is not live, and a
    // combinator has no links to follow from it.
    return steps[step].combinator == Combinator::None && is_bare_scope(steps[step].compound) &&
           is_scope(scope, node);
  }
  return Matcher(store, scope).matches_chain(static_cast<Slot>(node.index), steps, step);
}

bool matches_parsed_selector(const DocumentStore& store, NodeId node, const ParsedSelector& selector,
                             std::optional<NodeId> scope) {
  if (!store.is_live(node)) {
    for (const SelectorGroup& group : selector.groups) {
      if (matches_selector_chain_at(store, node, group, group.size() - 1, scope)) return true;
    }
    return false;
  }
  return Matcher(store, scope).matches_any_group(static_cast<Slot>(node.index), selector);
}

bool matches_relative_has_selector(const DocumentStore& store, NodeId node, Combinator combinator,
                                   const SimpleSelector& compound, std::optional<NodeId> scope) {
  if (!store.is_live(node)) return false;
  return Matcher(store, scope).next_sibling_matches(static_cast<Slot>(node.index), combinator, compound);
}

bool element_has_attribute(const DocumentStore& store, NodeId node, std::string_view name) {
  const auto s = static_cast<Slot>(node.index);
  return store.is_live(node) && store.is_element(s) && store.attr_get(s, name).has_value();
}

std::optional<std::uint32_t> element_sibling_position_matching(const DocumentStore& store, NodeId node,
                                                               const SimpleSelector* filter,
                                                               std::optional<NodeId> scope) {
  if (!store.is_live(node)) return std::nullopt;
  return Matcher(store, scope).sibling_position(static_cast<Slot>(node.index), filter, false, false);
}

std::optional<std::uint32_t> element_sibling_reverse_position_matching(const DocumentStore& store,
                                                                       NodeId node,
                                                                       const SimpleSelector* filter,
                                                                       std::optional<NodeId> scope) {
  if (!store.is_live(node)) return std::nullopt;
  return Matcher(store, scope).sibling_position(static_cast<Slot>(node.index), filter, false, true);
}

std::optional<std::uint32_t> element_type_position(const DocumentStore& store, NodeId node) {
  const auto s = static_cast<Slot>(node.index);
  if (!store.is_live(node) || !store.is_element(s)) return std::nullopt;
  return Matcher(store, std::nullopt).sibling_position(s, nullptr, true, false);
}

std::optional<std::uint32_t> element_type_reverse_position(const DocumentStore& store, NodeId node) {
  const auto s = static_cast<Slot>(node.index);
  if (!store.is_live(node) || !store.is_element(s)) return std::nullopt;
  return Matcher(store, std::nullopt).sibling_position(s, nullptr, true, true);
}

bool is_last_element_child(const DocumentStore& store, NodeId node) {
  const auto s = static_cast<Slot>(node.index);
  if (!store.is_live(node)) return false;
  const ElementTree t(store);
  return t.parent(s) != kNoSlot && t.is_element(s) && t.next_element_sibling(s) == kNoSlot;
}

bool is_last_element_of_type(const DocumentStore& store, NodeId node) {
  return element_type_reverse_position(store, node) == 1u;
}

}  // namespace nc::query
