'use strict';
// The release addon as the package ships it (prebuilds/linux-x64, built by
// zig's clang against glibc 2.28 with the profile of a training run)
// against the local build (build/Release, the system's g++), loaded side by
// side in one process: parse, query and serialize of the corpus, in
// interleaved rounds. Needs `npm run prebuild` and `npm run build` first;
// NC_BENCH_LOCAL names another local addon, and NC_BENCH_ALSO more addons
// (comma-separated, e.g. a prebuild made with NC_PGO=off) to run beside
// them, each against the local one.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadCorpus, interleaved, table, fmt } = require('./common');

const ROOT = path.join(__dirname, '..');
const tuple = `${process.platform}-${process.arch}`;
const prebuilt = path.join(ROOT, 'prebuilds', tuple);
const local = process.env.NC_BENCH_LOCAL || path.join(ROOT, 'build', 'Release', 'native_core.node');
if (!fs.existsSync(prebuilt) || !fs.existsSync(local)) {
  console.log(`no ${fs.existsSync(local) ? `prebuilt addon for ${tuple} (npm run prebuild)` : 'local build (npm run build)'}; nothing to compare`);
  process.exit(0);
}

// Each addon behind its own copy of the package's JavaScript, so that the
// loader of each finds only its own binary.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-bench-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
function copy(name, place) {
  const dir = path.join(tmp, name);
  for (const f of ['index.js', 'package.json', 'lib']) fs.cpSync(path.join(ROOT, f), path.join(dir, f), { recursive: true });
  fs.symlinkSync(path.join(ROOT, 'node_modules'), path.join(dir, 'node_modules'));
  place(dir);
  return require(dir);
}
const builds = [
  [process.env.NC_BENCH_LOCAL ? 'local' : 'g++ (build/Release)', copy('local', (d) => fs.cpSync(local, path.join(d, 'build', 'Release', 'native_core.node')))],
  [`zig (prebuilds/${tuple})`, copy('prebuilt', (d) => fs.cpSync(prebuilt, path.join(d, 'prebuilds', tuple), { recursive: true }))],
  ...(process.env.NC_BENCH_ALSO || '').split(',').filter(Boolean).map((file, i) =>
    [path.basename(file), copy(`also-${i}`, (d) => fs.cpSync(path.resolve(file), path.join(d, 'build', 'Release', 'native_core.node')))]),
];

const SELECTORS = ['div', '#main', '.content', 'a[href]', 'div p', 'ul > li', 'li:nth-child(2n+1)',
  'a:not([href^="http"])', 'h1, h2, h3', 'table tr td', 'div > div > a', 'p + p', 'li ~ li',
  '[class*=nav] a', 'div:has(> img)', 'body *'];
const pages = loadCorpus();
const rounds = Number(process.env.BENCH_ROUNDS || 9);
let sink = 0;

(async () => {
  const rows = [];
  const docs = builds.map(([, nc]) => pages.map((p) => nc.parseHtmlDocumentNative(p)));
  const work = {
    parse: (nc) => () => { for (const p of pages) sink ^= nc.parseHtmlDocumentNative(p) ? 1 : 0; },
    query: (nc, ds) => () => {
      for (const d of ds) for (const s of SELECTORS) sink += d.querySelectorAll(d.documentNode(), s).length;
    },
    serialize: (nc, ds) => () => { for (const d of ds) sink += d.serializeNode(d.documentNode()).length; },
  };
  for (const [what, make] of Object.entries(work)) {
    const contenders = builds.map(([name, nc], i) => ({ name, run: make(nc, docs[i]) }));
    const medians = await interleaved(contenders, { rounds });
    const [a, ...others] = builds.map(([name]) => medians.get(name));
    rows.push([what, fmt(a), ...others.flatMap((b) => [fmt(b), `${fmt((b / a - 1) * 100, 1)}%`])]);
  }
  console.log(table(['corpus', `${builds[0][0]} ms`,
    ...builds.slice(1).flatMap(([name], i) => [`${name} ms`, i === 0 ? 'prebuilt vs local' : 'vs local'])], rows));
  if (sink === 0.5) console.log(sink);
})();
