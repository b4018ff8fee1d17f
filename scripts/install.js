'use strict';
// Runs when the package is installed. When an addon loads already (the
// prebuilt binary for this platform, or an earlier build) there is nothing
// to do; otherwise it builds the addon alone from source (the C++ tests and
// benchmarks are left to `npm test` and `npm run build`).
// NATIVE_CORE_BUILD_FROM_SOURCE=1 (or npm's --build-from-source) skips the
// check.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const wanted = [process.env.NATIVE_CORE_BUILD_FROM_SOURCE, process.env.npm_config_build_from_source];
const fromSource = wanted.some((v) => v === '1' || v === 'true' || v === 'native-core');

if (!fromSource) {
  const probe = spawnSync(process.execPath, ['-e', `
    try {
      require(${JSON.stringify(path.join(root, 'lib', 'addon.js'))});
    } catch (err) {
      process.stderr.write(String((err.cause || err).message).split('\\n')[0]);
      process.exit(err.cause ? 1 : 2);
    }`], { encoding: 'utf8' });
  if (probe.status === 0) process.exit(0);
  // A prebuilt that is there and does not load (on an older glibc, say) is
  // worth a word; the usual case, none that fits the platform (another
  // architecture, musl), is not.
  if (probe.status === 1 && fs.existsSync(path.join(root, 'prebuilds', `${process.platform}-${process.arch}`))) {
    console.error(`native-core: the prebuilt addon does not load here (${probe.stderr.trim()}); building from source`);
  }
}
// An installed package keeps only the addon; a checkout (npm install in a
// clone) keeps its build folder for the next incremental build.
const clean = fs.existsSync(path.join(root, '.git')) ? [] : ['--clean'];
const r = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '--addon', ...clean], { stdio: 'inherit', cwd: root });
process.exit(r.status === null ? 1 : r.status);
