// An option's popping steps ("maybe clone an option into selectedcontent"),
// through both sinks that keep a tree: the store's HtmlSink and the test
// sink. The two decide from their own trees with differently written rules
// (local walks from the option in the store sink, whole-select scans in the
// test sink), so agreeing on each case below checks both.
#include <cstdio>
#include <string>
#include <vector>

#include "document/store.h"
#include "html5_test_sink.h"
#include "parser/html_parser.h"
#include "parser/sink/html_sink.h"
#include "serializer/serializer.h"

#include "check.h"

namespace {

using nc::DocumentStore;
using nc::kNoSlot;
using nc::Slot;
using nc::parser::NodeHandle;
using nc::parser::testing::TestSink;

struct Case {
  const char* html;
  const char* text;  // the text content of the first selectedcontent; "-" when there is none
};

const Case kCases[] = {
    {"<select><button><selectedcontent></button><option>X", "X"},
    {"<select><button><selectedcontent></button><option>X<option>Y", "X"},
    {"<select><button><selectedcontent></button><option>X<option selected>Y<option>Z", "Y"},
    {"<select><button><selectedcontent></button><option selected>X<option selected>Y", "Y"},
    {"<select><button><selectedcontent></button><option disabled>X<option>Y", "Y"},
    {"<select><button><selectedcontent></button><option disabled selected>X<option>Y", "X"},
    {"<select><button><selectedcontent></button><optgroup disabled><option>A<option>B</optgroup><option>C", "C"},
    {"<select><button><selectedcontent></button><optgroup><option>A</optgroup><option>B", "A"},
    {"<select multiple><button><selectedcontent></button><option>X", ""},
    {"<select size=3><button><selectedcontent></button><option>X", ""},
    {"<select size=3><button><selectedcontent></button><option>X<option selected>Y", "Y"},
    {"<select size=1><button><selectedcontent></button><option>X", "X"},
    {"<select size=bogus><button><selectedcontent></button><option>X", "X"},
    {"<select><button><selectedcontent>old</selectedcontent></button><option>new", "new"},
    {"<select><button><selectedcontent></button><option>a<b>b<i>c</i></b>d</option></select>", "abcd"},
    // X was popped before the selectedcontent existed, and Y is not selected.
    {"<select><option>X</option><button><selectedcontent></button><option>Y", ""},
    {"<select><option>X<selectedcontent></selectedcontent>Y</option></select>", "XY"},
    {"<select><button><selectedcontent></button><datalist><option>X</datalist>", ""},
    {"<div><selectedcontent></selectedcontent><option>X</option></div>", ""},
    {"<select><button><selectedcontent></button></select><option>X", ""},
    {"<select><button><selectedcontent></button><option>x<template>t<i>u</i></template>y", "xy"},
    {"<option>X</option><select><button><selectedcontent></button></select>", ""},
};

// Text of the test sink's subtree below h, in tree order.
std::string test_sink_text(const TestSink& sink, NodeHandle h) {
  std::string out;
  for (NodeHandle c : sink.node(h).children) {
    if (sink.node(c).kind == TestSink::Kind::Text) out += sink.node(c).text;
    else out += test_sink_text(sink, c);
  }
  return out;
}

NodeHandle test_sink_find(const TestSink& sink, NodeHandle h, std::string_view local) {
  for (NodeHandle c : sink.node(h).children) {
    if (sink.node(c).kind == TestSink::Kind::Element && sink.node(c).local == local) return c;
    NodeHandle found = test_sink_find(sink, c, local);
    if (found != TestSink::kNone) return found;
  }
  return TestSink::kNone;
}

Slot store_find(const DocumentStore& s, Slot n, std::string_view name) {
  for (Slot c = s.node(n).first_child; c != kNoSlot; c = s.node(c).next_sibling) {
    if (s.is_element(c) && s.element_name(c) == name) return c;
    Slot found = store_find(s, c, name);
    if (found != kNoSlot) return found;
  }
  return kNoSlot;
}

void both_sinks_clone_the_selected_option() {
  for (const Case& c : kCases) {
    TestSink test_sink;
    nc::parser::parse_document(c.html, test_sink);
    NodeHandle sc = test_sink_find(test_sink, 0, "selectedcontent");
    std::string from_test_sink = sc == TestSink::kNone ? "-" : test_sink_text(test_sink, sc);

    DocumentStore store = DocumentStore::new_empty_document();
    nc::sink::HtmlSink sink(store, store.document);
    nc::parser::parse_document(c.html, sink);
    CHECK(!sink.finish());
    Slot slot = store_find(store, static_cast<Slot>(store.document.index), "selectedcontent");
    std::string from_store = "-";
    if (slot != kNoSlot) {
      from_store.clear();
      CHECK(nc::serializer::text_content_into(store, nc::node_id(slot), from_store).ok());
    }
    const bool ok = from_test_sink == c.text && from_store == c.text;
    if (!ok) {
      std::fprintf(stderr, "%s\n  want %s, test sink %s, store %s\n", c.html, c.text, from_test_sink.c_str(),
                   from_store.c_str());
    }
    CHECK(ok);
  }
}

// The clone is a deep copy: elements, attributes and template contents, and
// the option keeps its own children.
void the_clone_is_deep_and_the_option_keeps_its_children() {
  DocumentStore store = DocumentStore::new_empty_document();
  nc::sink::HtmlSink sink(store, store.document);
  nc::parser::parse_document(
      "<select><button><selectedcontent></button><option>x<b class=k>y</b><template>t</template>", sink);
  CHECK(!sink.finish());
  const Slot root = static_cast<Slot>(store.document.index);
  auto inner = [&](std::string_view name) {
    auto html = nc::serializer::serialize_children(store, nc::node_id(store_find(store, root, name)));
    return html.ok() ? html.value() : std::string("!");
  };
  const std::string want = "x<b class=\"k\">y</b><template>t</template>";
  CHECK(inner("selectedcontent") == want);
  CHECK(inner("option") == want);
}

}  // namespace

int main() {
  both_sinks_clone_the_selected_option();
  the_clone_is_deep_and_the_option_keeps_its_children();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("parse_selectedcontent: all checks passed\n");
  return 0;
}
