'use strict';
// The linux-arm64 prebuilt binary, loaded by an arm64 Node.js under qemu's
// user-mode emulation, against the linux-x64 one: the loader of each picks
// its own binary, and on every corpus page both give byte-identical trees,
// serializations and selector results. Needs qemu-aarch64, the arm64 C
// library root of Debian's libc6-arm64-cross and libstdc++6-arm64-cross
// (/usr/aarch64-linux-gnu, or $NC_ARM64_ROOT) and the arm64 Node of
// `node scripts/tools.js node-arm64` (or $NC_NODE_ARM64); .ci/run installs
// them. Without them it skips, except under CI=true.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const tools = require('../scripts/tools.js');

const ROOT = path.join(__dirname, '..');
const CORPUS = path.join(ROOT, 'node_modules', 'htmlparser-benchmark', 'files');
const DIGEST = path.join(__dirname, 'support', 'corpus-digest.js');

function which(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
    const file = path.join(dir, name);
    if (fs.existsSync(file)) return file;
  }
  return null;
}

const qemu = which('qemu-aarch64');
const arm64Root = process.env.NC_ARM64_ROOT || '/usr/aarch64-linux-gnu';
const arm64Node = process.env.NC_NODE_ARM64 || tools.find('node-arm64');
const missing = [
  process.platform === 'linux' && process.arch === 'x64' ? null : 'a linux-x64 host',
  qemu ? null : 'qemu-aarch64 (Debian: qemu-user)',
  fs.existsSync(path.join(arm64Root, 'lib', 'ld-linux-aarch64.so.1')) ? null : `the arm64 C library in ${arm64Root} (Debian: libc6-arm64-cross)`,
  fs.existsSync(path.join(arm64Root, 'lib', 'libstdc++.so.6')) ? null : `the arm64 libstdc++ in ${arm64Root} (Debian: libstdc++6-arm64-cross)`,
  arm64Node ? null : 'the arm64 Node.js (node scripts/tools.js node-arm64)',
  fs.existsSync(CORPUS) ? null : `the corpus in ${CORPUS} (npm install)`,
].filter(Boolean);
if (missing.length && process.env.CI === 'true') {
  test('the arm64 emulation has what it needs', () => assert.fail(`missing: ${missing.join('; ')}`));
}
const SKIP = missing.length ? `missing: ${missing.join('; ')}` : false;

// As in the package test: the environment less an enclosing test run's
// settings, which the nested build and the emulated node would take up.
function hostEnv() {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(npm_|LD_PRELOAD$|NODE_OPTIONS$|NC_BUILD_DIR$|ASAN_OPTIONS$|UBSAN_OPTIONS$|LIBC$)/i.test(k)) continue;
    env[k] = v;
  }
  return env;
}

// `npm test` builds the prebuilt binaries before the tests, since from a
// cold cache that takes minutes; a run of this file alone may build them.
const PREBUILD_TIMEOUT_MS = 30 * 60_000;

// The package's JavaScript and both prebuilt binaries, without a local
// build, as a user's install from the tarball holds them.
function packageCopy(t) {
  const b = spawnSync(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), '--prebuild'],
    { cwd: ROOT, env: hostEnv(), encoding: 'utf8', timeout: PREBUILD_TIMEOUT_MS, maxBuffer: 256 << 20 });
  assert.equal(b.status, 0, b.stdout + b.stderr);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-arm64-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const f of ['index.js', 'package.json', 'lib', 'prebuilds']) fs.cpSync(path.join(ROOT, f), path.join(dir, f), { recursive: true });
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(path.join(ROOT, 'node_modules', 'node-gyp-build'), path.join(dir, 'node_modules', 'node-gyp-build'));
  return dir;
}

const arm64 = (argv) => [qemu, ['-L', arm64Root, arm64Node, ...argv]];
const x64 = (argv) => [process.execPath, argv];

test('arm64 under emulation: the loader, and the corpus byte for byte as on x64', { skip: SKIP, timeout: 900_000 }, async (t) => {
  const pkg = packageCopy(t);
  const run = promisify(execFile);
  const opts = { cwd: pkg, env: hostEnv(), maxBuffer: 64 << 20, timeout: 600_000 };

  await t.test('each architecture loads its own prebuilt binary', async () => {
    const probe = `const nc = require(${JSON.stringify(pkg)});
      const doc = nc.parseHtmlDocumentNative('<p class=a>x</p>');
      console.log(process.arch, require('node-gyp-build').resolve(${JSON.stringify(pkg)}), doc.querySelectorAll(doc.documentNode(), 'p.a').length);`;
    for (const [arch, [file, argv]] of [['arm64', arm64(['-e', probe])], ['x64', x64(['-e', probe])]]) {
      const { stdout } = await run(file, argv, opts);
      assert.equal(stdout, `${arch} ${path.join(pkg, 'prebuilds', `linux-${arch}`, 'native-core.napi.glibc.node')} 1\n`);
    }
  });

  await t.test('every corpus page gives the same trees, serializations and selector results', async () => {
    const pages = fs.readdirSync(CORPUS).sort().map((f) => path.join(CORPUS, f));
    // qemu runs one guest thread per process: the pages go in chunks to
    // several emulated processes at once.
    const chunks = Math.max(1, Math.min(8, os.availableParallelism()));
    const parts = Array.from({ length: chunks }, (_, i) => pages.filter((_, j) => j % chunks === i));
    const start = Date.now();
    const [want, ...got] = await Promise.all([
      run(...x64([DIGEST, pkg, ...pages]), opts),
      ...parts.map((part) => run(...arm64([DIGEST, pkg, ...part]), opts)),
    ]);
    const lines = (s) => new Map(s.trimEnd().split('\n').map((l) => l.split(' ')));
    const x = lines(want.stdout);
    const a = new Map(got.flatMap((r) => [...lines(r.stdout)]));
    t.diagnostic(`${pages.length} pages, ${Date.now() - start} ms with ${chunks} emulated processes`);
    assert.equal(x.size, pages.length);
    assert.equal(a.size, pages.length);
    const differ = [...x].filter(([page, digest]) => a.get(page) !== digest).map(([page]) => page);
    assert.deepEqual(differ, [], `pages whose arm64 results differ from x64's (${differ.length})`);
  });
});
