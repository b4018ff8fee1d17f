// The matcher below the host API, against plain reference versions written
// from the rules alone: chains matched with unbounded recursive
// backtracking (the engine prunes and keeps an explicit stack), sibling
// positions counted from scratch (the engine remembers earlier positions
// within a query), and a plain pre-order walk for the queries. Random trees
// and selectors; positions also in random query order.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "document/attributes.h"
#include "document/document.h"
#include "document/mutation.h"
#include "query/matching.h"
#include "query/parser/selector_parser.h"
#include "query/query.h"

#include "check.h"

using namespace nc;
using namespace nc::query;

namespace {

Slot slot(NodeId id) { return static_cast<Slot>(id.index); }

// --- reference versions ---------------------------------------------------------

Slot ref_prev_element(const DocumentStore& s, Slot n) {
  for (Slot p = s.node(n).prev_sibling; p != kNoSlot; p = s.node(p).prev_sibling) {
    if (s.is_element(p)) return p;
  }
  return kNoSlot;
}

bool ref_chain(const DocumentStore& s, Slot node, const SelectorGroup& steps, std::size_t i, NodeId scope) {
  if (!matches_simple_selector(s, node_id(node), steps[i].compound, scope)) return false;
  switch (steps[i].combinator) {
    case Combinator::None:
      return true;
    case Combinator::Child: {
      const Slot p = s.node(node).parent;
      return p != kNoSlot && ref_chain(s, p, steps, i - 1, scope);
    }
    case Combinator::NextSibling: {
      const Slot p = ref_prev_element(s, node);
      return p != kNoSlot && ref_chain(s, p, steps, i - 1, scope);
    }
    case Combinator::Descendant:
      for (Slot p = s.node(node).parent; p != kNoSlot; p = s.node(p).parent) {
        if (ref_chain(s, p, steps, i - 1, scope)) return true;
      }
      return false;
    case Combinator::SubsequentSibling:
      for (Slot p = ref_prev_element(s, node); p != kNoSlot; p = ref_prev_element(s, p)) {
        if (ref_chain(s, p, steps, i - 1, scope)) return true;
      }
      return false;
  }
  return false;
}

std::vector<NodeId> ref_query_all(const DocumentStore& s, NodeId root, const ParsedSelector& sel) {
  std::vector<NodeId> out;
  std::vector<Slot> stack;
  for (Slot c = s.node(slot(root)).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  while (!stack.empty()) {
    const Slot n = stack.back();
    stack.pop_back();
    for (const SelectorGroup& g : sel.groups) {
      if (ref_chain(s, n, g, g.size() - 1, root)) {
        out.push_back(node_id(n));
        break;
      }
    }
    for (Slot c = s.node(n).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  }
  return out;
}

// Position of n among the element children of its parent that pass the
// test, from the first or the last child; 0 when n does not pass.
template <class Test>
std::uint32_t ref_position(const DocumentStore& s, Slot n, bool from_end, Test test) {
  const Slot parent = s.node(n).parent;
  if (parent == kNoSlot || !test(n)) return 0;
  std::vector<Slot> kids;
  for (Slot c = s.node(parent).first_child; c != kNoSlot; c = s.node(c).next_sibling) {
    if (s.is_element(c) && test(c)) kids.push_back(c);
  }
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (kids[i] == n) return static_cast<std::uint32_t>(from_end ? kids.size() - i : i + 1);
  }
  return 0;
}

// --- random trees and selectors ------------------------------------------------------

struct Forest {
  DocumentStore store = DocumentStore::new_document();
  std::vector<Slot> elements;
};

// chain: the chance that an element goes below the last one made, which
// gives deep stretches.
Forest random_forest(std::mt19937& rng, int count, double chain = 0) {
  Forest f;
  const char* names[] = {"div", "span", "p", "em"};
  const char* classes[] = {"", "a", "b", "a b", "c"};
  std::vector<NodeId> parents{f.store.body};
  for (int i = 0; i < count; ++i) {
    const bool deeper = std::uniform_real_distribution<double>(0, 1)(rng) < chain;
    const NodeId parent = deeper ? parents.back() : parents[rng() % parents.size()];
    if (rng() % 5 == 0) {
      auto t = create_text_node(f.store, "t");
      CHECK(append_child(f.store, parent, t).ok());
    }
    const NodeId e = create_element(f.store, names[rng() % 4]);
    const char* cls = classes[rng() % 5];
    if (*cls) CHECK(set_attribute(f.store, e, "class", cls).ok());
    if (rng() % 4 == 0) CHECK(set_attribute(f.store, e, "data-x", rng() % 2 ? "x" : "x-y").ok());
    CHECK(append_child(f.store, parent, e).ok());
    f.elements.push_back(slot(e));
    parents.push_back(e);
  }
  return f;
}

std::string random_compound(std::mt19937& rng, int depth) {
  const char* heads[] = {"", "*", "div", "span", "p", "em", ".a", ".b", "div.a", "span.c", "[data-x]", "[data-x|=x]"};
  const char* pseudos[] = {":first-child", ":last-child", ":only-child", ":first-of-type", ":last-of-type",
                           ":only-of-type", ":nth-child(2n+1)", ":nth-child(-n+2)", ":nth-last-child(2n)",
                           ":nth-of-type(2)", ":nth-last-of-type(odd)", ":nth-child(odd of .a)",
                           ":nth-last-child(1 of .b)", ":nth-child(2 of span)", ":scope"};
  std::string s = heads[rng() % 12];
  if (rng() % 3 == 0) s += pseudos[rng() % 15];
  if (depth == 0 && rng() % 6 == 0) s += ":not(" + random_compound(rng, 1) + ")";
  if (depth == 0 && rng() % 8 == 0) s += ":has(" + std::string(rng() % 2 ? "> " : "") + random_compound(rng, 1) + ")";
  if (depth == 0 && rng() % 10 == 0) s += ":has(" + std::string(rng() % 2 ? "+ " : "~ ") + random_compound(rng, 1) + ")";
  return s.empty() ? "*" : s;
}

std::string random_selector(std::mt19937& rng, int max_steps = 5) {
  const char* combinators[] = {" ", " > ", " + ", " ~ "};
  std::string s = random_compound(rng, 0);
  const int steps = static_cast<int>(rng() % max_steps);
  for (int i = 0; i < steps; ++i) s += combinators[rng() % 4] + random_compound(rng, 0);
  if (rng() % 6 == 0) s += ", " + random_compound(rng, 0);
  return s;
}

// --- tests -------------------------------------------------------------------------------

void test_queries_against_reference() {
  std::mt19937 rng(7);
  int compared = 0, non_empty = 0;
  for (int round = 0; round < 190; ++round) {
    // The last rounds build deep trees, where the walks and closest count
    // the keys on the ancestors.
    const bool deep = round >= 150;
    Forest f = deep ? random_forest(rng, 100 + static_cast<int>(rng() % 60), 0.85)
                    : random_forest(rng, 10 + static_cast<int>(rng() % 70));
    std::vector<NodeId> roots{f.store.document, f.store.body};
    for (int k = 0; k < 3; ++k) roots.push_back(node_id(f.elements[rng() % f.elements.size()]));
    for (int k = 0; k < 40; ++k) {
      const std::string text = random_selector(rng, deep ? 3 : 5);
      auto parsed = parse_selector_list(text);
      if (!parsed.ok()) {
        std::fprintf(stderr, "generated selector does not parse: %s\n", text.c_str());
        ++failures;
        continue;
      }
      for (NodeId root : roots) {
        auto got = query_selector_all_with_parsed(f.store, root, parsed.value());
        const auto want = ref_query_all(f.store, root, parsed.value());
        CHECK(got.ok());
        if (got.ok() && got.value() != want) {
          std::fprintf(stderr, "query_selector_all %s from slot %u: %zu results, %zu expected\n", text.c_str(),
                       slot(root), got.value().size(), want.size());
          ++failures;
        }
        auto first = query_selector_with_parsed(f.store, root, parsed.value());
        CHECK(first.ok() && first.value() == (want.empty() ? std::nullopt : std::optional<NodeId>(want[0])));
        ++compared;
        non_empty += !want.empty();
      }
      // Element by element, with a fresh matcher each time.
      for (Slot e : f.elements) {
        bool want = false;
        for (const SelectorGroup& g : parsed.value().groups) {
          want = want || ref_chain(f.store, e, g, g.size() - 1, node_id(e));
        }
        CHECK(matches_parsed_selector(f.store, node_id(e), parsed.value(), node_id(e)) == want);
      }
      // closest from a few elements, against the plain loop upward.
      for (int c = 0; c < 4; ++c) {
        const Slot start = f.elements[rng() % f.elements.size()];
        std::optional<NodeId> want;
        for (Slot a = start; a != kNoSlot && !want; a = f.store.node(a).parent) {
          if (!f.store.is_element(a)) continue;
          for (const SelectorGroup& g : parsed.value().groups) {
            if (ref_chain(f.store, a, g, g.size() - 1, node_id(start))) {
              want = node_id(a);
              break;
            }
          }
        }
        auto got = closest_with_parsed(f.store, node_id(start), parsed.value());
        CHECK(got.ok() && got.value() == want);
      }
    }
  }
  CHECK(non_empty > compared / 5);
}

void test_positions_in_any_order() {
  std::mt19937 rng(11);
  auto filter = parse_simple_selector(".a");
  CHECK(filter.ok());
  for (int round = 0; round < 100; ++round) {
    Forest f = random_forest(rng, 5 + static_cast<int>(rng() % 200));
    // One matcher for the whole round, as in a query; nodes in a random order
    // with runs of neighbours.
    Matcher m(f.store, std::nullopt);
    std::vector<Slot> order = f.elements;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < order.size(); ++k) {
      Slot n = order[k];
      if (rng() % 3 == 0 && k > 0) {
        // A sibling of the previous node, either side.
        const Slot prev = order[k - 1];
        const Slot sib = rng() % 2 ? f.store.node(prev).next_sibling : f.store.node(prev).prev_sibling;
        if (sib != kNoSlot && f.store.is_element(sib)) n = sib;
      }
      for (bool from_end : {false, true}) {
        auto all = [&](Slot) { return true; };
        auto with_class = [&](Slot c) { return matches_simple_selector(f.store, node_id(c), filter.value(), std::nullopt); };
        const std::uint32_t atom = f.store.element_name_atom(n);
        auto same_name = [&](Slot c) { return f.store.element_name_atom(c) == atom; };
        CHECK(m.sibling_position(n, nullptr, false, from_end).value_or(0) == ref_position(f.store, n, from_end, all));
        CHECK(m.sibling_position(n, &filter.value(), false, from_end).value_or(0) ==
              ref_position(f.store, n, from_end, with_class));
        CHECK(m.sibling_position(n, nullptr, true, from_end).value_or(0) == ref_position(f.store, n, from_end, same_name));
      }
    }
  }
}

void test_nth_arithmetic() {
  struct Case {
    std::int32_t a, b;
    std::int64_t p;
    bool want;
  };
  const Case cases[] = {
      {2, 1, 1, true},   {2, 1, 2, false},  {2, 1, 3, true},   {0, 3, 3, true},   {0, 3, 4, false},
      {-1, 3, 1, true},  {-1, 3, 3, true},  {-1, 3, 4, false}, {3, -2, 1, true},  {3, -2, 4, true},
      {1, 0, 1, true},   {-2, 5, 1, true},  {-2, 5, 2, false}, {-2, 5, 7, false}, {0, 0, 1, false},
      // The extremes of a and b: the arithmetic is exact, no difference wraps.
      {1, INT32_MIN, 1, true},            // n-2147483648: every position
      {1, INT32_MIN, 4294967295, true},
      {-1, INT32_MIN, 1, false},          // -n-2147483648: none
      {-1, INT32_MIN, 4294967295, false},
      {INT32_MIN, 1, 1, true},
      {INT32_MIN, 1, 2, false},
      {INT32_MIN, 0, 1, false},
      {INT32_MIN, INT32_MIN, 1, false},
      {INT32_MIN, INT32_MAX, INT32_MAX, true},
      {INT32_MIN, INT32_MAX, 1, false},
      {-1, INT32_MAX, 5, true},
      {-1, INT32_MAX, INT32_MAX, true},
      {-1, INT32_MAX, std::int64_t{INT32_MAX} + 1, false},
      {INT32_MAX, -INT32_MAX, 1, false},
      {INT32_MAX, INT32_MIN, 1, false},
      {INT32_MAX, INT32_MIN, 2147483646, true},  // k = 2
      {INT32_MAX, INT32_MAX, INT32_MAX, true},
      {INT32_MAX, INT32_MAX, std::int64_t{INT32_MAX} * 2, true},
      {0, INT32_MIN, 1, false},
      {0, INT32_MAX, INT32_MAX, true},
      {-2, INT32_MAX, 1, true},
      {-2, INT32_MAX, 2, false},
  };
  for (const auto& c : cases) {
    if (nth_position_matches(NthPattern{c.a, c.b}, c.p) != c.want) {
      std::fprintf(stderr, "nth (%d, %d) at %lld should be %d\n", c.a, c.b, static_cast<long long>(c.p), c.want);
      ++failures;
    }
  }
  CHECK(has_token("a  b\tc", "b"));
  CHECK(!has_token("ab", "b"));
  CHECK(!has_token("a b", "a b"));
  CHECK(has_token("x-y y", "y"));
  CHECK(!has_token("", ""));
}

}  // namespace

int main() {
  test_nth_arithmetic();
  test_positions_in_any_order();
  test_queries_against_reference();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("query_matching_test: all checks passed");
  return 0;
}
