'use strict';
// Runs every test: the node:test suites in test/, then the C++ test
// executables that CMake built from test/cpp/. Exits non-zero on any failure.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.NC_BUILD_DIR || path.join(root, 'build');
let failed = false;

const cppDir = path.join(root, 'test', 'cpp');
const cppTests = fs.existsSync(cppDir)
  ? fs.readdirSync(cppDir).filter((f) => f.endsWith('.cpp')).map((f) => f.slice(0, -4)).sort()
  : [];
for (const name of cppTests) {
  const exe = path.join(buildDir, name);
  if (!fs.existsSync(exe)) {
    console.error(`missing C++ test executable ${exe}; run npm run build`);
    failed = true;
    continue;
  }
  console.log(`# C++ test ${name}`);
  const r = spawnSync(exe, [], { stdio: 'inherit', cwd: root });
  if (r.status !== 0) {
    console.error(`# C++ test ${name} failed (status ${r.status}, signal ${r.signal})`);
    failed = true;
  }
}

const testDir = path.join(root, 'test');
const files = fs.readdirSync(testDir).filter((f) => /\.test\.m?js$/.test(f)).sort()
  .map((f) => path.join('test', f));
if (files.length) {
  const r = spawnSync(process.execPath, ['--test', ...files],
    { stdio: 'inherit', cwd: root });
  if (r.status !== 0) failed = true;
}
process.exit(failed ? 1 : 0);
