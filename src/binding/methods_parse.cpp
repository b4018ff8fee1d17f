// The module function parseHtmlDocumentNative and the host methods that
// parse markup into an existing document.
#include <memory>

#include "binding/host.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"
#include "parser/input.h"

namespace nc::binding {
namespace {

// parseHtmlDocumentNative(html): a new NativeDocument holding the parsed
// document.
napi_value parse_html_document_native(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  std::size_t argc = 1;
  if (napi_status s = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  if (argc < 1) napi_get_undefined(env, &argv[0]);
  // One conversion pass: the UTF-16 length is known without a pass over the
  // text, and three bytes per UTF-16 unit always suffice, so the UTF-8 length
  // is not computed first. Documents of ordinary size reuse the environment's
  // buffer, whose pages are already mapped; a larger one gets its own, not
  // zero-filled, so pages beyond the written bytes are never touched.
  std::size_t units = 0;
  napi_status s = napi_get_value_string_utf16(env, argv[0], nullptr, 0, &units);
  if (s != napi_ok) {
    throw_host_error(env, {s, "expected a string for the document text"});
    return nullptr;
  }
  const std::size_t capacity = units * 3 + 1;
  EnvData* data = env_data(env);
  std::unique_ptr<char[]> own;
  char* buffer;
  if (data && capacity <= kScratchKeepBytes) {
    if (data->text_scratch.size() < capacity) data->text_scratch.resize(capacity);
    buffer = data->text_scratch.data();
  } else {
    own = std::make_unique_for_overwrite<char[]>(capacity);
    buffer = own.get();
  }
  std::size_t copied = 0;
  s = napi_get_value_string_utf8(env, argv[0], buffer, capacity, &copied);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot read the document text"});
    return nullptr;
  }
  // The runtime writes well-formed UTF-8 (a lone surrogate becomes U+FFFD),
  // so newlines are all that is left to normalize, and that only shrinks.
  copied = parser::normalize_newlines_in_place(buffer, copied);
  StoreResult<DocumentStore> parsed = parser::parse_html_document(std::string_view(buffer, copied), true);
  own.reset();
  if (!parsed.ok()) {
    throw_host_error(env, host_error(parsed.error()));
    return nullptr;
  }
  return make_instance(env, std::move(parsed).value());
}

const RegisterFunction register_parse{"parseHtmlDocumentNative", parse_html_document_native};

// The context an element's inner HTML is parsed in: "html" for the document,
// "div" for a fragment, the element's own name for an element. Other kinds
// cannot have children.
StoreResult<void> check_inner_html_target(const DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  if (!is_container_kind(store.kind(static_cast<Slot>(node.index)))) return Err{InvalidParent{node}};
  return {};
}

StoreResult<void> set_inner_html(DocumentStore& store, NodeId node, std::string_view html) {
  NC_TRY(check_inner_html_target(store, node));
  const Slot s = static_cast<Slot>(node.index);
  std::string context;
  switch (store.kind(s)) {
    case NodeKind::Document: context = "html"; break;
    case NodeKind::DocumentFragment: context = "div"; break;
    default: context = store.element_name(s); break;
  }
  return parser::set_html_fragment(store, node, html, context);
}

StoreResult<void> set_inner_html_with_context(DocumentStore& store, NodeId node, std::string_view html,
                                              std::string_view context) {
  NC_TRY(check_inner_html_target(store, node));
  return parser::set_html_fragment(store, node, html, context);
}

}  // namespace

NC_METHOD("createHtmlFragment", parser::create_html_fragment);
NC_METHOD("insertHtmlFragment", parser::insert_html_fragment);
NC_METHOD("replaceWithHtmlFragment", parser::replace_with_html_fragment);
NC_METHOD("setInnerHtml", set_inner_html);
NC_METHOD("setInnerHtmlWithContext", set_inner_html_with_context);

}  // namespace nc::binding
