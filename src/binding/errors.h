// Host errors: a Node-API status with a message, and the one place where
// they are thrown into the runtime.
#pragma once

#include <node_api.h>

#include <string>

#include "document/store.h"

namespace nc::binding {

struct HostError {
  napi_status status = napi_generic_failure;
  std::string message;
};

// "InvalidArg", "GenericFailure", ... ("Unknown" for numbers past the table).
const char* status_name(napi_status status);

HostError host_error(const StoreError& error);

// Throws the error unless an exception is already pending, in which case
// that exception is rethrown and this one is dropped.
void throw_host_error(napi_env env, const HostError& error);

}  // namespace nc::binding
