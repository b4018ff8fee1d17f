// Documents given as bytes: the two steps lib/bytes.js builds
// parseHtmlBytes from. The first finds the encoding (byte order mark,
// override, transport charset, prescan, default); the second decodes the
// bytes with it and parses them, and reports when a meta element asks for
// another encoding. UTF-8 bytes go to the tokenizer as they are.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "binding/host.h"
#include "parser/encoding.h"
#include "parser/entry/document_parse.h"

namespace nc::binding {
namespace {

using parser::Encoding;

constexpr const char* kBytesExpected = "expected a Uint8Array, Buffer or ArrayBuffer for the document bytes";

// The bytes of an ArrayBuffer or of any view of one (a Buffer, a typed
// array, a DataView). The view stays valid for the call.
napi_status read_bytes(napi_env env, napi_value v, std::string_view* out, HostError* error) {
  bool is = false;
  void* data = nullptr;
  std::size_t length = 0;
  napi_status s = napi_is_typedarray(env, v, &is);
  if (s == napi_ok && is) {
    napi_typedarray_type type;
    std::size_t elements = 0;
    s = napi_get_typedarray_info(env, v, &type, &elements, &data, nullptr, nullptr);
    if (s == napi_ok) {
      std::size_t unit = 1;
      switch (type) {
        case napi_int16_array: case napi_uint16_array: unit = 2; break;
        case napi_int32_array: case napi_uint32_array: case napi_float32_array: unit = 4; break;
        case napi_float64_array: case napi_bigint64_array: case napi_biguint64_array: unit = 8; break;
        default: break;
      }
      length = elements * unit;
    }
  } else if (s == napi_ok && napi_is_dataview(env, v, &is) == napi_ok && is) {
    s = napi_get_dataview_info(env, v, &length, &data, nullptr, nullptr);
  } else if (s == napi_ok && napi_is_arraybuffer(env, v, &is) == napi_ok && is) {
    s = napi_get_arraybuffer_info(env, v, &data, &length);
  } else if (s == napi_ok) {
    s = napi_arraybuffer_expected;
  }
  if (s != napi_ok) {
    *error = {s, kBytesExpected};
    return s;
  }
  // A detached buffer has no data and no length.
  *out = data ? std::string_view(static_cast<const char*>(data), length) : std::string_view();
  return napi_ok;
}

// An optional string argument: undefined and null are absent.
napi_status read_optional(napi_env env, napi_value v, std::optional<std::string>* out, HostError* error) {
  if (is_null_or_undefined(env, v)) return napi_ok;
  return read_string(env, v, &out->emplace(), error);
}

// The encoding of a label the caller gave; an unknown one is refused.
napi_status read_label(const std::optional<std::string>& label, std::optional<Encoding>* out,
                       HostError* error) {
  if (!label) return napi_ok;
  *out = parser::encoding_for_label(*label);
  if (*out) return napi_ok;
  *error = {napi_invalid_arg, "unknown encoding label `" + *label + "`"};
  return napi_invalid_arg;
}

napi_status get_args(napi_env env, napi_callback_info info, napi_value* argv, std::size_t n) {
  std::size_t argc = n;
  napi_status s = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (s != napi_ok) return s;
  for (std::size_t i = argc; i < n; ++i) napi_get_undefined(env, &argv[i]);
  return napi_ok;
}

// sniffEncodingOfBytes(bytes, encoding, contentType, defaultEncoding):
// [encoding name, source, tentative]. encoding and defaultEncoding are
// labels, contentType a MIME type whose charset parameter is used when it
// names an encoding.
napi_value sniff_encoding_of_bytes(napi_env env, napi_callback_info info) {
  napi_value argv[4];
  if (napi_status s = get_args(env, info, argv, 4); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  HostError error;
  std::string_view bytes;
  std::optional<std::string> override_label, content_type, default_label;
  parser::SniffRequest request;
  if (read_bytes(env, argv[0], &bytes, &error) != napi_ok ||
      read_optional(env, argv[1], &override_label, &error) != napi_ok ||
      read_optional(env, argv[2], &content_type, &error) != napi_ok ||
      read_optional(env, argv[3], &default_label, &error) != napi_ok ||
      read_label(override_label, &request.override_encoding, &error) != napi_ok ||
      read_label(default_label, &request.default_encoding, &error) != napi_ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  // A transport charset that names no encoding is ignored, as a browser
  // ignores one in an HTTP header.
  if (content_type) {
    if (auto charset = parser::mime_type_charset(*content_type)) {
      request.transport_encoding = parser::encoding_for_label(*charset);
    }
  }
  const parser::SniffedEncoding found = parser::sniff_encoding(bytes, request);
  napi_value result, name, source, tentative;
  const std::string_view n = parser::encoding_name(found.encoding);
  const std::string_view src = parser::encoding_source_name(found.source);
  napi_status s = napi_create_array_with_length(env, 3, &result);
  if (s == napi_ok) s = napi_create_string_utf8(env, n.data(), n.size(), &name);
  if (s == napi_ok) s = napi_create_string_utf8(env, src.data(), src.size(), &source);
  if (s == napi_ok) s = napi_get_boolean(env, found.tentative, &tentative);
  if (s == napi_ok) s = napi_set_element(env, result, 0, name);
  if (s == napi_ok) s = napi_set_element(env, result, 1, source);
  if (s == napi_ok) s = napi_set_element(env, result, 2, tentative);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot make the result"});
    return nullptr;
  }
  return result;
}

// parseBytesDecodedAs(bytes, encoding, watched): a new NativeDocument, or
// the name of the encoding to parse the bytes with instead. encoding names
// one of the encodings decoded here, or is null for bytes that are already
// UTF-8 text (decoded by the caller: no byte order mark is looked for).
// watched, when not null, names the tentative encoding the text was decoded
// with; a meta element that names another stops the parse and the other
// encoding's name is the result.
napi_value parse_bytes_decoded_as(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  if (napi_status s = get_args(env, info, argv, 3); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  HostError error;
  std::string_view bytes;
  std::optional<std::string> encoding_label, watched_label;
  std::optional<Encoding> encoding, watched;
  if (read_bytes(env, argv[0], &bytes, &error) != napi_ok ||
      read_optional(env, argv[1], &encoding_label, &error) != napi_ok ||
      read_optional(env, argv[2], &watched_label, &error) != napi_ok ||
      read_label(encoding_label, &encoding, &error) != napi_ok ||
      read_label(watched_label, &watched, &error) != napi_ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  if (encoding && !parser::decodes_here(*encoding)) {
    throw_host_error(env, {napi_invalid_arg, "bytes in " + std::string(parser::encoding_name(*encoding)) +
                                                 " are decoded before they come here"});
    return nullptr;
  }
  parser::DocumentParseOptions options;
  options.drop_bom = false;
  std::optional<parser::EncodingWatch> watch;
  if (watched) options.encoding_watch = &watch.emplace(parser::EncodingWatch{*watched, std::nullopt});
  std::unique_ptr<char[]> decoded;
  std::string_view text = bytes;
  if (encoding) {
    // The byte order mark of the encoding is not part of the text.
    if (auto bom = parser::sniff_bom(bytes); bom && bom->encoding == *encoding) text.remove_prefix(bom->length);
    if (*encoding != Encoding::Utf8) {
      decoded = std::make_unique_for_overwrite<char[]>(parser::decoded_capacity(text.size()));
      char* end = parser::decode_to_input(text, *encoding, decoded.get());
      text = std::string_view(decoded.get(), static_cast<std::size_t>(end - decoded.get()));
      options.input_is_clean = true;
    }
  }
  StoreResult<DocumentStore> parsed = parser::parse_html_document(text, options);
  decoded.reset();
  if (!parsed.ok()) {
    throw_host_error(env, host_error(parsed.error()));
    return nullptr;
  }
  if (watch && watch->change()) {
    const std::string_view name = parser::encoding_name(*watch->change());
    napi_value result;
    if (napi_status s = napi_create_string_utf8(env, name.data(), name.size(), &result); s != napi_ok) {
      throw_host_error(env, {s, "cannot make the result"});
      return nullptr;
    }
    return result;
  }
  return make_instance(env, std::move(parsed).value());
}

const RegisterFunction register_sniff{"sniffEncodingOfBytes", sniff_encoding_of_bytes};
const RegisterFunction register_parse_bytes{"parseBytesDecodedAs", parse_bytes_decoded_as};

}  // namespace
}  // namespace nc::binding
