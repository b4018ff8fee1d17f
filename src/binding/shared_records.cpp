#include "binding/shared_records.h"

#include <memory>

#include "binding/host.h"

namespace nc::binding {

namespace {

constexpr const char* kDetachedMessage = "the node records of this document were detached";

// Room for a few nodes in the first chunk, and at least 256 slots in the
// next one, so that a document built up node by node gets few chunks.
constexpr std::uint32_t kFirstChunkRoom = 16;
constexpr std::uint32_t kMinGrowthShift = 8;

}  // namespace

ArrayBufferChunks::~ArrayBufferChunks() {
  for (const Block& b : blocks_) napi_delete_reference(env_, b.ref);
}

void* ArrayBufferChunks::allocate(std::size_t bytes) {
  void* memory = nullptr;
  napi_value buffer;
  if (napi_create_arraybuffer(env_, bytes, &memory, &buffer) != napi_ok || memory == nullptr) return nullptr;
  napi_ref ref;
  if (napi_create_reference(env_, buffer, 1, &ref) != napi_ok) return nullptr;
  blocks_.push_back(Block{memory, ref});
  return memory;
}

bool ArrayBufferChunks::intact() const {
  for (const Block& b : blocks_) {
    napi_value buffer;
    bool detached = true;
    if (napi_get_reference_value(env_, b.ref, &buffer) != napi_ok || buffer == nullptr ||
        napi_is_detached_arraybuffer(env_, buffer, &detached) != napi_ok || detached) {
      return false;
    }
  }
  return true;
}

napi_status ArrayBufferChunks::buffer_of(const void* memory, napi_value* out) const {
  for (const Block& b : blocks_) {
    if (b.memory == memory) return napi_get_reference_value(env_, b.ref, out);
  }
  return napi_get_null(env_, out);
}

bool records_intact(const NativeObject& obj, HostError* error) {
  const ChunkAllocator* chunks = obj.store.nodes.allocator();
  if (chunks == nullptr || chunks->intact()) return true;
  *error = HostError{napi_generic_failure, kDetachedMessage};
  return false;
}

napi_status shared_record_buffers(napi_env env, NativeObject& obj, napi_value* out, HostError* error) {
  NodeArena& nodes = obj.store.nodes;
  if (!nodes.published()) {
    nodes.publish(std::make_unique<ArrayBufferChunks>(env), kFirstChunkRoom, kMinGrowthShift);
    // The records now live in memory the runtime counts itself.
    report_size_change(env, obj);
  }
  const auto* chunks = static_cast<const ArrayBufferChunks*>(nodes.allocator());
  const std::size_t n = nodes.chunk_count();
  napi_status s = napi_create_array_with_length(env, n, out);
  for (std::size_t j = 0; s == napi_ok && j < n; ++j) {
    napi_value item;
    s = nodes.chunk_shared(j) ? chunks->buffer_of(nodes.chunk_memory(j), &item) : napi_get_null(env, &item);
    if (s == napi_ok) s = napi_set_element(env, *out, static_cast<std::uint32_t>(j), item);
  }
  if (s != napi_ok) *error = HostError{s, "cannot hand over the node records"};
  return s;
}

namespace {

// internal.nodeRecordBuffers(document), for lib/views.js.
napi_value node_record_buffers(napi_env env, napi_callback_info info) {
  std::size_t argc = 1;
  napi_value argv[1];
  void* data = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, &argc, argv, nullptr, &data); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  if (argc < 1) napi_get_undefined(env, &argv[0]);
  HostError error;
  NativeObject* obj = unwrap_receiver(env, argv[0], data, &error);
  napi_value out = nullptr;
  if (!obj || shared_record_buffers(env, *obj, &out, &error) != napi_ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  return out;
}

const RegisterInternal register_buffers{"nodeRecordBuffers", node_record_buffers};

}  // namespace

}  // namespace nc::binding
