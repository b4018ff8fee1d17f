'use strict';
// Runs every test: the C++ test executables that CMake builds from
// test/cpp/, then the node:test suites in test/. Builds the addon, the C++
// tests and the prebuilt binaries first (incrementally), unless given
// --no-build or a build folder in NC_BUILD_DIR. Exits non-zero on any failure.
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.NC_BUILD_DIR || path.join(root, 'build');
let failed = false;

// Time limits, so that a hang fails naming what hung instead of stalling
// the run: each C++ test program (each takes about a second), and each
// node:test file and test (the slowest file takes well under a minute).
const CPP_TIMEOUT_MS = 120000;
const NODE_TEST_TIMEOUT_MS = 300000;

// The package tests load the prebuilt binaries. They are built here,
// outside the tests' time limits, since from a cold cache (zig's libraries,
// the training run, LTO links that use one core each) that takes minutes;
// and beside the local build and the C++ tests, which use the other cores.
// Its output goes to a log, shown when it ends.
let prebuilt = Promise.resolve(0);
if (!process.env.NC_BUILD_DIR && !process.argv.includes('--no-build')) {
  fs.mkdirSync(buildDir, { recursive: true });
  const logFile = path.join(buildDir, 'prebuild.log');
  const log = fs.openSync(logFile, 'w');
  const child = spawn(process.execPath, [path.join(__dirname, 'build.js'), '--prebuild'], { stdio: ['ignore', log, log], cwd: root });
  fs.closeSync(log);
  process.on('exit', () => child.exitCode === null && child.kill());
  prebuilt = new Promise((resolve) => child.on('exit', (code, signal) => {
    process.stdout.write(fs.readFileSync(logFile, 'utf8'));
    console.log(`# prebuilt binaries: ${code === 0 ? 'current' : `build failed (${signal || `status ${code}`}), log ${path.relative(root, logFile)}`}`);
    resolve(code === 0 ? 0 : code || 1);
  }));
  const b = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '--tests'], { stdio: 'inherit', cwd: root });
  if (b.status !== 0) process.exit(b.status || 1);
}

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
  const r = spawnSync(exe, [], { stdio: 'inherit', cwd: root, timeout: CPP_TIMEOUT_MS, killSignal: 'SIGKILL' });
  if (r.error && r.error.code === 'ETIMEDOUT') {
    console.error(`# C++ test ${name} timed out after ${CPP_TIMEOUT_MS} ms`);
    failed = true;
  } else if (r.status !== 0) {
    console.error(`# C++ test ${name} failed (status ${r.status}, signal ${r.signal})`);
    failed = true;
  }
}

// The same C++ tests cross-built for arm64 and run under emulation, where
// the cross compiler and qemu are installed (test-arm64.js says when not).
{
  const r = spawnSync(process.execPath, [path.join(__dirname, 'test-arm64.js')], { stdio: 'inherit', cwd: root });
  if (r.status !== 0) failed = true;
}

async function nodeTests() {
  const status = await prebuilt;
  if (status !== 0) process.exit(status);
  const testDir = path.join(root, 'test');
  const files = fs.readdirSync(testDir).filter((f) => /\.test\.m?js$/.test(f)).sort()
    .map((f) => path.join('test', f));
  // One test file per core: the runner's default leaves one core idle, which
  // on a two-core machine halves the speed of the run.
  const concurrency = Math.max(2, os.availableParallelism());
  if (files.length) {
    const r = spawnSync(process.execPath, ['--test', `--test-timeout=${NODE_TEST_TIMEOUT_MS}`, `--test-concurrency=${concurrency}`, ...files],
      { stdio: 'inherit', cwd: root });
    if (r.status !== 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
}

nodeTests();
