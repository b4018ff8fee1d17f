#include "document/forms.h"

#include <algorithm>
#include <string_view>

#include "document/attributes.h"
#include "document/document.h"
#include "document/traversal.h"

namespace nc {

namespace {

Slot slot_of(const NodeId& id) { return static_cast<Slot>(id.index); }

bool is_element_named(const DocumentStore& store, Slot s, std::string_view name) {
  return store.is_element(s) && store.element_name(s) == name;
}

// The elements a form lists among its controls.
bool is_form_associated(const DocumentStore& store, Slot s) {
  std::string_view n = store.element_name(s);
  return n == "input" || n == "button" || n == "select" || n == "textarea" || n == "fieldset" ||
         n == "object" || n == "output";
}

bool has_non_empty(const std::optional<std::string_view>& value) { return value && !value->empty(); }

}  // namespace

bool is_labelable(const DocumentStore& store, Slot s) {
  if (!store.is_element(s)) return false;
  std::string_view n = store.element_name(s);
  if (n == "input") {
    auto type = store.attr_get(s, "type");
    return !type || !ascii_equal_ignore_case(*type, "hidden");
  }
  return n == "button" || n == "meter" || n == "output" || n == "progress" || n == "select" ||
         n == "textarea";
}

StoreResult<std::vector<NodeId>> form_control_ids(const DocumentStore& store, NodeId form) {
  if (!store.is_live(form) || !is_element_named(store, slot_of(form), "form")) return Err{InvalidNode{form}};
  const std::string_view id = store.attr_get(slot_of(form), "id").value_or(std::string_view{});

  std::vector<NodeId> out;
  // A control inside the form that names a form (any form, this one too)
  // belongs to the second part or to the other form.
  auto nested = collect_descendant_elements_matching(
      store, form,
      [](const DocumentStore& st, Slot s) {
        return is_form_associated(st, s) && !has_non_empty(st.attr_get(s, "form"));
      },
      out);
  if (!nested.ok()) return Err{nested.error()};
  if (id.empty()) return out;

  // These carry a non-empty form attribute, so none of them is in the
  // nested part.
  auto associated = collect_descendant_elements_matching(
      store, store.document,
      [id](const DocumentStore& st, Slot s) {
        if (!is_form_associated(st, s)) return false;
        auto owner = st.attr_get(s, "form");
        return owner && *owner == id;
      },
      out);
  if (!associated.ok()) return Err{associated.error()};
  return out;
}

StoreResult<std::optional<NodeId>> first_labelable_descendant(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot n = slot_of(node);
  std::optional<NodeId> found;
  auto walked = walk_document_order(store, n, [&](Slot s) {
    if (s != n && is_labelable(store, s)) {
      found = node_id(s);
      return false;
    }
    return true;
  });
  if (!walked.ok()) return Err{walked.error()};
  return found;
}

StoreResult<std::optional<NodeId>> label_control_id(const DocumentStore& store, NodeId label) {
  if (!store.is_live(label) || !is_element_named(store, slot_of(label), "label")) return Err{InvalidNode{label}};
  auto target = store.attr_get(slot_of(label), "for");
  if (has_non_empty(target)) return element_by_id(store, store.document, *target);
  return first_labelable_descendant(store, label);
}

namespace {

// The labels among control's ancestors whose first labelable descendant is
// control, and that have no (or an empty) `for`. Only ancestors can hold
// control at all; and an ancestor label's first labelable descendant is
// control exactly when no labelable element lies between the two in
// document order. Those in-between nodes, taken level by level upward, are
// the earlier siblings of each path node (with their subtrees) and the path
// nodes themselves, so one upward pass looks at each of them once, instead
// of one subtree walk per label.
std::vector<Slot> labels_around(const DocumentStore& store, Slot control) {
  std::vector<Slot> labels;
  Slot child = control;
  LinkWalk walk(store);
  for (Slot up = store.node(control).parent; up != kNoSlot; child = up, up = store.node(up).parent) {
    if (!walk.follow(up)) break;
    if (child != control && is_labelable(store, child)) break;
    bool clean = true;
    for (Slot sib = store.node(child).prev_sibling; sib != kNoSlot && clean; sib = store.node(sib).prev_sibling) {
      // Only siblings that name up: on damaged records two subtrees walked
      // here could otherwise be one.
      if (!walk.follow(sib) || store.node(sib).parent != up) {
        clean = false;
        break;
      }
      auto walked = walk_document_order(store, sib, [&](Slot s) {
        if (is_labelable(store, s)) clean = false;
        return clean;
      });
      if (!walked.ok()) clean = false;
    }
    if (!clean) break;
    if (is_element_named(store, up, "label") && !has_non_empty(store.attr_get(up, "for"))) labels.push_back(up);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

}  // namespace

StoreResult<std::vector<NodeId>> label_ids_for_control(const DocumentStore& store, NodeId control) {
  if (!store.is_live(control) || !is_labelable(store, slot_of(control))) return Err{InvalidNode{control}};
  const Slot c = slot_of(control);
  const auto id = store.attr_get(c, "id");

  // Labels with a `for` name control when the value is its id and that id
  // leads to control; the lookup is the same for every such label.
  bool named_by_id = false;
  if (has_non_empty(id)) {
    auto target = element_by_id(store, store.document, *id);
    named_by_id = target.ok() && target.value() == control;
  }
  const std::vector<Slot> around = labels_around(store, c);

  std::vector<NodeId> out;
  auto walked = collect_descendant_elements_matching(
      store, store.document,
      [&](const DocumentStore& st, Slot s) {
        if (st.element_name(s) != "label") return false;
        auto target = st.attr_get(s, "for");
        if (has_non_empty(target)) return named_by_id && *target == *id;
        return std::binary_search(around.begin(), around.end(), s);
      },
      out);
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::vector<NodeId>> option_element_ids(const DocumentStore& store, NodeId node) {
  std::vector<NodeId> out;
  auto walked = collect_descendant_elements_matching(
      store, node, [](const DocumentStore& st, Slot s) { return st.element_name(s) == "option"; }, out);
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::vector<NodeId>> custom_element_candidates(const DocumentStore& store, NodeId root) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  std::vector<NodeId> out;
  auto walked = walk_document_order(store, slot_of(root), [&](Slot s) {
    if (store.is_element(s) && store.element_name(s).find('-') != std::string_view::npos) out.push_back(node_id(s));
    return true;
  });
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::vector<NodeId>> window_named_property_candidates(const DocumentStore& store, NodeId root) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  std::vector<NodeId> out;
  auto walked = walk_document_order(store, slot_of(root), [&](Slot s) {
    if (store.is_element(s) && (store.element_name(s) == "form" || has_non_empty(store.attr_get(s, "id")))) {
      out.push_back(node_id(s));
    }
    return true;
  });
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

}  // namespace nc
