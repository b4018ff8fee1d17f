'use strict';
// Preloaded by the sanitizer test run: makes require() of the regular addon
// load the instrumented build instead.
const Module = require('node:module');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const regular = path.join(root, 'build', 'Release', 'native_core.node');
const sanitized = path.join(root, 'build-sanitize', 'Release', 'native_core.node');
const resolve = Module._resolveFilename;
Module._resolveFilename = function (request, parent, ...rest) {
  const found = resolve.call(this, request, parent, ...rest);
  return found === regular ? sanitized : found;
};
