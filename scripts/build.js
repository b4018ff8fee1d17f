'use strict';
// Configures and builds with CMake. Usage:
//   node scripts/build.js [--addon | --tests] [--sanitize] [--debug] [--clean]
//   node scripts/build.js --prebuild
// Builds everything by default (the addon, the C++ tests, the native
// benchmark drivers); --addon only the addon (what an install from source
// needs), --tests the addon and the C++ tests; --clean then removes all of
// the build folder but the addon. The addon lands in
// build/Release/native_core.node (build-sanitize/... with --sanitize).
// --prebuild builds the release addon and copies it to
// prebuilds/<platform>-<arch>/, where the loader finds it in a package that
// was not built on the machine it runs on.
//
// A missing tool is reported in one line and the exit status is 1; a failed
// CMake step exits with its status after CMake's own messages.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const sanitize = args.includes('--sanitize');
const debug = args.includes('--debug');
const prebuild = args.includes('--prebuild');
const buildDir = path.join(root, sanitize ? 'build-sanitize' : 'build');
if (prebuild && (sanitize || debug)) {
  console.error('native-core: --prebuild makes the release addon; it takes neither --sanitize nor --debug');
  process.exit(2);
}
const targets = args.includes('--addon') || prebuild ? ['native_core']
  : args.includes('--tests') ? ['native_core', 'nc_tests'] : [];

function fail(message) {
  console.error(`native-core: ${message}`);
  process.exit(1);
}

// The first of the names that is an executable file on PATH.
function onPath(names) {
  const exts = process.platform === 'win32' ? (process.env.PATHEXT || '.EXE').split(';') : [''];
  for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
    for (const name of names) {
      for (const ext of exts) {
        const file = path.join(dir, name + ext);
        try {
          fs.accessSync(file, fs.constants.X_OK);
          if (fs.statSync(file).isFile()) return file;
        } catch {
          // not here
        }
      }
    }
  }
  return null;
}

let headers;
let def;
try {
  const api = require(require.resolve('node-api-headers', { paths: [root] }));
  headers = api.include_dir;
  def = api.def_paths.node_api_def;
} catch {
  fail('the npm package node-api-headers is missing; run npm install');
}
if (!onPath(['cmake'])) {
  fail('cmake was not found on PATH; building the addon from source needs CMake 3.20 or later (install the cmake package of your system)');
}
// Visual Studio's compiler is found by CMake itself, not through PATH.
const cxx = process.env.CXX ? process.env.CXX.split(' ')[0] : null;
if (process.platform !== 'win32' && !(cxx ? (path.isAbsolute(cxx) ? fs.existsSync(cxx) : onPath([cxx])) : onPath(['c++', 'g++', 'clang++']))) {
  fail(`${cxx ? `the C++ compiler ${cxx} named in CXX was not found` : 'no C++ compiler (c++, g++ or clang++) was found on PATH'}; building the addon from source needs a C++20 compiler such as g++ 12 or clang 16 (install one, or name it in CXX)`);
}
// CMake's default generator on Unix writes makefiles.
if (process.platform !== 'win32' && !process.env.CMAKE_GENERATOR && !fs.existsSync(path.join(buildDir, 'CMakeCache.txt')) && !onPath(['make', 'gmake'])) {
  fail('make was not found on PATH; building the addon from source needs make (or set CMAKE_GENERATOR, e.g. to Ninja)');
}

function cmake(argv, step) {
  const r = spawnSync('cmake', argv, { stdio: 'inherit', cwd: root });
  if (r.error) fail(`cannot run cmake: ${r.error.message}`);
  if (r.status !== 0) {
    console.error(`native-core: the CMake ${step} step failed (status ${r.status}); see its messages above`);
    process.exit(r.status || 1);
  }
}

// Jobs follow the CPUs this process may use (affinity, not the machine's
// count); CMAKE_BUILD_PARALLEL_LEVEL overrides.
const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL || String(Math.max(1, Math.min(os.availableParallelism(), 16)));
const config = debug ? 'Debug' : sanitize ? 'RelWithDebInfo' : 'Release';
cmake([
  '-S', root, '-B', buildDir,
  `-DCMAKE_BUILD_TYPE=${config}`,
  `-DNC_SANITIZE=${sanitize ? 'ON' : 'OFF'}`,
  `-DNODE_API_HEADERS_DIR=${headers}`,
  `-DNODE_API_DEF=${def}`,
], 'configure');
cmake(['--build', buildDir, '--config', config, '--parallel', jobs,
  ...targets.flatMap((t) => ['--target', t])], 'build');

// Single-configuration generators put the addon in the build folder,
// multi-configuration ones (Visual Studio) in a folder per configuration.
const built = [path.join(buildDir, 'native_core.node'), path.join(buildDir, config, 'native_core.node')]
  .find((f) => fs.existsSync(f));
if (!built) fail(`the build made no native_core.node in ${buildDir}`);

// Copy then rename: a process that has the old addon loaded keeps its
// mapping of the old file instead of seeing it rewritten underneath.
function place(file, target) {
  if (path.resolve(file) === path.resolve(target)) return;
  fs.mkdirSync(path.dirname(target), { recursive: true });
  const partial = `${target}.${process.pid}.tmp`;
  fs.copyFileSync(file, partial);
  fs.renameSync(partial, target);
}
place(built, path.join(buildDir, 'Release', 'native_core.node'));

// An install from source keeps only the addon, not the objects and
// libraries it was linked from.
if (args.includes('--clean')) {
  for (const entry of fs.readdirSync(buildDir)) {
    if (entry !== 'Release') fs.rmSync(path.join(buildDir, entry), { recursive: true, force: true });
  }
}

if (prebuild) {
  // The tags in the name are those node-gyp-build matches: a Node-API
  // addon, and on Linux the C library it was linked against.
  const glibc = process.platform === 'linux' && process.report.getReport().header.glibcVersionRuntime;
  const name = `native-core.napi${process.platform === 'linux' ? (glibc ? '.glibc' : '.musl') : ''}.node`;
  const dir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  fs.rmSync(dir, { recursive: true, force: true });
  place(built, path.join(dir, name));
  // What it needs from the system, where binutils can tell: the C library
  // and the dynamic loader, nothing of the C++ toolchain.
  if (process.platform === 'linux' && onPath(['objdump'])) {
    const dump = spawnSync('objdump', ['-p', built], { encoding: 'utf8' }).stdout || '';
    const needed = [...dump.matchAll(/^\s*NEEDED\s+(\S+)/gm)].map((m) => m[1]);
    const extra = needed.filter((n) => !/^(libc|libm|libdl|libpthread|librt|ld-linux[\w-]*)\.so/.test(n));
    if (extra.length) fail(`the prebuilt addon needs ${extra.join(', ')} beyond the C library; the static C++ runtime (libstdc++.a) was not found`);
  }
  console.log(`native-core: ${path.relative(root, path.join(dir, name))}`);
}
