// The smallest addon that does the work of our common call shapes, as a
// reference for what a native call costs before any store work: arguments
// read with one Node-API call each (strings as UTF-8 into a stack buffer),
// a lookup in a fixed table, one result made. Built by bench/floor/build.js.
#include <node_api.h>
#include <string.h>

#define SLOTS 64
#define NAME_MAX_LEN 64
#define VALUE_MAX_LEN 256

// Per slot one attribute (name, value): enough to answer get/set shapes.
typedef struct {
  char name[NAME_MAX_LEN];
  char value[VALUE_MAX_LEN];
  size_t value_len;
} Slot;

static Slot slots[SLOTS];
static unsigned made = 0;

static unsigned slot_of(napi_env env, napi_value v) {
  uint32_t n = 0;
  napi_get_value_uint32(env, v, &n);
  return n % SLOTS;
}

// Reads a string argument into buf; returns its length, or -1 if it is no
// string or too long for the buffer.
static long read_string(napi_env env, napi_value v, char* buf, size_t cap) {
  size_t len = 0;
  if (napi_get_value_string_utf8(env, v, buf, cap, &len) != napi_ok) return -1;
  if (len + 1 >= cap) return -1;
  return (long)len;
}

static napi_value undefined(napi_env env) {
  napi_value u;
  napi_get_undefined(env, &u);
  return u;
}

// empty(): no arguments read, undefined back.
static napi_value empty(napi_env env, napi_callback_info info) {
  (void)info;
  return undefined(env);
}

// get(number, name): the slot's value when its name matches, else null.
static napi_value get(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc < 2) return undefined(env);
  unsigned s = slot_of(env, argv[0]);
  char name[NAME_MAX_LEN];
  if (read_string(env, argv[1], name, sizeof name) < 0) return undefined(env);
  napi_value out;
  if (strcmp(name, slots[s].name) != 0) {
    napi_get_null(env, &out);
    return out;
  }
  napi_create_string_utf8(env, slots[s].value, slots[s].value_len, &out);
  return out;
}

// text(number): the slot's value (a number in, a string out).
static napi_value text(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc < 1) return undefined(env);
  unsigned s = slot_of(env, argv[0]);
  napi_value out;
  napi_create_string_utf8(env, slots[s].value, slots[s].value_len, &out);
  return out;
}

// set(number, name, value): stores both strings in the slot.
static napi_value set(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value argv[3];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc < 3) return undefined(env);
  unsigned s = slot_of(env, argv[0]);
  char name[NAME_MAX_LEN];
  char value[VALUE_MAX_LEN];
  long vlen;
  if (read_string(env, argv[1], name, sizeof name) < 0) return undefined(env);
  if ((vlen = read_string(env, argv[2], value, sizeof value)) < 0) return undefined(env);
  memcpy(slots[s].name, name, sizeof name);
  memcpy(slots[s].value, value, (size_t)vlen + 1);
  slots[s].value_len = (size_t)vlen;
  return undefined(env);
}

// create(name): a string in, a number out (the shape of createElement).
static napi_value create(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  char name[NAME_MAX_LEN];
  if (argc < 1 || read_string(env, argv[0], name, sizeof name) < 0) return undefined(env);
  napi_value out;
  napi_create_uint32(env, made++, &out);
  return out;
}

// append(number, number): two numbers in, the second back (appendChild).
static napi_value append(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc < 2) return undefined(env);
  (void)slot_of(env, argv[0]);
  (void)slot_of(env, argv[1]);
  return argv[1];
}

NAPI_MODULE_INIT() {
  static const char* names[] = { "id", "class", "href", "title" };
  for (unsigned s = 0; s < SLOTS; s++) {
    strcpy(slots[s].name, names[s % 4]);
    strcpy(slots[s].value, s % 2 ? "nav-item" : "main");
    slots[s].value_len = strlen(slots[s].value);
  }
  napi_property_descriptor props[] = {
    { "empty", NULL, empty, NULL, NULL, NULL, napi_default, NULL },
    { "get", NULL, get, NULL, NULL, NULL, napi_default, NULL },
    { "text", NULL, text, NULL, NULL, NULL, napi_default, NULL },
    { "set", NULL, set, NULL, NULL, NULL, napi_default, NULL },
    { "create", NULL, create, NULL, NULL, NULL, napi_default, NULL },
    { "append", NULL, append, NULL, NULL, NULL, napi_default, NULL },
  };
  napi_define_properties(env, exports, sizeof props / sizeof props[0], props);
  return exports;
}
