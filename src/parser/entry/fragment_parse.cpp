#include "parser/entry/fragment_parse.h"

#include <string>

#include "document/document.h"
#include "document/mutation.h"
#include "parser/entry/table_repair.h"
#include "parser/html_parser.h"
#include "parser/sink/html_sink.h"

namespace nc::parser {

namespace {

// Repair and the end of the parse, for a container whose parse succeeded.
StoreResult<void> unwrap_and_repair(DocumentStore& store, NodeId container, const FragmentParse& parse) {
  if (parse.error) return Err{*parse.error};
  NC_TRY(unwrap_fragment_document_element(store, container));
  return normalize_after_parse(store, container, parse.tables);
}

}  // namespace

FragmentParse parse_fragment_into_sink(DocumentStore& store, NodeId container, std::string_view html,
                                       std::string_view context_name) {
  std::string context(context_name);
  for (char& c : context) c = ascii_lower(c);
  sink::HtmlSink sink(store, container);
  ParseOptions options;
  options.scripting = true;
  options.iframe_srcdoc = false;
  options.drop_bom = true;
  // The context element counts as one where scripting is off, so a noscript
  // context parses its markup as markup; a noscript element inside the
  // markup still gets raw text.
  FragmentContext ctx{Namespace::Html, context, /*scripting_in_context=*/false};
  parse_fragment(html, sink, ctx, options);
  FragmentParse out;
  out.tables.assign(sink.created_tables().begin(), sink.created_tables().end());
  out.error = sink.finish();
  return out;
}

StoreResult<void> unwrap_fragment_document_element(DocumentStore& store, NodeId container) {
  if (!store.is_live(container)) return Err{InvalidNode{container}};
  const Slot c = static_cast<Slot>(container.index);
  const Slot root = store.node(c).first_child;
  if (root == kNoSlot) return {};
  if (!store.is_live_slot(root)) return Err{InvalidNode{node_id(root)}};
  if (store.node(root).next_sibling != kNoSlot || !store.is_element(root) ||
      store.element_name(root) != "html") {
    return {};
  }
  // Check the whole run before the first change: the relink below follows
  // it again, so it must be a chain of live children of root.
  LinkWalk walk(store);
  NC_TRY(for_each_child(store, root, walk, [](Slot) {}));
  // The root is the container's only child, so its children become the
  // container's children as one run: take the root out, then hand the run
  // over by relinking the parent links and the two ends. The run's own
  // sibling links stay as they are.
  link_detach(store, root);
  NodeRecord& r = store.nodes[root];
  const Slot first = r.first_child;
  const Slot last = r.last_child;
  r.first_child = r.last_child = kNoSlot;
  for (Slot k = first; k != kNoSlot; k = store.node(k).next_sibling) store.nodes[k].parent = c;
  store.nodes[c].first_child = first;
  store.nodes[c].last_child = last;
  return {};
}

StoreResult<void> set_html_fragment(DocumentStore& store, NodeId target, std::string_view html,
                                    std::string_view context_name) {
  NC_TRY(clear_children(store, target));
  FragmentParse parse = parse_fragment_into_sink(store, target, html, context_name);
  StoreResult<void> result = unwrap_and_repair(store, target, parse);
  refresh_document_pointers(store);
  return result;
}

StoreResult<NodeId> create_html_fragment(DocumentStore& store, std::string_view html,
                                         std::string_view context_name) {
  NodeId fragment = create_document_fragment(store);
  FragmentParse parse = parse_fragment_into_sink(store, fragment, html, context_name);
  StoreResult<void> result = unwrap_and_repair(store, fragment, parse);
  refresh_document_pointers(store);
  if (!result.ok()) return Err{result.error()};
  return fragment;
}

StoreResult<bool> insert_html_fragment(DocumentStore& store, NodeId parent, std::optional<NodeId> reference,
                                       std::string_view html, std::string_view context_name) {
  if (!store.is_live(parent)) return Err{InvalidNode{parent}};
  if (reference && !store.is_live(*reference)) return Err{InvalidNode{*reference}};
  NodeId fragment = create_document_fragment(store);
  FragmentParse parse = parse_fragment_into_sink(store, fragment, html, context_name);
  StoreResult<bool> result = [&]() -> StoreResult<bool> {
    NC_TRY(unwrap_and_repair(store, fragment, parse));
    return insert_document_fragment(store, parent, fragment, reference);
  }();
  refresh_document_pointers(store);
  return result;
}

StoreResult<bool> replace_with_html_fragment(DocumentStore& store, NodeId node, std::string_view html,
                                             std::string_view context_name) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot parent = store.node(static_cast<Slot>(node.index)).parent;
  if (parent == kNoSlot) return false;
  NC_TRY(insert_html_fragment(store, node_id(parent), node, html, context_name));
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  if (store.node(static_cast<Slot>(node.index)).parent != parent) return Err{HierarchyRequest{}};
  NC_TRY(detach(store, node));
  refresh_document_pointers(store);
  return true;
}

}  // namespace nc::parser
