'use strict';
// Documents dropped by a loop that never yields: 200,000 parse-and-drop
// cycles of the corpus page of median size, once never yielding to the
// event loop and once yielding every 1,000 cycles, each in a process of its
// own. A document is only freed when its finalizer runs; where the runtime
// runs finalizers inside the collection (see the README), both loops keep
// the same memory, elsewhere the first keeps every document until it ends.
//   node --expose-gc bench/lifetime.bench.js [cycles]       both loops, table
//   node bench/lifetime.bench.js --child <every> <cycles>  one loop, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, table, fmt } = require('./common');

function child(every, cycles) {
  const pages = loadCorpus().sort((a, b) => a.length - b.length);
  const page = pages[pages.length >> 1];
  const { parseHtmlDocumentNative } = require('..');
  (async () => {
    let peak = 0;
    const t0 = process.hrtime.bigint();
    for (let i = 1; i <= cycles; i++) {
      parseHtmlDocumentNative(page);
      if (every && i % every === 0) await new Promise(setImmediate);
      if (i % 500 === 0) peak = Math.max(peak, process.memoryUsage().rss);
    }
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    process.stdout.write(JSON.stringify({ peak, end: process.memoryUsage().rss, ms, bytes: page.length }));
  })();
}

function main() {
  const cycles = Number(process.argv[2]) || 200000;
  const runs = [['never yields', 0], ['yields every 1,000', 1000]].map(([name, every]) => {
    const r = spawnSync(process.execPath, [__filename, '--child', String(every), String(cycles)], {
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    if (r.status !== 0) throw new Error(`${name}: status ${r.status} ${r.stderr}`);
    return { name, ...JSON.parse(r.stdout) };
  });
  const mb = (n) => fmt(n / 1048576);
  console.log(`${cycles} parse-and-drop cycles of a ${fmt(runs[0].bytes / 1024)} kB corpus page\n`);
  console.log(table(['loop', 'peak RSS (MB)', 'RSS at end (MB)', 'time (s)', 'peak vs yielding'],
    runs.map((r) => [r.name, mb(r.peak), mb(r.end), fmt(r.ms / 1000), `${fmt(r.peak / runs[1].peak, 2)}x`])));
}

if (process.argv[2] === '--child') child(Number(process.argv[3]), Number(process.argv[4]));
else main();
