// A second, unrelated addon for the tests: it wraps objects of its own with
// napi_wrap, so that the tests can hand such an object to NativeDocument's
// methods as the receiver. wrap(n) returns a new object wrapping a heap
// copy of n; unwrap(o) gives n back. It also reads two things about the
// runtime: externalMemory() is the external memory the runtime has been
// told of (by every addon), and finalizesInCollection() whether it runs the
// finalizers of experimental-version addons inside the collection (it then
// has node_api_post_finalizer).
#include <node_api.h>

#include <cstdint>

extern "C" {
__attribute__((weak)) napi_status NAPI_CDECL node_api_post_finalizer(napi_env env, napi_finalize finalize_cb,
                                                                     void* finalize_data, void* finalize_hint);
}

namespace {

void free_value(napi_env, void* data, void*) { delete static_cast<std::int64_t*>(data); }

napi_value wrap(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  std::size_t argc = 1;
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  std::int64_t n = 0;
  if (argc > 0) napi_get_value_int64(env, argv[0], &n);
  napi_value object;
  napi_create_object(env, &object);
  auto* value = new std::int64_t(n);
  if (napi_wrap(env, object, value, free_value, nullptr, nullptr) != napi_ok) delete value;
  return object;
}

napi_value unwrap(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  std::size_t argc = 1;
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  void* data = nullptr;
  napi_value out;
  if (argc < 1 || napi_unwrap(env, argv[0], &data) != napi_ok) {
    napi_get_null(env, &out);
    return out;
  }
  napi_create_int64(env, *static_cast<std::int64_t*>(data), &out);
  return out;
}

napi_value external_memory(napi_env env, napi_callback_info) {
  std::int64_t total = 0;
  napi_value out;
  napi_adjust_external_memory(env, 0, &total);
  napi_create_int64(env, total, &out);
  return out;
}

napi_value finalizes_in_collection(napi_env env, napi_callback_info) {
  napi_value out;
  napi_get_boolean(env, node_api_post_finalizer != nullptr, &out);
  return out;
}

}  // namespace

NAPI_MODULE_INIT() {
  napi_value fn;
  napi_create_function(env, "wrap", NAPI_AUTO_LENGTH, wrap, nullptr, &fn);
  napi_set_named_property(env, exports, "wrap", fn);
  napi_create_function(env, "unwrap", NAPI_AUTO_LENGTH, unwrap, nullptr, &fn);
  napi_set_named_property(env, exports, "unwrap", fn);
  napi_create_function(env, "externalMemory", NAPI_AUTO_LENGTH, external_memory, nullptr, &fn);
  napi_set_named_property(env, exports, "externalMemory", fn);
  napi_create_function(env, "finalizesInCollection", NAPI_AUTO_LENGTH, finalizes_in_collection, nullptr, &fn);
  napi_set_named_property(env, exports, "finalizesInCollection", fn);
  return exports;
}
