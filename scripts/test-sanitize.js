'use strict';
// Builds the addon and the C++ tests with AddressSanitizer and
// UndefinedBehaviorSanitizer, then runs the whole test suite against them.
const { execFileSync, spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
execFileSync(process.execPath, [path.join(__dirname, 'build.js'), '--sanitize'], { stdio: 'inherit', cwd: root });

const lib = (name) => execFileSync('g++', [`-print-file-name=${name}`], { encoding: 'utf8' }).trim();
const env = {
  ...process.env,
  NC_BUILD_DIR: path.join(root, 'build-sanitize'),
  // node is not instrumented; the runtimes must come first in the process.
  LD_PRELOAD: [lib('libasan.so'), lib('libubsan.so')].join(':'),
  // Node itself keeps memory alive at exit by design; leaks of the addon
  // are checked by the leak tests and valgrind instead.
  ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1:strict_init_order=1',
  UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
  NODE_OPTIONS: `${process.env.NODE_OPTIONS || ''} --require ${path.join(__dirname, 'sanitized-addon.js')}`.trim(),
};
const r = spawnSync(process.execPath, [path.join(__dirname, 'test.js')], { stdio: 'inherit', cwd: root, env });
process.exit(r.status === null ? 1 : r.status);
