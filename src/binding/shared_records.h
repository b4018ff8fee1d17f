// Node records shared with JavaScript: the chunk allocator whose chunks
// are ArrayBuffers the runtime owns, and the checks every entry into a
// document makes of them.
//
// A document's records are published (moved into such chunks) the first
// time the JavaScript side asks for them; lib/views.js then reads links,
// kinds and names in place, and the store's writes are visible there at
// once. The buffers are held by strong references for the life of the
// document and never handed to users; if one was detached all the same,
// its memory may be gone, so every method refuses the document from then
// on instead of touching it.
#pragma once

#include <node_api.h>

#include <vector>

#include "binding/errors.h"
#include "document/node_arena.h"

namespace nc::binding {

struct NativeObject;

class ArrayBufferChunks final : public ChunkAllocator {
 public:
  explicit ArrayBufferChunks(napi_env env) : env_(env) {}
  ~ArrayBufferChunks() override;
  ArrayBufferChunks(const ArrayBufferChunks&) = delete;
  ArrayBufferChunks& operator=(const ArrayBufferChunks&) = delete;

  // A new ArrayBuffer, or null when the runtime gives none (the arena then
  // keeps that chunk in memory of its own, which JavaScript does not see).
  void* allocate(std::size_t bytes) override;
  // No buffer was detached.
  bool intact() const override;
  // The buffer holding `memory`, or null.
  napi_status buffer_of(const void* memory, napi_value* out) const;

 private:
  struct Block {
    void* memory;
    napi_ref ref;
  };
  napi_env env_;
  std::vector<Block> blocks_;
};

// Fails with an error when one of the document's chunks was detached.
// Cheap for a document whose records were never published.
bool records_intact(const NativeObject& obj, HostError* error);

// Publishes the document's records (once) and writes the array of its
// chunks' ArrayBuffers (null for a chunk JavaScript cannot see).
napi_status shared_record_buffers(napi_env env, NativeObject& obj, napi_value* out, HostError* error);

}  // namespace nc::binding
