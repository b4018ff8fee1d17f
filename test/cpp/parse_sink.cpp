// HtmlSink driven directly with tree-builder requests: what the parser sees
// through the sink (namespaces, SVG name case, template contents, the
// integration point flag) is not visible from JS, and neither is the
// first-failure record.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "document/document.h"
#include "document/attributes.h"
#include "document/store.h"
#include "parser/sink/html_sink.h"

#include "check.h"

namespace {

using nc::DocumentStore;
using nc::kNoSlot;
using nc::NodeKind;
using nc::Slot;
using nc::parser::ElementFlags;
using nc::parser::Namespace;
using nc::parser::ParsedAttribute;
using nc::parser::QualName;
using nc::sink::HtmlSink;

std::vector<Slot> children(const DocumentStore& s, Slot n) {
  std::vector<Slot> out;
  for (Slot c = s.node(n).first_child; c != kNoSlot; c = s.node(c).next_sibling) out.push_back(c);
  return out;
}

Slot html_element(HtmlSink& sink, std::string_view name, std::vector<ParsedAttribute> attrs = {}) {
  return sink.create_element(QualName{Namespace::Html, {}, name}, attrs, ElementFlags{});
}

void foreign_names_stay_with_the_parser() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot svg = sink.create_element(QualName{Namespace::Svg, {}, "svg"},
                                 std::vector<ParsedAttribute>{{{Namespace::None, {}, "viewBox"}, "0 0 1 1"}}, {});
  Slot fo = sink.create_element(QualName{Namespace::Svg, {}, "foreignObject"}, {}, {});
  CHECK(s.element_name(svg) == "svg");
  CHECK(s.element_name(fo) == "foreignobject");
  CHECK(s.attributes(svg).size() == 1 && s.attributes(svg)[0].name() == "viewBox");
  QualName q = sink.elem_name(fo);
  CHECK(q.ns == Namespace::Svg && q.local == "foreignObject" && q.prefix.empty());
  q = sink.elem_name(svg);
  CHECK(q.ns == Namespace::Svg && q.local == "svg");
  // Many elements with one camelCase name share one kept copy, and the
  // names stay valid while more are made.
  Slot first = sink.create_element(QualName{Namespace::Svg, {}, "linearGradient"}, {}, {});
  std::string_view kept = sink.elem_name(first).local;
  for (int i = 0; i < 1000; ++i) sink.create_element(QualName{Namespace::Svg, {}, "clipPath"}, {}, {});
  CHECK(sink.elem_name(first).local.data() == kept.data());
  Slot div = html_element(sink, "div");
  CHECK(sink.elem_name(div).ns == Namespace::Html && sink.elem_name(div).local == "div");
  CHECK(!sink.finish());
}

void prefixed_attributes_collapse() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  std::vector<ParsedAttribute> attrs = {
      {{Namespace::XLink, "xlink", "href"}, "x"},
      {{Namespace::None, {}, "a\"b"}, "dropped"},
      {{Namespace::None, {}, "href"}, "y"},
      {{Namespace::Xml, "xml", "lang"}, "en"},
      {{Namespace::None, {}, "c'd"}, "dropped"},
  };
  Slot a = sink.create_element(QualName{Namespace::Svg, {}, "a"}, attrs, {});
  auto list = s.attributes(a);
  CHECK(list.size() == 2);
  CHECK(list[0].name() == "href" && list[0].value() == "y");
  CHECK(list[1].name() == "lang" && list[1].value() == "en");
}

void text_is_merged() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot p = html_element(sink, "p");
  sink.append(s.document.index, p);
  std::size_t before = s.slot_count();
  sink.append_text(p, "");
  CHECK(s.slot_count() == before);
  sink.append_text(p, "a");
  sink.append_text(p, "&");
  sink.append_text(p, "b");
  CHECK(children(s, p).size() == 1);
  CHECK(s.character_data(children(s, p)[0]) == "a&b");
  // Foster parenting: text before a table that has a parent joins the Text
  // right before it; a table without parent sends it to prev_element.
  Slot table = html_element(sink, "table");
  sink.append(p, table);
  sink.append_text_based_on_parent_node(table, p, "c");
  CHECK(children(s, p).size() == 2);
  CHECK(s.character_data(children(s, p)[0]) == "a&bc");
  Slot b = html_element(sink, "b");
  sink.insert_before(table, b);
  sink.append_text_based_on_parent_node(table, p, "d");
  auto kids = children(s, p);
  CHECK(kids.size() == 4 && kids[1] == b && s.kind(kids[2]) == NodeKind::Text && kids[3] == table);
  CHECK(s.character_data(kids[2]) == "d");
  Slot loose = html_element(sink, "table");
  Slot holder = html_element(sink, "div");
  sink.append_text_based_on_parent_node(loose, holder, "e");
  CHECK(children(s, holder).size() == 1 && s.character_data(children(s, holder)[0]) == "e");
  // A long run of pieces stays one node and its text stays whole.
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    sink.append_text(holder, "xy");
    expected += "xy";
  }
  CHECK(s.character_data(children(s, holder)[0]) == "e" + expected);
  CHECK(!sink.finish());
}

void templates_and_integration_points() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  ElementFlags t;
  t.is_template = true;
  Slot tpl = sink.create_element(QualName{Namespace::Html, {}, "template"}, {}, t);
  Slot contents = sink.template_contents(tpl);
  CHECK(contents == s.template_content(tpl));
  CHECK(s.kind(contents) == NodeKind::DocumentFragment);
  CHECK(contents == tpl + 1);  // the store gives a template its contents as the next slot
  sink.append_text(contents, "x");
  CHECK(children(s, tpl).empty() && children(s, contents).size() == 1);

  ElementFlags ip;
  ip.mathml_annotation_xml_integration_point = true;
  Slot ax = sink.create_element(QualName{Namespace::MathMl, {}, "annotation-xml"}, {}, ip);
  Slot plain = sink.create_element(QualName{Namespace::MathMl, {}, "annotation-xml"}, {}, {});
  CHECK(sink.is_mathml_annotation_xml_integration_point(ax));
  CHECK(!sink.is_mathml_annotation_xml_integration_point(plain));
  CHECK(!sink.is_mathml_annotation_xml_integration_point(s.document.index));
}

void first_failure_is_kept() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot text = s.push_character_data(NodeKind::Text, "t");
  Slot div = html_element(sink, "div");
  sink.append(text, div);             // InvalidParent(text)
  sink.remove_from_parent(1000000);   // InvalidNode, dropped: not the first
  sink.append(div, div);              // HierarchyRequest, dropped
  auto error = sink.finish();
  CHECK(error && std::holds_alternative<nc::InvalidParent>(*error));
  if (error && std::holds_alternative<nc::InvalidParent>(*error))
    CHECK(std::get<nc::InvalidParent>(*error).id.index == text);
  CHECK(s.node(div).parent == kNoSlot);

  HtmlSink sink2(s, s.document);
  Slot e = html_element(sink2, "e");
  sink2.append(e, e);
  auto cycle = sink2.finish();
  CHECK(cycle && std::holds_alternative<nc::HierarchyRequest>(*cycle));
}

void attributes_added_when_missing() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot body = html_element(sink, "body", {{{Namespace::None, {}, "class"}, "a"}});
  sink.add_attrs_if_missing(body, std::vector<ParsedAttribute>{{{Namespace::None, {}, "class"}, "b"},
                                                               {{Namespace::None, {}, "id"}, "i"},
                                                               {{Namespace::None, {}, "q\""}, "dropped"}});
  auto list = s.attributes(body);
  CHECK(list.size() == 2 && list[0].value() == "a" && list[1].name() == "id");
  // The id went through set_attribute, so the id index has it.
  ensure_indexes(s);
  CHECK(s.id_index.count("i") == 1);
  CHECK(!sink.finish());
}

void children_move_in_order() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot from = html_element(sink, "div");
  Slot to = html_element(sink, "span");
  Slot a = html_element(sink, "a");
  Slot b = html_element(sink, "b");
  sink.append(from, a);
  sink.append(from, b);
  sink.append_text(b, "x");
  sink.reparent_children(from, to);
  CHECK(children(s, from).empty());
  CHECK((children(s, to) == std::vector<Slot>{a, b}));
  CHECK(s.node(a).parent == to && s.node(b).parent == to);
  // Into a descendant of the node: the ancestor rule stops the move of the
  // child that holds the new parent.
  sink.append(s.document.index, to);
  Slot inner = html_element(sink, "i");
  sink.append(b, inner);
  sink.reparent_children(to, inner);
  auto error = sink.finish();
  CHECK(error && std::holds_alternative<nc::HierarchyRequest>(*error));
  CHECK((children(s, inner) == std::vector<Slot>{a}));
}

void deep_chains_build_in_linear_time() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  Slot parent = s.document.index;
  for (int i = 0; i < 1000000; ++i) {
    Slot d = html_element(sink, "div");
    sink.append(parent, d);
    parent = d;
  }
  sink.append_text(parent, "leaf");
  CHECK(!sink.finish());
  CHECK(s.slot_count() == 1000002);
}

// Elements named by the tree builder's name ids take the sink's direct
// path into the store: a quote anywhere in a name of any length drops that
// attribute alone, and "id" and "class" (exactly so) reach the indexes.
void plain_elements_keep_their_attributes() {
  DocumentStore s = DocumentStore::new_empty_document();
  HtmlSink sink(s, s.document);
  const QualName div{Namespace::Html, {}, "div", 7};
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char quote : {'"', '\''}) {
        std::string name(length, 'n');
        name[at] = quote;
        std::string kept = "k" + std::to_string(length);
        std::vector<ParsedAttribute> attrs = {{{Namespace::None, {}, name}, "dropped"},
                                              {{Namespace::None, {}, kept}, "v"}};
        Slot e = sink.create_element(div, attrs, {});
        auto list = s.attributes(e);
        CHECK(list.size() == 1 && list[0].name() == kept && list[0].value() == "v");
      }
    }
    // Bytes next to a quote in value (" is 0x22, ' is 0x27) are kept.
    std::string near(length, '#');
    near[length - 1] = '&';
    Slot e = sink.create_element(div, std::vector<ParsedAttribute>{{{Namespace::None, {}, near}, "v"}}, {});
    CHECK(s.attributes(e).size() == 1 && s.attributes(e)[0].name() == near);
  }
  Slot a = sink.create_element(div,
                               std::vector<ParsedAttribute>{{{Namespace::None, {}, "id"}, "x"},
                                                            {{Namespace::None, {}, "class"}, "p q"}},
                               {});
  Slot b = sink.create_element(div,
                               std::vector<ParsedAttribute>{{{Namespace::None, {}, "ID"}, "x"},
                                                            {{Namespace::None, {}, "classes"}, "p"}},
                               {});
  nc::link_append(s, static_cast<Slot>(s.document.index), a);
  nc::link_append(s, static_cast<Slot>(s.document.index), b);
  auto by_id = nc::elements_by_id(s, "x");
  CHECK(by_id.size() == 1 && by_id[0].index == a);
  auto by_class = nc::indexed_elements_by_class(s, "q");
  CHECK(by_class.size() == 1 && by_class[0] == a);
  CHECK(!sink.finish());
}

}  // namespace

int main() {
  foreign_names_stay_with_the_parser();
  prefixed_attributes_collapse();
  plain_elements_keep_their_attributes();
  text_is_merged();
  templates_and_integration_points();
  first_failure_is_kept();
  attributes_added_when_missing();
  children_move_in_order();
  deep_chains_build_in_linear_time();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("parse_sink: all checks passed");
  return 0;
}
