// The module function parseHtmlDocumentNative and the host methods that
// parse markup into an existing document.
#include <cstdint>
#include <memory>

#include "binding/host.h"
#include "parser/entry/document_parse.h"
#include "parser/entry/fragment_parse.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc::binding {
namespace {

// The document text as the tokenizer wants it: UTF-8 from UTF-16 units,
// with each CR LF pair and each lone CR turned into LF and each unpaired
// surrogate into U+FFFD. out needs room for 3 bytes per unit. Returns the
// number of bytes written. Plain ASCII goes sixteen units at a time; a block
// is stored whole and the output advanced only up to its first CR or
// non-ASCII unit, which the scalar loop takes, with any run of such units
// after it.
std::size_t utf16_to_clean_utf8(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  while (in < end) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i zero = _mm_setzero_si128();
    while (end - in >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
      __m128i bad_a = _mm_or_si128(_mm_and_si128(a, high), _mm_cmpeq_epi16(a, cr));
      __m128i bad_b = _mm_or_si128(_mm_and_si128(b, high), _mm_cmpeq_epi16(b, cr));
      // One byte per unit, 0xFF where the unit is plain.
      __m128i good = _mm_packs_epi16(_mm_cmpeq_epi16(bad_a, zero), _mm_cmpeq_epi16(bad_b, zero));
      // Room: at least 16 units remain, and each may need 3 bytes.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      const unsigned bad = ~static_cast<unsigned>(_mm_movemask_epi8(good)) & 0xFFFFu;
      if (bad == 0) {
        in += 16;
        o += 16;
        continue;
      }
      const unsigned k = static_cast<unsigned>(__builtin_ctz(bad));
      in += k;
      o += k;
      break;
    }
#endif
    if (in == end) break;
    // Up to the next plain ASCII unit (at least one unit, so the loop
    // always moves on).
    const char16_t* const stop = end - in > 16 ? in + 16 : end;
    do {
      std::uint32_t c = *in++;
      if (c < 0x80) {
        if (c == '\r') {
          c = '\n';
          if (in < end && *in == '\n') ++in;
        }
        *o++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        if (c >= 0xD800 && c <= 0xDFFF) {
          if (c <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00u);
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
          }
          c = 0xFFFD;
        }
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    } while (in < stop && (*in >= 0x80 || *in == '\r' || end - in < 16));
  }
  return static_cast<std::size_t>(o - out);
}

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
  // buffers, whose pages are already mapped; a larger one gets its own, not
  // zero-filled, so pages beyond the written bytes are never touched.
  std::size_t units = 0;
  napi_status s = napi_get_value_string_utf16(env, argv[0], nullptr, 0, &units);
  if (s != napi_ok) {
    throw_host_error(env, {s, "expected a string for the document text"});
    return nullptr;
  }
  const std::size_t capacity = units * 3 + 1;
  EnvData* data = env_data(env);
  const bool scratch = data && capacity <= kScratchKeepBytes;
  std::unique_ptr<char16_t[]> own_units;
  std::unique_ptr<char[]> own;
  char16_t* utf16;
  char* buffer;
  if (scratch) {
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
  std::size_t copied = 0;
  s = napi_get_value_string_utf16(env, argv[0], utf16, units + 1, &copied);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot read the document text"});
    return nullptr;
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
