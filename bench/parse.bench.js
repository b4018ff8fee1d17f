'use strict';
// Whole-document parsing of the corpus: the JS string in, a document out.
// For native-core this includes the string's conversion to UTF-8 and making
// the NativeDocument instance. Its id, class and tag indexes are built on
// first use, so a second row adds one elementById per document: what a user
// who parses and then looks something up pays. Its node records move into
// buffers that JavaScript reads on the first navigation call, so a third row
// adds one firstChild per document: what a DOM layer that walks the tree pays.
// Then the scaling rows of scaling.bench.js: one page of 1, 10 and 100 MB,
// and what glibc's malloc settings cost (BENCH_SCALING_ROUNDS rounds in each
// of its children, 3 unless set; 0 leaves them out).
const { loadCorpus, interleaved, median, table, fmt } = require('./common');
const { parseHtmlDocumentNative } = require('..');
const parse5 = require('parse5');
const htmlparser2 = require('htmlparser2');
const linkedom = require('linkedom');
const { JSDOM, VirtualConsole } = require('jsdom');

const pages = loadCorpus();
const bytes = pages.reduce((n, p) => n + Buffer.byteLength(p), 0);
const rounds = Number(process.env.BENCH_ROUNDS || 7);

let sink = 0; // keeps each result observable so no run is optimised away
const all = (f) => () => { for (const p of pages) sink ^= f(p) ? 1 : 0; };
const lookupMs = [];
const readMs = [];
const parser = new linkedom.DOMParser();
// jsdom: no console output for the pages' stylesheets; each window is
// closed, and its pending tasks get to run every few pages, or no window is
// ever freed within a round.
const quiet = new VirtualConsole();
const jsdomAll = async () => {
  for (let i = 0; i < pages.length; i++) {
    new JSDOM(pages[i], { virtualConsole: quiet }).window.close();
    if (i % 8 === 7) await new Promise(setImmediate);
  }
};
const contenders = [
  { name: 'native-core', run: all((p) => parseHtmlDocumentNative(p)) },
  {
    name: 'native-core, parse + first lookup',
    run: () => {
      // The lookups' own share is timed too: a few per cent of the parse
      // is below the rounds' spread on a busy machine.
      let ns = 0n;
      for (const p of pages) {
        const d = parseHtmlDocumentNative(p);
        const t0 = process.hrtime.bigint();
        sink ^= d.elementById(d.documentNode(), 'main') === null ? 1 : 0;
        ns += process.hrtime.bigint() - t0;
      }
      lookupMs.push(Number(ns) / 1e6);
    },
  },
  {
    name: 'native-core, parse + first navigation read',
    run: () => {
      let ns = 0n;
      for (const p of pages) {
        const d = parseHtmlDocumentNative(p);
        const t0 = process.hrtime.bigint();
        sink ^= d.firstChild(d.documentNode()) === null ? 1 : 0;
        ns += process.hrtime.bigint() - t0;
      }
      readMs.push(Number(ns) / 1e6);
    },
  },
  { name: 'parse5', run: all((p) => parse5.parse(p)) },
  { name: 'htmlparser2', run: all((p) => htmlparser2.parseDocument(p)) },
  { name: 'linkedom', run: all((p) => parser.parseFromString(p, 'text/html')) },
  // jsdom takes tens of seconds per pass; a few rounds settle its median.
  { name: 'jsdom', run: jsdomAll, rounds: Math.min(rounds, Number(process.env.BENCH_JSDOM_ROUNDS || 3)) },
];

(async () => {
  const collections = new Map();
  const medians = await interleaved(contenders, { rounds, collections });
  const base = medians.get('native-core');
  console.log(`Corpus: ${pages.length} pages, ${fmt(bytes / 1048576)} MiB; median of ${rounds} interleaved rounds (jsdom: ${contenders.find((c) => c.name === 'jsdom').rounds}).\n`);
  console.log(table(['parser', 'ms per corpus', 'MB/s', 'time vs native-core'],
    contenders.map((c) => {
      const ms = medians.get(c.name);
      return [c.name, fmt(ms), fmt(bytes / 1e6 / (ms / 1000)), c.name === 'native-core' ? '1.0×' : `${fmt(ms / base)}×`];
    })));
  const lookup = median(lookupMs.slice(1));  // the warm-up round left out
  console.log(`\nThe first lookup after each parse (it builds the id index), timed alone: ${fmt(lookup, 2)} ms per corpus, ${fmt(lookup / base * 100)}% of the parse.`);
  const read = median(readMs.slice(1));
  console.log(`The first navigation read after each parse (it moves the node records into buffers JavaScript reads), timed alone: ${fmt(read, 2)} ms per corpus, ${fmt(read / base * 100)}% of the parse.`);
  // What each run leaves to the collector is freed by the full GC before the
  // next timed run, outside every timing: its time, for a fair view of the
  // documents' cost (native-core's are freed by their finalizers there).
  console.log(`\nThe full GC right after each run, which frees what it left (untimed above), median ms: ${
    contenders.map((c) => `${c.name} ${fmt(collections.get(c.name))}`).join(', ')}.`);
  if (sink === 2) console.log('');
  const scalingRounds = Number(process.env.BENCH_SCALING_ROUNDS ?? 3);
  if (scalingRounds > 0) {
    console.log('\n### Scaling\n');
    require('./scaling.bench.js').report(scalingRounds);
  }
})();
