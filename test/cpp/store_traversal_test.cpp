// Document order below the host API: the sort's two strategies (root paths
// for short lists, one ranking walk once the path work grows) cross-checked
// against a plain pre-order ranking on random forests, and every traversal
// and form walk on a chain of a million nested elements.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "document/attributes.h"
#include "document/document.h"
#include "document/forms.h"
#include "document/traversal.h"

#include "check.h"

using namespace nc;

namespace {

Slot slot(NodeId id) { return static_cast<Slot>(id.index); }

bool is_hierarchy_request(const StoreError& e) { return std::holds_alternative<HierarchyRequest>(e); }
bool is_invalid_node(const StoreError& e, NodeId id) {
  auto* p = std::get_if<InvalidNode>(&e);
  return p && p->id == id;
}

// Pre-order rank of every node under root (-1 outside), by a plain
// recursive-free walk that shares no code with the module under test.
std::vector<long> reference_ranks(const DocumentStore& s, Slot root) {
  std::vector<long> rank(s.slot_count(), -1);
  std::vector<Slot> stack{root};
  long next = 0;
  while (!stack.empty()) {
    Slot n = stack.back();
    stack.pop_back();
    rank[n] = next++;
    for (Slot c = s.node(n).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  }
  return rank;
}

// A random forest: the document tree and a few detached fragments, with
// wide and deep stretches.
struct Forest {
  DocumentStore store = DocumentStore::new_document();
  std::vector<Slot> all;
};

Forest random_forest(std::mt19937& rng, int nodes) {
  Forest f;
  for (Slot s = 0; s < f.store.slot_count(); ++s) f.all.push_back(s);
  std::vector<Slot> containers{0, 1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    Slot frag = slot(create_document_fragment(f.store));
    f.all.push_back(frag);
    containers.push_back(frag);
  }
  for (int i = 0; i < nodes; ++i) {
    bool text = rng() % 4 == 0;
    Slot n = text ? slot(create_text_node(f.store, "t")) : slot(create_element(f.store, "div"));
    // Mostly attach to a recent container (deep runs), sometimes anywhere
    // (wide lists), and now and then leave the node detached.
    Slot parent;
    unsigned pick = rng() % 10;
    if (pick < 6) parent = containers[containers.size() - 1 - rng() % std::min<std::size_t>(containers.size(), 3)];
    else parent = containers[rng() % containers.size()];
    if (rng() % 50 != 0) link_append(f.store, parent, n);
    f.all.push_back(n);
    if (!text) containers.push_back(n);
  }
  return f;
}

void sort_matches_reference_order() {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    Forest f = random_forest(rng, 20 + static_cast<int>(rng() % 300));
    const DocumentStore& s = f.store;
    Slot root = f.all[rng() % f.all.size()];
    if (rng() % 3 == 0) root = 0;
    std::vector<long> rank = reference_ranks(s, root);
    std::vector<Slot> inside;
    for (Slot n : f.all) if (rank[n] >= 0) inside.push_back(n);

    // Lists short and long (long ones outgrow the path budget), with
    // repeats, shuffled or already sorted.
    std::size_t len = (round % 4 == 3) ? inside.size() * 3 : 1 + rng() % 12;
    std::vector<NodeId> ids;
    for (std::size_t i = 0; i < len; ++i) ids.push_back(node_id(inside[rng() % inside.size()]));
    std::vector<NodeId> expected = ids;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](NodeId a, NodeId b) { return rank[slot(a)] < rank[slot(b)]; });
    if (round % 5 == 0) ids = expected;

    auto r = sort_nodes_in_document_order(s, node_id(root), ids);
    CHECK(r.ok());
    CHECK(ids == expected);

    // An entry outside the root's subtree: the pairwise check either
    // passes (siblings settle every pair) or the sort refuses it with
    // HierarchyRequest; the list stays as it was in both cases.
    std::vector<Slot> outside;
    for (Slot n : f.all) if (rank[n] < 0) outside.push_back(n);
    if (!outside.empty() && expected.size() >= 2) {
      std::vector<NodeId> bad = expected;
      std::reverse(bad.begin(), bad.end());
      bad.insert(bad.begin() + 1, node_id(outside[rng() % outside.size()]));
      std::vector<NodeId> before = bad;
      auto e = sort_nodes_in_document_order(s, node_id(root), bad);
      if (!e.ok()) CHECK(is_hierarchy_request(e.error()));
      CHECK(bad == before);
    }

    // first_in_document_order and compare_document_position agree with
    // the reference on random pairs.
    for (int k = 0; k < 20; ++k) {
      Slot a = f.all[rng() % f.all.size()];
      Slot b = f.all[rng() % f.all.size()];
      auto first = first_in_document_order(s, node_id(root), node_id(a), node_id(b));
      CHECK(first.ok());
      std::optional<NodeId> want;
      if (rank[a] >= 0 && (rank[b] < 0 || rank[a] <= rank[b])) want = node_id(a);
      else if (rank[b] >= 0) want = node_id(b);
      CHECK(first.ok() && first.value() == want);

      auto pos = compare_document_position(s, node_id(a), node_id(b));
      CHECK(pos.ok());
      // Reference from the ranks of the tree a lives in.
      Slot top = a;
      while (s.node(top).parent != kNoSlot) top = s.node(top).parent;
      std::vector<long> tr = reference_ranks(s, top);
      std::int32_t expect;
      if (a == b) expect = 0;
      else if (tr[b] < 0) expect = 37;
      else if (contains(s, node_id(a), node_id(b)).value()) expect = 20;
      else if (contains(s, node_id(b), node_id(a)).value()) expect = 10;
      else expect = tr[a] < tr[b] ? 4 : 2;
      CHECK(pos.ok() && pos.value() == expect);
    }
  }
}

void sort_edge_rules() {
  DocumentStore s = DocumentStore::new_document();
  const NodeId doc = s.document, html = s.document_element, head = s.head, body = s.body;
  NodeId loose = create_element(s, "div");

  std::vector<NodeId> ids{body, head};
  CHECK(sort_nodes_in_document_order(s, doc, ids).ok());
  CHECK(ids == (std::vector<NodeId>{head, body}));

  ids = {html, body, head};
  CHECK(sort_nodes_in_document_order(s, doc, ids).ok());
  CHECK(ids == (std::vector<NodeId>{html, head, body}));

  ids = {body, loose};
  auto r = sort_nodes_in_document_order(s, doc, ids);
  CHECK(!r.ok() && is_hierarchy_request(r.error()));
  CHECK(ids == (std::vector<NodeId>{body, loose}));

  // Siblings are ordered by the sibling shortcut without asking where the
  // root is, so a sorted sibling list passes even below another root.
  ids = {head, body};
  CHECK(sort_nodes_in_document_order(s, loose, ids).ok());
  CHECK(ids == (std::vector<NodeId>{head, body}));

  // Liveness, checked before anything else.
  NodeId dead{99, 1};
  ids = {body, dead};
  r = sort_nodes_in_document_order(s, doc, ids);
  CHECK(!r.ok() && is_invalid_node(r.error(), dead));
  ids = {dead, dead};
  CHECK(sort_nodes_in_document_order(s, doc, ids).ok());
  ids = {dead};
  CHECK(sort_nodes_in_document_order(s, doc, ids).ok());

  // first_in_document_order: the root itself wins before any test.
  auto f = first_in_document_order(s, dead, dead, body);
  CHECK(f.ok() && f.value() == dead);
  f = first_in_document_order(s, dead, head, body);
  CHECK(!f.ok() && is_invalid_node(f.error(), dead));
  f = first_in_document_order(s, html, loose, body);
  CHECK(f.ok() && f.value() == body);
  f = first_in_document_order(s, head, loose, body);
  CHECK(f.ok() && !f.value());
}

// A chain: document > html > body > c0 > c1 > ... > c(n-1).
void deep_chain() {
  constexpr int kDepth = 1'000'000;
  DocumentStore s = DocumentStore::new_document();
  const NodeId doc = s.document, body = s.body;
  std::vector<NodeId> chain;
  chain.reserve(kDepth);
  Slot parent = slot(body);
  NodeId form = create_element(s, "form");
  CHECK(set_attribute(s, form, "id", "f").ok());
  link_append(s, parent, slot(form));
  parent = slot(form);
  for (int i = 0; i < kDepth; ++i) {
    // Every level a label without `for`, so each is a candidate label.
    NodeId e = create_element(s, "label");
    link_append(s, parent, slot(e));
    chain.push_back(e);
    parent = slot(e);
  }
  NodeId input = create_element(s, "input");
  link_append(s, parent, slot(input));
  NodeId text = create_text_node(s, "x");
  link_append(s, slot(chain[10]), slot(text));  // after chain[11]'s subtree
  NodeId outside = create_element(s, "input");
  CHECK(set_attribute(s, outside, "form", "f").ok());
  link_append(s, slot(body), slot(outside));

  auto t0 = std::chrono::steady_clock::now();

  auto order = document_order(s, doc);
  CHECK(order.ok() && order.value().size() == s.slot_count() - 0);
  auto texts = document_order_by_filter(s, doc, 4);
  CHECK(texts.ok() && texts.value() == (std::vector<NodeId>{doc, text}));
  CHECK(contains(s, doc, input).value());
  CHECK(!contains(s, input, doc).value());
  CHECK(compare_document_position(s, doc, input).value() == 20);
  CHECK(compare_document_position(s, input, chain[0]).value() == 10);
  CHECK(compare_document_position(s, input, text).value() == 4);
  CHECK(compare_document_position(s, text, input).value() == 2);
  CHECK(compare_document_position(s, outside, input).value() == 2);
  CHECK(first_in_document_order(s, doc, text, input).value() == input);
  CHECK(first_in_document_order(s, chain[5], outside, input).value() == input);
  CHECK(ancestor_path(s, input).value().size() == kDepth + 5);

  // Sorted: every node (the path budget runs out, ranks take over).
  std::vector<NodeId> all = order.value();
  CHECK(sort_nodes_in_document_order(s, doc, all).ok());
  CHECK(all == order.value());
  // Reversed sample of deep nodes.
  std::vector<NodeId> sample;
  for (int i = kDepth - 1; i >= 0; i -= 997) sample.push_back(chain[i]);
  sample.push_back(text);
  std::vector<NodeId> want = sample;
  want.pop_back();
  std::reverse(want.begin(), want.end());
  // text (a child of chain[10]) comes after all of chain[11..].
  want.push_back(text);
  CHECK(sort_nodes_in_document_order(s, doc, sample).ok());
  CHECK(sample == want);

  // Form and label walks.
  auto controls = form_control_ids(s, form);
  CHECK(controls.ok() && controls.value() == (std::vector<NodeId>{input, outside}));
  CHECK(label_control_id(s, chain[0]).value() == input);
  auto labels = label_ids_for_control(s, input);
  CHECK(labels.ok() && labels.value().size() == static_cast<std::size_t>(kDepth));
  CHECK(labels.ok() && labels.value().front() == chain[0] && labels.value().back() == chain.back());
  CHECK(option_element_ids(s, doc).value().empty());
  CHECK(custom_element_candidates(s, doc).value().empty());
  CHECK(window_named_property_candidates(s, doc).value() == (std::vector<NodeId>{form}));

  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("deep chain of %d: traversal and form walks in %.2fs\n", kDepth, secs);
}

// Labels: only ancestors whose first labelable descendant is the control.
void label_walk_rules() {
  DocumentStore s = DocumentStore::new_document();
  auto el = [&](Slot parent, const char* name) {
    NodeId e = create_element(s, name);
    link_append(s, parent, slot(e));
    return e;
  };
  Slot body = slot(s.body);
  NodeId outer = el(body, "label");
  NodeId button = el(slot(outer), "button");  // first labelable of outer
  NodeId inner = el(slot(outer), "label");
  NodeId hidden = el(slot(inner), "input");
  CHECK(set_attribute(s, hidden, "type", "Hidden").ok());
  NodeId span = el(slot(inner), "span");
  NodeId c = el(slot(span), "input");
  auto labels = label_ids_for_control(s, c);
  CHECK(labels.ok() && labels.value() == (std::vector<NodeId>{inner}));
  labels = label_ids_for_control(s, button);
  CHECK(labels.ok() && labels.value() == (std::vector<NodeId>{outer}));
  // A labelable ancestor between label and control comes first.
  NodeId l2 = el(body, "label");
  NodeId meter = el(slot(l2), "meter");
  NodeId c2 = el(slot(meter), "input");
  CHECK(label_ids_for_control(s, c2).value().empty());
  CHECK(label_ids_for_control(s, meter).value() == (std::vector<NodeId>{l2}));
}

}  // namespace

int main() {
  sort_edge_rules();
  sort_matches_reference_order();
  label_walk_rules();
  deep_chain();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("store_traversal_test: ok");
  return 0;
}
