#include "binding/shared_records.h"

#include <cstdio>
#include <memory>

#include "binding/host.h"

namespace nc::binding {

namespace {

constexpr const char* kDetachedMessage = "the node records of this document were detached";

// Room for a few nodes in the first chunk, and at least 256 slots in the
// next one, so that a document built up node by node gets few chunks.
constexpr std::uint32_t kFirstChunkRoom = 16;
constexpr std::uint32_t kMinGrowthShift = 8;

// Puts `value` into the holder at index j, as an own data property: defining
// runs no setter or proxy trap that user code may have put on the way (on
// Array.prototype, say), where a plain assignment to a missing index would.
napi_status put(napi_env env, napi_value holder, std::uint32_t j, napi_value value) {
  char name[12];
  std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(j));
  const napi_property_descriptor d{
      name, nullptr, nullptr, nullptr, nullptr, value,
      static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable), nullptr};
  return napi_define_properties(env, holder, 1, &d);
}

}  // namespace

// Weak references only: the buffers go with the holder, not with this.
ArrayBufferChunks::~ArrayBufferChunks() {
  for (const Block& b : blocks_) napi_delete_reference(env_, b.ref);
  if (holder_) napi_delete_reference(env_, holder_);
}

void* ArrayBufferChunks::allocate(std::size_t bytes) {
  const std::uint32_t j = next_chunk_++;
  napi_value holder = nullptr;
  if (napi_get_reference_value(env_, holder_, &holder) != napi_ok || holder == nullptr) return nullptr;
  void* memory = nullptr;
  napi_value buffer;
  napi_ref ref = nullptr;
  if (napi_create_arraybuffer(env_, bytes, &memory, &buffer) != napi_ok || memory == nullptr ||
      napi_create_reference(env_, buffer, 0, &ref) != napi_ok) {
    napi_value null;
    if (napi_get_null(env_, &null) == napi_ok) (void)put(env_, holder, j, null);
    return nullptr;
  }
  // Unless the holder has it, nothing keeps the buffer alive once this call
  // returns.
  if (put(env_, holder, j, buffer) != napi_ok) {
    napi_delete_reference(env_, ref);
    return nullptr;
  }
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

napi_status ArrayBufferChunks::holder(napi_value* out) const {
  *out = nullptr;
  return napi_get_reference_value(env_, holder_, out);
}

napi_status ArrayBufferChunks::replace_holder(napi_value holder) {
  napi_ref ref = nullptr;
  napi_status s = napi_create_reference(env_, holder, 0, &ref);
  if (s != napi_ok) return s;
  napi_delete_reference(env_, holder_);
  holder_ = ref;
  return napi_ok;
}

bool records_intact(const NativeObject& obj, HostError* error) {
  const ChunkAllocator* chunks = obj.store.nodes.allocator();
  if (chunks == nullptr || chunks->intact()) return true;
  *error = HostError{napi_generic_failure, kDetachedMessage};
  return false;
}

napi_status shared_record_buffers(napi_env env, NativeObject& obj, napi_value* out, HostError* error) {
  NodeArena& nodes = obj.store.nodes;
  napi_status s = napi_ok;
  if (!nodes.published()) {
    napi_ref holder_ref = nullptr;
    s = napi_create_array(env, out);
    if (s == napi_ok) s = napi_create_reference(env, *out, 0, &holder_ref);
    if (s == napi_ok) {
      nodes.publish(std::make_unique<ArrayBufferChunks>(env, holder_ref), kFirstChunkRoom, kMinGrowthShift);
      // The records now live in memory the runtime counts itself.
      report_size_change(env, obj);
    }
  } else {
    auto* chunks = static_cast<ArrayBufferChunks*>(nodes.allocator());
    s = chunks->holder(out);
    if (s == napi_ok && *out == nullptr) {
      // Dropped by whoever fetched it last; the buffers themselves are still
      // there (the receiver's test found every one), held by something else.
      s = napi_create_array(env, out);
      for (std::size_t j = 0; s == napi_ok && j < nodes.chunk_count(); ++j) {
        napi_value item;
        s = nodes.chunk_shared(j) ? chunks->buffer_of(nodes.chunk_memory(j), &item) : napi_get_null(env, &item);
        if (s == napi_ok) s = put(env, *out, static_cast<std::uint32_t>(j), item);
      }
      if (s == napi_ok) s = chunks->replace_holder(*out);
    }
  }
  if (s != napi_ok) *error = HostError{s, "cannot hand over the node records"};
  return s;
}

namespace {

// internal.nodeRecordBuffers(document), for lib/views.js.
napi_value node_record_buffers(napi_env env, napi_callback_info info) {
  std::size_t argc = 0;
  napi_value argv[1];
  void* data = nullptr;
  NativeObject* obj = internal_document_arguments(env, info, argv, 1, &argc, &data);
  if (!obj) return nullptr;
  HostError error;
  napi_value out = nullptr;
  if (shared_record_buffers(env, *obj, &out, &error) != napi_ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  return out;
}

const RegisterInternal register_buffers{"nodeRecordBuffers", node_record_buffers};

}  // namespace

}  // namespace nc::binding
