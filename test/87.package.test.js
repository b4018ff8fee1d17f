'use strict';
// The package as its users get it: what the tarball holds, and the packed
// tarball installed into an empty project with no registry, no CMake and no
// C or C++ compiler on PATH, with and without install scripts, then used
// from CommonJS, an ES module, TypeScript and the command line.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const PKG = require('../package.json');
const TSC = path.join(ROOT, 'node_modules', '.bin', 'tsc');
const SKIP = process.platform === 'win32' && 'hiding the compilers from PATH is a Unix set-up';

// The first executable of that name on this process's PATH.
function which(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.realpathSync(file);
    } catch {
      // not here
    }
  }
  return null;
}

// This environment without what a test run adds: the sanitizer run's
// preloads (the packed addon is the regular build) and the npm_* settings
// of an enclosing `npm test`, which a nested npm would take as its own.
function hostEnv() {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(npm_|LD_PRELOAD$|NODE_OPTIONS$|NC_BUILD_DIR$|ASAN_OPTIONS$|UBSAN_OPTIONS$)/i.test(k)) continue;
    env[k] = v;
  }
  return env;
}

function run(file, argv, options) {
  const r = spawnSync(file, argv, { encoding: 'utf8', timeout: 240_000, maxBuffer: 256 << 20, ...options });
  assert.equal(r.error, undefined, `${path.basename(file)} ${argv.join(' ')}: ${r.error}`);
  return r;
}

// Makes sure the prebuilt binaries are current: `npm test` builds them
// before the tests, since from a cold cache that takes minutes; a run of
// this file alone may build them here.
const PREBUILD_TIMEOUT_MS = 30 * 60_000;
function prebuild() {
  const b = run(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), '--prebuild'],
    { cwd: ROOT, env: hostEnv(), timeout: PREBUILD_TIMEOUT_MS });
  assert.equal(b.status, 0, b.stdout + b.stderr);
}

const NPM = process.env.npm_execpath || which('npm');
function npm(argv, options) {
  return run(process.execPath, [NPM, ...argv], options);
}

// `npm pack --json` output: one entry per packed folder.
function packed(r) {
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('the tarball holds what users need and nothing only developers use', { skip: SKIP }, () => {
  prebuild();
  const [entry] = packed(npm(['pack', '--dry-run', '--json', '--ignore-scripts'], { cwd: ROOT, env: hostEnv() }));
  const files = entry.files.map((f) => f.path);

  const user = [
    /^(package\.json|README\.md|LICENSE|index\.js|index\.d\.ts|dom\.js|dom\.mjs|dom\.d\.ts|CMakeLists\.txt)$/,
    /^lib\/(dom\/)?[\w.-]+\.js$/,
    /^bin\/[\w.-]+\.js$/,
    /^examples\/[\w.-]+\.js$/,
    /^prebuilds\/[\w+]+-[\w+]+\/[\w.-]+\.node$/,
    /^src\/[\w/.-]+\.(h|cpp)$/,
    /^scripts\/(build|install)\.js$/,
  ];
  assert.deepEqual(files.filter((f) => !user.some((re) => re.test(f))), [], 'files no user needs');

  const must = ['package.json', 'README.md', 'LICENSE', 'index.js', 'index.d.ts', 'CMakeLists.txt',
    'dom.js', 'dom.mjs', 'dom.d.ts', 'lib/dom/index.js', 'lib/addon.js', 'lib/install.js', 'scripts/build.js', 'scripts/install.js', PKG.bin['native-core']];
  assert.deepEqual(must.filter((f) => !files.includes(f)), [], 'files users need');
  assert.ok(files.some((f) => f.startsWith(`prebuilds/${process.platform}-${process.arch}/`)), 'the prebuilt binary');
  // A Linux x64 machine cross-builds the arm64 binary too.
  if (process.platform === 'linux' && process.arch === 'x64') {
    assert.deepEqual(files.filter((f) => f.startsWith('prebuilds/')).sort(),
      ['prebuilds/linux-arm64/native-core.napi.glibc.node', 'prebuilds/linux-x64/native-core.napi.glibc.node']);
  }
  for (const f of fs.readdirSync(path.join(ROOT, 'examples'))) assert.ok(files.includes(`examples/${f}`), f);
  // Every source a build from source compiles.
  const sources = [];
  (function walk(dir) {
    for (const e of fs.readdirSync(path.join(ROOT, dir), { withFileTypes: true })) {
      if (e.isDirectory()) walk(`${dir}/${e.name}`);
      else sources.push(`${dir}/${e.name}`);
    }
  })('src');
  assert.deepEqual(sources.filter((f) => !files.includes(f)), [], 'sources left out');
  assert.ok(fs.readFileSync(path.join(ROOT, 'LICENSE'), 'utf8').startsWith('MIT License'));
});

test('the prebuilt binaries need nothing but glibc, from the version the README names', {
  skip: SKIP || (process.platform !== 'linux' && 'the glibc check is for Linux') || (!which('objdump') && 'objdump (binutils) not found'),
}, (t) => {
  prebuild();
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const named = readme.match(/glibc (\d+)\.(\d+) or later/);
  assert.ok(named, 'README names the glibc the prebuilt binaries need');
  const floor = [+named[1], +named[2]];
  // Node.js 20's own floor: the prebuilt binaries are built for it.
  if (process.arch === 'x64') assert.deepEqual(floor, [2, 28], 'the glibc of Node.js 20');
  const tuples = fs.readdirSync(path.join(ROOT, 'prebuilds')).filter((d) => d.startsWith('linux-'));
  assert.ok(tuples.includes(`linux-${process.arch}`), tuples.join());
  for (const tuple of tuples) {
    const dir = path.join(ROOT, 'prebuilds', tuple);
    const [file] = fs.readdirSync(dir).map((f) => path.join(dir, f));
    const machine = run('readelf', ['-h', file]).stdout.match(/Machine:\s+(.*\S)/)[1];
    assert.equal(machine, { 'linux-x64': 'Advanced Micro Devices X86-64', 'linux-arm64': 'AArch64' }[tuple], `${tuple} is built for ${machine}`);
    const needed = [...run('objdump', ['-p', file]).stdout.matchAll(/^\s*NEEDED\s+(\S+)/gm)].map((m) => m[1]);
    assert.deepEqual(needed.filter((n) => !/^(libc|libm|libdl|libpthread|librt|ld-linux[\w-]*)\.so/.test(n)), [], `${tuple}: libraries beyond glibc`);
    const versions = [...run('objdump', ['-T', file]).stdout.matchAll(/\bGLIBC_(\d+)\.(\d+)/g)].map((m) => [+m[1], +m[2]]);
    const [major, minor] = versions.sort((a, b) => a[0] - b[0] || a[1] - b[1]).at(-1);
    t.diagnostic(`${tuple}: newest glibc symbol version GLIBC_${major}.${minor}`);
    assert.ok(major < floor[0] || (major === floor[0] && minor <= floor[1]), `${tuple} needs glibc ${major}.${minor}, above the README's ${floor.join('.')}`);
    // Only the Node-API entry points are exported, none of the C++ runtime
    // that the binary carries.
    const exported = [...run('readelf', ['--dyn-syms', '-W', file]).stdout.matchAll(/^\s*\d+:\s+\S+\s+\d+\s+\w+\s+(?:GLOBAL|WEAK)\s+DEFAULT\s+\d+\s+(\S+)$/gm)].map((m) => m[1]);
    assert.ok(exported.includes('napi_register_module_v1'), `${tuple}: exports ${exported.join(' ')}`);
    assert.deepEqual(exported.filter((n) => /^_Z|^_Unwind|^unw_/.test(n)), [], `${tuple}: C++ runtime symbols exported`);
  }
});

test('the packed tarball installs and works offline with CMake and compilers hidden', { skip: SKIP, timeout: 300_000 }, async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-pack-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  prebuild();

  // The package and its dependencies (with theirs) as tarballs, so that the
  // install needs no registry and no cache.
  const tarballs = [];
  const pack = (dir) => {
    const [entry] = packed(npm(['pack', '--json', '--ignore-scripts', '--pack-destination', tmp, dir], { cwd: ROOT, env: hostEnv() }));
    tarballs.push(path.join(tmp, entry.filename));
  };
  pack(ROOT);
  const seen = new Set();
  const deps = Object.keys(PKG.dependencies || {});
  while (deps.length) {
    const name = deps.shift();
    if (seen.has(name)) continue;
    seen.add(name);
    const dir = path.join(ROOT, 'node_modules', name);
    pack(fs.realpathSync(dir));
    deps.push(...Object.keys(require(path.join(dir, 'package.json')).dependencies || {}));
  }
  t.diagnostic(`tarball ${fs.statSync(tarballs[0]).size} bytes`);

  // PATH holds node and a shell, nothing else: no cmake, cc, c++, gcc, g++,
  // clang, make. The registry is a closed local port, the cache empty.
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  fs.symlinkSync(fs.realpathSync('/bin/sh'), path.join(bin, 'sh'));
  const env = {
    PATH: bin,
    HOME: path.join(tmp, 'home'),
    TMPDIR: os.tmpdir(),
    npm_config_cache: path.join(tmp, 'cache'),
    npm_config_registry: 'http://127.0.0.1:9/',
    npm_config_update_notifier: 'false',
  };
  const reachable = run('/bin/sh', ['-c', 'for t in cmake make cc c++ gcc g++ clang clang++; do command -v $t; done; true'], { env });
  assert.equal(reachable.stdout, '', 'build tools reachable on the restricted PATH');

  const CJS = `
    const nc = require('native-core');
    const doc = nc.parseHtmlDocumentNative('<ul><li><a href="/a">A</a></li><li><a>B</a></li></ul>');
    const hits = doc.querySelectorAll(doc.documentNode(), 'li > a[href]').map((n) => doc.serializeNode(n));
    const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
    console.log(JSON.stringify({ keys: Object.keys(nc).sort(), hits, addon: (maps.match(/\\S*native[-_]core\\S*\\.node/) || [''])[0] }));
  `;
  const ESM = `
    import nativeCore, { NativeDocument, parseHtmlDocumentNative } from 'native-core';
    const doc = parseHtmlDocumentNative('<p class="x">one</p><p>two</p>');
    const fresh = new NativeDocument();
    fresh.appendChild(fresh.body(), fresh.createTextNode('hi'));
    console.log(JSON.stringify({
      same: nativeCore.NativeDocument === NativeDocument,
      text: doc.textContent(doc.querySelector(doc.documentNode(), 'p.x')),
      body: fresh.serializeNode(fresh.body()),
    }));
  `;
  const TS = `
    import { NativeDocument, parseHtmlDocumentNative } from 'native-core';
    const doc: NativeDocument = parseHtmlDocumentNative('<p>t</p>');
    const hit: number | null = doc.querySelector(doc.documentNode(), 'p');
    void hit;
  `;
  // The DOM entry point, from CommonJS and an ES module.
  const DOM_CJS = `
    const { parseHTML } = require('native-core/dom');
    const doc = parseHTML('<ul><li><a href="/a">A</a></li></ul>');
    console.log(JSON.stringify([...doc.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.textContent])));
  `;
  const DOM_ESM = `
    import dom, { createDocument, Element } from 'native-core/dom';
    const doc = createDocument();
    doc.body.append(doc.createElement('p'), 'x');
    console.log(JSON.stringify({ html: doc.body.outerHTML, same: dom.Element === Element, element: doc.body instanceof Element }));
  `;

  for (const [name, flags] of [['scripts', ['--foreground-scripts']], ['ignore-scripts', ['--ignore-scripts']]]) {
    await t.test(`npm install ${flags.join(' ')}`, () => {
      const dir = path.join(tmp, name);
      fs.mkdirSync(dir);
      fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: `probe-${name}`, version: '1.0.0', private: true }));
      const start = process.hrtime.bigint();
      const r = npm(['install', '--offline', '--no-audit', '--no-fund', ...flags, ...tarballs], { cwd: dir, env });
      t.diagnostic(`npm install ${flags.join(' ')}: ${Number(process.hrtime.bigint() - start) / 1e6 | 0} ms`);
      assert.equal(r.status, 0, r.stdout + r.stderr);
      assert.equal((r.stdout + r.stderr).includes('> node scripts/install.js'), name === 'scripts', 'the install script ran');
      const pkg = path.join(dir, 'node_modules', 'native-core');
      assert.equal(fs.existsSync(path.join(pkg, 'build')), false, 'the install compiled something');

      const cjs = run(process.execPath, ['-e', CJS], { cwd: dir, env });
      assert.equal(cjs.stderr, '');
      const got = JSON.parse(cjs.stdout);
      assert.deepEqual(got.keys, Object.keys(require('..')).sort());
      assert.deepEqual(got.hits, ['<a href="/a">A</a>']);
      assert.ok(got.addon.startsWith(path.join(fs.realpathSync(pkg), 'prebuilds') + path.sep), got.addon);

      fs.writeFileSync(path.join(dir, 'probe.mjs'), ESM);
      const esm = run(process.execPath, ['probe.mjs'], { cwd: dir, env });
      assert.equal(esm.stderr, '');
      assert.deepEqual(JSON.parse(esm.stdout), { same: true, text: 'one', body: '<body>hi</body>' });

      const domCjs = run(process.execPath, ['-e', DOM_CJS], { cwd: dir, env });
      assert.equal(domCjs.stderr, '');
      assert.deepEqual(JSON.parse(domCjs.stdout), [['/a', 'A']]);
      fs.writeFileSync(path.join(dir, 'dom.mjs'), DOM_ESM);
      const domEsm = run(process.execPath, ['dom.mjs'], { cwd: dir, env });
      assert.equal(domEsm.stderr, '');
      assert.deepEqual(JSON.parse(domEsm.stdout), { html: '<body><p></p>x</body>', same: true, element: true });

      const cli = run(path.join(dir, 'node_modules', '.bin', 'native-core'), ['select', 'a', '--count'],
        { cwd: dir, env, input: '<a>1</a><b><a>2</a></b>' });
      assert.equal(cli.stdout + cli.stderr, '2\n');

      if (name === 'scripts' && fs.existsSync(TSC)) {
        fs.writeFileSync(path.join(dir, 'probe.mts'), TS);
        fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
          compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', types: [] },
          files: ['probe.mts'],
        }));
        const tsc = run(TSC, ['-p', dir], { cwd: dir, env: hostEnv() });
        assert.equal(tsc.stdout + tsc.stderr, '');
        assert.equal(tsc.status, 0);
      }
    });
  }

  // On musl the glibc binaries do not fit (the loader reads LIBC as it
  // would read /etc/alpine-release): require() says so in one line, and the
  // install goes to the build from source without a word about a prebuilt.
  await t.test('musl', () => {
    const dir = path.join(tmp, 'ignore-scripts');
    const musl = { ...env, LIBC: 'musl' };
    const r = run(process.execPath, ['-e', 'try { require("native-core") } catch (e) { console.log(e.message) }'], { cwd: dir, env: musl });
    assert.match(r.stdout, new RegExp(`^native-core: no addon built or prebuilt for ${process.platform}-${process.arch} with musl; build it from source`));
    assert.equal(r.stdout.trimEnd().split('\n').length, 1, r.stdout);
    const install = run(process.execPath, [path.join(dir, 'node_modules', 'native-core', 'scripts', 'install.js')], { cwd: dir, env: musl });
    assert.equal(install.status, 1);
    assert.match(install.stderr, /^native-core: cmake was not found on PATH[^\n]*\n$/);
  });

  // A package whose prebuilt is broken, or missing: require() says so in
  // one line, and the install script reports the broken one, then what a
  // build from source lacks.
  const broken = [
    ['a prebuilt that does not load', (dir) => fs.writeFileSync(dir, 'not a shared object'),
      /^native-core: cannot load \S+prebuilds\S+\.node: .*; build it from source with `npm rebuild native-core`/,
      [/^native-core: the prebuilt addon does not load here \(\S+\.node: .*\); building from source$/]],
    ['no prebuilt for the platform', (dir) => fs.rmSync(path.join(dir, '..', '..'), { recursive: true }),
      new RegExp(`^native-core: no addon built or prebuilt for ${process.platform}-${process.arch}; build it from source`),
      []],
  ];
  for (const [what, spoil, loadError, installLines] of broken) {
    await t.test(what, () => {
      const dir = path.join(tmp, `spoiled-${broken.findIndex((c) => c[0] === what)}`);
      fs.cpSync(path.join(tmp, 'ignore-scripts'), dir, { recursive: true, verbatimSymlinks: true });
      const pkg = path.join(dir, 'node_modules', 'native-core');
      const prebuilds = path.join(pkg, 'prebuilds', `${process.platform}-${process.arch}`);
      spoil(path.join(prebuilds, fs.readdirSync(prebuilds)[0]));
      const r = run(process.execPath, ['-e', 'try { require("native-core") } catch (e) { console.log(e.message) }'], { cwd: dir, env });
      assert.match(r.stdout, loadError);
      assert.equal(r.stdout.trimEnd().split('\n').length, 1, r.stdout);
      const install = run(process.execPath, [path.join(pkg, 'scripts', 'install.js')], { cwd: dir, env });
      assert.equal(install.status, 1);
      const lines = install.stderr.trimEnd().split('\n');
      assert.equal(lines.length, installLines.length + 1, install.stderr);
      installLines.forEach((re, i) => assert.match(lines[i], re));
      assert.match(lines.at(-1), /^native-core: cmake was not found on PATH/);
    });
  }

  // A build from source without the tools fails in one line that names
  // what is missing, and the install with it.
  // Each PATH adds one tool to the one before.
  const tools = [['cmake', which('cmake')], ['c++', which('c++') || which('g++')]];
  const paths = [bin];
  for (const [tool, file] of tools) {
    if (!file) break;
    const next = path.join(tmp, `bin-${paths.length}`);
    fs.mkdirSync(next);
    for (const f of fs.readdirSync(paths.at(-1))) fs.symlinkSync(fs.readlinkSync(path.join(paths.at(-1), f)), path.join(next, f));
    fs.symlinkSync(file, path.join(next, tool));
    paths.push(next);
  }
  const cases = [
    ['cmake', /^native-core: cmake was not found on PATH; .*CMake 3\.20/],
    ['a compiler', /^native-core: no C\+\+ compiler \(c\+\+, g\+\+ or clang\+\+\) was found on PATH; .*C\+\+20/],
    ['make', /^native-core: make was not found on PATH; /],
  ].slice(0, paths.length).map(([missing, message], i) => [missing, paths[i], message]);
  for (const [missing, PATH, message] of cases) {
    await t.test(`a build from source without ${missing}`, () => {
      const dir = path.join(tmp, 'scripts');
      const fromSource = { ...env, PATH, NATIVE_CORE_BUILD_FROM_SOURCE: '1' };
      const r = npm(['rebuild', 'native-core'], { cwd: dir, env: fromSource });
      assert.notEqual(r.status, 0);
      const direct = run(process.execPath, [path.join(dir, 'node_modules', 'native-core', 'scripts', 'install.js')],
        { cwd: dir, env: fromSource });
      assert.equal(direct.status, 1);
      assert.equal(direct.stdout, '');
      assert.match(direct.stderr, message);
      assert.equal(direct.stderr.trimEnd().split('\n').length, 1, direct.stderr);
      assert.ok((r.stdout + r.stderr).includes(direct.stderr.trim()), r.stdout + r.stderr);
      assert.doesNotMatch(r.stdout + r.stderr, /^\s+at /m, 'a stack trace');
      assert.equal(fs.existsSync(path.join(dir, 'node_modules', 'native-core', 'build')), false);
    });
  }
});
