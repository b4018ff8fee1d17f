// Host methods over attributes and the id, class and name lookups.
#include "binding/host.h"
#include "document/attributes.h"

#include <span>
#include <string>
#include <vector>

namespace nc::binding {
namespace {

// The value is handed to the host straight from the store: the host string
// is made before anything can change it.
StoreResult<std::optional<std::string_view>> get_attribute_value(const DocumentStore& s, NodeId element,
                                                                 std::string_view name) {
  if (!s.is_live(element) || !s.is_element(static_cast<Slot>(element.index))) {
    return Err{InvalidNode{element}};
  }
  return s.attr_get(static_cast<Slot>(element.index), name);
}

// The raw id index list, written without an intermediate copy.
std::span<const Slot> elements_with_id(const DocumentStore& s, std::string_view id) {
  return indexed_elements_by_id(s, id);
}

// internal.attributeList(document, element), for lib/values.js: every
// attribute of a live element in one call. The names go as NameTable
// numbers into the IdScratch, each followed by the length of its value in
// UTF-16 units: [count, name, length, name, length, ...]; the result is the
// values one after the other in one string. Anything this cannot answer
// (no live element, a name with no number, a list too long for the scratch
// as it is) gives undefined, and the caller asks getAttribute instead,
// whose errors are the ones to report. The receiver's test is the one every
// method makes.
napi_value attribute_list(napi_env env, napi_callback_info info) {
  std::size_t argc = 0;
  napi_value argv[2];
  void* data = nullptr;
  NativeObject* obj = internal_document_arguments(env, info, argv, 2, &argc, &data);
  if (!obj) return nullptr;
  napi_value out = nullptr;
  napi_get_undefined(env, &out);
  std::int64_t raw = -1;
  if (argc < 2 || napi_get_value_int64(env, argv[1], &raw) != napi_ok || raw < 0) return out;
  const NodeId element = decode_node(raw);
  const DocumentStore& store = obj->store;
  if (!store.is_live(element) || !store.is_element(static_cast<Slot>(element.index))) return out;
  auto* state = static_cast<EnvData*>(data);
  if (!state || !state->names.strings) return out;
  const std::span<const Attribute> attrs = store.attributes(static_cast<Slot>(element.index));
  std::uint32_t* units = id_scratch_room(env, state->ids, 2 * attrs.size());
  if (!units) return out;
  std::string& values = state->text_scratch;
  values.clear();
  napi_value strings = nullptr;
  // The scratch is written only once every name has its number: nothing
  // here runs user code, so no list of another call is in it meanwhile.
  std::vector<std::uint32_t>& numbers = state->names.numbers;
  numbers.clear();
  for (const Attribute& a : attrs) {
    std::uint32_t number = 0;
    bool numbered = false;
    if (name_number(env, state->names, a.name(), &strings, &number, &numbered) != napi_ok || !numbered) return out;
    const std::string_view value = a.value();
    numbers.push_back(number);
    numbers.push_back(static_cast<std::uint32_t>(utf16_length(value)));
    values.append(value);
  }
  napi_value joined;
  if (write(env, std::string_view(values), &joined) != napi_ok) return out;
  if (values.capacity() > kScratchKeepBytes) std::string().swap(values);
  units[0] = static_cast<std::uint32_t>(attrs.size());
  std::copy(numbers.begin(), numbers.end(), units + 1);
  return joined;
}

const RegisterInternal register_attribute_list{"attributeList", attribute_list};

}  // namespace

NC_NAME_LIST_METHOD("attributeNames", attribute_names);
NC_METHOD("elementById", element_by_id);
NC_ID_LIST_METHOD("elementsByClassName", elements_by_class_name);
NC_ID_LIST_METHOD("elementsById", elements_with_id);
NC_ID_LIST_METHOD("elementsByName", elements_by_name);
NC_METHOD("getAttribute", get_attribute_value);
NC_METHOD("removeAttribute", remove_attribute);
NC_METHOD("setAttribute", set_attribute);

}  // namespace nc::binding
