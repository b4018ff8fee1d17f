'use strict';
// Builds the addon and the C++ tests with AddressSanitizer and
// UndefinedBehaviorSanitizer (build-sanitize/), then runs every C++ test
// executable (with leak detection) and the whole node:test suite against
// the instrumented addon. Exits non-zero on any failure or sanitizer report.
//
// node itself is not instrumented: the sanitizer runtimes are preloaded into
// it (LD_PRELOAD) and a --require hook (sanitized-addon.js) makes
// require() of the regular addon load the instrumented one. Both are passed
// on to every child process the tests start.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-sanitize');
const args = process.argv.slice(2);
if (!args.includes('--no-build')) {
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), '--sanitize', '--tests'], { stdio: 'inherit', cwd: root });
}

const lib = (name) => {
  const p = execFileSync('g++', [`-print-file-name=${name}`], { encoding: 'utf8' }).trim();
  if (!path.isAbsolute(p) || !fs.existsSync(p)) {
    console.error(`test:sanitize: cannot find ${name} (g++ -print-file-name gave "${p}")`);
    process.exit(1);
  }
  return fs.realpathSync(p);
};
const runtimes = [lib('libasan.so'), lib('libubsan.so')];

const ubsan = 'print_stacktrace=1:halt_on_error=1';
const asan = 'abort_on_error=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=0';
let failed = false;

// Time limits as in test.js, four times longer for the instrumented build
// (several times slower), so that a hang fails naming what hung.
const CPP_TIMEOUT_MS = 4 * 120000;
const NODE_TEST_TIMEOUT_MS = 4 * 300000;

// C++ tests: wholly ours, so leaks count too.
const cppDir = path.join(root, 'test', 'cpp');
const cppTests = fs.readdirSync(cppDir).filter((f) => f.endsWith('.cpp')).map((f) => f.slice(0, -4)).sort();
const cppEnv = { ...process.env, ASAN_OPTIONS: `${asan}:detect_leaks=1`, UBSAN_OPTIONS: ubsan };
for (const name of cppTests) {
  const exe = path.join(buildDir, name);
  if (!fs.existsSync(exe)) {
    console.error(`# C++ test ${name}: missing ${exe}`);
    failed = true;
    continue;
  }
  console.log(`# C++ test ${name} (sanitized)`);
  const r = spawnSync(exe, [], { stdio: 'inherit', cwd: root, env: cppEnv, timeout: CPP_TIMEOUT_MS, killSignal: 'SIGKILL' });
  if (r.error && r.error.code === 'ETIMEDOUT') {
    console.error(`# C++ test ${name} timed out after ${CPP_TIMEOUT_MS} ms`);
    failed = true;
  } else if (r.status !== 0) {
    console.error(`# C++ test ${name} failed (status ${r.status}, signal ${r.signal})`);
    failed = true;
  }
}

// The node suite. Node keeps memory alive at exit by design, so leak
// detection stays off there; the lifetime tests and valgrind cover leaks.
const nodeEnv = {
  ...process.env,
  NC_BUILD_DIR: buildDir,
  LD_PRELOAD: [...runtimes, process.env.LD_PRELOAD].filter(Boolean).join(':'),
  ASAN_OPTIONS: `${asan}:detect_leaks=0`,
  UBSAN_OPTIONS: ubsan,
  NODE_OPTIONS: `${process.env.NODE_OPTIONS || ''} --require ${path.join(__dirname, 'sanitized-addon.js')}`.trim(),
};

// First make sure that the hook works: the instrumented addon, and the
// sanitizer runtime, are what a test process actually loads.
const probe = spawnSync(process.execPath, ['-e', `
  require('.');
  const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
  process.stdout.write(JSON.stringify({
    addon: maps.includes(${JSON.stringify(path.join(buildDir, 'Release', 'native_core.node'))}),
    regular: maps.includes(${JSON.stringify(path.join(root, 'build', 'Release', 'native_core.node'))}),
    asan: /libasan/.test(maps),
  }));
`], { cwd: root, env: nodeEnv, encoding: 'utf8' });
let loaded = null;
try {
  loaded = JSON.parse(probe.stdout);
} catch {
  // reported below
}
if (!loaded || !loaded.addon || loaded.regular || !loaded.asan) {
  console.error(`test:sanitize: the instrumented addon is not what node loads: ${probe.stdout}${probe.stderr}`);
  process.exit(1);
}

// The package tests and the emulated arm64 run load only the prebuilt
// binaries (never the instrumented build), so running them again here would
// test nothing new.
const prebuiltOnly = new Set(['87.package.test.js', '88.arm64-emulated.test.js']);
const testDir = path.join(root, 'test');
const files = fs.readdirSync(testDir).filter((f) => /\.test\.m?js$/.test(f) && !prebuiltOnly.has(f)).sort()
  .map((f) => path.join('test', f));
console.log(`# not run against the instrumented build (prebuilt binaries only): ${[...prebuiltOnly].join(', ')}`);
const concurrency = Math.max(2, os.availableParallelism());
const r = spawnSync(process.execPath, ['--test', `--test-timeout=${NODE_TEST_TIMEOUT_MS}`, `--test-concurrency=${concurrency}`, ...files],
  { stdio: 'inherit', cwd: root, env: nodeEnv });
if (r.status !== 0) failed = true;
console.log(failed ? '# sanitizer run: FAILED' : '# sanitizer run: clean');
process.exit(failed ? 1 : 0);
