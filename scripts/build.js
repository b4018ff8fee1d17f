'use strict';
// Configures and builds the addon with CMake. Usage:
//   node scripts/build.js [--sanitize] [--debug]
// The addon lands in build/Release/native_core.node (or build-sanitize/...).
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const sanitize = args.includes('--sanitize');
const debug = args.includes('--debug');
const buildDir = path.join(root, sanitize ? 'build-sanitize' : 'build');

let headers;
try {
  headers = path.dirname(require.resolve('node-api-headers/include/node_api.h', { paths: [root] }));
} catch {
  console.error('native-core: the npm package node-api-headers is missing; run npm install');
  process.exit(1);
}

function run(cmd, argv) {
  execFileSync(cmd, argv, { stdio: 'inherit', cwd: root });
}

const jobs = String(Math.max(1, Math.min(os.cpus().length, 16)));
run('cmake', [
  '-S', root, '-B', buildDir,
  `-DCMAKE_BUILD_TYPE=${debug ? 'Debug' : sanitize ? 'RelWithDebInfo' : 'Release'}`,
  `-DNC_SANITIZE=${sanitize ? 'ON' : 'OFF'}`,
  `-DNODE_API_HEADERS_DIR=${headers}`,
]);
run('cmake', ['--build', buildDir, '--parallel', jobs]);

const built = path.join(buildDir, 'native_core.node');
const outDir = path.join(buildDir, 'Release');
fs.mkdirSync(outDir, { recursive: true });
// Copy then rename: a process that has the old addon loaded keeps its
// mapping of the old file instead of seeing it rewritten underneath.
const target = path.join(outDir, 'native_core.node');
const partial = `${target}.${process.pid}.tmp`;
fs.copyFileSync(built, partial);
fs.renameSync(partial, target);
