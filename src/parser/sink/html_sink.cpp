#include "parser/sink/html_sink.h"

#include "document/attributes.h"
#include "document/content.h"
#include "document/document.h"
#include "document/mutation.h"
#include "document/traversal.h"

namespace nc::sink {

using parser::NodeHandle;
using parser::ParsedAttribute;
using parser::QualName;

HtmlSink::HtmlSink(DocumentStore& store, NodeId document)
    : store_(store),
      document_(static_cast<Slot>(document.index)),
      base_(static_cast<Slot>(store.slot_count())) {}

void HtmlSink::set_info(Slot s, std::uint8_t bits) {
  std::size_t i = s - base_;
  if (i >= info_.size()) info_.resize(i + 1);
  info_[i] = bits;
}

std::uint32_t HtmlSink::own_name_index(std::string_view prefix, std::string_view local) {
  key_buf_.assign(prefix);
  key_buf_ += ':';
  key_buf_ += local;
  auto it = name_ids_.find(key_buf_);
  if (it != name_ids_.end()) return it->second;
  auto index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(std::make_unique<OwnName>(OwnName{std::string(prefix), std::string(local)}));
  name_ids_.emplace(key_buf_, index);
  return index;
}

// ---------------------------------------------------------------------------
// Creation

NodeHandle HtmlSink::create_element(const QualName& name, std::span<const ParsedAttribute> attributes,
                                    parser::ElementFlags flags) {
  // Most elements are HTML elements of a name seen before, without flags,
  // that the sink records nothing about: they go straight into the store.
  if (name.name_id < atoms_.size() && atoms_[name.name_id].plain && name.ns == parser::Namespace::Html &&
      !flags.is_template && !flags.mathml_annotation_xml_integration_point) {
    // One pass finds any prefix and the bytes the strings take.
    bool prefixed = false;
    std::size_t bytes = 0;
    for (const ParsedAttribute& a : attributes) {
      prefixed |= !a.name.prefix.empty();
      bytes += a.name.local.size() + a.value.size();
    }
    if (!prefixed) {
      return push_parsed_element(
          store_, atoms_[name.name_id].atom, attributes.size(),
          [&](std::size_t i) { return AttributeInit{attributes[i].name.local, attributes[i].value}; }, bytes);
    }
  }
  return create_element_slow(name, attributes, flags);
}

NodeHandle HtmlSink::create_element_slow(const QualName& name, std::span<const ParsedAttribute> attributes,
                                         parser::ElementFlags flags) {
  // Only local names reach the store. The tokenizer has already dropped
  // repeated names, so a name can only repeat once a prefix is dropped
  // (xlink:href next to href); without prefixes the search is skipped.
  bool distinct = true;
  for (const ParsedAttribute& a : attributes)
    if (!a.name.prefix.empty()) distinct = false;
  std::uint32_t atom;
  bool same_name = false;  // name.local is known to be the stored name
  if (name.name_id != QualName::kNoNameId) {
    if (name.name_id >= atoms_.size()) atoms_.resize(std::size_t(name.name_id) + 1);
    NameEntry& entry = atoms_[name.name_id];
    if (entry.atom == kNoAtom) {
      entry.atom = intern_element_name(store_, name.local);
      std::string_view stored = store_.atom_name(entry.atom);
      if (stored == "table") table_atom_ = entry.atom;
      if (stored == "selectedcontent") selectedcontent_atom_ = entry.atom;
      entry.html_local_is_stored = name.ns == parser::Namespace::Html && name.local == stored;
      entry.plain = entry.html_local_is_stored && entry.atom != table_atom_ &&
                    entry.atom != selectedcontent_atom_ && entry.atom != store_.template_atom;
    }
    atom = entry.atom;
    same_name = entry.html_local_is_stored && name.ns == parser::Namespace::Html;
  } else {
    atom = intern_element_name(store_, name.local);
    if (store_.atom_name(atom) == "table") table_atom_ = atom;
    if (store_.atom_name(atom) == "selectedcontent") selectedcontent_atom_ = atom;
  }
  NodeId id = create_element_with_atom_from(
      store_, atom, attributes.size(),
      [&](std::size_t i) { return AttributeInit{attributes[i].name.local, attributes[i].value}; }, distinct);
  Slot s = static_cast<Slot>(id.index);

  std::uint8_t bits = 0;
  if (!name.prefix.empty() || (!same_name && name.local != store_.atom_name(atom))) {
    own_names_.emplace(s, own_name_index(name.prefix, name.local));
    bits |= kOwnName;
  }
  if (flags.mathml_annotation_xml_integration_point) bits |= kIntegrationPoint;
  if (bits || name.ns != parser::Namespace::Html) {
    set_info(s, static_cast<std::uint8_t>(kRecorded | bits | static_cast<std::uint8_t>(name.ns)));
  }
  if (flags.is_template) {
    Slot contents = store_.template_content(s);
    if (contents == kNoSlot) {
      contents = static_cast<Slot>(create_document_fragment(store_).index);
      store_.set_template_content(s, contents);
    }
    contents_.emplace(s, contents);
  }
  if (atom == table_atom_) tables_.push_back(s);
  if (atom == selectedcontent_atom_ && name.ns == parser::Namespace::Html) selectedcontents_.push_back(s);
  return s;
}

NodeHandle HtmlSink::create_comment(std::string_view text) {
  return static_cast<NodeHandle>(nc::create_comment(store_, text).index);
}

// ---------------------------------------------------------------------------
// Placing nodes

void HtmlSink::append_node(Slot parent, Slot child) {
  // A node just made, the usual case: detached and childless, appended to
  // a live container, all in the run of directly indexed records.
  const Slot direct = store_.nodes.direct_slots();
  if (parent < direct && child < direct && child != parent) {
    NodeRecord* const r = store_.nodes.direct();
    NodeRecord& p = r[parent];
    NodeRecord& c = r[child];
    const Slot last = p.last_child;
    if (is_container_byte(p.kind_byte()) && c.parent == kNoSlot && c.first_child == kNoSlot &&
        (last == kNoSlot || last < direct)) {
      link_append_at([r](Slot x) -> NodeRecord& { return r[x]; }, parent, child);
      return;
    }
  }
  append_node_general(parent, child);
}

void HtmlSink::append_node_general(Slot parent, Slot child) {
  DocumentStore& s = store_;
  if (s.is_live_slot(parent) && is_container_kind(s.kind(parent)) && s.is_live_slot(child) &&
      child != parent && s.node(child).first_child == kNoSlot) {
    // A node just made, the usual case, has nothing to be detached from.
    if (s.node(child).parent != kNoSlot) link_detach(s, child);
    link_append(s, parent, child);
    return;
  }
  record_failure(append_child(s, node_id(parent), node_id(child)));
}

void HtmlSink::insert_node_before(Slot parent, Slot child, Slot reference) {
  DocumentStore& s = store_;
  if (is_container_kind(s.kind(parent)) && s.is_live_slot(child) && child != parent &&
      child != reference && s.node(child).first_child == kNoSlot) {
    link_detach(s, child);
    link_insert_before(s, parent, child, reference);
    return;
  }
  record_failure(nc::insert_before(s, node_id(parent), node_id(child), node_id(reference)));
}

bool HtmlSink::join_text(Slot last, std::string_view text) {
  if (last == kNoSlot || !store_.is_live_slot(last) || store_.kind(last) != NodeKind::Text) return false;
  store_.append_character_data(last, text);
  return true;
}

void HtmlSink::append(NodeHandle parent, NodeHandle child) { append_node(parent, child); }

void HtmlSink::append_text(NodeHandle parent, std::string_view text) {
  if (text.empty()) return;
  // The usual case: a live container whose last child, if any, is in the
  // run of directly indexed records.
  const Slot direct = store_.nodes.direct_slots();
  if (parent < direct) {
    const NodeRecord* const r = store_.nodes.direct();
    const Slot last = r[parent].last_child;
    if (last == kNoSlot || last < direct) {
      if (last != kNoSlot && r[last].kind_byte() == static_cast<std::uint32_t>(NodeKind::Text)) {
        store_.append_character_data(last, text);
        return;
      }
      if (is_container_byte(r[parent].kind_byte())) {
        append_new_text(store_, parent, last, text);
        return;
      }
    }
  }
  append_text_general(parent, text);
}

void HtmlSink::append_text_general(Slot parent, std::string_view text) {
  if (!store_.is_live_slot(parent)) {
    record(InvalidNode{node_id(parent)});
    return;
  }
  const Slot last = store_.node(parent).last_child;
  if (join_text(last, text)) return;
  if (is_container_kind(store_.kind(parent))) {
    append_new_text(store_, parent, last, text);
    return;
  }
  append_node(parent, store_.push_character_data(NodeKind::Text, text));
}

void HtmlSink::insert_before(NodeHandle sibling, NodeHandle child) {
  if (!store_.is_live_slot(sibling)) {
    record(InvalidNode{node_id(sibling)});
    return;
  }
  Slot parent = store_.node(sibling).parent;
  if (parent == kNoSlot) return;
  insert_node_before(parent, child, sibling);
}

void HtmlSink::add_text_before(Slot sibling, std::string_view text) {
  Slot parent = store_.node(sibling).parent;
  if (parent == kNoSlot) return;
  if (join_text(store_.node(sibling).prev_sibling, text)) return;
  Slot t = store_.push_character_data(NodeKind::Text, text);
  insert_node_before(parent, t, sibling);
}

void HtmlSink::insert_text_before(NodeHandle sibling, std::string_view text) {
  if (text.empty()) return;
  if (!store_.is_live_slot(sibling)) {
    record(InvalidNode{node_id(sibling)});
    return;
  }
  add_text_before(sibling, text);
}

void HtmlSink::append_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                           NodeHandle child) {
  if (!store_.is_live_slot(element)) {
    record(InvalidNode{node_id(element)});
    return;
  }
  if (store_.node(element).parent != kNoSlot) insert_before(element, child);
  else append(prev_element, child);
}

void HtmlSink::append_text_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                                std::string_view text) {
  if (text.empty()) return;
  if (!store_.is_live_slot(element)) {
    record(InvalidNode{node_id(element)});
    return;
  }
  if (store_.node(element).parent != kNoSlot) add_text_before(element, text);
  else append_text(prev_element, text);
}

void HtmlSink::append_doctype_to_document(std::string_view name, std::string_view public_id,
                                          std::string_view system_id) {
  Slot d = store_.push_doctype(name, public_id, system_id);
  append_node(document_, d);
}

void HtmlSink::add_attrs_if_missing(NodeHandle element, std::span<const ParsedAttribute> attributes) {
  for (const ParsedAttribute& a : attributes) {
    std::string_view name = a.name.local;
    if (attribute_name_has_quote(name)) continue;
    if (!store_.is_live_slot(element) || !store_.is_element(element)) {
      record(InvalidNode{node_id(element)});
      return;
    }
    if (store_.attr_contains(element, name)) continue;
    record_failure(set_attribute(store_, node_id(element), name, a.value));
  }
}

void HtmlSink::remove_from_parent(NodeHandle node) {
  if (!store_.is_live_slot(node)) {
    record(InvalidNode{node_id(node)});
    return;
  }
  if (store_.node(node).parent == kNoSlot) return;
  record_failure(detach(store_, node_id(node)));
}

void HtmlSink::reparent_children(NodeHandle node, NodeHandle new_parent) {
  DocumentStore& s = store_;
  if (!s.is_live_slot(node)) {
    record(InvalidNode{node_id(node)});
    return;
  }
  // Moving a node's children to the end of the same node changes nothing.
  if (node == new_parent) return;
  // When new_parent is a live container outside node's subtree, no child of
  // node can be one of its ancestors, and each move is a plain relink; one
  // walk up from new_parent (from a template's contents on to the template,
  // as the hierarchy test goes) settles that for all children at once.
  bool plain = s.is_live_slot(new_parent) && is_container_kind(s.kind(new_parent));
  // The climb can pass above the parse's own nodes into records the host
  // side may have damaged: it is guarded like every walk over links.
  LinkWalk up_walk(s);
  for (Slot a = plain ? new_parent : kNoSlot; a != kNoSlot && plain;) {
    if (a == node || !up_walk.follow(a)) {
      plain = false;
    } else {
      Slot up = s.node(a).parent;
      a = up != kNoSlot ? up : s.template_host(a);
    }
  }
  LinkWalk walk(s);
  while (s.node(node).first_child != kNoSlot) {
    Slot child = s.node(node).first_child;
    // A child that does not name node would not leave the list when moved.
    if (!walk.follow(child) || s.node(child).parent != node) {
      record(InvalidNode{node_id(child)});
      return;
    }
    if (plain) {
      link_detach(s, child);
      link_append(s, new_parent, child);
      continue;
    }
    auto r = append_child(s, node_id(new_parent), node_id(child));
    if (!r.ok()) {
      record(r.error());
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Questions about elements

QualName HtmlSink::elem_name(NodeHandle element) {
  std::uint8_t bits = info(element);
  auto ns = (bits & kRecorded) ? static_cast<parser::Namespace>(bits & kNamespaceMask) : parser::Namespace::Html;
  if (bits & kOwnName) {
    auto it = own_names_.find(element);
    if (it != own_names_.end()) {
      const OwnName& n = *names_[it->second];
      return QualName{ns, n.prefix, n.local};
    }
  }
  std::string_view local;
  if (store_.is_live_slot(element) && store_.is_element(element)) local = store_.element_name(element);
  return QualName{ns, {}, local};
}

NodeHandle HtmlSink::template_contents(NodeHandle element) {
  auto it = contents_.find(element);
  if (it != contents_.end()) return it->second;
  // Not asked for by the tree builder; answer with the store's own link, or
  // the element itself so that nothing is ever built outside the store.
  if (store_.is_live_slot(element) && store_.is_element(element) &&
      store_.template_content(element) != kNoSlot) {
    return store_.template_content(element);
  }
  return element;
}

bool HtmlSink::is_mathml_annotation_xml_integration_point(NodeHandle element) {
  return (info(element) & kIntegrationPoint) != 0;
}

// ---------------------------------------------------------------------------
// An option's popping steps: "maybe clone an option into selectedcontent".

bool HtmlSink::is_html_element(Slot s, std::string_view local) const {
  if (!store_.is_live_slot(s) || !store_.is_element(s)) return false;
  const std::uint8_t bits = info(s);
  if ((bits & kRecorded) && static_cast<parser::Namespace>(bits & kNamespaceMask) != parser::Namespace::Html) {
    return false;
  }
  return store_.element_name(s) == local;
}

// The option's nearest ancestor select: none past a datalist, hr or option,
// or past a second optgroup.
Slot HtmlSink::nearest_select(Slot option) const {
  bool in_optgroup = false;
  LinkWalk walk(store_);
  for (Slot p = store_.node(option).parent; p != kNoSlot && walk.follow(p); p = store_.node(p).parent) {
    if (!store_.is_element(p)) return kNoSlot;
    if (is_html_element(p, "datalist") || is_html_element(p, "hr") || is_html_element(p, "option")) return kNoSlot;
    if (is_html_element(p, "optgroup")) {
      if (in_optgroup) return kNoSlot;
      in_optgroup = true;
    }
    if (is_html_element(p, "select")) return p;
  }
  return kNoSlot;
}

bool HtmlSink::is_disabled_option(Slot option) const {
  if (store_.attr_contains(option, "disabled")) return true;
  const Slot parent = store_.node(option).parent;
  return parent != kNoSlot && is_html_element(parent, "optgroup") && store_.attr_contains(parent, "disabled");
}

// Whether the option is the one its select shows, by the selectedness rules
// as they play out while a parser appends options in tree order: the last
// option with a selected attribute, else (for a display size of 1) the first
// option that is not disabled. The walks start at the option and stop at
// the first option that decides, so appending options one by one costs a
// step or two each.
bool HtmlSink::is_selected_option(Slot select, Slot option) const {
  const DocumentStore& st = store_;
  auto counts = [&](Slot s) { return is_html_element(s, "option") && nearest_select(s) == select; };
  // Later options in tree order (after the option's own subtree).
  // One guard for every step below: the records may have been damaged.
  LinkWalk walk(st);
  auto next_after_subtree = [&](Slot n) -> Slot {
    for (; n != select && walk.follow(n); n = st.node(n).parent) {
      if (st.node(n).next_sibling != kNoSlot) return st.node(n).next_sibling;
      if (st.node(n).parent == kNoSlot) return kNoSlot;
    }
    return kNoSlot;
  };
  for (Slot n = next_after_subtree(option); n != kNoSlot && walk.follow(n);) {
    if (counts(n) && st.attr_contains(n, "selected")) return false;
    n = st.node(n).first_child != kNoSlot ? st.node(n).first_child : next_after_subtree(n);
  }
  if (st.attr_contains(option, "selected")) return true;
  // Earlier options, nearest first: one with selected, or one that is not
  // disabled, is chosen before this one.
  for (Slot n = option; walk.follow(n);) {
    Slot prev = st.node(n).prev_sibling;
    if (prev == kNoSlot) {
      n = st.node(n).parent;
      if (n == select || n == kNoSlot) break;
    } else {
      while (st.node(prev).last_child != kNoSlot && walk.follow(prev)) prev = st.node(prev).last_child;
      n = prev;
    }
    if (counts(n) && (st.attr_contains(n, "selected") || !is_disabled_option(n))) return false;
  }
  if (is_disabled_option(option) || st.attr_contains(select, "multiple")) return false;
  // A size above 1 shows a list box, where nothing is chosen by default.
  auto size = st.attr_get(select, "size");
  if (size) {
    std::size_t i = 0;
    while (i < size->size() && is_ascii_whitespace((*size)[i])) ++i;
    if (i < size->size() && (*size)[i] == '+') ++i;
    std::uint64_t v = 0;
    const std::size_t digits = i;
    while (i < size->size() && (*size)[i] >= '0' && (*size)[i] <= '9' && v < 10) v = v * 10 + ((*size)[i++] - '0');
    if (i > digits && v > 1) return false;
  }
  return true;
}

// The select's first selectedcontent descendant, in tree order; none for a
// select with multiple.
Slot HtmlSink::enabled_selectedcontent(Slot select) const {
  if (store_.attr_contains(select, "multiple")) return kNoSlot;
  Slot first = kNoSlot;
  for (const Slot sc : selectedcontents_) {
    bool inside = false;
    LinkWalk walk(store_);
    for (Slot p = store_.node(sc).parent; p != kNoSlot && walk.follow(p); p = store_.node(p).parent) {
      if (p == select) {
        inside = true;
        break;
      }
    }
    if (!inside) continue;
    if (first == kNoSlot) {
      first = sc;
      continue;
    }
    auto position = compare_document_position(store_, node_id(first), node_id(sc));
    if (position.ok() && (position.value() & kPositionPreceding) != 0) first = sc;
  }
  return first;
}

void HtmlSink::option_popped(NodeHandle option) {
  if (selectedcontents_.empty() || !store_.is_live_slot(option)) return;
  const Slot select = nearest_select(option);
  if (select == kNoSlot) return;
  const Slot target = enabled_selectedcontent(select);
  if (target == kNoSlot || !is_selected_option(select, option)) return;
  // The clones are made first, then put in place of what the
  // selectedcontent held (which may be inside the option itself).
  const NodeId fragment = create_document_fragment(store_);
  auto cloned = clone_children_into(store_, fragment, node_id(option));
  if (!cloned.ok()) {
    record(cloned.error());
    return;
  }
  LinkWalk walk(store_);
  while (store_.node(target).first_child != kNoSlot) {
    const Slot child = store_.node(target).first_child;
    // A child that does not name target would not leave the list.
    if (!walk.follow(child) || store_.node(child).parent != target) {
      record(InvalidNode{node_id(child)});
      return;
    }
    auto detached = detach(store_, node_id(child));
    if (!detached.ok()) {
      record(detached.error());
      return;
    }
  }
  reparent_children(static_cast<Slot>(fragment.index), target);
}

}  // namespace nc::sink
