// The module function parseHtmlDocumentNative and the host methods that
// parse markup into an existing document.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "binding/host.h"
#include "binding/text_input.h"
#include "document/page_memory.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"

namespace nc::binding {
namespace {

// A buffer for the text of a large document: a block of pages of its own,
// or, where the system gives none, heap memory.
class InputBlock {
 public:
  InputBlock() = default;
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;
  ~InputBlock() { release(); }

  void* take(std::size_t bytes) {
    release();
    length_ = bytes;
    memory_ = pages::map(length_);
    if (!memory_) {
      heap_ = std::make_unique_for_overwrite<char[]>(bytes);
      return heap_.get();
    }
    return memory_;
  }
  // Keeps the first `bytes` (at least one), giving back the pages past them.
  void shrink(std::size_t bytes) {
    if (!memory_) return;
    std::size_t length = bytes ? bytes : 1;
    memory_ = pages::resize(memory_, length_, length);
    length_ = length;
  }
  void release() {
    pages::unmap(memory_, length_);
    memory_ = nullptr;
    length_ = 0;
    heap_.reset();
  }

 private:
  void* memory_ = nullptr;
  std::size_t length_ = 0;  // of the block at memory_
  std::unique_ptr<char[]> heap_;
};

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
  // newlines, so the tokenizer gets input it need not scan. For a large
  // text the bytes are written over the units they come from (mostly ASCII
  // text takes half their room), so the parse touches no second buffer;
  // text whose bytes would overtake its units finishes in a buffer of its
  // own. Documents of
  // ordinary size reuse the environment's buffer, whose pages are already
  // mapped, and a text that fits in it is read with one call; a larger one
  // goes into a block of pages that the environment keeps too, idle between
  // parses (the system may take its pages back, but until it does, the next
  // large parse writes them without faulting them in afresh).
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
  InputBlock own_units;
  pages::ScratchBlock* large = nullptr;
  char16_t* utf16 = complete ? data->input_units.data() : nullptr;
  if (!complete) {
    std::size_t units = 0;
    napi_status s = napi_get_value_string_utf16(env, argv[0], nullptr, 0, &units);
    if (s != napi_ok) {
      throw_host_error(env, {s, "expected a string for the document text"});
      return nullptr;
    }
    const std::size_t need = (units + 1) * sizeof(char16_t);
    if (data && need <= kScratchKeepBytes) {
      if (data->input_units.size() < units + 1) data->input_units.resize(units + 1);
      utf16 = data->input_units.data();
    } else {
      if (data) utf16 = static_cast<char16_t*>(data->large_input.take(need));
      if (utf16) {
        large = &data->large_input;
      } else {
        utf16 = static_cast<char16_t*>(own_units.take(need));
      }
    }
    s = napi_get_value_string_utf16(env, argv[0], utf16, units + 1, &copied);
    if (s != napi_ok) {
      throw_host_error(env, {s, "cannot read the document text"});
      return nullptr;
    }
  }
  // A text of ordinary size goes straight into the environment's byte
  // buffer, which stays in cache from parse to parse.
  if (data && utf16 == data->input_units.data() && copied * 3 + 1 <= kScratchKeepBytes) {
    if (data->text_scratch.size() < copied * 3 + 1) data->text_scratch.resize(copied * 3 + 1);
    const std::size_t n = utf16_to_clean_utf8(utf16, copied, data->text_scratch.data());
    StoreResult<DocumentStore> parsed =
        parser::parse_html_document(std::string_view(data->text_scratch.data(), n), true);
    if (!parsed.ok()) {
      throw_host_error(env, host_error(parsed.error()));
      return nullptr;
    }
    return make_instance(env, std::move(parsed).value());
  }
  const InPlaceResult in_place = utf16_to_clean_utf8_in_place(utf16, copied);
  const char* text = reinterpret_cast<const char*>(utf16);
  std::size_t bytes = in_place.bytes;
  InputBlock rest;
  if (in_place.units < copied) {
    const std::size_t left = copied - in_place.units;
    const std::size_t room = bytes + left * 3 + 1;
    char* out;
    if (data && room <= kScratchKeepBytes) {
      if (data->text_scratch.size() < room) data->text_scratch.resize(room);
      out = data->text_scratch.data();
    } else {
      out = static_cast<char*>(rest.take(room));
    }
    std::memcpy(out, text, bytes);
    bytes += utf16_to_clean_utf8(utf16 + in_place.units, left, out + bytes);
    own_units.release();
    if (large) large->idle_from(0);
    text = out;
  } else {
    // The units' room past the bytes is free before the parse fills the
    // store.
    own_units.shrink(bytes);
    if (large) large->idle_from(bytes);
  }
  StoreResult<DocumentStore> parsed = parser::parse_html_document(std::string_view(text, bytes), true);
  own_units.release();
  rest.release();
  if (large) large->idle_from(0);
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
