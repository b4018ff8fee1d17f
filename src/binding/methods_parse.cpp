// The module function parseHtmlDocumentNative and the host methods that
// parse markup into an existing document.
#include <cstdint>
#include <memory>
#include <vector>

#include "binding/host.h"
#include "binding/text_input.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"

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
  // The text is read as UTF-16 (a copy, or a widening of one-byte strings,
  // inside the runtime) and converted here in one pass that also normalizes
  // newlines, so the tokenizer gets input it need not scan. Three bytes per
  // unit always suffice. Documents of ordinary size reuse the environment's
  // buffers, whose pages are already mapped, and a text that fits in them
  // is read with one call; a larger one gets buffers of its own, not
  // zero-filled, so pages beyond the written bytes are never touched.
  EnvData* data = env_data(env);
  std::size_t copied = 0;
  bool complete = false;
  if (data && data->input_units.size() > 1) {
    std::vector<char16_t>& units = data->input_units;
    if (napi_status s = napi_get_value_string_utf16(env, argv[0], units.data(), units.size(), &copied); s != napi_ok) {
      throw_host_error(env, {s, "expected a string for the document text"});
      return nullptr;
    }
    // A text that fills the buffer may go on past it.
    complete = copied + 1 < units.size();
  }
  std::unique_ptr<char16_t[]> own_units;
  std::unique_ptr<char[]> own;
  char16_t* utf16 = complete ? data->input_units.data() : nullptr;
  char* buffer = nullptr;
  if (complete) {
    if (data->text_scratch.size() < copied * 3 + 1) data->text_scratch.resize(copied * 3 + 1);
    buffer = data->text_scratch.data();
  } else {
    std::size_t units = 0;
    napi_status s = napi_get_value_string_utf16(env, argv[0], nullptr, 0, &units);
    if (s != napi_ok) {
      throw_host_error(env, {s, "expected a string for the document text"});
      return nullptr;
    }
    const std::size_t capacity = units * 3 + 1;
    if (data && capacity <= kScratchKeepBytes) {
      if (data->input_units.size() < units + 1) data->input_units.resize(units + 1);
      if (data->text_scratch.size() < capacity) data->text_scratch.resize(capacity);
      utf16 = data->input_units.data();
      buffer = data->text_scratch.data();
    } else {
      own_units = std::make_unique_for_overwrite<char16_t[]>(units + 1);
      own = std::make_unique_for_overwrite<char[]>(capacity);
      utf16 = own_units.get();
      buffer = own.get();
    }
    s = napi_get_value_string_utf16(env, argv[0], utf16, units + 1, &copied);
    if (s != napi_ok) {
      throw_host_error(env, {s, "cannot read the document text"});
      return nullptr;
    }
  }
  copied = utf16_to_clean_utf8(utf16, copied, buffer);
  own_units.reset();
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
