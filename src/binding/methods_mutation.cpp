// Host methods over tree mutation and node content: moving children, text
// content, normalization, cloning, template contents and the combined
// build-and-append helpers.
#include <string>
#include <vector>

#include "binding/host.h"
#include "document/content.h"
#include "document/mutation.h"

namespace nc::binding {
namespace {

StoreResult<bool> append_children_list(DocumentStore& s, NodeId parent, const std::vector<NodeId>& children) {
  return append_children(s, parent, children);
}
StoreResult<bool> replace_children_list(DocumentStore& s, NodeId parent, const std::vector<NodeId>& children) {
  return replace_children(s, parent, children);
}
StoreResult<bool> append_document_fragment(DocumentStore& s, NodeId parent, NodeId fragment) {
  return insert_document_fragment(s, parent, fragment, std::nullopt);
}

StoreResult<bool> normalize_subtree(DocumentStore& s, NodeId node) {
  bool changed = false;
  NC_TRY(normalize_children(s, node, changed));
  return changed;
}

StoreResult<NodeId> append_child_with_attribute_and_text_init(DocumentStore& s, NodeId parent, NodeId child,
                                                              std::string_view name, std::string_view value,
                                                              std::optional<std::string_view> text) {
  const AttributeInit pair{name, value};
  return append_child_with_element_init(s, parent, child, std::span<const AttributeInit>(&pair, 1), text);
}

// appendChildWithElementInit(parent, child, names, values, text): written out
// by hand because the two arrays are compared after reading and before the
// node numbers are decoded, which the generic callback has no step for.
napi_value append_child_with_element_init_method(napi_env env, napi_callback_info info) {
  napi_value argv[5];
  std::size_t argc = 5;
  napi_value receiver;
  void* env_data_ptr = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, &argc, argv, &receiver, &env_data_ptr); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  HostError error;
  NativeObject* obj = unwrap_receiver(env, receiver, env_data_ptr, &error);
  if (!obj) {
    throw_host_error(env, error);
    return nullptr;
  }

  Arg<NodeId>::Raw parent_raw = 0, child_raw = 0;
  Arg<std::vector<std::string>>::Raw names, values;
  Arg<std::optional<std::string_view>>::Raw text_raw;
  bool ok = Arg<NodeId>::read(env, argv[0], &parent_raw, &error) == napi_ok &&
            Arg<NodeId>::read(env, argv[1], &child_raw, &error) == napi_ok &&
            Arg<std::vector<std::string>>::read(env, argv[2], &names, &error) == napi_ok &&
            Arg<std::vector<std::string>>::read(env, argv[3], &values, &error) == napi_ok &&
            Arg<std::optional<std::string_view>>::read(env, argv[4], &text_raw, &error) == napi_ok &&
            receiver_still_intact(*obj, &error);
  if (!ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  if (names.size() != values.size()) {
    throw_host_error(env, {napi_invalid_arg, "attribute name/value arrays must have the same length"});
    return nullptr;
  }

  NodeId parent, child;
  std::optional<std::string_view> text;
  ok = Arg<NodeId>::decode(parent_raw, &parent, &error) && Arg<NodeId>::decode(child_raw, &child, &error) &&
       Arg<std::optional<std::string_view>>::decode(text_raw, &text, &error);
  if (!ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  std::vector<AttributeInit> pairs(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) pairs[i] = AttributeInit{names[i], values[i]};
  auto result = append_child_with_element_init(obj->store, parent, child, pairs, text);
  note_size(env, *obj);
  return finish(env, std::move(result));
}

const RegisterMethod register_append_child_with_element_init{"appendChildWithElementInit",
                                                             &append_child_with_element_init_method};

}  // namespace

NC_METHOD("appendChild", append_child);
NC_METHOD("appendChildWithAttributeAndTextInit", append_child_with_attribute_and_text_init);
NC_METHOD("appendChildWithTextInit", append_child_with_text_init);
NC_METHOD("appendChildren", append_children_list);
NC_METHOD("appendDocumentFragment", append_document_fragment);
NC_METHOD("appendTextChild", append_text_child);
NC_METHOD("clearChildren", clear_children);
NC_METHOD("cloneNode", clone_node);
NC_METHOD("insertBefore", insert_before);
NC_METHOD("insertDocumentFragment", insert_document_fragment);
NC_METHOD("normalizeSubtree", normalize_subtree);
NC_METHOD("removeChild", remove_child);
NC_METHOD("replaceChild", replace_child);
NC_METHOD("replaceChildren", replace_children_list);
NC_METHOD("setTextContent", set_text_content);
NC_METHOD("templateContent", template_content);

}  // namespace nc::binding
