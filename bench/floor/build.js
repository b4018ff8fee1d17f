'use strict';
// Builds the reference addon (floor.c) with the system C compiler against
// node-api-headers into build/bench-floor/, when its source is newer than
// the last build, and loads it. Nothing is installed: the benchmark that
// needs it builds it. On Linux an addon is a shared object whose Node-API
// symbols stay undefined until Node loads it.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const source = path.join(__dirname, 'floor.c');
const outDir = path.join(root, 'build', 'bench-floor');
const out = path.join(outDir, 'floor.node');

function loadFloor() {
  const stale = !fs.existsSync(out) || fs.statSync(out).mtimeMs < fs.statSync(source).mtimeMs;
  if (stale) {
    const include = path.join(path.dirname(require.resolve('node-api-headers/package.json')), 'include');
    fs.mkdirSync(outDir, { recursive: true });
    const args = ['-O2', '-std=c11', '-Wall', '-Wextra', '-fPIC', '-shared', `-I${include}`, '-o', out, source];
    if (process.platform === 'darwin') args.push('-undefined', 'dynamic_lookup');
    execFileSync(process.env.CC || 'cc', args, { stdio: 'inherit' });
  }
  return require(out);
}

module.exports = { loadFloor };
