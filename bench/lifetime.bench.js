'use strict';
// Documents dropped by a loop that never yields: parse-and-drop cycles of
// the corpus page of median size, once never yielding to the event loop and
// once yielding every 1,000 cycles, each in a process of its own. Two
// kinds of cycle: the parse alone (200,000 cycles), and the parse followed
// by one navigation call (5,000 cycles), which moves the node records into
// ArrayBuffers that JavaScript reads. A document is only freed when its
// finalizer runs, and its record buffers when the collector frees them with
// the document; where the runtime runs finalizers inside the collection (see
// the README), both loops keep the same memory.
//   node bench/lifetime.bench.js [cycles] [published cycles]  all loops, table
//   node bench/lifetime.bench.js --child <every> <cycles> <read>  one loop, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, table, fmt } = require('./common');

function child(every, cycles, read) {
  const pages = loadCorpus().sort((a, b) => a.length - b.length);
  const page = pages[pages.length >> 1];
  const { parseHtmlDocumentNative } = require('..');
  (async () => {
    let peak = 0;
    let peakBuffers = 0;
    const t0 = process.hrtime.bigint();
    for (let i = 1; i <= cycles; i++) {
      const d = parseHtmlDocumentNative(page);
      if (read) d.firstChild(d.documentNode());
      if (every && i % every === 0) await new Promise(setImmediate);
      if (i % 250 === 0) {
        const m = process.memoryUsage();
        peak = Math.max(peak, m.rss);
        peakBuffers = Math.max(peakBuffers, m.arrayBuffers);
      }
    }
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    const m = process.memoryUsage();
    process.stdout.write(JSON.stringify({
      peak, peakBuffers, end: m.rss, endBuffers: m.arrayBuffers, ms, bytes: page.length,
    }));
  })();
}

function main() {
  const cycles = Number(process.argv[2]) || 200000;
  const publishedCycles = Number(process.argv[3]) || 5000;
  const loops = [
    ['parse', 'never yields', 0, cycles, 0],
    ['parse', 'yields every 1,000', 1000, cycles, 0],
    ['parse + navigation call', 'never yields', 0, publishedCycles, 1],
    ['parse + navigation call', 'yields every 1,000', 1000, publishedCycles, 1],
  ];
  const runs = loops.map(([cycle, name, every, n, read]) => {
    const r = spawnSync(process.execPath, [__filename, '--child', String(every), String(n), String(read)], {
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    if (r.status !== 0) throw new Error(`${cycle}, ${name}: status ${r.status} ${r.stderr}`);
    return { cycle, name, n, ...JSON.parse(r.stdout) };
  });
  const mb = (n) => fmt(n / 1048576);
  console.log(`Parse-and-drop cycles of a ${fmt(runs[0].bytes / 1024)} kB corpus page\n`);
  console.log(table(
    ['cycle', 'loop', 'cycles', 'peak RSS (MB)', 'RSS at end (MB)', 'peak arrayBuffers (MB)', 'time (s)',
      'peak vs yielding'],
    runs.map((r, i) => {
      const yielding = runs[i - (i % 2) + 1];
      return [r.cycle, r.name, r.n, mb(r.peak), mb(r.end), mb(r.peakBuffers), fmt(r.ms / 1000),
        `${fmt(r.peak / yielding.peak, 2)}x`];
    })));
}

if (process.argv[2] === '--child') child(Number(process.argv[3]), Number(process.argv[4]), Number(process.argv[5]));
else main();
