#include "binding/host.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#endif

// Strings over memory the addon keeps owning. Node 20 has them under
// NAPI_EXPERIMENTAL; they are declared weak here so that the addon still
// loads where they are missing (they are then null and results are copied).
#if !defined(NODE_API_EXPERIMENTAL_HAS_EXTERNAL_STRINGS) && NAPI_VERSION < 10
extern "C" {
__attribute__((weak, visibility("default"))) napi_status NAPI_CDECL node_api_create_external_string_latin1(
    napi_env env, char* str, size_t length, napi_finalize finalize_callback, void* finalize_hint,
    napi_value* result, bool* copied);
__attribute__((weak, visibility("default"))) napi_status NAPI_CDECL node_api_create_external_string_utf16(
    napi_env env, char16_t* str, size_t length, napi_finalize finalize_callback, void* finalize_hint,
    napi_value* result, bool* copied);
}
#else
#pragma weak node_api_create_external_string_latin1
#pragma weak node_api_create_external_string_utf16
#endif

namespace nc::binding {

std::vector<MethodEntry>& method_registry() {
  static std::vector<MethodEntry> registry;
  return registry;
}

std::vector<MethodEntry>& internal_registry() {
  static std::vector<MethodEntry> registry;
  return registry;
}

void LiveDocuments::insert(const void* p) {
  if ((size_ + 1) * 2 > cells_.size()) rehash(std::max<std::size_t>(16, cells_.size() * 2));
  std::size_t i = home(p);
  while (cells_[i] != nullptr) {
    if (cells_[i] == p) return;
    i = (i + 1) & mask_;
  }
  cells_[i] = p;
  ++size_;
}

void LiveDocuments::erase(const void* p) {
  if (last_ == p) last_ = nullptr;
  if (recent_[1] == p) recent_[1] = nullptr;
  if (recent_[0] == p) {
    recent_[0] = recent_[1];
    recent_[1] = nullptr;
  }
  if (size_ == 0) return;
  std::size_t i = home(p);
  while (cells_[i] != p) {
    if (cells_[i] == nullptr) return;
    i = (i + 1) & mask_;
  }
  // Backward shift: move later members of the run into the hole whenever
  // their home does not lie (cyclically) between the hole and them.
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask_; cells_[j] != nullptr; j = (j + 1) & mask_) {
    const std::size_t h = home(cells_[j]);
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (!stays) {
      cells_[hole] = cells_[j];
      hole = j;
    }
  }
  cells_[hole] = nullptr;
  --size_;
}

void LiveDocuments::rehash(std::size_t capacity) {
  std::vector<const void*> old = std::move(cells_);
  cells_.assign(capacity, nullptr);
  mask_ = capacity - 1;
  shift_ = 64 - std::countr_zero(capacity);
  size_ = 0;
  for (const void* p : old) {
    if (p == nullptr) continue;
    std::size_t i = home(p);
    while (cells_[i] != nullptr) i = (i + 1) & mask_;
    cells_[i] = p;
    ++size_;
  }
}

namespace {

// A short description of a value for conversion messages.
std::string describe(napi_env env, napi_value v) {
  napi_valuetype t;
  if (napi_typeof(env, v, &t) != napi_ok) return "a value";
  switch (t) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: {
      bool b = false;
      napi_get_value_bool(env, v, &b);
      return b ? "boolean true" : "boolean false";
    }
    case napi_number: {
      double d = 0;
      napi_get_value_double(env, v, &d);
      if (std::isnan(d)) return "number NaN";
      std::string s = std::to_string(d);
      return "number " + s;
    }
    case napi_string: {
      std::size_t n = 0;
      napi_get_value_string_utf8(env, v, nullptr, 0, &n);
      std::string s(std::min<std::size_t>(n, 40), '\0');
      std::size_t copied = 0;
      if (!s.empty()) napi_get_value_string_utf8(env, v, s.data(), s.size() + 1, &copied);
      s.resize(copied);
      return "string \"" + s + (n > 40 ? "...\"" : "\"");
    }
    case napi_symbol: return "a symbol";
    case napi_object: return "an object";
    case napi_function: return "a function";
    case napi_external: return "an external";
    case napi_bigint: return "a bigint";
  }
  return "a value";
}

napi_status fail(napi_status s, HostError* error, std::string message) {
  *error = HostError{s, std::move(message)};
  return s;
}

}  // namespace

napi_status read_int64(napi_env env, napi_value v, std::int64_t* out, HostError* error) {
  napi_status s = napi_get_value_int64(env, v, out);
  if (s != napi_ok) return fail(s, error, "expected a node id number, got " + describe(env, v));
  return s;
}

namespace {

// Reads a string as UTF-8 into `buffer` (`capacity` bytes), or returns its
// length in `*length` and false when it may not have fitted. Node-API
// writes at most capacity - 1 bytes and never splits a character, so a
// result that ends more than three bytes short of that is whole. Lone
// surrogates become U+FFFD, as the runtime's UTF-8 conversion makes them.
bool read_utf8_into(napi_env env, napi_value v, char* buffer, std::size_t capacity, std::size_t* length,
                    napi_status* status) {
  *status = napi_get_value_string_utf8(env, v, buffer, capacity, length);
  return *status == napi_ok && *length + 4 < capacity;
}

napi_status read_utf8_long(napi_env env, napi_value v, std::string* out, HostError* error) {
  std::size_t n = 0;
  napi_status s = napi_get_value_string_utf8(env, v, nullptr, 0, &n);
  if (s != napi_ok) return fail(s, error, "expected a string, got " + describe(env, v));
  std::size_t copied = 0;
  // The buffer needs room for the terminating NUL that Node-API writes.
  out->resize(n + 1);
  s = napi_get_value_string_utf8(env, v, out->data(), n + 1, &copied);
  out->resize(copied);
  if (s != napi_ok) return fail(s, error, "cannot read string argument");
  return s;
}

}  // namespace

napi_status read_string(napi_env env, napi_value v, StringArg* out, HostError* error) {
  std::size_t got = 0;
  napi_status s;
  if (read_utf8_into(env, v, out->inline_bytes, StringArg::kInlineBytes, &got, &s)) {
    out->view = std::string_view(out->inline_bytes, got);
    return napi_ok;
  }
  if (s != napi_ok) return fail(s, error, "expected a string, got " + describe(env, v));
  s = read_utf8_long(env, v, &out->heap, error);
  out->view = out->heap;
  return s;
}

napi_status read_string(napi_env env, napi_value v, std::string* out, HostError* error) {
  constexpr std::size_t kShortBytes = 128;
  char buffer[kShortBytes];
  std::size_t got = 0;
  napi_status s;
  if (read_utf8_into(env, v, buffer, kShortBytes, &got, &s)) {
    out->assign(buffer, got);
    return napi_ok;
  }
  if (s != napi_ok) return fail(s, error, "expected a string, got " + describe(env, v));
  return read_utf8_long(env, v, out, error);
}

napi_status read_bool(napi_env env, napi_value v, bool* out, HostError* error) {
  napi_status s = napi_get_value_bool(env, v, out);
  if (s != napi_ok) return fail(s, error, "expected a boolean, got " + describe(env, v));
  return s;
}

napi_status read_uint32(napi_env env, napi_value v, std::uint32_t* out, HostError* error) {
  napi_status s = napi_get_value_uint32(env, v, out);
  if (s != napi_ok) return fail(s, error, "expected an unsigned integer, got " + describe(env, v));
  return s;
}

bool is_null_or_undefined(napi_env env, napi_value v) {
  napi_valuetype t;
  if (napi_typeof(env, v, &t) != napi_ok) return false;
  return t == napi_undefined || t == napi_null;
}

napi_status array_length(napi_env env, napi_value v, std::uint32_t* out, HostError* error) {
  bool is_array = false;
  napi_status s = napi_is_array(env, v, &is_array);
  if (s != napi_ok) return fail(s, error, "expected an array");
  if (!is_array) return fail(napi_array_expected, error, "expected an array, got " + describe(env, v));
  s = napi_get_array_length(env, v, out);
  if (s != napi_ok) return fail(s, error, "expected an array");
  return s;
}

napi_status array_element(napi_env env, napi_value array, std::uint32_t i, napi_value* out, HostError* error) {
  napi_status s = napi_get_element(env, array, i, out);
  if (s != napi_ok) return fail(s, error, "cannot read array element " + std::to_string(i));
  return s;
}

napi_status write(napi_env env, const NodeId& v, napi_value* out) {
  return napi_create_int64(env, encode_node(v), out);
}

napi_status write(napi_env env, const std::optional<NodeId>& v, napi_value* out) {
  if (!v) return napi_get_null(env, out);
  return write(env, *v, out);
}

napi_status write(napi_env env, const std::vector<NodeId>& v, napi_value* out) {
  napi_status s = napi_create_array_with_length(env, v.size(), out);
  for (std::size_t i = 0; s == napi_ok && i < v.size(); ++i) {
    napi_value item;
    s = napi_create_int64(env, encode_node(v[i]), &item);
    if (s == napi_ok) s = napi_set_element(env, *out, static_cast<std::uint32_t>(i), item);
  }
  return s;
}

napi_status write(napi_env env, std::span<const Slot> v, napi_value* out) {
  napi_status s = napi_create_array_with_length(env, v.size(), out);
  for (std::size_t i = 0; s == napi_ok && i < v.size(); ++i) {
    napi_value item;
    s = napi_create_int64(env, encode_node(node_id(v[i])), &item);
    if (s == napi_ok) s = napi_set_element(env, *out, static_cast<std::uint32_t>(i), item);
  }
  return s;
}

napi_status IdScratch::renew(napi_env env, std::size_t units_wanted, napi_value* out) {
  void* memory = nullptr;
  napi_value array_buffer;
  napi_status s = napi_create_arraybuffer(env, units_wanted * sizeof(std::uint32_t), &memory, &array_buffer);
  if (s != napi_ok) return s;
  // The view is made here too: a Uint32Array constructor replaced on the JS
  // side before the package loaded never sees the buffer.
  if ((s = napi_create_typedarray(env, napi_uint32_array, units_wanted, array_buffer, 0, out)) != napi_ok) return s;
  napi_ref ref = nullptr;
  if ((s = napi_create_reference(env, array_buffer, 1, &ref)) != napi_ok) return s;
  // JS may still hold the old buffer (a list it is copying out, or the
  // view lib/arrays.js reads lists from); the runtime frees it when nothing
  // does. Its count cell says it is no longer written (kStaleCount), so a
  // renewal that lib/arrays.js did not ask for (an internal function
  // called from elsewhere) cannot leave it reading an old list: it sees
  // the mark and fetches the current buffer (currentIdScratch).
  if (buffer) {
    napi_value old;
    bool detached = true;
    if (napi_get_reference_value(env, buffer, &old) == napi_ok && old &&
        napi_is_detached_arraybuffer(env, old, &detached) == napi_ok && !detached && units) {
      units[0] = kStaleCount;
    }
    napi_delete_reference(env, buffer);
  }
  buffer = ref;
  units = static_cast<std::uint32_t*>(memory);
  capacity = units_wanted;
  return napi_ok;
}

namespace {

// Makes room for `n` ids (and the count) in the scratch. A buffer that a
// long list grew past kKeepUnits goes back to the first size at the next
// list that fits in one.
napi_status reserve_ids(napi_env env, IdScratch& scratch, std::size_t n, napi_value* out) {
  const std::size_t wanted = n + 1;
  // The buffer is never handed to users, but the addon's internal
  // functions can be reached by loading it directly; a buffer someone
  // transferred away is not written into.
  bool detached = false;
  if (scratch.buffer) {
    napi_value buffer;
    napi_status s = napi_get_reference_value(env, scratch.buffer, &buffer);
    if (s == napi_ok) s = napi_is_detached_arraybuffer(env, buffer, &detached);
    if (s != napi_ok) return s;
  }
  if (!detached && wanted <= scratch.capacity &&
      !(scratch.capacity > IdScratch::kKeepUnits && wanted <= IdScratch::kInitialUnits)) {
    return napi_get_undefined(env, out);
  }
  std::size_t capacity = IdScratch::kInitialUnits;
  while (capacity < wanted) capacity *= 2;
  return scratch.renew(env, capacity, out);
}

}  // namespace

napi_status write_id_list(napi_env env, EnvData* data, std::span<const Slot> v, napi_value* out) {
  if (!data) return napi_generic_failure;
  napi_status s = reserve_ids(env, data->ids, v.size(), out);
  if (s != napi_ok) return s;
  std::uint32_t* units = data->ids.units;
  units[0] = static_cast<std::uint32_t>(v.size());
  std::copy(v.begin(), v.end(), units + 1);
  return napi_ok;
}

napi_status write_id_list(napi_env env, EnvData* data, const std::vector<NodeId>& v, napi_value* out) {
  if (!data) return napi_generic_failure;
  // Lists hold ids of live nodes, all of generation 1 with a 32-bit index;
  // anything else could not be written as a slot number.
  for (const NodeId& id : v) {
    if (id.generation != kSlotGeneration || id.index > 0xFFFFFFFFu) return napi_generic_failure;
  }
  napi_status s = reserve_ids(env, data->ids, v.size(), out);
  if (s != napi_ok) return s;
  std::uint32_t* units = data->ids.units;
  units[0] = static_cast<std::uint32_t>(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) units[i + 1] = static_cast<std::uint32_t>(v[i].index);
  return napi_ok;
}

// The table number of `name`, given one now if it has none and the table
// has room; false when it cannot have one. `*strings` caches the table
// object across calls within one list.
napi_status name_number(napi_env env, NameTable& table, std::string_view name, napi_value* strings,
                        std::uint32_t* number, bool* numbered) {
  *numbered = false;
  if (auto it = table.index.find(name); it != table.index.end()) {
    *number = it->second;
    *numbered = true;
    return napi_ok;
  }
  if (name.size() > NameTable::kMaxNameBytes || table.index.size() >= NameTable::kMaxNames) return napi_ok;
  const auto next = static_cast<std::uint32_t>(table.index.size());
  napi_value str, key;
  napi_status s = write(env, name, &str);
  if (s == napi_ok && !*strings) s = napi_get_reference_value(env, table.strings, strings);
  // The key as a string: a property name must be one (a number is refused).
  char digits[12];
  const int digit_count = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(next));
  if (s == napi_ok) s = napi_create_string_latin1(env, digits, static_cast<std::size_t>(digit_count), &key);
  if (s != napi_ok) return s;
  // Defined, not set: no setter or trap runs, and the entry cannot be
  // changed afterwards. A table made unable to take it (frozen through
  // an internal function) only means this name has no number.
  napi_property_descriptor entry{nullptr, key, nullptr, nullptr, nullptr, str, napi_enumerable, nullptr};
  if (napi_define_properties(env, *strings, 1, &entry) != napi_ok) {
    napi_value ignored;
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
    return napi_ok;
  }
  table.index.emplace(std::string(name), next);
  *number = next;
  *numbered = true;
  return napi_ok;
}

napi_status write_name_list(napi_env env, EnvData* data, const std::vector<std::string>& v, napi_value* out) {
  if (!data || !data->names.strings) return write(env, v, out);
  NameTable& table = data->names;
  // Every name gets its number first: a list with a name that cannot have
  // one goes as strings, before the scratch is touched.
  table.numbers.clear();
  napi_value strings = nullptr;
  for (const std::string& name : v) {
    std::uint32_t number = 0;
    bool numbered = false;
    napi_status s = name_number(env, table, name, &strings, &number, &numbered);
    if (s != napi_ok) return s;
    if (!numbered) return write(env, v, out);
    table.numbers.push_back(number);
  }
  napi_status s = reserve_ids(env, data->ids, v.size(), out);
  if (s != napi_ok) return s;
  std::uint32_t* units = data->ids.units;
  // Nothing above runs user code (the table is the addon's own object and
  // its entries are defined, not set), so the numbers are this list's; the
  // test keeps the copy inside the buffer regardless.
  if (table.numbers.size() != v.size()) return napi_generic_failure;
  units[0] = static_cast<std::uint32_t>(v.size());
  std::copy(table.numbers.begin(), table.numbers.end(), units + 1);
  return napi_ok;
}

std::uint32_t* id_scratch_room(napi_env env, IdScratch& scratch, std::size_t n) {
  if (!scratch.buffer || n + 1 > scratch.capacity) return nullptr;
  napi_value buffer;
  bool detached = true;
  if (napi_get_reference_value(env, scratch.buffer, &buffer) != napi_ok ||
      napi_is_detached_arraybuffer(env, buffer, &detached) != napi_ok || detached) {
    return nullptr;
  }
  return scratch.units;
}

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Decodes UTF-8 into UTF-16 code units; a malformed sequence becomes U+FFFD.
// Returns the number of units written (at most n).
std::size_t utf8_to_utf16(const unsigned char* p, std::size_t n, char16_t* out) {
  std::size_t i = 0, o = 0;
  while (i < n) {
    std::size_t run = ascii_prefix(p + i, n - i);
    for (std::size_t k = 0; k < run; ++k) out[o++] = p[i + k];
    i += run;
    if (i >= n) break;
    std::size_t len = 1;
    char32_t cp = serializer::decode_utf8(p + i, p + n, &len);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
  }
  return o;
}

}  // namespace

napi_status write(napi_env env, std::string_view v, napi_value* out) {
  // The runtime's own UTF-8 decoder validates and then decodes; for long
  // results it is cheaper to hand over ASCII as Latin-1 (a plain copy) and
  // everything else as UTF-16 decoded here.
  const auto* p = reinterpret_cast<const unsigned char*>(v.data() ? v.data() : "");
  if (ascii_prefix(p, v.size()) == v.size()) {
    return napi_create_string_latin1(env, reinterpret_cast<const char*>(p), v.size(), out);
  }
  if (v.size() < 256) return napi_create_string_utf8(env, reinterpret_cast<const char*>(p), v.size(), out);
  EnvData* data = env_data(env);
  if (!data) {
    std::unique_ptr<char16_t[]> units(new char16_t[v.size()]);
    std::size_t n = utf8_to_utf16(p, v.size(), units.get());
    return napi_create_string_utf16(env, units.get(), n, out);
  }
  std::vector<char16_t>& units = data->utf16_scratch;
  if (units.size() < v.size()) units.resize(v.size());
  std::size_t n = utf8_to_utf16(p, v.size(), units.data());
  napi_status s = napi_create_string_utf16(env, units.data(), n, out);
  if (units.size() * sizeof(char16_t) > kScratchKeepBytes) std::vector<char16_t>().swap(units);
  return s;
}

// ---------------------------------------------------------------------------
// Serializer results.

namespace {


// Runs when the collector frees an external string (or at once, when the
// runtime copied the units after all), possibly in the middle of a
// collection or after the environment has gone: it only hands the block
// back, and makes no Node-API call.
void return_block(napi_env, void* data, void* hint) {
  static_cast<serializer::BlockPool*>(hint)->lent_block_returned(static_cast<unsigned char*>(data));
}

// The runtime may free an external string, and so call return_block, after
// the environment that made it has gone: when a worker's isolate is torn
// down, which happens after the runtime has unloaded the worker's copy of the
// addon. So the addon is pinned in memory for the life of the process
// before any string is handed over; if that cannot be done, results are
// copied instead.
bool pin_addon() {
#if defined(__unix__) || defined(__APPLE__)
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&return_block), &info) || !info.dli_fname) return false;
  // NOLOAD: only the copy already loaded. The handle is never closed.
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#else
  return false;
#endif
}

}  // namespace

ResultBuffer::ResultBuffer() : pool_(serializer::BlockPool::create()), buffer_(pool_) {
  external_ = node_api_create_external_string_latin1 != nullptr && node_api_create_external_string_utf16 != nullptr &&
              pin_addon();
}

void ResultBuffer::report_lent_bytes(napi_env env) {
  const auto lent = std::max<std::int64_t>(0, static_cast<std::int64_t>(pool_->lent_bytes()) - kUnreportedLentBytes);
  if (lent == reported_bytes_) return;
  std::int64_t ignored;
  if (napi_adjust_external_memory(env, lent - reported_bytes_, &ignored) == napi_ok) reported_bytes_ = lent;
}

napi_status ResultBuffer::finish(napi_env env, napi_value* out) {
  const std::size_t n = buffer_.size();
  const bool two_byte = buffer_.two_byte();
  napi_status s;
  if (n < kExternalMinUnits || n > kMaxStringUnits || !external_) {
    s = two_byte ? napi_create_string_utf16(env, buffer_.utf16_data(), n, out)
                 : napi_create_string_latin1(env, reinterpret_cast<const char*>(buffer_.latin1_data()), n, out);
    // A block grown far past what short results need goes back.
    if (buffer_.capacity_bytes() > kScratchKeepBytes) buffer_.drop_block();
    buffer_.clear();
  } else {
    unsigned char* block = buffer_.release_fitted();
    pool_->lend(block);
    bool copied = false;
    s = two_byte ? node_api_create_external_string_utf16(env, reinterpret_cast<char16_t*>(block), n, return_block,
                                                          pool_, out, &copied)
                 : node_api_create_external_string_latin1(env, reinterpret_cast<char*>(block), n, return_block,
                                                           pool_, out, &copied);
    // A failure comes from the argument checks, before the runtime takes
    // the block (lengths beyond its longest string never get here): it
    // will never call return_block for it.
    if (s != napi_ok) pool_->lent_block_returned(block);
  }
  report_lent_bytes(env);
  return s;
}

std::size_t utf16_length(std::string_view utf8) {
  // One unit per lead byte, two for a four-byte sequence.
  std::size_t n = 0;
  for (unsigned char c : utf8) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  return n;
}

HostError write_error(napi_status status, std::size_t units) {
  if (units > kMaxStringUnits) {
    return {status, "the result is longer than a JavaScript string can hold: " + std::to_string(units) +
                        " characters, at most " + std::to_string(kMaxStringUnits)};
  }
  return {status, "cannot make the result value"};
}

napi_status write(napi_env env, const std::optional<std::string_view>& v, napi_value* out) {
  if (!v) return napi_get_null(env, out);
  return write(env, *v, out);
}

napi_status write(napi_env env, const std::optional<std::string>& v, napi_value* out) {
  if (!v) return napi_get_null(env, out);
  return write(env, std::string_view(*v), out);
}

napi_status write(napi_env env, const std::vector<std::string>& v, napi_value* out) {
  napi_status s = napi_create_array_with_length(env, v.size(), out);
  for (std::size_t i = 0; s == napi_ok && i < v.size(); ++i) {
    napi_value item;
    s = write(env, std::string_view(v[i]), &item);
    if (s == napi_ok) s = napi_set_element(env, *out, static_cast<std::uint32_t>(i), item);
  }
  return s;
}

napi_status write(napi_env env, bool v, napi_value* out) { return napi_get_boolean(env, v, out); }
napi_status write(napi_env env, std::int32_t v, napi_value* out) { return napi_create_int32(env, v, out); }
napi_status write(napi_env env, std::uint32_t v, napi_value* out) { return napi_create_uint32(env, v, out); }
napi_status write_undefined(napi_env env, napi_value* out) { return napi_get_undefined(env, out); }

}  // namespace nc::binding
