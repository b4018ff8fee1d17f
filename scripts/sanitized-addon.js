'use strict';
// Preloaded (node --require) by the sanitizer test run, in every process the
// tests start: makes require() of the regular addon (or of a prebuilt one in
// prebuilds/) load the instrumented build instead. The sanitizer runtimes
// themselves come in by LD_PRELOAD.
const Module = require('node:module');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const regular = path.join(root, 'build', 'Release', 'native_core.node');
const prebuilt = path.join(root, 'prebuilds') + path.sep;
const sanitized = path.join(process.env.NC_BUILD_DIR || path.join(root, 'build-sanitize'), 'Release', 'native_core.node');
if (!fs.existsSync(sanitized)) {
  throw new Error(`sanitized-addon: ${sanitized} is missing; run npm run build:sanitize`);
}
const resolve = Module._resolveFilename;
Module._resolveFilename = function resolveSanitized(request, parent, ...rest) {
  const found = resolve.call(this, request, parent, ...rest);
  return found === regular || found.startsWith(prebuilt) ? sanitized : found;
};
