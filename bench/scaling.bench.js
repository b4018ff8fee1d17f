'use strict';
// How the parse grows with the page, and what glibc's malloc settings cost.
//   scaling rows   one page of 1, 10 and 100 MB: a real page's body content
//                  repeated (the corpus's median-large page, as in the call
//                  benchmarks: its body's children serialized by native-core,
//                  so that every copy is balanced markup, repeated until the
//                  size is reached, inside one <html><head>…</head><body>
//                  taken from the page itself); parse time (string in,
//                  document out), the 100 MB ÷ 10 MB ratio, and the share of
//                  the parse's CPU time spent in the kernel
//                  (process.cpuUsage(): system ÷ (user + system)).
//   15 large pages the corpus's 15 largest pages, parsed one after another.
// Both are measured in child processes, with glibc's default malloc and
// with its trimming off (GLIBC_TUNABLES=glibc.malloc.trim_threshold=…,
// which also fixes the mmap threshold at its default, as mallopt's
// M_TRIM_THRESHOLD does), two children of each alternating; the rows give
// the medians over both children's rounds and default ÷ tuned.
//   node --expose-gc bench/scaling.bench.js          the tables
//   node --expose-gc bench/scaling.bench.js child    one child, JSON out
// The parse benchmark prints the same tables through report() (with fewer
// rounds, BENCH_SCALING_ROUNDS, 3 unless set).
const { spawnSync } = require('node:child_process');
const { loadCorpus, medianLargePage, median, gc, table, fmt } = require('./common');

const MB = 1e6;
const SIZES = [1, 10, 100];
const TUNED = process.env.BENCH_TUNED_MALLOC || 'glibc.malloc.trim_threshold=17179869184';
const rounds = Number(process.env.BENCH_ROUNDS || 5);

// The page of `mb` megabytes (UTF-8 bytes) of the shape of `page`.
function scaledPage(page, mb) {
  const { parseHtmlDocumentNative } = require('..');
  const d = parseHtmlDocumentNative(page);
  const body = d.body();
  let content = '';
  for (let c = d.firstChild(body); c !== null; c = d.nextSibling(c)) content += d.serializeNode(c);
  const open = page.match(/<body\b[^>]*>/i);
  const head = open ? page.slice(0, open.index + open[0].length) : '<!DOCTYPE html><html><head></head><body>';
  const tail = '</body></html>';
  const target = mb * MB - Buffer.byteLength(head) - Buffer.byteLength(tail);
  const copies = Math.max(1, Math.round(target / Buffer.byteLength(content)));
  return head + content.repeat(copies) + tail;
}

// Times `parse(input)`: wall time and the process's user and system CPU
// time around it, after a full collection of whatever came before.
async function timed(parse, input) {
  gc();
  await new Promise(setImmediate); // finalizers of the last document first
  gc();
  const c0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const d = parse(input);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const c = process.cpuUsage(c0);
  return { ms, system: c.system / (c.user + c.system), d };
}

async function child() {
  const { parseHtmlDocumentNative } = require('..');
  const pages = loadCorpus();
  const page = pages[medianLargePage(pages)[1]];
  const inputs = SIZES.map((mb) => scaledPage(page, mb));
  const large = pages.map((p, i) => [Buffer.byteLength(p), i]).sort((a, b) => b[0] - a[0]).slice(0, 15).map(([, i]) => pages[i]);
  const parseAll = (list) => { let n = 0; for (const p of list) n += parseHtmlDocumentNative(p).documentNode(); return n; };
  parseAll(large); // warm-up
  parseHtmlDocumentNative(inputs[0]);
  const out = { sizes: SIZES.map(() => ({ ms: [], system: [] })), large: { ms: [], system: [] }, bytes: inputs.map((s) => Buffer.byteLength(s)) };
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < SIZES.length; k++) {
      const i = (k + r) % SIZES.length;
      const t = await timed(parseHtmlDocumentNative, inputs[i]);
      out.sizes[i].ms.push(t.ms);
      out.sizes[i].system.push(t.system);
    }
    const t = await timed(parseAll, large);
    out.large.ms.push(t.ms);
    out.large.system.push(t.system);
  }
  out.largeBytes = large.reduce((n, p) => n + Buffer.byteLength(p), 0);
  process.stdout.write(JSON.stringify(out));
}

function runChild(tuned, childRounds) {
  const env = { ...process.env, BENCH_ROUNDS: String(childRounds) };
  if (tuned) env.GLIBC_TUNABLES = env.GLIBC_TUNABLES ? `${env.GLIBC_TUNABLES}:${TUNED}` : TUNED;
  const r = spawnSync(process.execPath, ['--expose-gc', __filename, 'child'], { env, encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.status !== 0) throw new Error(`child (${tuned ? 'tuned' : 'default'}): ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// Prints the tables, from children of `childRounds` rounds each.
function report(childRounds = rounds) {
  // default, tuned, tuned, default: neither setting always runs first
  const runs = { default: [], tuned: [] };
  for (const tuned of [false, true, true, false]) runs[tuned ? 'tuned' : 'default'].push(runChild(tuned, childRounds));
  const pool = (list, pick) => list.flatMap(pick);
  const stats = (which) => {
    const list = runs[which];
    return {
      sizes: SIZES.map((_, i) => ({ ms: median(pool(list, (o) => o.sizes[i].ms)), system: median(pool(list, (o) => o.sizes[i].system)) })),
      large: { ms: median(pool(list, (o) => o.large.ms)), system: median(pool(list, (o) => o.large.system)) },
    };
  };
  const def = stats('default');
  const tun = stats('tuned');
  const bytes = runs.default[0].bytes;
  console.log(`One page of each size, the corpus's median-large page's body repeated; median of ${childRounds} rounds in each of two children per malloc setting.`);
  console.log(`Tuned: GLIBC_TUNABLES=${TUNED}. Kernel share: system ÷ (user + system) CPU time of the process during the parse ` +
    '(the kernel splits the two by timer ticks of a few ms, so a parse of a few ms has no meaningful share).\n');
  const rows = SIZES.map((mb, i) => [
    `${mb} MB (${fmt(bytes[i] / MB, 2)} MB)`,
    `${fmt(def.sizes[i].ms)} ms`, `${fmt(bytes[i] / MB / (def.sizes[i].ms / 1000))} MB/s`, `${fmt(def.sizes[i].system * 100)}%`,
    `${fmt(tun.sizes[i].ms)} ms`, `${fmt(tun.sizes[i].system * 100)}%`, `${fmt(def.sizes[i].ms / tun.sizes[i].ms, 2)}×`,
  ]);
  rows.push(['15 largest corpus pages', `${fmt(def.large.ms)} ms`, `${fmt(runs.default[0].largeBytes / MB / (def.large.ms / 1000))} MB/s`,
    `${fmt(def.large.system * 100)}%`, `${fmt(tun.large.ms)} ms`, `${fmt(tun.large.system * 100)}%`, `${fmt(def.large.ms / tun.large.ms, 2)}×`]);
  console.log(table(['input', 'default malloc', 'MB/s', 'kernel share', 'trimming off', 'kernel share', 'default ÷ tuned'], rows));
  const i10 = SIZES.indexOf(10);
  const i100 = SIZES.indexOf(100);
  console.log(`\n100 MB ÷ 10 MB: ${fmt(def.sizes[i100].ms / def.sizes[i10].ms, 2)}× with default malloc, ` +
    `${fmt(tun.sizes[i100].ms / tun.sizes[i10].ms, 2)}× with trimming off (for ${fmt(bytes[i100] / bytes[i10], 2)}× the bytes).`);
}

module.exports = { report };

if (require.main === module) {
  if (process.argv[2] === 'child') child();
  else report();
}
