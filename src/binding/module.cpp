// Module registration: the NativeDocument class, its constructor, the
// per-environment constructor reference and instances made from native
// state.
#include <node_api.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "binding/host.h"
#include "binding/shared_records.h"

// Present where the runtime can run finalizers inside a collection (see the
// end of this file); weak, so that the addon loads where it is missing.
#if !defined(NODE_API_EXPERIMENTAL_HAS_POST_FINALIZER)
extern "C" {
__attribute__((weak)) napi_status NAPI_CDECL node_api_post_finalizer(napi_env env, napi_finalize finalize_cb,
                                                                     void* finalize_data, void* finalize_hint);
}
#else
#pragma weak node_api_post_finalizer
#endif

namespace nc::binding {

namespace {

constexpr const char* kUnwrapMessage =
    "Failed to unwrap exclusive reference of `NativeDocument` type from napi value";


// Set while make_instance calls the constructor, so that the callback leaves
// the new object alone.
thread_local bool constructing_from_native = false;

// Where the runtime supports it (see node_api_module_get_api_version_v1
// below), this runs inside the collection that found the host object dead,
// so a loop that drops documents without ever yielding still frees them.
// It therefore makes no Node-API call that may touch the JS heap: adjusting
// the external memory count is one the runtime allows there.
void delete_reference(napi_env env, void* ref, void*) { napi_delete_reference(env, static_cast<napi_ref>(ref)); }

// The addon's references to a document's record chunks are deleted from the
// event loop as well, for the same reason; they are weak (the chunks go with
// the document's JavaScript object), so this frees only the references.
void delete_chunks(napi_env, void* chunks, void*) { delete static_cast<ChunkAllocator*>(chunks); }

void finalize_native(napi_env env, void* data, void*) {
  auto* native = static_cast<NativeObject*>(data);
  if (native->live) native->live->erase(native);
  // Nothing reads the chunks once the store is gone.
  if (std::unique_ptr<ChunkAllocator> chunks = native->store.nodes.take_allocator()) {
    if (node_api_post_finalizer == nullptr) chunks.reset();
    else (void)node_api_post_finalizer(env, delete_chunks, chunks.release(), nullptr);
  }
  // Inside a collection, deleting a weak reference to an object that the
  // same collection is freeing is not safe: the runtime still has to visit
  // it. So where finalizers may run there, the deletion waits for the event
  // loop (should that fail, the small reference is left, not risked).
  if (native->self) {
    if (node_api_post_finalizer == nullptr) napi_delete_reference(env, native->self);
    else (void)node_api_post_finalizer(env, delete_reference, native->self, nullptr);
  }
  if (native->external_bytes) {
    std::int64_t ignored;
    napi_adjust_external_memory(env, -native->external_bytes, &ignored);
  }
  delete native;
}

void finalize_env_data(napi_env env, void* data, void*) {
  auto* d = static_cast<EnvData*>(data);
  if (d->constructor) napi_delete_reference(env, d->constructor);
  if (d->ids.buffer) napi_delete_reference(env, d->ids.buffer);
  if (d->names.strings) napi_delete_reference(env, d->names.strings);
  delete d;
}

napi_status attach(napi_env env, napi_value object, NativeObject* native, EnvData* data) {
  if (!data) return napi_invalid_arg;
  // Once the wrap succeeds the finalizer owns the native object, so nothing
  // may fail after it.
  napi_status s = napi_wrap(env, object, native, finalize_native, nullptr, nullptr);
  if (s != napi_ok) return s;
  native->live = data->live;
  native->live->insert(native);
  // Weak: it only lets a call recognise its receiver without unwrapping.
  napi_ref self = nullptr;
  if (napi_create_reference(env, object, 0, &self) == napi_ok) native->self = self;
  // The store's size when the instance is made; methods report its later
  // changes (note_size).
  report_size_change(env, *native);
  return napi_ok;
}

napi_value construct(napi_env env, napi_callback_info info) {
  napi_value self, target;
  void* data = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, nullptr, nullptr, &self, &data); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the constructor call"});
    return nullptr;
  }
  if (napi_status s = napi_get_new_target(env, info, &target); s != napi_ok || target == nullptr) {
    throw_host_error(env, {napi_invalid_arg, "NativeDocument must be called with new"});
    return nullptr;
  }
  if (constructing_from_native) return self;
  auto native = std::make_unique<NativeObject>(NativeObject{DocumentStore::new_document(), {}, 0, nullptr});
  if (napi_status s = attach(env, self, native.get(), static_cast<EnvData*>(data)); s != napi_ok) {
    throw_host_error(env, {s, "cannot attach the native document"});
    return nullptr;
  }
  native.release();
  return self;
}

// renewIdScratch(): gives the id-list scratch a fresh buffer and returns
// it. The JS layer asks for one when a list it is still copying out sits in
// the current buffer and something calls in again.
napi_value renew_id_scratch(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_value out = nullptr;
  napi_status s = napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  if (s == napi_ok) s = static_cast<EnvData*>(data)->ids.renew(env, IdScratch::kInitialUnits, &out);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot make the id-list buffer"});
    return nullptr;
  }
  return out;
}

// currentIdScratch(): the id-list scratch as a Uint32Array over its buffer,
// without renewing it: for lib/arrays.js when its view reads as stale.
napi_value current_id_scratch(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_value buffer = nullptr, out = nullptr;
  napi_status s = napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  IdScratch& ids = static_cast<EnvData*>(data)->ids;
  if (s == napi_ok && !ids.buffer) {
    s = ids.renew(env, IdScratch::kInitialUnits, &out);
  } else if (s == napi_ok) {
    s = napi_get_reference_value(env, ids.buffer, &buffer);
    if (s == napi_ok) s = napi_create_typedarray(env, napi_uint32_array, ids.capacity, buffer, 0, &out);
  }
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot make the id-list buffer"});
    return nullptr;
  }
  return out;
}

// nameTable(): the object the environment's attribute names are kept in
// for JS, made here the first time. Made by the addon rather than taken
// from JS, so that no constructor or global the JS side could have replaced
// decides what it is (a proxy would run user code inside write_name_list).
napi_value name_table(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_value out = nullptr;
  napi_status s = napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  auto* state = static_cast<EnvData*>(data);
  if (s == napi_ok && !state->names.strings) {
    napi_value table;
    s = napi_create_object(env, &table);
    if (s == napi_ok) s = napi_create_reference(env, table, 1, &state->names.strings);
  }
  if (s == napi_ok) s = napi_get_reference_value(env, state->names.strings, &out);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot keep the attribute name table"});
    return nullptr;
  }
  return out;
}

// The functions only the package's own JS layer uses, on one object that
// lib/install.js takes off the exports.
napi_status define_internals(napi_env env, napi_value exports, EnvData* data) {
  napi_value internal, fn;
  napi_status s = napi_create_object(env, &internal);
  for (const MethodEntry& m : internal_registry()) {
    if (s == napi_ok) s = napi_create_function(env, m.name, NAPI_AUTO_LENGTH, m.callback, data, &fn);
    if (s == napi_ok) s = napi_set_named_property(env, internal, m.name, fn);
  }
  if (s == napi_ok) s = napi_create_function(env, "renewIdScratch", NAPI_AUTO_LENGTH, renew_id_scratch, data, &fn);
  if (s == napi_ok) s = napi_set_named_property(env, internal, "renewIdScratch", fn);
  if (s == napi_ok) s = napi_create_function(env, "currentIdScratch", NAPI_AUTO_LENGTH, current_id_scratch, data, &fn);
  if (s == napi_ok) s = napi_set_named_property(env, internal, "currentIdScratch", fn);
  if (s == napi_ok) s = napi_create_function(env, "nameTable", NAPI_AUTO_LENGTH, name_table, data, &fn);
  if (s == napi_ok) s = napi_set_named_property(env, internal, "nameTable", fn);
  // The names of the methods that only read (MethodEntry::reads_only), as
  // the own properties of an object: defined, so that no setter that code
  // run before the package loaded put on a prototype hides one.
  napi_value reads_only, yes;
  if (s == napi_ok) s = napi_create_object(env, &reads_only);
  if (s == napi_ok) s = napi_get_boolean(env, true, &yes);
  std::vector<napi_property_descriptor> marks;
  for (const MethodEntry& m : method_registry()) {
    if (m.reads_only) marks.push_back({m.name, nullptr, nullptr, nullptr, nullptr, yes, napi_enumerable, nullptr});
  }
  if (s == napi_ok) s = napi_define_properties(env, reads_only, marks.size(), marks.data());

  if (s == napi_ok) s = napi_set_named_property(env, internal, "readOnlyMethods", reads_only);
  if (s == napi_ok) s = napi_set_named_property(env, exports, "internal", internal);
  return s;
}

}  // namespace

void report_size_change(napi_env env, NativeObject& obj) {
  const auto bytes = static_cast<std::int64_t>(obj.store.external_bytes());
  std::int64_t ignored;
  if (napi_adjust_external_memory(env, bytes - obj.external_bytes, &ignored) == napi_ok) obj.external_bytes = bytes;
}

EnvData* env_data(napi_env env) {
  EnvData* data = nullptr;
  if (napi_get_instance_data(env, reinterpret_cast<void**>(&data)) != napi_ok) return nullptr;
  return data;
}

std::vector<MethodEntry>& function_registry() {
  static std::vector<MethodEntry> registry;
  return registry;
}

NativeObject* internal_document_arguments(napi_env env, napi_callback_info info, napi_value* argv,
                                          std::size_t count, std::size_t* argc, void** data) {
  *argc = count;
  *data = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, argc, argv, nullptr, data); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  for (std::size_t i = *argc; i < count; ++i) napi_get_undefined(env, &argv[i]);
  HostError error;
  NativeObject* obj = unwrap_receiver(env, argv[0], *data, &error);
  if (!obj) throw_host_error(env, error);
  return obj;
}

NativeObject* unwrap_receiver(napi_env env, napi_value receiver, void* data, HostError* error) {
  auto* env_state = data ? static_cast<EnvData*>(data) : env_data(env);
  if (!env_state) {
    *error = HostError{napi_invalid_arg, kUnwrapMessage};
    return nullptr;
  }
  LiveDocuments& live = *env_state->live;
  // The documents of the last calls, by identity: a live weak reference
  // means a live host object, whose native object is still ours.
  for (NativeObject* recent : live.recent()) {
    napi_value object = nullptr;
    bool same = false;
    if (recent && napi_get_reference_value(env, recent->self, &object) == napi_ok && object &&
        napi_strict_equals(env, receiver, object, &same) == napi_ok && same) {
      return records_intact(*recent, error) ? recent : nullptr;
    }
  }
  void* wrapped = nullptr;
  napi_status s = napi_unwrap(env, receiver, &wrapped);
  // Whatever another addon wrapped unwraps as well: only a pointer listed
  // as one of this environment's live documents is ours.
  if (s == napi_ok && !live.contains(wrapped)) s = napi_invalid_arg;
  if (s != napi_ok) {
    *error = HostError{s, kUnwrapMessage};
    return nullptr;
  }
  auto* native = static_cast<NativeObject*>(wrapped);
  if (!records_intact(*native, error)) return nullptr;
  if (native->self) live.touch(native);
  return native;
}

bool receiver_still_intact(const NativeObject& obj, HostError* error) { return records_intact(obj, error); }

napi_value make_instance(napi_env env, DocumentStore&& store) {
  auto native = std::make_unique<NativeObject>(NativeObject{std::move(store), {}, 0, nullptr});
  EnvData* data = nullptr;
  napi_value ctor = nullptr;
  if (napi_get_instance_data(env, reinterpret_cast<void**>(&data)) != napi_ok || !data || !data->constructor ||
      napi_get_reference_value(env, data->constructor, &ctor) != napi_ok || ctor == nullptr) {
    throw_host_error(env, {napi_invalid_arg, "cannot find the NativeDocument constructor"});
    return nullptr;
  }
  napi_value object;
  constructing_from_native = true;
  napi_status s = napi_new_instance(env, ctor, 0, nullptr, &object);
  constructing_from_native = false;
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot create a NativeDocument instance"});
    return nullptr;
  }
  if ((s = attach(env, object, native.get(), data)) != napi_ok) {
    throw_host_error(env, {s, "cannot attach the parsed document"});
    return nullptr;
  }
  native.release();
  return object;
}

namespace {

napi_value init(napi_env env, napi_value exports) {
  // Prototype methods are installed with napi_define_properties rather than
  // as napi_define_class instance methods: the latter get a receiver check
  // that throws before the callback runs, and a wrong receiver must reach
  // the callback to fail with the unwrap error.
  std::vector<MethodEntry> methods = method_registry();
  std::sort(methods.begin(), methods.end(),
            [](const MethodEntry& a, const MethodEntry& b) { return std::strcmp(a.name, b.name) < 0; });
  // The environment's data comes first: the constructor and every method
  // get it as their callback data.
  auto* data = new EnvData;
  napi_status s = napi_set_instance_data(env, data, finalize_env_data, nullptr);
  if (s != napi_ok) {
    delete data;
    throw_host_error(env, {s, "cannot keep the environment's data"});
    return nullptr;
  }
  napi_value ctor;
  s = napi_define_class(env, "NativeDocument", NAPI_AUTO_LENGTH, construct, data, 0, nullptr, &ctor);
  napi_value proto;
  if (s == napi_ok) s = napi_get_named_property(env, ctor, "prototype", &proto);
  if (s == napi_ok && !methods.empty()) {
    std::vector<napi_property_descriptor> props;
    props.reserve(methods.size());
    for (const MethodEntry& m : methods) {
      props.push_back(napi_property_descriptor{
          m.name, nullptr, m.callback, nullptr, nullptr, nullptr,
          static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable), data});
    }
    s = napi_define_properties(env, proto, props.size(), props.data());
  }
  if (s == napi_ok) s = napi_set_named_property(env, exports, "NativeDocument", ctor);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot define the NativeDocument class"});
    return nullptr;
  }
  s = napi_create_reference(env, ctor, 1, &data->constructor);
  if (s != napi_ok) {
    throw_host_error(env, {s, "cannot keep the NativeDocument constructor"});
    return nullptr;
  }
  if ((s = define_internals(env, exports, data)) != napi_ok) {
    throw_host_error(env, {s, "cannot define the internal functions"});
    return nullptr;
  }
  for (const MethodEntry& f : function_registry()) {
    napi_value fn;
    s = napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.callback, nullptr, &fn);
    if (s == napi_ok) s = napi_set_named_property(env, exports, f.name, fn);
    if (s != napi_ok) {
      throw_host_error(env, {s, "cannot define module function"});
      return nullptr;
    }
  }
  return exports;
}

}  // namespace

}  // namespace nc::binding

// Node-API runs the finalizers of wrapped objects from the event loop, after
// the collection that found their objects dead, so a synchronous loop that
// makes and drops documents keeps every one of them until it yields. For an
// addon that declares the experimental Node-API version, runtimes that have
// node_api_post_finalizer (it came with the change) run finalizers inside
// the collection instead; finalize_native is fit for that. So the addon
// declares that version where the function is present, and the version it
// is built for elsewhere, keeping the event-loop finalizers there.

EXTERN_C_START
NAPI_MODULE_EXPORT int32_t NODE_API_MODULE_GET_API_VERSION(void) {
  return node_api_post_finalizer != nullptr ? NAPI_VERSION_EXPERIMENTAL : NAPI_VERSION;
}
NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(napi_env env, napi_value exports) {
  return nc::binding::init(env, exports);
}
EXTERN_C_END
