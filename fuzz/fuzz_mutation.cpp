// Sequences of store operations. The input picks a start document and then
// operations with their node choices (live nodes, recent nodes, the four
// fixed nodes, and ids that name no node). Two stores are driven in
// lockstep: every operation runs on the first; the second gets it only when
// it succeeded (or gets what the operation is allowed to leave behind on its
// failure), so after each step the stores must be equal, which is the proof
// that a failed operation changed nothing. After each step the link
// invariants, the indexes against the attributes and the template contents
// are checked (no template may end up inside its own contents: every
// insertion that would put it there must be refused), and the lookups are
// compared with walks of our own.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/attributes.h"
#include "document/content.h"
#include "document/document.h"
#include "document/mutation.h"
#include "document/store.h"
#include "document/traversal.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"
#include "parser/entry/table_repair.h"
#include "serializer/serializer.h"
#include "support/store_check.h"

using namespace nc;

namespace {

constexpr std::size_t kMaxSlots = 4000;
constexpr int kMaxSteps = 96;

const char* const kStartDocuments[] = {
    "",
    "<p id=a class='x y'>one<b>two</b>three</p><div class=y><span name=n>s</span></div>",
    "<table><tr><td>a<td>b</table><template id=t><i class=x>in</i></template>",
    "<ul><li id=a>1<li id=a>2<li class='x x'>3</ul><!--c--><form id=f><input form=f></form>",
    "<!DOCTYPE html><html><head><title>t</title></head><body>a<p>b<p>c</body></html>",
    "<svg><g id=g><circle/></g></svg><math><mi>x</mi></math><select><option>o</select>",
};

const char* const kElementNames[] = {
    "div", "p", "span", "template", "table", "tr", "td", "caption", "html", "head", "body", "svg",
    "DIV", "a-b", "select", "option", "form", "label", "input", "", "script", "textarea", "TEMPLATE", "b",
};
const char* const kAttributeNames[] = {
    "id", "class", "ID", "Class", "CLASS", "iD", "name", "x", "data-v", "form", "for", "", "a b", "clasS",
};
const char* const kAttributeValues[] = {
    "a", "b", "a b", "b  a", "\t a\n", "", "x", "A", ("\xc2\xa0" "a"), "a a b", "y x", "\f",
};
const char* const kTexts[] = {"", "a", " ", "b", "ab", "<&>\"", "\xe2\x82\xac", "\0x"};
const char* const kMarkup[] = {
    "",
    "x",
    "<b>x</b>",
    "<p>a<table><tr><td>b</table>c",
    "<template><i>t</i></template>",
    "<div id=a class='a b'>t</div><span class=b>",
    "<html><head></head><body><p>x",
    "<caption><table><tr><td>c</table>",
    "<tr><td>x</td></tr>",
    "<svg><g/><foreignObject><p>f</svg>",
    "<!--c-->",
    "<!DOCTYPE html>",
    "<select><option>1<option>2",
    "a<p>b<p>c",
    "<td>x",
    "<table><p>q</table>",
};
const char* const kContexts[] = {
    "div", "tr", "table", "TR", "template", "html", "body", "textarea", "script", "select", "svg", "",
    "caption", "noscript", "p", "frameset", "head", "title", "plaintext", "colgroup", "tbody", "td", "math",
};

template <std::size_t N>
std::string_view pick(FuzzedDataProvider& in, const char* const (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// Strings: mostly from a small table, so that names and values collide;
// now and then raw bytes from the input.
template <std::size_t N>
std::string pick_string(FuzzedDataProvider& in, const char* const (&table)[N]) {
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeRandomLengthString(24);
  return std::string(pick(in, table));
}

std::string pick_text(FuzzedDataProvider& in) {
  std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts));
  if (i == std::size(kTexts)) return in.ConsumeRandomLengthString(24);
  if (i == std::size(kTexts) - 1) return std::string("\0x", 2);
  return kTexts[i];
}

std::string pick_markup(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return in.ConsumeRandomLengthString(96);
  return std::string(pick(in, kMarkup));
}

NodeId pick_node(FuzzedDataProvider& in, std::size_t count) {
  std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
  if (b < 96) return node_id(static_cast<Slot>(count - 1 - (b % std::min<std::size_t>(count, 16))));
  if (b < 224) return node_id(in.ConsumeIntegralInRange<Slot>(0, static_cast<Slot>(count - 1)));
  if (b < 240) return node_id(b % std::min<std::size_t>(count, 4));
  switch (b % 4) {
    case 0: return NodeId{count + (b % 3), kSlotGeneration};           // past the end
    case 1: return NodeId{b % count, 0};                               // wrong generation
    case 2: return NodeId{b % count, 2};
    default: return NodeId{0xFFFFFFFFull, kSlotGeneration};
  }
}

std::optional<NodeId> pick_optional_node(FuzzedDataProvider& in, std::size_t count) {
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return std::nullopt;
  return pick_node(in, count);
}

std::vector<NodeId> pick_nodes(FuzzedDataProvider& in, std::size_t count) {
  std::vector<NodeId> out(in.ConsumeIntegralInRange<std::size_t>(0, 5));
  for (NodeId& id : out) id = pick_node(in, count);
  return out;
}

bool blind_id_or_class(std::string_view name) {
  auto blind = [&](std::string_view w) {
    if (name.size() != w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (ascii_lower(name[i]) != w[i]) return false;
    }
    return true;
  };
  return (blind("id") || blind("class")) && name != "id" && name != "class";
}

// One decoded operation; both stores get the same one.
enum class Op : std::uint8_t {
  CreateElement, CreateText, CreateComment, CreateFragment, CreateDoctype,
  AppendChild, InsertBefore, RemoveChild, ReplaceChild, ClearChildren, AppendChildren, ReplaceChildren,
  InsertFragment, Detach, SetAttribute, RemoveAttribute, SetTextContent, AppendTextChild, Normalize, Clone,
  SetInnerHtml, CreateHtmlFragment, InsertHtmlFragment, ReplaceWithHtml, ElementInit, TextInit, SetNodeValue,
  RepairTables, ManyAttributes,
  Count
};

struct Step {
  Op op = Op::CreateElement;
  NodeId a, b, c;
  std::optional<NodeId> ref;
  std::vector<NodeId> list;
  std::vector<AttributeInit> attrs;
  std::vector<std::string> strings;  // owns what attrs and the views below name
  std::string s1, s2;
  std::optional<std::string> text;
  bool flag = false;
};

Step decode(FuzzedDataProvider& in, std::size_t count) {
  Step st;
  st.op = static_cast<Op>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(Op::Count) - 1));
  st.a = pick_node(in, count);
  st.b = pick_node(in, count);
  st.c = pick_node(in, count);
  switch (st.op) {
    case Op::CreateElement: st.s1 = pick_string(in, kElementNames); break;
    case Op::CreateText: case Op::CreateComment: case Op::SetTextContent: case Op::AppendTextChild:
    case Op::SetNodeValue:
      st.s1 = pick_text(in);
      break;
    case Op::CreateDoctype: st.s1 = pick_text(in); st.s2 = pick_text(in); break;
    case Op::InsertBefore: case Op::InsertFragment: st.ref = pick_optional_node(in, count); break;
    case Op::AppendChildren: case Op::ReplaceChildren: st.list = pick_nodes(in, count); break;
    case Op::SetAttribute: st.s1 = pick_string(in, kAttributeNames); st.s2 = pick_string(in, kAttributeValues); break;
    case Op::RemoveAttribute: st.s1 = pick_string(in, kAttributeNames); break;
    case Op::Clone: st.flag = in.ConsumeBool(); break;
    case Op::ManyAttributes:
      st.s1 = pick_string(in, kAttributeValues);
      st.s2 = std::to_string(in.ConsumeIntegralInRange<int>(1, 80));
      st.flag = in.ConsumeBool();
      break;
    case Op::SetInnerHtml: case Op::CreateHtmlFragment: case Op::ReplaceWithHtml:
      st.s1 = pick_markup(in);
      st.s2 = pick_string(in, kContexts);
      break;
    case Op::InsertHtmlFragment:
      st.ref = pick_optional_node(in, count);
      st.s1 = pick_markup(in);
      st.s2 = pick_string(in, kContexts);
      break;
    case Op::ElementInit: {
      std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3);
      for (std::size_t i = 0; i < n; ++i) {
        st.strings.push_back(pick_string(in, kAttributeNames));
        st.strings.push_back(pick_string(in, kAttributeValues));
      }
      for (std::size_t i = 0; i < n; ++i) st.attrs.push_back({st.strings[2 * i], st.strings[2 * i + 1]});
      [[fallthrough]];
    }
    case Op::TextInit:
      if (in.ConsumeBool()) st.text = pick_text(in);
      break;
    default:
      break;
  }
  return st;
}

// What a failed step may leave behind.
enum class OnFailure {
  Nothing,        // the store is exactly as before
  ChildContent,   // init helpers: the child's attributes and text stay set
  AfterParse,     // fragment operations: what the parse built stays, detached
};

OnFailure failure_class(Op op) {
  switch (op) {
    case Op::ElementInit: case Op::TextInit: return OnFailure::ChildContent;
    case Op::SetInnerHtml: case Op::CreateHtmlFragment: case Op::InsertHtmlFragment: case Op::ReplaceWithHtml:
      return OnFailure::AfterParse;
    default: return OnFailure::Nothing;
  }
}

// The outcome of a step: a failure, or the value it returned in a
// comparable form.
struct Outcome {
  std::optional<StoreError> error;
  std::string value;
};

template <class T>
std::string show(const T& v) {
  if constexpr (std::is_same_v<T, NodeId>) return std::to_string(v.index) + "/" + std::to_string(v.generation);
  else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else return "";
}

template <class T>
Outcome outcome(const StoreResult<T>& r) {
  if (!r.ok()) return {r.error(), {}};
  if constexpr (std::is_void_v<T>) return {};
  else return {std::nullopt, show(r.value())};
}

Outcome apply(DocumentStore& s, const Step& st) {
  switch (st.op) {
    case Op::CreateElement: return {std::nullopt, show(create_element(s, st.s1))};
    case Op::CreateText: return {std::nullopt, show(create_text_node(s, st.s1))};
    case Op::CreateComment: return {std::nullopt, show(create_comment(s, st.s1))};
    case Op::CreateFragment: return {std::nullopt, show(create_document_fragment(s))};
    case Op::CreateDoctype: return {std::nullopt, show(create_document_type(s, st.s1, st.s2, st.s1))};
    case Op::AppendChild: return outcome(append_child(s, st.a, st.b));
    case Op::InsertBefore: return outcome(insert_before(s, st.a, st.b, st.ref));
    case Op::RemoveChild: return outcome(remove_child(s, st.a, st.b));
    case Op::ReplaceChild: return outcome(replace_child(s, st.a, st.b, st.c));
    case Op::ClearChildren: return outcome(clear_children(s, st.a));
    case Op::AppendChildren: return outcome(append_children(s, st.a, st.list));
    case Op::ReplaceChildren: return outcome(replace_children(s, st.a, st.list));
    case Op::InsertFragment: return outcome(insert_document_fragment(s, st.a, st.b, st.ref));
    case Op::Detach: return outcome(detach(s, st.a));
    case Op::SetAttribute: return outcome(set_attribute(s, st.a, st.s1, st.s2));
    case Op::RemoveAttribute: return outcome(remove_attribute(s, st.a, st.s1));
    case Op::SetTextContent: return outcome(set_text_content(s, st.a, st.s1));
    case Op::AppendTextChild: return outcome(append_text_child(s, st.a, st.s1));
    case Op::Normalize: {
      bool changed = false;
      Outcome o = outcome(normalize_children(s, st.a, changed));
      if (!o.error) o.value = show(changed);
      return o;
    }
    case Op::Clone: return outcome(clone_node(s, st.a, st.flag));
    case Op::SetInnerHtml: return outcome(parser::set_html_fragment(s, st.a, st.s1, st.s2));
    case Op::CreateHtmlFragment: return outcome(parser::create_html_fragment(s, st.s1, st.s2));
    case Op::InsertHtmlFragment: return outcome(parser::insert_html_fragment(s, st.a, st.ref, st.s1, st.s2));
    case Op::ReplaceWithHtml: return outcome(parser::replace_with_html_fragment(s, st.a, st.s1, st.s2));
    case Op::ElementInit:
      return outcome(append_child_with_element_init(s, st.a, st.b, st.attrs, st.text));
    case Op::TextInit: return outcome(append_child_with_text_init(s, st.a, st.b, st.text));
    case Op::SetNodeValue: return outcome(set_node_value(s, st.a, st.s1));
    case Op::RepairTables: return outcome(parser::normalize_malformed_table_content(s, st.a));
    case Op::ManyAttributes: {
      // Long lists, looked up through their hash index: n names set, then
      // every third removed (from the back when flag is set).
      const int n = std::stoi(st.s2);
      for (int i = 0; i < n; ++i) {
        Outcome o = outcome(set_attribute(s, st.a, "m" + std::to_string(i), st.s1));
        if (o.error) return o;
      }
      for (int k = 0; k < n; k += 3) {
        const int i = st.flag ? n - 1 - k : k;
        Outcome o = outcome(remove_attribute(s, st.a, "m" + std::to_string(i)));
        if (o.error) return o;
      }
      return {};
    }
    case Op::Count: break;
  }
  return {};
}

// What an init helper leaves on its child when the final append fails:
// the attributes and the text, applied to the other store by hand.
void apply_child_content(DocumentStore& s, const Step& st) {
  for (const AttributeInit& a : st.attrs) {
    if (!set_attribute(s, st.b, a.name, a.value).ok()) fuzz::require("set_attribute failed on the twin", "an init helper");
  }
  if (!st.text) return;
  if (st.op == Op::ElementInit) {
    if (!set_text_content(s, st.b, *st.text).ok()) fuzz::require("set_text_content failed on the twin", "an init helper");
  } else {
    if (!clear_children(s, st.b).ok()) fuzz::require("clear_children failed on the twin", "an init helper");
    if (!st.text->empty() && !append_text_child(s, st.b, *st.text).ok()) {
      fuzz::require("append_text_child failed on the twin", "an init helper");
    }
  }
}

const char* op_name(Op op) {
  static const char* const names[] = {
      "create_element", "create_text_node", "create_comment", "create_document_fragment",
      "create_document_type", "append_child", "insert_before", "remove_child", "replace_child",
      "clear_children", "append_children", "replace_children", "insert_document_fragment", "detach",
      "set_attribute", "remove_attribute", "set_text_content", "append_text_child", "normalize_children",
      "clone_node", "set_html_fragment", "create_html_fragment", "insert_html_fragment",
      "replace_with_html_fragment", "append_child_with_element_init", "append_child_with_text_init",
      "set_node_value", "normalize_malformed_table_content", "set_and_remove_many_attributes",
  };
  return names[static_cast<int>(op)];
}

// --- lookups against walks of our own --------------------------------------

std::vector<Slot> preorder(const DocumentStore& s, Slot root, bool inclusive) {
  std::vector<Slot> out, stack;
  if (inclusive) out.push_back(root);
  for (Slot c = s.node(root).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  while (!stack.empty()) {
    Slot n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (Slot c = s.node(n).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  }
  return out;
}

void check_lookups(const DocumentStore& s, FuzzedDataProvider& in, bool any_loose) {
  NodeId root = pick_node(in, s.slot_count());
  std::string key(pick(in, kAttributeValues));
  if (!s.is_live(root)) {
    if (element_by_id(s, root, key).ok() || elements_by_class_name(s, root, key).ok() ||
        elements_by_name(s, root, key).ok() || document_order(s, root).ok()) {
      fuzz::require("a lookup accepted a root that names no node", "a lookup");
    }
    return;
  }
  const Slot r = static_cast<Slot>(root.index);
  const std::vector<Slot> order = preorder(s, r, true);

  // document_order: the root and its descendants in pre-order.
  auto listed = document_order(s, root);
  if (!listed.ok() || listed.value().size() != order.size()) fuzz::require("document_order differs from a pre-order walk", "a lookup");
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (listed.value()[i] != node_id(order[i])) fuzz::require("document_order differs from a pre-order walk", "a lookup");
  }

  // element_by_id: the first element of the inclusive subtree listed under
  // the key.
  std::optional<NodeId> want_id;
  auto list = indexed_elements_by_id(s, key);
  for (Slot n : order) {
    if (std::find(list.begin(), list.end(), n) != list.end()) {
      want_id = node_id(n);
      break;
    }
  }
  auto got_id = element_by_id(s, root, key);
  if (!got_id.ok() || got_id.value() != want_id) fuzz::require("element_by_id differs from a walk", "a lookup");

  // elements_by_name: descendant elements whose name attribute equals.
  std::vector<NodeId> want_names;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (!s.is_element(order[i])) continue;
    auto v = s.attr_get(order[i], "name");
    if (v && *v == key) want_names.push_back(node_id(order[i]));
  }
  auto got_names = elements_by_name(s, root, key);
  if (!got_names.ok() || got_names.value() != want_names) fuzz::require("elements_by_name differs from a walk", "a lookup");

  // elements_by_class_name, where the indexes follow the attributes.
  if (!any_loose) {
    std::vector<std::string_view> wanted;
    split_class_tokens(key, wanted);
    std::vector<NodeId> want_classes;
    for (std::size_t i = 1; i < order.size() && !wanted.empty(); ++i) {
      if (!s.is_element(order[i])) continue;
      auto v = s.attr_get(order[i], "class");
      if (!v) continue;
      std::vector<std::string_view> have;
      split_class_tokens(*v, have);
      bool all = true;
      for (std::string_view w : wanted) all = all && std::find(have.begin(), have.end(), w) != have.end();
      if (all) want_classes.push_back(node_id(order[i]));
    }
    auto got_classes = elements_by_class_name(s, root, key);
    if (!got_classes.ok() || got_classes.value() != want_classes) {
      fuzz::require("elements_by_class_name differs from a walk", "a lookup");
    }
  }

  // The serializer and text content accept every live node and leave the
  // buffer as it was on failure.
  std::string out = "keep";
  if (auto r = serializer::serialize_node_into(s, root, out); !r.ok()) {
    // A template inside its own contents would be written forever; the
    // serializer refuses it.
    bool refused_cycle = std::holds_alternative<HierarchyRequest>(r.error()) &&
                         fuzz::reaches_template_cycle(s, static_cast<Slot>(root.index));
    if (!refused_cycle) {
      fuzz::require("serializing live node " + std::to_string(root.index) + " failed: " + to_message(r.error()),
                    "a lookup");
    }
    if (out != "keep") fuzz::require("a failed serialization left output in the buffer", "a lookup");
  } else if (out.compare(0, 4, "keep") != 0) {
    fuzz::require("the serializer changed what the buffer held", "a lookup");
  }
  std::string text;
  if (auto r = serializer::text_content_into(s, root, text); !r.ok()) {
    fuzz::require("text content of live node " + std::to_string(root.index) + " failed: " + to_message(r.error()), "a lookup");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string_view start = pick(in, kStartDocuments);
  auto make = [&]() -> DocumentStore {
    if (start.empty()) return DocumentStore::new_document();
    auto parsed = parser::parse_html_document(start);
    if (!parsed.ok()) fuzz::require("a start document failed to parse", "the start");
    return std::move(parsed).value();
  };
  DocumentStore a = make();
  DocumentStore b = make();
  // The first store's records move into chunks of a few slots each, so the
  // steps also grow it chunk by chunk; the second keeps the building
  // layout, and the two must still agree.
  a.nodes.publish(std::make_unique<PlainChunkAllocator>(), 0, 1);
  std::vector<bool> loose;
  // NC_FUZZ_TRACE=1 lists the steps of an input (for reading a crash).
  static const bool trace = std::getenv("NC_FUZZ_TRACE") != nullptr;

  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    if (a.slot_count() > kMaxSlots) break;
    const std::size_t before = a.slot_count();
    Step st = decode(in, before);
    const char* where = op_name(st.op);
    // A deep clone of a template inside its own contents (or of anything
    // that leads into one) would never end: it must be refused, and only
    // then. The mutations never let such a store arise (check_templates
    // below), so this guards the clone for stores made some other way.
    const bool clone_cycle = st.op == Op::Clone && st.flag && a.is_live(st.a) &&
                             fuzz::reaches_template_cycle(a, static_cast<Slot>(st.a.index));

    if (st.op == Op::SetAttribute || st.op == Op::RemoveAttribute) {
      if (blind_id_or_class(st.s1) && st.a.index < before) {
        loose.resize(before, false);
        loose[st.a.index] = true;
      }
    }
    if (st.op == Op::ElementInit && st.b.index < before) {
      for (const AttributeInit& at : st.attrs) {
        if (blind_id_or_class(at.name)) {
          loose.resize(before, false);
          loose[st.b.index] = true;
        }
      }
    }

    if (trace) {
      std::fprintf(stderr, "step %d: %s a=%llu/%u b=%llu/%u c=%llu/%u ref=%s s1=\"%s\" s2=\"%s\" list=%zu\n", step,
                   where, static_cast<unsigned long long>(st.a.index), st.a.generation,
                   static_cast<unsigned long long>(st.b.index), st.b.generation,
                   static_cast<unsigned long long>(st.c.index), st.c.generation,
                   st.ref ? std::to_string(st.ref->index).c_str() : "none", st.s1.c_str(), st.s2.c_str(),
                   st.list.size());
    }
    Outcome got = apply(a, st);
    if (st.op == Op::Clone && st.flag && a.is_live(st.a) && !got.error != !clone_cycle) {
      fuzz::require(clone_cycle ? "a deep clone of a template inside its own contents was not refused"
                                : "a deep clone without a contents cycle was refused",
                    where);
    }
    fuzz::require(fuzz::check_links(a), where);
    fuzz::require(fuzz::check_indexes(a, loose), where);
    fuzz::require(fuzz::check_templates(a), where);

    if (!got.error) {
      Outcome twin = apply(b, st);
      if (twin.error || twin.value != got.value) fuzz::require("the same step gave another result on the twin", where);
      fuzz::require(fuzz::compare_stores(a, b, true), where);
    } else {
      switch (failure_class(st.op)) {
        case OnFailure::Nothing:
          fuzz::require(fuzz::compare_stores(a, b, true), where);
          break;
        case OnFailure::ChildContent:
          // Only the final append can fail after the content was set, and
          // its only possible refusal is the hierarchy check.
          if (std::holds_alternative<HierarchyRequest>(*got.error)) apply_child_content(b, st);
          fuzz::require(fuzz::compare_stores(a, b, true), where);
          break;
        case OnFailure::AfterParse:
          if (a.slot_count() == before) {
            fuzz::require(fuzz::compare_stores(a, b, true), where);
          } else {
            // The nodes that were there are untouched; the parse's nodes
            // hang on nothing older. Then bring the twin level.
            fuzz::require(fuzz::compare_stores(a, b, false, before), where);
            fuzz::require(fuzz::check_new_slots_detached(a, before), where);
            Outcome twin = apply(b, st);
            if (!twin.error) fuzz::require("the twin's step succeeded where the first failed", where);
            fuzz::require(fuzz::compare_stores(a, b, true), where);
          }
          break;
      }
    }

    bool any_loose = std::find(loose.begin(), loose.end(), true) != loose.end();
    if (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange<int>(0, 3) == 0) check_lookups(a, in, any_loose);
  }
  return 0;
}
