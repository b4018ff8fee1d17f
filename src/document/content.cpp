#include "document/content.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "document/attributes.h"
#include "document/mutation.h"

namespace nc {

namespace {

Slot slot_of(const NodeId& id) { return static_cast<Slot>(id.index); }

// Parent and child tests of the init operations: the parent a live
// container, the child a live element.
StoreResult<void> check_init(const DocumentStore& s, const NodeId& parent, const NodeId& child) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  if (!is_container_kind(s.kind(slot_of(parent)))) return Err{InvalidParent{parent}};
  if (!s.is_live(child) || !s.is_element(slot_of(child))) return Err{InvalidNode{child}};
  return {};
}

// Replaces the children of a live container by one Text node holding the
// text, or by nothing when the text is empty.
void replace_with_text(DocumentStore& s, Slot container, std::string_view text) {
  unlink_all_children(s, container);
  if (text.empty()) return;
  link_append(s, container, s.push_character_data(NodeKind::Text, text));
}

// Creates one clone from its source (a template gets its own empty
// contents fragment, the next slot) and returns its slot.
Slot clone_one(DocumentStore& s, Slot source) {
  const CloneableKind k = cloneable_kind(s, source);
  if (k.kind != NodeKind::Element) return slot_of(insert_node(s, k.init));
  const std::size_t count = s.attributes(k.attributes_of).size();
  const Slot e = s.push_element(s.atom_name(k.name_atom), count);
  // Room for every attribute was reserved above, so the table does not move
  // while it is read; the strings themselves never move.
  const std::span<const Attribute> source_attributes = s.attributes(k.attributes_of);
  for (const Attribute& a : source_attributes) s.attr_append_unchecked(e, a.name(), a.value());
  index_node(s, node_id(e));
  if (k.template_content != kNoSlot) s.set_template_content(e, s.push_node(NodeKind::DocumentFragment, 0));
  return e;
}

}  // namespace

StoreResult<void> set_text_content(DocumentStore& s, NodeId node, std::string_view text) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  const Slot x = slot_of(node);
  switch (s.kind(x)) {
    case NodeKind::Text:
      s.set_character_data(x, text);
      return {};
    case NodeKind::Comment:
    case NodeKind::DocumentType:
      return Err{InvalidParent{node}};
    case NodeKind::Document:
    case NodeKind::DocumentFragment:
    case NodeKind::Element:
      replace_with_text(s, x, text);
      return {};
  }
  return {};
}

StoreResult<NodeId> append_text_child(DocumentStore& s, NodeId parent, std::string_view text) {
  if (!s.is_live(parent)) return Err{InvalidNode{parent}};
  const Slot p = slot_of(parent);
  if (!is_container_kind(s.kind(p))) return Err{InvalidParent{parent}};
  const Slot t = s.push_character_data(NodeKind::Text, text);
  link_append(s, p, t);
  return node_id(t);
}

StoreResult<void> normalize_children(DocumentStore& s, NodeId node, bool& changed) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  const Slot root = slot_of(node);
  // The joined data of one run. It is only filled once the run turns out to
  // need rewriting, so a normal tree copies nothing.
  std::string joined;
  // Pre-order walk of the subtree; the run merging only touches siblings of
  // the current node, so parent links stay valid for the climb.
  // Every link is followed through one guard, so damaged records end the
  // walk with InvalidNode (after what was merged so far) instead of a loop;
  // a node is only climbed from when it names the parent it was reached by.
  LinkWalk walk(s);
  const auto bad = [](Slot at) -> StoreResult<void> { return Err{InvalidNode{node_id(at)}}; };
  Slot cur = s.node(root).first_child;
  Slot parent = root;
  while (cur != kNoSlot) {
    if (!walk.follow(cur) || s.node(cur).parent != parent) return bad(cur);
    Slot next;
    if (s.kind(cur) == NodeKind::Text) {
      bool rewrite = false;
      Slot n = s.node(cur).next_sibling;
      while (n != kNoSlot && s.kind(n) == NodeKind::Text) {
        if (!walk.follow(n) || s.node(n).parent != parent) return bad(n);
        std::string_view data = s.character_data(n);
        if (!data.empty()) {
          if (!rewrite) joined.assign(s.character_data(cur));
          joined.append(data);
          rewrite = true;
        }
        const Slot after = s.node(n).next_sibling;
        link_detach(s, n);
        changed = true;
        n = after;
      }
      // The joined data differs from the first node's exactly when a later
      // node of the run held some text.
      if (rewrite) {
        s.set_character_data(cur, joined);
        changed = true;
      }
      next = s.node(cur).next_sibling;
      if (!rewrite && s.character_data(cur).empty()) {
        link_detach(s, cur);
        changed = true;
      }
    } else if (s.node(cur).first_child != kNoSlot) {
      parent = cur;
      cur = s.node(cur).first_child;
      continue;
    } else {
      next = s.node(cur).next_sibling;
    }
    while (next == kNoSlot && parent != root) {
      next = s.node(parent).next_sibling;
      const Slot up = s.node(parent).parent;
      if (up == kNoSlot || !walk.follow(up)) return bad(parent);
      parent = up;
    }
    cur = next;
  }
  return {};
}

CloneableKind cloneable_kind(const DocumentStore& s, Slot source) {
  CloneableKind k;
  k.kind = s.kind(source);
  switch (k.kind) {
    case NodeKind::Document: k.init = DocumentInit{}; break;
    case NodeKind::DocumentFragment: k.init = DocumentFragmentInit{}; break;
    case NodeKind::DocumentType: {
      const DoctypeRecord& d = s.doctype(source);
      k.init = DocumentTypeInit{d.name.view(), d.public_id.view(), d.system_id.view()};
      break;
    }
    case NodeKind::Text: k.init = TextInit{s.character_data(source)}; break;
    case NodeKind::Comment: k.init = CommentInit{s.character_data(source)}; break;
    case NodeKind::Element:
      k.name_atom = s.element_name_atom(source);
      k.attributes_of = source;
      k.template_content = s.template_content(source);
      break;
  }
  return k;
}

// Whether a deep copy of source would never end. Child links are acyclic, so
// a cycle over child and contents links must pass through a template placed
// (directly or further down) inside its own contents, which the ancestor
// check, following parent links only, allows. A contents fragment can also
// be a child elsewhere, so meeting a template twice is not enough: only a
// template met again while its own contents are being walked closes a cycle.
//
// Every child list is followed through one guard (for_each_child), so
// records the host side damaged fail with InvalidNode instead of looping or
// listing a node more than the guard allows.
static StoreResult<bool> has_contents_cycle(const DocumentStore& s, Slot source) {
  // Entries with leave set mark the end of a template's contents walk.
  struct Step {
    Slot node;
    bool leave;
  };
  std::vector<Step> work{{source, false}};
  std::unordered_set<Slot> open_templates;
  LinkWalk walk(s);
  while (!work.empty()) {
    const Step step = work.back();
    work.pop_back();
    if (step.leave) {
      open_templates.erase(step.node);
      continue;
    }
    const Slot n = step.node;
    if (s.is_element(n) && s.template_content(n) != kNoSlot) {
      if (!open_templates.insert(n).second) return true;
      const Slot content = s.template_content(n);
      if (!walk.follow(content)) return Err{InvalidNode{node_id(content)}};
      work.push_back({n, true});
      work.push_back({content, false});
    }
    NC_TRY(for_each_child(s, n, walk, [&](Slot k) { work.push_back({k, false}); }));
  }
  return false;
}

StoreResult<NodeId> clone_node(DocumentStore& s, NodeId node, bool deep) {
  if (!s.is_live(node)) return Err{InvalidNode{node}};
  const Slot source = slot_of(node);
  if (deep) {
    auto cycle = has_contents_cycle(s, source);
    if (!cycle.ok()) return Err{cycle.error()};
    if (cycle.value()) return Err{HierarchyRequest{}};
  }
  const Slot clone = clone_one(s, source);
  if (!deep) return node_id(clone);

  // Sources still to copy, each with the clone it goes under. Children are
  // pushed last to first so they come off in order, and a template's
  // contents after its children so they come off first: the new slots are
  // made in pre-order with the contents before the children. The clones form
  // a tree of their own, so the source subtree does not change on the way.
  struct Task {
    Slot source;
    Slot target;
  };
  std::vector<Task> work;
  // The test above walked these same links, so this walk passes it too
  // (the guard is kept all the same: a second line is cheap).
  LinkWalk walk(s);
  auto push_children = [&](Slot from, Slot to) {
    return for_each_child(s, from, walk, [&](Slot k) { work.push_back({k, to}); }, true);
  };
  auto push_all = [&](Slot from, Slot to) -> StoreResult<void> {
    NC_TRY(push_children(from, to));
    if (s.is_element(from) && s.template_content(from) != kNoSlot && s.is_live_slot(s.template_content(from))) {
      NC_TRY(push_children(s.template_content(from), s.template_content(to)));
    }
    return {};
  };
  NC_TRY(push_all(source, clone));
  while (!work.empty()) {
    const Task t = work.back();
    work.pop_back();
    const Slot c = clone_one(s, t.source);
    link_append(s, t.target, c);
    NC_TRY(push_all(t.source, c));
  }
  return node_id(clone);
}

StoreResult<void> clone_children_into(DocumentStore& s, NodeId target, NodeId source) {
  if (!s.is_live(source)) return Err{InvalidNode{source}};
  // The child list is taken first, so a target inside the source's subtree
  // does not see its own new children copied again.
  std::vector<NodeId> children;
  LinkWalk walk(s);
  NC_TRY(for_each_child(s, slot_of(source), walk, [&](Slot k) { children.push_back(node_id(k)); }));
  if (children.empty()) return {};
  // The append's parent tests, made before any clone is created.
  if (!s.is_live(target)) return Err{InvalidNode{target}};
  if (!is_container_kind(s.kind(slot_of(target)))) return Err{InvalidParent{target}};
  for (const NodeId& child : children) {
    auto clone = clone_node(s, child, true);
    if (!clone.ok()) return Err{clone.error()};
    NC_TRY(append_child(s, target, clone.value()));
  }
  return {};
}

StoreResult<std::optional<NodeId>> template_content(const DocumentStore& s, NodeId element) {
  if (!s.is_live(element) || !s.is_element(slot_of(element))) return Err{InvalidNode{element}};
  const Slot content = s.template_content(slot_of(element));
  if (content == kNoSlot) return std::optional<NodeId>();
  return std::optional<NodeId>(node_id(content));
}

StoreResult<NodeId> append_child_with_element_init(DocumentStore& s, NodeId parent, NodeId child,
                                                   std::span<const AttributeInit> attributes,
                                                   std::optional<std::string_view> text) {
  NC_TRY(check_init(s, parent, child));
  for (const AttributeInit& a : attributes) NC_TRY(set_attribute(s, child, a.name, a.value));
  if (text) replace_with_text(s, slot_of(child), *text);
  return append_child(s, parent, child);
}

StoreResult<NodeId> append_child_with_text_init(DocumentStore& s, NodeId parent, NodeId child,
                                                std::optional<std::string_view> text) {
  NC_TRY(check_init(s, parent, child));
  if (text) replace_with_text(s, slot_of(child), *text);
  return append_child(s, parent, child);
}

}  // namespace nc
