// Host methods for outer HTML, inner HTML and text content. The results are
// written straight into the environment's result buffer in the units of a
// JS string, so these three read their own arguments instead of going
// through the generic method frame (whose operations never see the
// environment); they check and report exactly as that frame does.
#include "binding/host.h"
#include "serializer/serializer.h"

namespace nc::binding {
namespace {

using WriteOp = StoreResult<void> (*)(const DocumentStore&, NodeId, serializer::UnitBuffer&);
// The result's length when it is sure not to fit a JS string, told before
// the work.
using LengthOp = std::optional<std::size_t> (*)(const DocumentStore&, NodeId, std::size_t);

std::optional<std::size_t> serialized_children_over(const DocumentStore& store, NodeId node, std::size_t limit) {
  return serializer::serialization_units_over(store, node, true, limit);
}
std::optional<std::size_t> serialized_node_over(const DocumentStore& store, NodeId node, std::size_t limit) {
  return serializer::serialization_units_over(store, node, false, limit);
}

napi_value fail(napi_env env, const HostError& error) {
  throw_host_error(env, error);
  return nullptr;
}

template <WriteOp Op, LengthOp TooLong>
napi_value serializer_method(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  std::size_t argc = 1;
  napi_value receiver;
  void* env_data_ptr = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, &argc, argv, &receiver, &env_data_ptr); s != napi_ok) {
    return fail(env, {s, "cannot read the call's arguments"});
  }
  HostError error;
  NativeObject* obj = unwrap_receiver(env, receiver, env_data_ptr, &error);
  if (!obj) return fail(env, error);
  Arg<NodeId>::Raw raw = 0;
  NodeId node;
  if (Arg<NodeId>::read(env, argv[0], &raw, &error) != napi_ok || !Arg<NodeId>::decode(raw, &node, &error)) {
    return fail(env, error);
  }
  auto* data = static_cast<EnvData*>(env_data_ptr);
  if (!data) return fail(env, {napi_generic_failure, "cannot find the environment's data"});
  ResultBuffer& results = data->results;
  // The same failure as the runtime's refusal below, without the work.
  if (auto units = TooLong(obj->store, node, kMaxStringUnits)) return fail(env, write_error(napi_generic_failure, *units));
  if (auto r = Op(obj->store, node, results.start()); !r.ok()) return fail(env, host_error(r.error()));
  napi_value out = nullptr;
  const std::size_t units = results.units();
  if (napi_status s = results.finish(env, &out); s != napi_ok) return fail(env, write_error(s, units));
  return out;
}

}  // namespace

static const RegisterMethod kSerializeChildren{
    "serializeChildren", &serializer_method<serializer::serialize_children_into, serialized_children_over>, true};
static const RegisterMethod kSerializeNode{"serializeNode",
                                           &serializer_method<serializer::serialize_node_into, serialized_node_over>, true};
static const RegisterMethod kTextContent{
    "textContent", &serializer_method<serializer::text_content_into, serializer::text_content_units_over>, true};

}  // namespace nc::binding
