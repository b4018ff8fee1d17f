// A template inside its own contents. The mutation operations refuse every
// insertion that would make one (their hierarchy test steps from a
// template's contents up to the template); the serializer and the deep
// clone still refuse such a store when it was linked by hand, instead of
// running forever.
#include <cstdio>
#include <string>
#include <variant>

#include "document/content.h"
#include "document/document.h"
#include "document/mutation.h"
#include "serializer/serializer.h"

#include "check.h"

using namespace nc;

namespace {

Slot slot(NodeId id) { return static_cast<Slot>(id.index); }

bool refused(const StoreResult<NodeId>& r) { return !r.ok() && std::holds_alternative<HierarchyRequest>(r.error()); }

void insertions_into_own_contents_are_refused() {
  DocumentStore s = DocumentStore::new_document();
  NodeId div = create_element(s, "div");
  NodeId t = create_element(s, "template");
  CHECK(append_child(s, s.body, div).ok());
  CHECK(append_child(s, div, t).ok());
  const NodeId contents = node_id(s.template_content(slot(t)));
  CHECK(s.template_host(slot(contents)) == slot(t));
  NodeId u = create_element(s, "template");  // a childless template inside the contents
  CHECK(append_child(s, contents, u).ok());
  const NodeId inner = node_id(s.template_content(slot(u)));

  // The template itself, its ancestors, and from two levels down.
  CHECK(refused(append_child(s, contents, t)));
  CHECK(refused(append_child(s, contents, div)));
  CHECK(refused(append_child(s, contents, s.document_element)));
  CHECK(refused(append_child(s, inner, t)));
  CHECK(refused(append_child(s, inner, u)));
  CHECK(refused(insert_before(s, contents, t, u)));
  CHECK(!append_children(s, inner, std::vector<NodeId>{create_text_node(s, "a"), div}).ok());
  std::vector<NodeId> many;
  for (int i = 0; i < 6; ++i) many.push_back(create_text_node(s, "x"));
  many.push_back(t);
  CHECK(!append_children(s, inner, many).ok());
  CHECK(!replace_children(s, contents, std::vector<NodeId>{t}).ok());
  // A fragment holding the template, spliced into the template's contents.
  NodeId f = create_document_fragment(s);
  NodeId t2 = create_element(s, "template");
  CHECK(append_child(s, f, t2).ok());
  CHECK(!insert_document_fragment(s, node_id(s.template_content(slot(t2))), f, std::nullopt).ok());
  CHECK(s.node(slot(t2)).parent == slot(f));
  CHECK(s.node(slot(t)).parent == slot(div));

  // Elsewhere is fine: another template's contents, or the template's own
  // children.
  NodeId other = create_element(s, "template");
  CHECK(append_child(s, node_id(s.template_content(slot(other))), t).ok());
  CHECK(append_child(s, t, create_element(s, "p")).ok());
}

void guards_for_a_store_linked_by_hand() {
  DocumentStore s = DocumentStore::new_document();
  NodeId t = create_element(s, "template");
  NodeId p = create_element(s, "p");
  link_append(s, s.template_content(slot(t)), slot(p));
  link_append(s, slot(p), slot(t));
  std::string out = "keep";
  auto written = serializer::serialize_node_into(s, t, out);
  CHECK(!written.ok() && std::holds_alternative<HierarchyRequest>(written.error()));
  CHECK(out == "keep");
  const std::size_t slots = s.slot_count();
  CHECK(refused(clone_node(s, t, true)));
  CHECK(s.slot_count() == slots);
  CHECK(clone_node(s, t, false).ok());
}

}  // namespace

int main() {
  insertions_into_own_contents_are_refused();
  guards_for_a_store_linked_by_hand();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("template_guards: ok");
  return 0;
}
