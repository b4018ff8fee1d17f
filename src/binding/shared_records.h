// Node records shared with JavaScript: the chunk allocator whose chunks
// are ArrayBuffers the runtime owns, and the checks every entry into a
// document makes of them.
//
// A document's records are published (moved into such chunks) the first
// time the JavaScript side asks for them; lib/views.js then reads links,
// kinds and names in place, and the store's writes are visible there at
// once. The buffers are never handed to users.
//
// Who keeps what: the document's JavaScript side holds the one array of its
// chunk buffers (the holder), in a private field of the instance, so the
// collector frees the buffers, and with them their memory, in the same
// collection as the instance, whether or not it has yet run the finalizer
// that frees the store. The addon holds only weak references, to the holder
// (to add the buffers of later chunks) and to each buffer (to find it and
// to see that it is still there); their deletion may wait for the event
// loop, like the rest of the finalizer's Node-API calls, and costs nothing
// but the references themselves. The store writes into chunk memory only
// during a call on its instance, which keeps the holder, and so every
// buffer, alive; besides, the test every call makes first (`intact`) takes a
// handle on each buffer, which keeps it until the call returns whoever else
// lets go of it. The store never frees that memory and its destructor never
// reads it. A buffer that was detached all the same, or that is gone because
// the holder was dropped by someone who fetched it outside lib/views.js, may
// have taken its memory along, so every method refuses the document from
// then on instead of touching it.
#pragma once

#include <node_api.h>

#include <vector>

#include "binding/errors.h"
#include "document/node_arena.h"

namespace nc::binding {

struct NativeObject;

class ArrayBufferChunks final : public ChunkAllocator {
 public:
  // `holder_ref`: a weak reference to the holder array, which this object
  // owns from now on.
  ArrayBufferChunks(napi_env env, napi_ref holder_ref) : env_(env), holder_(holder_ref) {}
  ~ArrayBufferChunks() override;
  ArrayBufferChunks(const ArrayBufferChunks&) = delete;
  ArrayBufferChunks& operator=(const ArrayBufferChunks&) = delete;

  // A new ArrayBuffer, put in the holder at the chunk's index, or null when
  // the runtime gives none or the holder is gone (the arena then keeps that
  // chunk in memory of its own, which JavaScript does not see; the holder
  // has null there).
  void* allocate(std::size_t bytes) override;
  // No buffer was detached or collected. Leaves a handle on each buffer in
  // the caller's handle scope, so none can be collected before it closes.
  bool intact() const override;
  // The buffer holding `memory`, or null.
  napi_status buffer_of(const void* memory, napi_value* out) const;
  // The holder (`*out` null when it was collected), and a new one to take
  // its place.
  napi_status holder(napi_value* out) const;
  napi_status replace_holder(napi_value holder);

 private:
  struct Block {
    void* memory;
    napi_ref ref;  // weak
  };
  napi_env env_;
  napi_ref holder_;  // weak
  // Chunks asked for so far: the index in the holder of the next one.
  std::uint32_t next_chunk_ = 0;
  std::vector<Block> blocks_;
};

// Fails with an error when one of the document's chunks was detached or
// collected. Cheap for a document whose records were never published.
bool records_intact(const NativeObject& obj, HostError* error);

// Publishes the document's records (once) and writes the holder: the array
// of its chunks' ArrayBuffers (null for a chunk JavaScript cannot see),
// which the caller must keep for as long as the document lives, and which
// the addon extends as the store adds chunks. Always the same array, unless
// it was collected, in which case a new one is filled.
napi_status shared_record_buffers(napi_env env, NativeObject& obj, napi_value* out, HostError* error);

}  // namespace nc::binding
