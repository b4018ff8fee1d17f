'use strict';
// Cross-builds the C++ test executables of test/cpp/ for 64-bit Arm Linux
// (build-arm64/, with the toolchain file cmake/aarch64-linux-gnu.cmake) and
// runs each under qemu-aarch64, so that the NEON forms of the vector loops
// are held to the same tests as the x86-64 ones. Needs Debian's
// g++-aarch64-linux-gnu, qemu-user and libc6-arm64-cross; without them it
// says so and exits 0, except under CI=true, where it fails.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-arm64');
const sysroot = '/usr/aarch64-linux-gnu';
const compiler = 'aarch64-linux-gnu-g++';
const emulator = 'qemu-aarch64';
// Emulated, a test takes a few times as long as natively.
const TIMEOUT_MS = 300000;

function onPath(name) {
  return (process.env.PATH || '').split(path.delimiter).filter(Boolean)
    .some((dir) => {
      try {
        fs.accessSync(path.join(dir, name), fs.constants.X_OK);
        return true;
      } catch {
        return false;
      }
    });
}

const missing = [];
if (!onPath(compiler)) missing.push(`${compiler} (package g++-aarch64-linux-gnu)`);
if (!onPath(emulator)) missing.push(`${emulator} (package qemu-user)`);
if (!fs.existsSync(path.join(sysroot, 'lib', 'ld-linux-aarch64.so.1'))) missing.push(`${sysroot} (package libc6-arm64-cross)`);
if (!onPath('cmake')) missing.push('cmake');
if (missing.length) {
  const what = `arm64 C++ tests: missing ${missing.join(', ')}`;
  if (process.env.CI === 'true') {
    console.error(`# ${what}`);
    process.exit(1);
  }
  console.log(`# ${what}; skipped`);
  process.exit(0);
}

const started = Date.now();
const jobs = Math.max(1, typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
function run(argv) {
  const r = spawnSync('cmake', argv, { stdio: 'inherit', cwd: root });
  if (r.status !== 0) {
    console.error(`# arm64 C++ tests: cmake ${argv[0]} failed`);
    process.exit(r.status || 1);
  }
}
if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
  run(['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release', '-DNC_BUILD_ADDON=OFF',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`]);
}
run(['--build', buildDir, '--target', 'nc_tests', '--parallel', String(jobs)]);
const built = Date.now();

const tests = fs.readdirSync(path.join(root, 'test', 'cpp')).filter((f) => f.endsWith('.cpp'))
  .map((f) => f.slice(0, -4)).sort();

// Runs one test, its output kept to print whole when it ends.
function runTest(name) {
  return new Promise((resolve) => {
    const exe = path.join(buildDir, name);
    if (!fs.existsSync(exe)) {
      resolve({ name, ok: false, output: `missing ${exe}\n` });
      return;
    }
    const child = spawn(emulator, ['-L', sysroot, exe], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
    const chunks = [];
    child.stdout.on('data', (d) => chunks.push(d));
    child.stderr.on('data', (d) => chunks.push(d));
    const timer = setTimeout(() => {
      chunks.push(Buffer.from(`timed out after ${TIMEOUT_MS} ms\n`));
      child.kill('SIGKILL');
    }, TIMEOUT_MS);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const output = Buffer.concat(chunks).toString();
      resolve({ name, ok: code === 0, output: code === 0 ? output : `${output}status ${code}, signal ${signal}\n` });
    });
  });
}

(async () => {
  const results = [];
  let next = 0;
  const worker = async () => {
    while (next < tests.length) {
      const name = tests[next++];
      results.push(await runTest(name));
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, tests.length) }, worker));
  results.sort((a, b) => (a.name < b.name ? -1 : 1));
  let failed = 0;
  for (const r of results) {
    console.log(`# arm64 C++ test ${r.name}${r.ok ? '' : ' failed'}`);
    process.stdout.write(r.output);
    if (!r.ok) failed++;
  }
  const secs = (ms) => (ms / 1000).toFixed(1);
  console.log(`# arm64 C++ tests: build ${secs(built - started)} s, run ${secs(Date.now() - built)} s`);
  console.log(`arm64: ${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
