'use strict';
// Shared pieces of the benchmarks: the corpus, interleaved timing rounds,
// medians and the markdown table.
const fs = require('node:fs');
const path = require('node:path');

// The 258 pages of htmlparser-benchmark, as strings, in a fixed order.
function loadCorpus() {
  const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');
  return fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort()
    .map((f) => fs.readFileSync(path.join(dir, f), 'utf8'));
}

function median(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// The page that the per-call benchmarks work on: the one of median node
// count (parse5's tree) among the corpus's 50 largest, a few thousand nodes,
// like most pages that a DOM layer works on. Returns [nodes, index].
function medianLargePage(pages) {
  const parse5 = require('parse5');
  const nodeCount = (doc) => {
    let n = 0;
    const stack = [doc];
    while (stack.length) {
      const x = stack.pop();
      n++;
      if (x.childNodes) stack.push(...x.childNodes);
    }
    return n;
  };
  const ranked = pages.map((p, i) => [nodeCount(parse5.parse(p)), i]).sort((a, b) => b[0] - a[0]).slice(0, 50);
  return ranked[25];
}

const gc = () => { if (global.gc) global.gc(); };

// Runs each contender's `run()` once per round, the contenders' order
// rotating from round to round so that none always follows the same
// neighbour; a full GC before every timed run keeps one contender's garbage
// off the next one's clock. A contender may limit its own number of rounds
// (`rounds`), and its run may return a promise (jsdom's windows are only
// freed once its tasks have run). A contender's `setup()`, if any, runs
// untimed before each of its runs (fresh documents for a run that changes
// them). Resolves to the median milliseconds per
// contender. Given a Map as `collections`, also fills it with each
// contender's median time of the first of those full GCs after its run:
// the collection that frees what the run left behind.
async function interleaved(contenders, { rounds, warmup = 1, collections = null }) {
  const times = new Map(contenders.map((c) => [c.name, []]));
  const after = new Map(contenders.map((c) => [c.name, []]));
  let last = null; // the contender whose garbage the next GC frees
  const collect = () => {
    const t0 = process.hrtime.bigint();
    gc();
    if (last) after.get(last).push(Number(process.hrtime.bigint() - t0) / 1e6);
    last = null;
  };
  for (let w = 0; w < warmup; w++) {
    for (const c of contenders) {
      if (c.setup) await c.setup();
      await c.run();
    }
  }
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < contenders.length; k++) {
      const c = contenders[(k + r) % contenders.length];
      if (c.rounds !== undefined && times.get(c.name).length >= c.rounds) continue;
      if (c.setup) await c.setup();
      collect();
      await new Promise(setImmediate); // let finalizers of the last run's objects go first
      gc();
      const t0 = process.hrtime.bigint();
      await c.run();
      times.get(c.name).push(Number(process.hrtime.bigint() - t0) / 1e6);
      last = c.name;
    }
  }
  collect();
  if (collections) for (const [k, v] of after) collections.set(k, v.length ? median(v) : NaN);
  return new Map([...times].map(([k, v]) => [k, median(v)]));
}

// The elements of a parse5 tree in document order.
function parse5Elements(root) {
  const out = [];
  const stack = [root];
  while (stack.length) {
    const x = stack.pop();
    if (x.tagName !== undefined) out.push(x);
    const c = x.childNodes;
    if (c !== undefined) for (let i = c.length - 1; i >= 0; i--) stack.push(c[i]);
  }
  return out;
}

function table(header, rows) {
  const line = (cells) => `| ${cells.join(' | ')} |`;
  return [line(header), line(header.map(() => '---')), ...rows.map(line)].join('\n');
}

const fmt = (x, digits = 1) => x.toFixed(digits);

module.exports = { loadCorpus, median, medianLargePage, parse5Elements, gc, interleaved, table, fmt };
