'use strict';
// Loads the compiled addon through node-gyp-build: a local build
// (build/Release, from a checkout or a source install) when there is one,
// else the prebuilt binary in prebuilds/<platform>-<arch>/ that fits this
// platform. Either failure is reported in one line that says what to do.
const path = require('node:path');
const load = require('node-gyp-build');

const root = path.join(__dirname, '..');
const HOW = 'build it from source with `npm rebuild native-core` (in a checkout: `npm run build`), which needs CMake 3.20+ and a C++20 compiler';

let file;
try {
  file = load.resolve(root);
} catch {
  // The prebuilt binaries of Linux are for glibc; on musl (Alpine) the
  // loader finds none and the addon is built from source. The loader takes
  // the C library from LIBC where that is set.
  const musl = process.platform === 'linux' && (process.env.LIBC ? process.env.LIBC === 'musl'
    : !process.report.getReport().header.glibcVersionRuntime);
  throw new Error(`native-core: no addon built or prebuilt for ${process.platform}-${process.arch}${musl ? ' with musl' : ''}; ${HOW}`);
}
try {
  module.exports = require(file);
} catch (err) {
  const why = String(err && err.message).split('\n')[0];
  throw new Error(`native-core: cannot load ${file}: ${why}; ${HOW}`, { cause: err });
}
