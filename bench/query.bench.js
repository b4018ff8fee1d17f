// querySelectorAll over the parsed corpus (trees built before timing): a set
// of everyday selectors, each run on every page from the document, against
// css-select over htmlparser2's tree (given the selector text, and compiled
// once beforehand as a careful user would). One row per selector and a
// total. Each library builds its own tree (htmlparser2 is no HTML5 tree
// builder), so match counts may differ a little; they are shown next to the
// time whenever they do.
//
// native-core keeps parsed selectors in a per-document cache and builds its
// id, class and tag indexes on first use, so it is timed twice: warm (the
// selector already run on these documents) and cold (each selector's first
// run on freshly parsed documents, which pays for parsing the selector and
// for any index it uses).
//
// Settings (environment):
//   BENCH_ROUNDS=n        timed rounds per selector (default 5)
//   BENCH_ENGINES=a,b     the peers to run, of css-select, css-select
//                         compiled, jsdom and linkedom (default: the two
//                         css-select forms). jsdom's 258 windows hold about
//                         2 GB of objects, over which every full collection
//                         (two before each timed run) takes seconds: with
//                         them in this process a run took hours. So jsdom
//                         and linkedom are timed in a child process of
//                         their own, which holds only their trees and times
//                         the same rounds without collections in between.
//                         A peer whose first pass over the corpus takes more
//                         than BENCH_SLOW_MS (default 3000) is timed once
//                         for that selector, not every round.
//   NC_BENCH_BASE=path    another build of native-core to time beside this
//                         one, in the same process and the same interleaved
//                         rounds: a package folder (its index.js and lib/
//                         are used) or an addon file (native_core.node,
//                         loaded through a copy of this checkout's JS).
//   BENCH_SELECTORS=s;t   only these selectors (separated by ";").
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadCorpus, interleaved, median, table, fmt } = require('./common');
const { parseHtmlDocumentNative } = require('..');
const htmlparser2 = require('htmlparser2');
const cssSelect = require('css-select');

const SELECTORS = [
  'div',
  '#main',
  '.content',
  'a[href]',
  'div p',
  'ul > li',
  'li:nth-child(2n+1)',
  'a:not([href^="http"])',
  'h1, h2, h3',
  'table tr td',
  'div > div > a',
  'p + p',
  'li ~ li',
  '[class*=nav] a',
  'div:has(> img)',
  'body *',
  'div > p',
  'ul li a',
  'div:not(.hidden) span',
  ':has(> img)',
  'ul > li:last-child',
  'span + span',
  'li:first-child a',
];

// An older build to compare with: its own package folder, or an addon file
// put into a temporary copy of this checkout's JS.
function loadBase(where) {
  const full = path.resolve(where);
  if (fs.statSync(full).isDirectory()) return require(full);
  const root = path.join(__dirname, '..');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nc-bench-base-'));
  for (const f of ['index.js', 'package.json']) fs.copyFileSync(path.join(root, f), path.join(dir, f));
  fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
  fs.copyFileSync(full, path.join(dir, 'build', 'Release', 'native_core.node'));
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'), 'dir');
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return require(dir);
}

const pages = loadCorpus();
const rounds = Number(process.env.BENCH_ROUNDS || 5);
const slowMs = Number(process.env.BENCH_SLOW_MS || 3000);
const selectors = process.env.BENCH_SELECTORS ? process.env.BENCH_SELECTORS.split(';') : SELECTORS;
const base = process.env.NC_BENCH_BASE ? loadBase(process.env.NC_BENCH_BASE) : null;

// The peers timed in a child process (see above), and the child's part.
const HEAVY = ['jsdom', 'linkedom'];
if (process.env.NC_BENCH_PEER) {
  const name = process.env.NC_BENCH_PEER;
  let docs;
  if (name === 'jsdom') {
    const { JSDOM, VirtualConsole } = require('jsdom');
    const quiet = new VirtualConsole();
    docs = pages.map((p) => new JSDOM(p, { virtualConsole: quiet }).window.document);
  } else {
    docs = pages.map((p) => require('linkedom').parseHTML(p).document);
  }
  for (const sel of selectors) {
    const pass = () => {
      let n = 0;
      const t0 = process.hrtime.bigint();
      for (const d of docs) n += d.querySelectorAll(sel).length;
      return { n, ms: Number(process.hrtime.bigint() - t0) / 1e6 };
    };
    let first;
    try {
      first = pass();
    } catch {
      console.log(JSON.stringify({ sel, unsupported: true }));
      continue;
    }
    const times = [];
    if (first.ms <= slowMs) for (let r = 0; r < rounds; r++) times.push(pass().ms);
    console.log(JSON.stringify({ sel, n: first.n, ms: times.length ? median(times) : first.ms, once: !times.length }));
  }
  process.exit(0);
}

const nativeDocs = pages.map((p) => parseHtmlDocumentNative(p));
const baseDocs = base ? pages.map((p) => base.parseHtmlDocumentNative(p)) : [];
const h2Docs = pages.map((p) => htmlparser2.parseDocument(p));
// BENCH_ENGINES=css-select,linkedom (say) names the peers; native-core (and
// the base build) always run.
const wanted = new Set((process.env.BENCH_ENGINES || 'css-select,css-select compiled').split(','));
const wants = (name) => name === 'native-core' || name === 'native-core base' || wanted.has(name);
// Each heavy peer's figures, by selector, from its child process.
const heavy = new Map();
for (const name of HEAVY.filter(wants)) {
  const { spawnSync } = require('node:child_process');
  const r = spawnSync(process.execPath, [__filename], {
    env: { ...process.env, NC_BENCH_PEER: name, BENCH_SELECTORS: selectors.join(';') },
    encoding: 'utf8',
    maxBuffer: 1 << 26,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  if (r.status !== 0) throw new Error(`the ${name} child process failed (status ${r.status}, signal ${r.signal})`);
  heavy.set(name, new Map(r.stdout.trim().split('\n').map((line) => JSON.parse(line)).map((x) => [x.sel, x])));
}

const compiled = new Map();
const compiledFor = (s) => {
  if (!compiled.has(s)) compiled.set(s, cssSelect.compile(s));
  return compiled.get(s);
};
const engines = [
  { name: 'native-core', count: (i, s) => nativeDocs[i].querySelectorAll(nativeDocs[i].documentNode(), s).length },
  ...(base ? [{ name: 'native-core base', count: (i, s) => baseDocs[i].querySelectorAll(baseDocs[i].documentNode(), s).length }] : []),
  { name: 'css-select', count: (i, s) => cssSelect.selectAll(s, h2Docs[i]).length },
  { name: 'css-select compiled', count: (i, s) => cssSelect.selectAll(compiledFor(s), h2Docs[i]).length },
].filter((e) => wants(e.name));
const peers = [...engines.filter((e) => !e.name.startsWith('native-core')),
  ...HEAVY.filter(wants).map((name) => ({ name, heavy: true }))];

// Counts per engine and selector, and how long that first pass took; an
// engine that throws on a selector is left out of that row.
function totals(engine, sel) {
  let n = 0;
  const t0 = process.hrtime.bigint();
  try {
    for (let i = 0; i < pages.length; i++) n += engine.count(i, sel);
  } catch {
    return null;
  }
  return { n, ms: Number(process.hrtime.bigint() - t0) / 1e6 };
}

// The cold figures: each round parses the corpus afresh (untimed), then
// times the selector's first run on every page, for this build and the
// base one in turn (the order alternating). Medians over the rounds.
function coldMs(sel) {
  const libs = [{ name: 'native-core', parse: parseHtmlDocumentNative }];
  if (base) libs.push({ name: 'native-core base', parse: base.parseHtmlDocumentNative });
  const times = new Map(libs.map((l) => [l.name, []]));
  let sink = 0;
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < libs.length; k++) {
      const lib = libs[(k + r) % libs.length];
      let docs = pages.map((p) => lib.parse(p));
      if (global.gc) global.gc();
      const t0 = process.hrtime.bigint();
      for (const d of docs) sink += d.querySelectorAll(d.documentNode(), sel).length;
      times.get(lib.name).push(Number(process.hrtime.bigint() - t0) / 1e6);
      docs = null;
    }
  }
  if (sink < 0) console.log('');
  return new Map([...times].map(([k, v]) => [k, median(v)]));
}

// Deep trees, where a selector's cost can grow faster than the tree: N
// nested divs, each selector from the document node. native-core only (the
// others' :has searches below every element anew); median of the rounds.
const DEEP = [
  ['div:has(div)', 500], ['div:has(div)', 1000], ['div:has(div)', 2000], ['div:has(div)', 10000],
  ['div:has(div:has(div))', 2000], ['div:has(div:has(div))', 10000],
  ['div:has(:not(span) div)', 10000], ['div:has(span div)', 10000], ['div:has(b)', 10000], ['div:has(> div)', 10000],
  ['div div', 10000],
];

function deepRows() {
  const rows = [];
  const docs = new Map();
  for (const [sel, n] of DEEP) {
    if (!docs.has(n)) docs.set(n, parseHtmlDocumentNative(`<!doctype html><body>${'<div>'.repeat(n)}${'</div>'.repeat(n)}`));
    const d = docs.get(n);
    let found = 0;
    const times = [];
    for (let r = 0; r < rounds; r++) {
      const t0 = process.hrtime.bigint();
      found = d.querySelectorAll(d.documentNode(), sel).length;
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    rows.push([`\`${sel}\``, String(n), String(found), `${fmt(median(times), 2)} ms`]);
  }
  return rows;
}

(async () => {
  const rows = [];
  const sums = new Map(engines.map((e) => [e.name, 0]));
  const coldSums = new Map([['native-core', 0], ['native-core base', 0]]);
  const once = new Set(); // "engine selector" timed once for slowness
  for (const sel of selectors) {
    const counts = new Map(engines.map((e) => [e.name, totals(e, sel)]));
    const usable = engines.filter((e) => counts.get(e.name) !== null);
    let sink = 0;
    const medians = await interleaved(
      usable.map((e) => {
        const slow = counts.get(e.name).ms > slowMs;
        if (slow) once.add(`${e.name} ${sel}`);
        return {
          name: e.name,
          rounds: slow ? 1 : undefined,
          run: () => { for (let i = 0; i < pages.length; i++) sink += e.count(i, sel); },
        };
      }),
      // A slow peer's pass already ran once: no warm-up pass for anyone
      // then, so that it runs twice in all, not three times.
      { rounds, warmup: usable.some((e) => counts.get(e.name).ms > slowMs) ? 0 : 1 },
    );
    if (sink < 0) console.log('');
    const cold = coldMs(sel);
    for (const [k, v] of cold) coldSums.set(k, coldSums.get(k) + v);
    const ours = medians.get('native-core');
    const want = counts.get('native-core').n;
    const row = [`\`${sel}\``, String(want), `${fmt(cold.get('native-core'), 2)} ms`, `${fmt(ours, 2)} ms`];
    if (base) {
      const bc = cold.get('native-core base');
      const bw = medians.get('native-core base');
      sums.set('native-core base', sums.get('native-core base') + bw);
      const note = counts.get('native-core base').n === want ? '' : ` (${counts.get('native-core base').n} found)`;
      row.push(`${fmt(bc, 2)} ms`, `${fmt(bc / cold.get('native-core'), 2)}×`, `${fmt(bw, 2)} ms${note}`, `${fmt(bw / ours, 2)}×`);
    }
    for (const e of peers) {
      const child = e.heavy ? heavy.get(e.name).get(sel) : null;
      if (e.heavy ? !child || child.unsupported : !medians.has(e.name)) {
        row.push('unsupported');
        continue;
      }
      const ms = e.heavy ? child.ms : medians.get(e.name);
      sums.set(e.name, (sums.get(e.name) || 0) + ms);
      const c = e.heavy ? child.n : counts.get(e.name).n;
      const note = (c === want ? '' : ` (${c} found)`) + ((e.heavy ? child.once : once.has(`${e.name} ${sel}`)) ? ' (once)' : '');
      row.push(e.name === 'css-select' ? `${fmt(ms, 2)} ms, ${fmt(ms / ours)}×${note}` : `${fmt(ms / ours)}×${note}`);
    }
    sums.set('native-core', sums.get('native-core') + ours);
    rows.push(row);
  }
  const warm = sums.get('native-core');
  const cold = coldSums.get('native-core');
  const total = ['total', '', `${fmt(cold, 1)} ms`, `${fmt(warm, 1)} ms`];
  if (base) {
    const bc = coldSums.get('native-core base');
    const bw = sums.get('native-core base');
    total.push(`${fmt(bc, 1)} ms`, `${fmt(bc / cold, 2)}×`, `${fmt(bw, 1)} ms`, `${fmt(bw / warm, 2)}×`);
  }
  for (const e of peers) {
    const ms = sums.get(e.name) || 0;
    total.push(e.name === 'css-select' ? `${fmt(ms, 1)} ms, ${fmt(ms / warm)}×` : `${fmt(ms / warm)}×`);
  }
  rows.push(total);
  console.log(`Corpus: ${pages.length} pages, each selector from the document node of every page; median of ${rounds} interleaved rounds.`);
  console.log('native-core cold: the first run of the selector on freshly parsed documents; warm: once it has run on them.');
  if (base) console.log(`base: ${process.env.NC_BENCH_BASE}, timed in the same rounds; its speed-up columns are base time ÷ this build's time.`);
  console.log('Peers are shown as time relative to native-core warm (the total adds only the rows an engine ran); jsdom and linkedom are timed in a child process of their own.\n');
  const header = ['selector', 'matches', 'cold', 'warm'];
  if (base) header.push('base cold', 'cold speed-up', 'base warm', 'warm speed-up');
  header.push(...peers.map((e) => e.name));
  console.log(table(header, rows));
  console.log(`\nTotal, cold against warm: ${fmt(cold / warm)}×${sums.has('css-select compiled')
    ? `; css-select compiled against native-core cold: ${fmt(sums.get('css-select compiled') / cold)}×` : ''}.`);
  if (process.env.BENCH_SELECTORS) return;
  console.log(`\nDeep trees: N nested divs, each selector from the document node; native-core, median of ${rounds} runs.\n`);
  console.log(table(['selector', 'N', 'matches', 'native-core'], deepRows()));
})();
