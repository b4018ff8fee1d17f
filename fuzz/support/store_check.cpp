#include "support/store_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "document/attributes.h"

namespace nc::fuzz {

namespace {

std::string slot_text(Slot s) {
  if (s == kNoSlot) return "none";
  return std::to_string(s);
}

template <class... Parts>
std::string fault(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

bool blind_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> distinct_tokens(std::string_view value) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_ascii_whitespace(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !is_ascii_whitespace(value[i])) ++i;
    if (i > start) {
      std::string_view t = value.substr(start, i - start);
      bool seen = false;
      for (std::string_view u : out) seen = seen || u == t;
      if (!seen) out.push_back(t);
    }
  }
  return out;
}

// The first element named `name` below root in pre-order, by a walk that
// shares nothing with the store's own.
Slot first_by_tag(const DocumentStore& s, Slot root, std::string_view name) {
  std::vector<Slot> stack;
  for (Slot c = s.node(root).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  while (!stack.empty()) {
    Slot n = stack.back();
    stack.pop_back();
    if (s.is_element(n) && s.element_name(n) == name) return n;
    for (Slot c = s.node(n).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  }
  return kNoSlot;
}

std::string describe_slot(const DocumentStore& s, Slot n) {
  std::ostringstream out;
  const NodeRecord& r = s.node(n);
  out << "kind " << int(s.kind(n)) << " parent " << slot_text(r.parent) << " first " << slot_text(r.first_child)
      << " last " << slot_text(r.last_child) << " prev " << slot_text(r.prev_sibling) << " next "
      << slot_text(r.next_sibling);
  switch (s.kind(n)) {
    case NodeKind::Element: {
      out << " <" << s.element_name(n);
      for (const Attribute& a : s.attributes(n)) out << " [" << a.name() << "=" << a.value() << "]";
      out << "> contents " << slot_text(s.template_content(n));
      break;
    }
    case NodeKind::Text:
    case NodeKind::Comment:
      out << " data \"" << s.character_data(n) << "\"";
      break;
    case NodeKind::DocumentType: {
      const DoctypeRecord& d = s.doctype(n);
      out << " doctype " << d.name.view() << " | " << d.public_id.view() << " | " << d.system_id.view();
      break;
    }
    default:
      break;
  }
  return out.str();
}

bool same_slot(const DocumentStore& a, const DocumentStore& b, Slot i) {
  const NodeRecord& x = a.node(i);
  const NodeRecord& y = b.node(i);
  if (x.kind_word != y.kind_word || x.parent != y.parent || x.first_child != y.first_child || x.last_child != y.last_child ||
      x.prev_sibling != y.prev_sibling || x.next_sibling != y.next_sibling) {
    return false;
  }
  switch (a.kind(i)) {
    case NodeKind::Element: {
      if (a.element_name(i) != b.element_name(i) || a.template_content(i) != b.template_content(i)) return false;
      auto la = a.attributes(i), lb = b.attributes(i);
      if (la.size() != lb.size()) return false;
      for (std::size_t k = 0; k < la.size(); ++k) {
        if (la[k].name() != lb[k].name() || la[k].value() != lb[k].value()) return false;
      }
      return true;
    }
    case NodeKind::Text:
    case NodeKind::Comment:
      return a.character_data(i) == b.character_data(i);
    case NodeKind::DocumentType: {
      const DoctypeRecord& d = a.doctype(i);
      const DoctypeRecord& e = b.doctype(i);
      return d.name.view() == e.name.view() && d.public_id.view() == e.public_id.view() &&
             d.system_id.view() == e.system_id.view();
    }
    default:
      return true;
  }
}

// Follows `up` from every slot below `n`, colouring each chain once: the
// first slot whose chain runs into itself, with the slot where it closes, or
// nothing when every chain ends at kNoSlot.
template <class Up>
std::optional<std::pair<Slot, Slot>> first_cycle(std::size_t n, Up up) {
  std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 on the current chain, 2 known to end
  std::vector<Slot> chain;
  for (Slot i = 0; i < n; ++i) {
    chain.clear();
    Slot cur = i;
    while (cur != kNoSlot && state[cur] == 0) {
      state[cur] = 1;
      chain.push_back(cur);
      cur = up(cur);
    }
    if (cur != kNoSlot && state[cur] == 1) return std::pair{i, cur};
    for (Slot c : chain) state[c] = 2;
  }
  return std::nullopt;
}

}  // namespace

std::string check_links(const DocumentStore& s) {
  const std::size_t n = s.slot_count();
  auto live = [&](Slot x) { return x == kNoSlot || x < n; };
  std::size_t with_parent = 0;
  for (Slot i = 0; i < n; ++i) {
    const NodeRecord& r = s.node(i);
    if (!live(r.parent) || !live(r.first_child) || !live(r.last_child) || !live(r.prev_sibling) ||
        !live(r.next_sibling)) {
      return fault("slot ", i, " has a link to a slot that does not exist: ", describe_slot(s, i));
    }
    if ((r.first_child == kNoSlot) != (r.last_child == kNoSlot)) {
      return fault("slot ", i, " has only one of first and last child: ", describe_slot(s, i));
    }
    if (r.first_child != kNoSlot && !is_container_kind(s.kind(i))) {
      return fault("slot ", i, " has children but is not a container: ", describe_slot(s, i));
    }
    if (r.parent == kNoSlot) {
      if (r.prev_sibling != kNoSlot || r.next_sibling != kNoSlot) {
        return fault("slot ", i, " has siblings but no parent: ", describe_slot(s, i));
      }
    } else {
      ++with_parent;
    }
  }
  // Every child chain, walked from its head: the steps taken over all chains
  // must come to exactly the number of nodes that have a parent, or some
  // chain loops, skips or shares nodes.
  std::size_t steps = 0;
  for (Slot p = 0; p < n; ++p) {
    const NodeRecord& r = s.node(p);
    Slot prev = kNoSlot;
    for (Slot c = r.first_child; c != kNoSlot; c = s.node(c).next_sibling) {
      if (++steps > with_parent) return fault("child chains hold more steps than nodes with a parent (loop near ", c, ")");
      const NodeRecord& cr = s.node(c);
      if (cr.parent != p) return fault("slot ", c, " is in the child chain of ", p, " but has parent ", slot_text(cr.parent));
      if (cr.prev_sibling != prev) {
        return fault("slot ", c, " has previous sibling ", slot_text(cr.prev_sibling), ", expected ", slot_text(prev));
      }
      prev = c;
    }
    if (r.last_child != prev) return fault("slot ", p, " has last child ", slot_text(r.last_child), ", chain ends at ", slot_text(prev));
  }
  if (steps != with_parent) return fault(with_parent - steps, " nodes with a parent are missing from its child chain");
  // Parent chains end at a root.
  if (auto cycle = first_cycle(n, [&](Slot x) { return s.node(x).parent; })) {
    return fault("parent links of slot ", cycle->first, " form a cycle through ", cycle->second);
  }
  return {};
}

std::string check_indexes(const DocumentStore& s, const std::vector<bool>& loose) {
  ensure_indexes(s);
  const std::size_t n = s.slot_count();
  auto is_loose = [&](Slot e) { return e < loose.size() && loose[e]; };
  // Tag index: every element exactly once, under its own name.
  std::vector<std::uint32_t> tag_seen(n, 0);
  for (std::size_t atom = 0; atom < s.tag_index.size(); ++atom) {
    for (Slot e : s.tag_index[atom]) {
      if (e >= n || !s.is_element(e)) return fault("tag index entry ", e, " under atom ", atom, " is not an element");
      if (s.element_name_atom(e) != atom) {
        return fault("element ", e, " <", s.element_name(e), "> listed in the tag index under ", s.atom_name(static_cast<std::uint32_t>(atom)));
      }
      ++tag_seen[e];
    }
  }
  for (Slot e = 0; e < n; ++e) {
    if (s.is_element(e) && tag_seen[e] != 1) return fault("element ", e, " <", s.element_name(e), "> is listed ", tag_seen[e], " times in the tag index");
  }

  // Id and class indexes: count what they hold per (element, key).
  std::map<std::pair<Slot, std::string>, int> id_held, class_held;
  for (const auto& [key, list] : s.id_index) {
    if (list.empty()) return fault("id index keeps an empty list for \"", key, "\"");
    for (Slot e : list) {
      if (e >= n || !s.is_element(e)) return fault("id index entry ", e, " for \"", key, "\" is not an element");
      ++id_held[{e, key}];
    }
  }
  for (const auto& [key, list] : s.class_index) {
    if (list.empty()) return fault("class index keeps an empty list for \"", key, "\"");
    if (key.empty()) return fault("class index has the empty token");
    for (char c : key) {
      if (is_ascii_whitespace(c)) return fault("class index token \"", key, "\" holds a separator");
    }
    for (Slot e : list) {
      if (e >= n || !s.is_element(e)) return fault("class index entry ", e, " for \"", key, "\" is not an element");
      ++class_held[{e, key}];
    }
  }
  // What the attributes allow (any ASCII case of the name) and, for exact
  // elements, require (the lowercase names).
  std::map<std::pair<Slot, std::string>, int> id_allowed, class_allowed, id_required, class_required;
  std::set<std::string_view> names;
  for (Slot e = 0; e < n; ++e) {
    if (!s.is_element(e)) continue;
    names.clear();
    for (const Attribute& a : s.attributes(e)) {
      if (!names.insert(a.name()).second) return fault("element ", e, " has two attributes named \"", a.name(), "\"");
      if (s.attr_get(e, a.name()) != a.value()) return fault("element ", e, ": looking up \"", a.name(), "\" finds another entry");
    }
    for (const Attribute& a : s.attributes(e)) {
      if (blind_equal(a.name(), "id")) {
        ++id_allowed[{e, std::string(a.value())}];
        if (a.name() == "id") ++id_required[{e, std::string(a.value())}];
      } else if (blind_equal(a.name(), "class")) {
        for (std::string_view t : distinct_tokens(a.value())) {
          ++class_allowed[{e, std::string(t)}];
          if (a.name() == "class") ++class_required[{e, std::string(t)}];
        }
      }
    }
  }
  auto compare = [&](const char* which, const std::map<std::pair<Slot, std::string>, int>& held,
                     const std::map<std::pair<Slot, std::string>, int>& allowed,
                     const std::map<std::pair<Slot, std::string>, int>& required) -> std::string {
    for (const auto& [k, count] : held) {
      auto a = allowed.find(k);
      int cap = a == allowed.end() ? 0 : a->second;
      if (count > cap) {
        return fault(which, " index lists element ", k.first, " under \"", k.second, "\" ", count,
                     " times; its attributes allow ", cap, ": ", describe_slot(s, k.first));
      }
      if (!is_loose(k.first)) {
        auto r = required.find(k);
        int want = r == required.end() ? 0 : r->second;
        if (count != want) {
          return fault(which, " index lists element ", k.first, " under \"", k.second, "\" ", count,
                       " times, expected ", want, ": ", describe_slot(s, k.first));
        }
      }
    }
    for (const auto& [k, want] : required) {
      if (is_loose(k.first)) continue;
      if (!held.count(k)) {
        return fault(which, " index misses element ", k.first, " under \"", k.second, "\": ", describe_slot(s, k.first));
      }
    }
    return {};
  };
  std::string f = compare("id", id_held, id_allowed, id_required);
  if (f.empty()) f = compare("class", class_held, class_allowed, class_required);
  return f;
}

std::string check_templates(const DocumentStore& s) {
  for (Slot e = 0; e < s.slot_count(); ++e) {
    if (!s.is_element(e)) continue;
    Slot c = s.template_content(e);
    if (s.element_name(e) == "template") {
      if (c == kNoSlot || !s.is_live_slot(c) || s.kind(c) != NodeKind::DocumentFragment) {
        return fault("template element ", e, " has no contents fragment: ", describe_slot(s, e));
      }
    } else if (c != kNoSlot) {
      return fault("element ", e, " <", s.element_name(e), "> has template contents ", c);
    }
    if (c != kNoSlot && s.template_host(c) != e) {
      return fault("contents fragment ", c, " of template ", e, " names ", slot_text(s.template_host(c)), " as its template");
    }
  }
  // No template lies inside its own contents: the chains that go up through
  // parents, and from a contents fragment on to its template, end at a root.
  const auto up = [&](Slot x) {
    Slot parent = s.node(x).parent;
    return parent != kNoSlot ? parent : s.template_host(x);
  };
  if (auto cycle = first_cycle(s.slot_count(), up)) {
    return fault("slot ", cycle->second, " lies inside its own template contents (reached from slot ", cycle->first, ")");
  }
  return {};
}

std::string check_pointers_fresh(const DocumentStore& s) {
  if (!s.is_live(s.document)) return "document pointer names no node";
  Slot doc = static_cast<Slot>(s.document.index);
  Slot root = doc;
  for (Slot c = s.node(doc).first_child; c != kNoSlot; c = s.node(c).next_sibling) {
    if (s.is_element(c) && s.element_name(c) == "html") {
      root = c;
      break;
    }
  }
  Slot head = first_by_tag(s, root, "head");
  Slot body = first_by_tag(s, root, "body");
  if (head == kNoSlot) head = root;
  if (body == kNoSlot) body = root;
  if (s.document_element != node_id(root)) return fault("document element pointer ", s.document_element.index, ", expected ", root);
  if (s.head != node_id(head)) return fault("head pointer ", s.head.index, ", expected ", head);
  if (s.body != node_id(body)) return fault("body pointer ", s.body.index, ", expected ", body);
  return {};
}

std::string compare_stores(const DocumentStore& a, const DocumentStore& b, bool whole, std::size_t slot_limit) {
  if (whole && a.slot_count() != b.slot_count()) return fault("slot counts differ: ", a.slot_count(), " and ", b.slot_count());
  std::size_t n = std::min({a.slot_count(), b.slot_count(), slot_limit});
  if (slot_limit != static_cast<std::size_t>(-1) && (a.slot_count() < slot_limit || b.slot_count() < slot_limit)) {
    return fault("a store lost slots: ", a.slot_count(), " and ", b.slot_count(), " below ", slot_limit);
  }
  for (Slot i = 0; i < n; ++i) {
    if (!same_slot(a, b, i)) {
      return fault("slot ", i, " differs:\n  this  ", describe_slot(a, i), "\n  other ", describe_slot(b, i));
    }
  }
  if (!whole) return {};
  ensure_indexes(a);
  ensure_indexes(b);
  if (a.id_index != b.id_index) return "id indexes differ";
  if (a.class_index != b.class_index) return "class indexes differ";
  // Tag index lists are kept per atom; atoms are interned in creation
  // order, so equal histories give equal numbering.
  std::size_t tags = std::max(a.tag_index.size(), b.tag_index.size());
  for (std::size_t t = 0; t < tags; ++t) {
    static const std::vector<Slot> none;
    const auto& la = t < a.tag_index.size() ? a.tag_index[t] : none;
    const auto& lb = t < b.tag_index.size() ? b.tag_index[t] : none;
    if (la != lb) return fault("tag index lists differ for atom ", t);
  }
  if (a.document != b.document || a.document_element != b.document_element || a.head != b.head || a.body != b.body) {
    return "document pointers differ";
  }
  return {};
}

std::string check_new_slots_detached(const DocumentStore& s, std::size_t first) {
  for (std::size_t i = first; i < s.slot_count(); ++i) {
    Slot p = s.node(static_cast<Slot>(i)).parent;
    if (p != kNoSlot && p < first) return fault("new slot ", i, " was left under the older node ", p);
  }
  return {};
}

bool reaches_template_cycle(const DocumentStore& s, Slot root) {
  // Depth-first over children and contents, each node grey while on the
  // path; meeting a grey node again closes a cycle.
  std::vector<std::uint8_t> colour(s.slot_count(), 0);
  struct Frame {
    Slot node;
    Slot next_child;  // kNoSlot once the children are done
    bool contents_done;
  };
  std::vector<Frame> stack;
  auto enter = [&](Slot n) -> bool {
    if (colour[n] == 1) return true;
    if (colour[n] == 2) return false;
    colour[n] = 1;
    stack.push_back({n, s.node(n).first_child, false});
    return false;
  };
  if (enter(root)) return true;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next_child != kNoSlot) {
      Slot c = f.next_child;
      f.next_child = s.node(c).next_sibling;
      if (enter(c)) return true;
      continue;
    }
    if (!f.contents_done) {
      f.contents_done = true;
      if (s.is_element(f.node) && s.template_content(f.node) != kNoSlot) {
        if (enter(s.template_content(f.node))) return true;
      }
      continue;
    }
    colour[f.node] = 2;
    stack.pop_back();
  }
  return false;
}

void require(const std::string& f, const char* where) {
  if (f.empty()) return;
  std::fprintf(stderr, "store check failed after %s: %s\n", where, f.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace nc::fuzz
