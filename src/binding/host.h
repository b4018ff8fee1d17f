// The host frame shared by every method of NativeDocument: the native object
// behind an instance, argument readers, result writers, and the generic
// method callback that turns an operation into a host method.
//
// A host method is one line:
//   NC_METHOD("nodeName", nc::node_name);
// where the operation takes the store (or the NativeObject) first and then
// its arguments as NodeId, std::optional<NodeId>, std::vector<NodeId>,
// std::string_view, std::optional<std::string_view>,
// std::vector<std::string>, bool or std::uint32_t, and returns a plain value
// or a Result whose error has a host_error overload.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/errors.h"
#include "document/page_memory.h"
#include "document/store.h"
#include "query/selector_cache.h"
#include "serializer/unit_buffer.h"

namespace nc::binding {

struct NativeObject;

// The addresses of the native objects of one environment's live
// instances. A receiver's wrapped pointer is only used once it is found
// here: any object wrapped by some other addon unwraps too, to a pointer of
// its own that must never be dereferenced as ours. Open addressing with
// linear probing; removal shifts the rest of a run back, so lookups never
// meet tombstones.
class LiveDocuments {
 public:
  bool contains(const void* p) const {
    if (p == last_) return p != nullptr;
    if (size_ == 0) return false;
    for (std::size_t i = home(p);; i = (i + 1) & mask_) {
      if (cells_[i] == p) {
        last_ = p;
        return true;
      }
      if (cells_[i] == nullptr) return false;
    }
  }
  void insert(const void* p);
  void erase(const void* p);

  // The two documents most recently found by unwrapping, newest first.
  std::span<NativeObject* const, 2> recent() const { return std::span<NativeObject* const, 2>(recent_); }
  void touch(NativeObject* p) {
    if (recent_[0] == p) return;
    recent_[1] = recent_[0];
    recent_[0] = p;
  }

 private:
  std::size_t home(const void* p) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ULL >> shift_);
  }
  void rehash(std::size_t capacity);

  std::vector<const void*> cells_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
  // The pointer found by the last lookup: calls tend to come in runs on
  // one document.
  mutable const void* last_ = nullptr;
  NativeObject* recent_[2] = {nullptr, nullptr};
};

// What one NativeDocument instance owns.
struct NativeObject {
  DocumentStore store;
  query::SelectorCache selector_cache;
  // Bytes reported to the runtime as held outside its heap, so that its
  // collector counts them when it decides to run.
  std::int64_t external_bytes = 0;
  // The set this object is listed in while its host object lives. Shared,
  // because at teardown the runtime may free the environment's data before
  // or after the last instances.
  std::shared_ptr<LiveDocuments> live;
  // A weak reference to the host object.
  napi_ref self = nullptr;
};

// The store's size is reported again once it differs from what the runtime
// last heard by this much, so that a document that grows long after it was
// made (inner HTML set over and over, say) weighs with the collector too,
// at the cost of one comparison per call.
inline constexpr std::int64_t kReportStepBytes = std::int64_t{256} << 10;
void report_size_change(napi_env env, NativeObject& obj);
inline void note_size(napi_env env, NativeObject& obj) {
  const auto change = static_cast<std::int64_t>(obj.store.external_bytes()) - obj.external_bytes;
  if (change >= kReportStepBytes || change <= -kReportStepBytes) report_size_change(env, obj);
}

// Where the serializer's results are built: a UnitBuffer reused from call
// to call, over a pool of blocks. A long result becomes a JS string that
// keeps the block it was written in (no copy); the block comes back to the
// pool when the collector frees the string, so that later results reuse
// pages already mapped instead of faulting in fresh ones.
class ResultBuffer {
 public:
  // Results shorter than this many units are copied into the runtime's
  // heap, the buffer staying for the next call.
  static constexpr std::size_t kExternalMinUnits = std::size_t{32} << 10;
  // Reported external memory counts as old-generation growth, and the
  // collector answers a burst of it with a full mark-compact of the whole
  // heap, although the strings are young and die in the next scavenge like
  // the heap strings they stand for. So the first this many lent bytes go
  // unreported; every byte beyond is, so that a program that makes results
  // and little else still has its collector free them.
  static constexpr std::int64_t kUnreportedLentBytes = std::int64_t{32} << 20;

  ResultBuffer();
  ~ResultBuffer() {
    buffer_.drop_block();
    pool_->close();  // outlives us while strings still hold blocks
  }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;

  // The buffer, empty and in the one-byte form.
  serializer::UnitBuffer& start() {
    buffer_.clear();
    return buffer_;
  }
  // The buffer's units as a JS string; the buffer is left empty.
  napi_status finish(napi_env env, napi_value* out);
  // The length of the result being built, in units.
  std::size_t units() const { return buffer_.size(); }

 private:
  // Tells the runtime how many bytes the lent blocks hold beyond
  // kUnreportedLentBytes, so that its collector runs (and frees strings).
  void report_lent_bytes(napi_env env);

  serializer::BlockPool* pool_;
  serializer::UnitBuffer buffer_;
  std::int64_t reported_bytes_ = 0;
  // Whether results may be handed over without a copy (see the constructor).
  bool external_ = false;
};

// State kept per runtime environment (instance data): the class
// constructor for making instances, and scratch space that long string
// results are built in, reused from call to call so that big results do not
// each map and fault in fresh pages.
// Scratch buffers larger than this are released after use.
inline constexpr std::size_t kScratchKeepBytes = 8u << 20;

// Where node-id list results go on their way to JS: an ArrayBuffer that
// JS keeps a Uint32Array over, holding the count and then the slot numbers
// (every node has generation 1). JS turns them into the array, so a list
// costs no host call per element.
struct IdScratch {
  // Units (count cell included) of a fresh buffer, and the most a buffer
  // keeps once a long list has grown it.
  static constexpr std::size_t kInitialUnits = 4096;
  static constexpr std::size_t kKeepUnits = kScratchKeepBytes / sizeof(std::uint32_t);

  // What the count cell of a buffer that is no longer written holds: more
  // than any buffer can count.
  static constexpr std::uint32_t kStaleCount = 0xFFFFFFFFu;

  napi_ref buffer = nullptr;
  std::uint32_t* units = nullptr;
  std::size_t capacity = 0;

  // Replaces the buffer by a new one of `capacity` units; `*out` is a new
  // Uint32Array over all of it.
  napi_status renew(napi_env env, std::size_t capacity, napi_value* out);
};

// Attribute names on their way to JS: each distinct name gets a number
// once per environment, and its JS string is kept under that number in an
// object that JS holds too, so that a list of names crosses as numbers in
// the IdScratch. Bounded: names past the limits go as strings.
struct NameTable {
  static constexpr std::size_t kMaxNames = 2048;
  static constexpr std::size_t kMaxNameBytes = 64;

  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> index;
  // The JS object from number to string, made by the addon (no global of
  // the JS side is consulted), its entries read-only data properties.
  napi_ref strings = nullptr;
  // Numbers of the current list, reused from call to call.
  std::vector<std::uint32_t> numbers;
};

struct EnvData {
  napi_ref constructor = nullptr;
  std::shared_ptr<LiveDocuments> live = std::make_shared<LiveDocuments>();
  IdScratch ids;
  NameTable names;
  std::vector<char16_t> utf16_scratch;
  ResultBuffer results;
  std::string text_scratch;
  // The UTF-16 units of a document text being parsed.
  std::vector<char16_t> input_units;
  // Those of a text too large for input_units: kept, its pages idle, for
  // the next such text, so that each large parse does not fault in fresh
  // pages for its input.
  pages::ScratchBlock large_input;
};
EnvData* env_data(napi_env env);

// ---------------------------------------------------------------------------
// Method registry: filled while the module file loads, read once per
// environment when the class is defined.

struct MethodEntry {
  const char* name;
  napi_callback callback;
  // Whether the method only reads the document: lib/values.js keeps the
  // answers of some reads until a method without this mark is called on
  // the same document. When in doubt, false.
  bool reads_only = false;
};
std::vector<MethodEntry>& method_registry();

struct RegisterMethod {
  RegisterMethod(const char* name, napi_callback callback, bool reads_only = false) {
    method_registry().push_back({name, callback, reads_only});
  }
};

// The id-list methods also exist as internal functions for the JS layer
// (lib/arrays.js), which puts a wrapper of its own on the prototype: same
// frame, but the receiver comes as the first argument and the result goes to
// the environment's IdScratch. They are not exported by the package.
std::vector<MethodEntry>& internal_registry();
struct RegisterInternal {
  RegisterInternal(const char* name, napi_callback callback) { internal_registry().push_back({name, callback}); }
};

// Module-level functions (exports besides the class), registered the same way.
std::vector<MethodEntry>& function_registry();
struct RegisterFunction {
  RegisterFunction(const char* name, napi_callback callback) { function_registry().push_back({name, callback}); }
};

// Makes a NativeDocument instance around an already built store, through the
// class constructor kept for this environment. Throws and returns nullptr on
// failure (the store is dropped).
napi_value make_instance(napi_env env, DocumentStore&& store);

// ---------------------------------------------------------------------------
// Node numbers: generation * 2^32 + index.

inline std::int64_t encode_node(const NodeId& id) {
  return static_cast<std::int64_t>((std::uint64_t(id.generation) << 32) + id.index);
}
inline NodeId decode_node(std::int64_t raw) {
  auto u = static_cast<std::uint64_t>(raw);
  return NodeId{u & 0xFFFFFFFFu, static_cast<std::uint32_t>((u >> 32) & 0x7FFFFFFFu)};
}
inline HostError negative_node_error() { return HostError{napi_invalid_arg, "node id must be non-negative"}; }

// ---------------------------------------------------------------------------
// Reading arguments. Each reader returns napi_ok or fills `error`.

napi_status read_int64(napi_env env, napi_value v, std::int64_t* out, HostError* error);
napi_status read_string(napi_env env, napi_value v, std::string* out, HostError* error);

// A string argument as UTF-8: in the inline buffer when it fits (names and
// most values: one Node-API call, no allocation), else on the heap. Not
// copied or moved, since `view` may point into the object itself.
struct StringArg {
  static constexpr std::size_t kInlineBytes = 256;
  StringArg() {}
  StringArg(const StringArg&) = delete;
  StringArg& operator=(const StringArg&) = delete;

  std::string_view view;
  std::string heap;
  char inline_bytes[kInlineBytes];
};
napi_status read_string(napi_env env, napi_value v, StringArg* out, HostError* error);
napi_status read_bool(napi_env env, napi_value v, bool* out, HostError* error);
napi_status read_uint32(napi_env env, napi_value v, std::uint32_t* out, HostError* error);
bool is_null_or_undefined(napi_env env, napi_value v);
// Arrays are read into vectors reserved for at most this many elements up
// front; longer ones grow as they are read.
inline constexpr std::uint32_t kArrayReserveLimit = 4096;
napi_status array_length(napi_env env, napi_value v, std::uint32_t* out, HostError* error);
napi_status array_element(napi_env env, napi_value array, std::uint32_t i, napi_value* out, HostError* error);

// How each operation parameter type is read from the host (`Raw`) and then
// turned into the parameter (`decode`, which refuses negative node numbers).
template <class T>
struct Arg;

template <>
struct Arg<NodeId> {
  using Raw = std::int64_t;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) { return read_int64(env, v, out, e); }
  static bool decode(const Raw& raw, NodeId* out, HostError* e) {
    if (raw < 0) { *e = negative_node_error(); return false; }
    *out = decode_node(raw);
    return true;
  }
};

template <>
struct Arg<std::optional<NodeId>> {
  using Raw = std::optional<std::int64_t>;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) {
    if (is_null_or_undefined(env, v)) { out->reset(); return napi_ok; }
    std::int64_t raw = 0;
    napi_status s = read_int64(env, v, &raw, e);
    if (s == napi_ok) *out = raw;
    return s;
  }
  static bool decode(const Raw& raw, std::optional<NodeId>* out, HostError* e) {
    if (!raw) { out->reset(); return true; }
    if (*raw < 0) { *e = negative_node_error(); return false; }
    *out = decode_node(*raw);
    return true;
  }
};

template <>
struct Arg<std::vector<NodeId>> {
  using Raw = std::vector<std::int64_t>;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) {
    std::uint32_t n = 0;
    napi_status s = array_length(env, v, &n, e);
    if (s != napi_ok) return s;
    // Grown as elements are read: a sparse array can claim 2^32 - 1
    // elements that are not there.
    out->clear();
    out->reserve(std::min<std::uint32_t>(n, kArrayReserveLimit));
    for (std::uint32_t i = 0; i < n; ++i) {
      napi_value item;
      std::int64_t raw = 0;
      if ((s = array_element(env, v, i, &item, e)) != napi_ok) return s;
      if ((s = read_int64(env, item, &raw, e)) != napi_ok) return s;
      out->push_back(raw);
    }
    return napi_ok;
  }
  static bool decode(const Raw& raw, std::vector<NodeId>* out, HostError* e) {
    out->resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] < 0) { *e = negative_node_error(); return false; }
      (*out)[i] = decode_node(raw[i]);
    }
    return true;
  }
};

template <>
struct Arg<std::string_view> {
  using Raw = StringArg;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) { return read_string(env, v, out, e); }
  static bool decode(const Raw& raw, std::string_view* out, HostError*) { *out = raw.view; return true; }
};

template <>
struct Arg<std::optional<std::string_view>> {
  using Raw = std::optional<StringArg>;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) {
    if (is_null_or_undefined(env, v)) { out->reset(); return napi_ok; }
    out->emplace();
    return read_string(env, v, &**out, e);
  }
  static bool decode(const Raw& raw, std::optional<std::string_view>* out, HostError*) {
    if (raw) *out = raw->view; else out->reset();
    return true;
  }
};

template <>
struct Arg<std::vector<std::string>> {
  using Raw = std::vector<std::string>;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) {
    std::uint32_t n = 0;
    napi_status s = array_length(env, v, &n, e);
    if (s != napi_ok) return s;
    out->clear();
    out->reserve(std::min<std::uint32_t>(n, kArrayReserveLimit));
    for (std::uint32_t i = 0; i < n; ++i) {
      napi_value item;
      if ((s = array_element(env, v, i, &item, e)) != napi_ok) return s;
      if ((s = read_string(env, item, &out->emplace_back(), e)) != napi_ok) return s;
    }
    return napi_ok;
  }
  static bool decode(const Raw& raw, std::vector<std::string>* out, HostError*) { *out = raw; return true; }
};

template <>
struct Arg<bool> {
  using Raw = bool;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) { return read_bool(env, v, out, e); }
  static bool decode(const Raw& raw, bool* out, HostError*) { *out = raw; return true; }
};

template <>
struct Arg<std::uint32_t> {
  using Raw = std::uint32_t;
  static napi_status read(napi_env env, napi_value v, Raw* out, HostError* e) { return read_uint32(env, v, out, e); }
  static bool decode(const Raw& raw, std::uint32_t* out, HostError*) { *out = raw; return true; }
};

template <class T>
using ArgOf = Arg<std::remove_cvref_t<T>>;

// ---------------------------------------------------------------------------
// Writing results.

napi_status write(napi_env env, const NodeId& v, napi_value* out);
napi_status write(napi_env env, const std::optional<NodeId>& v, napi_value* out);
napi_status write(napi_env env, const std::vector<NodeId>& v, napi_value* out);
napi_status write(napi_env env, std::span<const Slot> v, napi_value* out);  // as node numbers
napi_status write(napi_env env, std::string_view v, napi_value* out);
napi_status write(napi_env env, const std::optional<std::string_view>& v, napi_value* out);
napi_status write(napi_env env, const std::optional<std::string>& v, napi_value* out);
napi_status write(napi_env env, const std::vector<std::string>& v, napi_value* out);
napi_status write(napi_env env, bool v, napi_value* out);
napi_status write(napi_env env, std::int32_t v, napi_value* out);
napi_status write(napi_env env, std::uint32_t v, napi_value* out);
napi_status write_undefined(napi_env env, napi_value* out);

// Node-id lists into the environment's IdScratch. `*out` is undefined, or
// the scratch's new ArrayBuffer when the list did not fit (or the buffer
// went back to its first size after a long list).
napi_status write_id_list(napi_env env, EnvData* data, std::span<const Slot> v, napi_value* out);
napi_status write_id_list(napi_env env, EnvData* data, const std::vector<NodeId>& v, napi_value* out);
// Attribute names as NameTable numbers into the IdScratch (`*out` as for
// id lists), or, when a name cannot have a number, as a host array of
// strings in `*out`.
napi_status write_name_list(napi_env env, EnvData* data, const std::vector<std::string>& v, napi_value* out);
// The NameTable number of one name (see write_name_list); `*numbered` is
// false when the name cannot have one.
napi_status name_number(napi_env env, NameTable& table, std::string_view name, napi_value* strings,
                        std::uint32_t* number, bool* numbered);
// The IdScratch's units when it holds `n` units past the count cell as it
// is (not detached, not renewed); else null.
std::uint32_t* id_scratch_room(napi_env env, IdScratch& scratch, std::size_t n);
inline napi_status write(napi_env env, const std::string& v, napi_value* out) {
  return write(env, std::string_view(v), out);
}

// ---------------------------------------------------------------------------
// The generic method callback.

// Finds the native object of the receiver; fails with the unwrap message.
// `data` is the callback data every method is defined with: the
// environment's EnvData.
NativeObject* unwrap_receiver(napi_env env, napi_value receiver, void* data, HostError* error);
// For the internal functions (lib/ only) whose first argument is a
// document: reads up to `count` arguments into argv (missing ones
// undefined) and unwraps the first, or throws and returns nullptr. `data`
// is set to the function's callback data.
NativeObject* internal_document_arguments(napi_env env, napi_callback_info info, napi_value* argv,
                                          std::size_t count, std::size_t* argc, void** data);
// The receiver's test again, for after the arguments were read: reading an
// array's elements can run user code (getters), which may have detached
// the document's records since unwrap_receiver looked.
bool receiver_still_intact(const NativeObject& obj, HostError* error);

// Whether reading an argument of this type can run user code.
template <class T>
inline constexpr bool kReadRunsCode = false;
template <>
inline constexpr bool kReadRunsCode<std::vector<NodeId>> = true;
template <>
inline constexpr bool kReadRunsCode<std::vector<std::string>> = true;

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<Result<T, E>> : std::true_type {
  using Value = T;
};

// How a method's result reaches the host: as a host value, or (id lists
// for the JS layer) through the environment's IdScratch.
enum class Frame { Method, IdList, NameList };

// The runtime's longest string, in UTF-16 units.
inline constexpr std::size_t kMaxStringUnits = (std::size_t{1} << 29) - 24;
// Length in UTF-16 units of UTF-8 text.
std::size_t utf16_length(std::string_view utf8);
// The error of a result the runtime would not take: a string longer than
// it can hold (`units` is the length of the longest string in the result,
// 0 when it has none) is named as such.
HostError write_error(napi_status status, std::size_t units);

template <class T>
std::size_t longest_string_units(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return utf16_length(v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                       std::is_same_v<T, std::optional<std::string_view>>) {
    return v ? utf16_length(*v) : 0;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    std::size_t n = 0;
    for (const std::string& x : v) n = std::max(n, utf16_length(x));
    return n;
  } else {
    return 0;
  }
}

template <Frame F = Frame::Method, class R>
napi_value finish(napi_env env, R&& r, [[maybe_unused]] EnvData* data = nullptr) {
  using T = std::remove_cvref_t<R>;
  napi_value out = nullptr;
  if constexpr (IsResult<T>::value) {
    if (!r.ok()) {
      throw_host_error(env, host_error(r.error()));
      return nullptr;
    }
    using V = typename IsResult<T>::Value;
    if constexpr (std::is_void_v<V>) {
      napi_status s = write_undefined(env, &out);
      if (s != napi_ok) { throw_host_error(env, write_error(s, 0)); return nullptr; }
      return out;
    } else {
      return finish<F>(env, std::move(r).value(), data);
    }
  } else {
    napi_status s;
    if constexpr (F == Frame::IdList) s = write_id_list(env, data, r, &out);
    else if constexpr (F == Frame::NameList) s = write_name_list(env, data, r, &out);
    else s = write(env, r, &out);
    if (s != napi_ok) {
      throw_host_error(env, write_error(s, longest_string_units(r)));
      return nullptr;
    }
    return out;
  }
}

template <class F>
struct OpTraits;
template <class R, class First, class... Args>
struct OpTraits<R (*)(First, Args...)> {
  using Return = R;
  using Target = std::remove_cvref_t<First>;
  using Params = std::tuple<std::remove_cvref_t<Args>...>;
  static constexpr std::size_t arity = sizeof...(Args);
  // An operation on a const store reads only. Those on the NativeObject are
  // the selector queries, which change nothing but the selector cache.
  static constexpr bool reads_only =
      std::is_const_v<std::remove_reference_t<First>> || std::is_same_v<Target, NativeObject>;
};

template <class Target>
Target& target_of(NativeObject& obj) {
  if constexpr (std::is_same_v<Target, NativeObject>) return obj;
  else return obj.store;
}

template <auto Op, Frame F = Frame::Method>
napi_value method(napi_env env, napi_callback_info info) {
  using Traits = OpTraits<decltype(Op)>;
  using Params = typename Traits::Params;
  constexpr std::size_t N = Traits::arity;
  // The internal id-list functions take the receiver as argument 0.
  constexpr std::size_t First = F == Frame::Method ? 0 : 1;

  // Step 1: receiver and arguments (missing ones are undefined).
  napi_value all[N + First > 0 ? N + First : 1];
  std::size_t argc = N + First;
  napi_value receiver;
  void* data = nullptr;
  if (napi_status s = napi_get_cb_info(env, info, &argc, all, &receiver, &data); s != napi_ok) {
    throw_host_error(env, {s, "cannot read the call's arguments"});
    return nullptr;
  }
  if constexpr (F != Frame::Method) receiver = all[0];
  napi_value* argv = all + First;
  // Step 2: the instance.
  HostError error;
  NativeObject* obj = unwrap_receiver(env, receiver, data, &error);
  if (!obj) {
    throw_host_error(env, error);
    return nullptr;
  }
  // Step 3: read every argument, left to right.
  auto raws = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<typename Arg<std::tuple_element_t<I, Params>>::Raw...>{};
  }(std::make_index_sequence<N>{});
  bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((Arg<std::tuple_element_t<I, Params>>::read(env, argv[I], &std::get<I>(raws), &error) == napi_ok) && ...);
  }(std::make_index_sequence<N>{});
  if (!ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  constexpr bool runs_code = []<std::size_t... I>(std::index_sequence<I...>) {
    return (kReadRunsCode<std::tuple_element_t<I, Params>> || ...);
  }(std::make_index_sequence<N>{});
  if constexpr (runs_code) {
    if (!receiver_still_intact(*obj, &error)) {
      throw_host_error(env, error);
      return nullptr;
    }
  }
  // Step 4: decode node numbers (refusing negative ones), then run.
  Params params;
  ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (Arg<std::tuple_element_t<I, Params>>::decode(std::get<I>(raws), &std::get<I>(params), &error) && ...);
  }(std::make_index_sequence<N>{});
  if (!ok) {
    throw_host_error(env, error);
    return nullptr;
  }
  auto& target = target_of<typename Traits::Target>(*obj);
  if constexpr (std::is_void_v<typename Traits::Return>) {
    std::apply([&](auto&... p) { Op(target, p...); }, params);
    note_size(env, *obj);
    napi_value out;
    write_undefined(env, &out);
    return out;
  } else {
    auto result = std::apply([&](auto&... p) { return Op(target, p...); }, params);
    note_size(env, *obj);
    // Step 5: the result.
    return finish<F>(env, std::move(result), static_cast<EnvData*>(data));
  }
}

#define NC_CONCAT_(a, b) a##b
#define NC_CONCAT(a, b) NC_CONCAT_(a, b)
#define NC_METHOD(js_name, op)                                                                 \
  static const ::nc::binding::RegisterMethod NC_CONCAT(nc_method_, __LINE__){                  \
      js_name, &::nc::binding::method<op>, ::nc::binding::OpTraits<decltype(&op)>::reads_only}
// A method whose result is a list of attribute names: likewise.
#define NC_NAME_LIST_METHOD(js_name, op) \
  NC_METHOD(js_name, op);                \
  static const ::nc::binding::RegisterInternal NC_CONCAT(nc_internal_, __LINE__){ \
      js_name, &::nc::binding::method<op, ::nc::binding::Frame::NameList>}
// A method whose result is a node-id list: the host method, and its
// internal twin for the JS layer.
#define NC_ID_LIST_METHOD(js_name, op) \
  NC_METHOD(js_name, op);              \
  static const ::nc::binding::RegisterInternal NC_CONCAT(nc_internal_, __LINE__){ \
      js_name, &::nc::binding::method<op, ::nc::binding::Frame::IdList>}

}  // namespace nc::binding
