// querySelectorAll over the parsed corpus (trees built before timing): a set
// of everyday selectors, each run on every page from the document, against
// css-select over htmlparser2's tree (given the selector text, and compiled
// once beforehand as a careful user would), jsdom and linkedom. One row per
// selector and a total. Each library builds its own tree (htmlparser2 is no
// HTML5 tree builder; jsdom parses with scripting off, so <noscript> holds
// markup there), so match counts may differ a little; they are shown next to
// the time whenever they do.
//
// native-core keeps parsed selectors in a per-document cache and builds its
// id, class and tag indexes on first use, so it is timed twice: warm (the
// selector already run on these documents) and cold (each selector's first
// run on freshly parsed documents, which pays for parsing the selector and
// for any index it uses).
const { loadCorpus, interleaved, median, table, fmt } = require('./common');
const { parseHtmlDocumentNative } = require('..');
const htmlparser2 = require('htmlparser2');
const cssSelect = require('css-select');
const { JSDOM, VirtualConsole } = require('jsdom');
const { parseHTML } = require('linkedom');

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

const pages = loadCorpus();
const rounds = Number(process.env.BENCH_ROUNDS || 5);

const nativeDocs = pages.map((p) => parseHtmlDocumentNative(p));
const h2Docs = pages.map((p) => htmlparser2.parseDocument(p));
const quiet = new VirtualConsole();
// BENCH_ENGINES=css-select,linkedom (say) limits the peers to those named;
// native-core always runs.
const wanted = process.env.BENCH_ENGINES ? new Set(process.env.BENCH_ENGINES.split(',')) : null;
const wants = (name) => name === 'native-core' || wanted === null || wanted.has(name);
const jsdomDocs = wants('jsdom') ? pages.map((p) => new JSDOM(p, { virtualConsole: quiet }).window.document) : [];
const linkedomDocs = wants('linkedom') ? pages.map((p) => parseHTML(p).document) : [];

const compiled = new Map();
const compiledFor = (s) => {
  if (!compiled.has(s)) compiled.set(s, cssSelect.compile(s));
  return compiled.get(s);
};
const engines = [
  { name: 'native-core', count: (i, s) => nativeDocs[i].querySelectorAll(nativeDocs[i].documentNode(), s).length },
  { name: 'css-select', count: (i, s) => cssSelect.selectAll(s, h2Docs[i]).length },
  { name: 'css-select compiled', count: (i, s) => cssSelect.selectAll(compiledFor(s), h2Docs[i]).length },
  { name: 'jsdom', count: (i, s) => jsdomDocs[i].querySelectorAll(s).length },
  { name: 'linkedom', count: (i, s) => linkedomDocs[i].querySelectorAll(s).length },
].filter((e) => wants(e.name));

// Counts per engine and selector; an engine that throws on a selector is
// left out of that row.
function totals(engine, sel) {
  let n = 0;
  try {
    for (let i = 0; i < pages.length; i++) n += engine.count(i, sel);
  } catch {
    return null;
  }
  return n;
}

// The cold figure: each round parses the corpus afresh (untimed), then times
// the selector's first run on every page. Median over the rounds.
function coldMs(sel) {
  const times = [];
  let sink = 0;
  for (let r = 0; r < rounds; r++) {
    let docs = pages.map((p) => parseHtmlDocumentNative(p));
    if (global.gc) global.gc();
    const t0 = process.hrtime.bigint();
    for (const d of docs) sink += d.querySelectorAll(d.documentNode(), sel).length;
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    docs = null;
  }
  if (sink < 0) console.log('');
  return median(times);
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
  let coldSum = 0;
  for (const sel of SELECTORS) {
    const counts = new Map(engines.map((e) => [e.name, totals(e, sel)]));
    const usable = engines.filter((e) => counts.get(e.name) !== null);
    let sink = 0;
    const medians = await interleaved(
      usable.map((e) => ({ name: e.name, run: () => { for (let i = 0; i < pages.length; i++) sink += e.count(i, sel); } })),
      { rounds },
    );
    if (sink < 0) console.log('');
    const cold = coldMs(sel);
    coldSum += cold;
    const base = medians.get('native-core');
    const want = counts.get('native-core');
    rows.push([`\`${sel}\``, String(want), `${fmt(cold, 2)} ms`, ...engines.map((e) => {
      if (!medians.has(e.name)) return 'unsupported';
      const ms = medians.get(e.name);
      sums.set(e.name, sums.get(e.name) + ms);
      const note = counts.get(e.name) === want ? '' : ` (${counts.get(e.name)} found)`;
      return e.name === 'native-core' ? `${fmt(ms, 2)} ms` : `${fmt(ms / base)}×${note}`;
    })]);
  }
  const base = sums.get('native-core');
  rows.push(['total', '', `${fmt(coldSum, 1)} ms`,
    ...engines.map((e) => (e.name === 'native-core' ? `${fmt(base, 1)} ms` : `${fmt(sums.get(e.name) / base)}×`))]);
  console.log(`Corpus: ${pages.length} pages, each selector from the document node of every page; median of ${rounds} interleaved rounds.`);
  console.log('native-core cold: the first run of the selector on freshly parsed documents; warm: once it has run on them.');
  console.log('Other engines are shown as time relative to native-core warm (the total adds only the rows an engine ran).\n');
  console.log(table(['selector', 'matches', 'native-core cold', ...engines.map((e) => (e.name === 'native-core' ? 'native-core warm' : e.name))], rows));
  console.log(`\nTotal, cold against warm: ${fmt(coldSum / base)}×${sums.has('css-select compiled')
    ? `; css-select compiled against native-core cold: ${fmt(sums.get('css-select compiled') / coldSum)}×` : ''}.`);
  console.log(`\nDeep trees: N nested divs, each selector from the document node; native-core, median of ${rounds} runs.\n`);
  console.log(table(['selector', 'N', 'matches', 'native-core'], deepRows()));
})();
