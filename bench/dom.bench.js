'use strict';
// The DOM module (native-core/dom) against the JavaScript DOMs, through the
// standard DOM API, over the corpus: five jobs, medians of interleaved rounds
// (each job's contenders in turn, a full GC before every timed run).
//   (a) scraping: parse each page, querySelectorAll('a[href]'),
//       getAttribute('href') and textContent of each link, document.title;
//       cheerio too, through its own API ($('a[href]'), .attr('href'),
//       .text(), $('title').text())
//   (b) a walk over every node of every parsed page with firstChild and
//       nextSibling, reading nodeType, and tagName and id of elements
//   (c) a rewrite of every freshly parsed page: remove every script, set rel
//       on every a, read documentElement.outerHTML
//   (d) build 100,000 span elements with a class and a text child under one
//       div of a new document, then read the div's innerHTML
//   (e) bytes per node with all pages parsed and alive and every node
//       visited once (a walker that keeps nothing), each DOM in a process of
//       its own (resident-set growth after a full GC over the nodes walked)
// jsdom takes about 300 times as long as native-core to parse, so it gets
// fewer rounds (said in the output). Each library parses with its own
// parser, so the trees (and the number of links found) differ a little.
//   node --expose-gc bench/dom.bench.js                  all five jobs
//   node --expose-gc bench/dom.bench.js --memory <name>  (e) for one DOM, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, interleaved, table, fmt } = require('./common');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
// jsdom and happy-dom parse the corpus in seconds: fewer rounds.
const SLOW_ROUNDS = { 'happy-dom': Math.min(ROUNDS, 3), jsdom: 1 };
const BUILD = 100000;

function loadOurs() {
  try {
    return require('native-core/dom');
  } catch (e) {
    if (e.code !== 'ERR_PACKAGE_PATH_NOT_EXPORTED' && e.code !== 'MODULE_NOT_FOUND') throw e;
    return null;
  }
}

// Each DOM: parse(html) -> Document, newDocument() -> an empty HTML
// document, and dispose(doc) where the library holds windows open.
function doms() {
  const out = [];
  const ours = loadOurs();
  if (ours) {
    out.push({
      name: 'native-core',
      parse: (html) => ours.parseHTML(html),
      newDocument: () => ours.createDocument(),
    });
  }
  const linkedom = require('linkedom');
  out.push({
    name: 'linkedom',
    parse: (html) => new linkedom.DOMParser().parseFromString(html, 'text/html'),
    newDocument: () => new linkedom.DOMParser().parseFromString('<!DOCTYPE html><html><head></head><body></body></html>', 'text/html'),
  });
  const { Window } = require('happy-dom');
  const happyWindow = new Window();
  out.push({
    name: 'happy-dom',
    parse: (html) => new happyWindow.DOMParser().parseFromString(html, 'text/html'),
    newDocument: () => new happyWindow.DOMParser().parseFromString('<!DOCTYPE html><html><head></head><body></body></html>', 'text/html'),
  });
  const { JSDOM, VirtualConsole } = require('jsdom');
  const quiet = new VirtualConsole();
  out.push({
    name: 'jsdom',
    parse: (html) => new JSDOM(html, { virtualConsole: quiet }).window.document,
    newDocument: () => new JSDOM('<!DOCTYPE html>', { virtualConsole: quiet }).window.document,
    dispose: (doc) => doc.defaultView.close(),
  });
  return out;
}

let sink = 0;

function scrape(doc) {
  const links = doc.querySelectorAll('a[href]');
  for (let i = 0; i < links.length; i++) {
    const a = links[i];
    sink += a.getAttribute('href').length + a.textContent.length;
  }
  sink += doc.title.length + links.length;
}

function walk(node) {
  for (let c = node.firstChild; c !== null; c = c.nextSibling) {
    const t = c.nodeType;
    sink += t;
    if (t === 1) sink += c.tagName.length + c.id.length;
    walk(c);
  }
}

function rewrite(doc) {
  const scripts = doc.querySelectorAll('script');
  for (let i = 0; i < scripts.length; i++) scripts[i].remove();
  const links = doc.querySelectorAll('a');
  for (let i = 0; i < links.length; i++) links[i].setAttribute('rel', 'nofollow');
  sink += doc.documentElement.outerHTML.length;
}

function build(doc) {
  const root = doc.createElement('div');
  for (let i = 0; i < BUILD; i++) {
    const e = doc.createElement('span');
    e.className = 'item';
    e.appendChild(doc.createTextNode(`item ${i}`));
    root.appendChild(e);
  }
  sink += root.innerHTML.length;
}

// Links found and title length per DOM, to show where the trees differ.
function scrapeCounts(d, pages) {
  let links = 0;
  for (const p of pages) {
    const doc = d.parse(p);
    links += doc.querySelectorAll('a[href]').length;
    if (d.dispose) d.dispose(doc);
  }
  return links;
}

function cheerioScrape(cheerio, html) {
  const $ = cheerio.load(html);
  const links = $('a[href]');
  links.each((i, el) => {
    const $a = $(el);
    sink += $a.attr('href').length + $a.text().length;
  });
  sink += $('title').text().length + links.length;
  return links.length;
}

async function timeJobs() {
  const pages = loadCorpus();
  const list = doms();
  const cheerio = require('cheerio');
  const roundsOf = (name) => SLOW_ROUNDS[name];
  const results = new Map(); // job -> Map(name -> ms)

  // (a) scraping, parse included.
  results.set('a', await interleaved([
    ...list.map((d) => ({
      name: d.name,
      rounds: roundsOf(d.name),
      run: () => {
        for (const p of pages) {
          const doc = d.parse(p);
          scrape(doc);
          if (d.dispose) d.dispose(doc);
        }
      },
    })),
    { name: 'cheerio', run: () => { for (const p of pages) cheerioScrape(cheerio, p); } },
  ], { rounds: ROUNDS }));
  const links = new Map(list.map((d) => [d.name, scrapeCounts(d, pages)]));
  let cheerioLinks = 0;
  for (const p of pages) cheerioLinks += cheerioScrape(cheerio, p);
  links.set('cheerio', cheerioLinks);

  // (b) the walk, over documents parsed beforehand.
  const parsed = new Map(list.map((d) => [d.name, pages.map((p) => d.parse(p))]));
  results.set('b', await interleaved(list.map((d) => ({
    name: d.name,
    run: () => { for (const doc of parsed.get(d.name)) walk(doc); },
  })), { rounds: ROUNDS }));
  for (const d of list) if (d.dispose) for (const doc of parsed.get(d.name)) d.dispose(doc);
  parsed.clear();

  // (c) the rewrite, each run on documents parsed just before it.
  const fresh = new Map();
  results.set('c', await interleaved(list.map((d) => ({
    name: d.name,
    rounds: roundsOf(d.name),
    setup: () => {
      const old = fresh.get(d.name);
      if (old && d.dispose) for (const doc of old) d.dispose(doc);
      fresh.delete(d.name);
      fresh.set(d.name, pages.map((p) => d.parse(p)));
    },
    run: () => { for (const doc of fresh.get(d.name)) rewrite(doc); },
  })), { rounds: ROUNDS }));
  for (const d of list) if (d.dispose && fresh.has(d.name)) for (const doc of fresh.get(d.name)) d.dispose(doc);
  fresh.clear();

  // (d) building.
  const blank = new Map();
  results.set('d', await interleaved(list.map((d) => ({
    name: d.name,
    setup: () => {
      if (blank.has(d.name) && d.dispose) d.dispose(blank.get(d.name));
      blank.set(d.name, d.newDocument());
    },
    run: () => build(blank.get(d.name)),
  })), { rounds: ROUNDS }));
  for (const d of list) if (d.dispose && blank.has(d.name)) d.dispose(blank.get(d.name));

  return { names: list.map((d) => d.name), results, links, pages: pages.length };
}

// (e), in this process: every page parsed and kept, every node visited once
// by a walk that keeps nothing, then the resident set's growth.
function measureMemory(name) {
  const d = doms().find((x) => x.name === name);
  const pages = loadCorpus();
  d.parse(pages[0]); // load and warm up before the baseline
  global.gc();
  global.gc();
  const before = process.memoryUsage().rss;
  const docs = pages.map((p) => d.parse(p));
  let nodes = 0;
  const count = (node) => {
    for (let c = node.firstChild; c !== null; c = c.nextSibling) {
      nodes++;
      if (c.nodeType === 1) sink += c.tagName.length;
      count(c);
    }
  };
  for (const doc of docs) {
    nodes++;
    count(doc);
  }
  global.gc();
  global.gc();
  const after = process.memoryUsage().rss;
  if (docs.length !== pages.length) throw new Error('documents lost');
  return { name, nodes, bytes: after - before };
}

function memoryAll(names) {
  return names.map((name) => {
    const r = spawnSync(process.execPath, ['--expose-gc', `--max-old-space-size=${HEAP_MB}`, __filename, '--memory', name],
      { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (r.status !== 0) throw new Error(`${name}: ${r.stderr}`);
    return JSON.parse(r.stdout);
  });
}

async function main() {
  if (!global.gc) throw new Error('run with --expose-gc (npm run bench does)');
  const { names, results, links, pages } = await timeJobs();
  const memory = memoryAll(names);
  const ours = names.includes('native-core') ? 'native-core' : null;
  const base = ours || 'linkedom';
  const JOBS = [
    ['a', 'scraping (parse, a[href], href, textContent, title)'],
    ['b', 'walk (firstChild/nextSibling, nodeType, tagName, id)'],
    ['c', 'rewrite (remove scripts, set rel, outerHTML)'],
    ['d', `build ${BUILD.toLocaleString('en')} elements, then innerHTML`],
  ];
  const peers = [...names, 'cheerio'];
  const cell = (job, name) => {
    const m = results.get(job);
    if (!m.has(name)) return '–';
    const ms = m.get(name);
    if (name === base) return `${fmt(ms, 1)} ms`;
    return `${fmt(ms, 1)} ms (${fmt(ms / m.get(base))}×)`;
  };
  const perNode = new Map(memory.map((r) => [r.name, r.bytes / r.nodes]));
  const rows = JOBS.map(([job, label]) => [`(${job}) ${label}`, ...peers.map((n) => cell(job, n))]);
  rows.push(['(e) bytes per node, all pages alive, every node visited', ...peers.map((n) => {
    if (!perNode.has(n)) return '–';
    const b = perNode.get(n);
    return n === base ? fmt(b, 0) : `${fmt(b, 0)} (${fmt(b / perNode.get(base))}×)`;
  })]);
  console.log(`Corpus: ${pages} pages, one run; medians of ${ROUNDS} interleaved rounds (happy-dom ${SLOW_ROUNDS['happy-dom']}, jsdom ${SLOW_ROUNDS.jsdom} in (a) and (c), whose runs parse the corpus); (e) in a process per DOM.`);
  console.log(`Times in ms per corpus (d: per build); in brackets each peer against ${base} (peer ÷ ${base}: above 1 is slower or bigger).`);
  if (!ours) console.log('native-core/dom is not available in this checkout: peers only, against linkedom.');
  console.log(`Links found by (a): ${peers.map((n) => `${n} ${links.get(n)}`).join(', ')}; nodes walked by (e): ${memory.map((r) => `${r.name} ${r.nodes}`).join(', ')}.\n`);
  console.log(table(['job', ...peers], rows));
  if (ours) {
    const ratio = (job, peer) => results.get(job).get(peer) / results.get(job).get(ours);
    const targets = [
      ['(a) ≥ 5× linkedom', ratio('a', 'linkedom'), 5],
      ['(a) ≥ 3× cheerio', ratio('a', 'cheerio'), 3],
      ['(b) ≥ 1× linkedom', ratio('b', 'linkedom'), 1],
      ['(c) ≥ 5× linkedom', ratio('c', 'linkedom'), 5],
      ['(d) ≥ 2× linkedom', ratio('d', 'linkedom'), 2],
      ['(e) ≥ 2× fewer bytes than linkedom', perNode.get('linkedom') / perNode.get(ours), 2],
    ];
    console.log('\nTargets (peer ÷ native-core):');
    for (const [what, got, want] of targets) console.log(`  ${what}: ${fmt(got, 2)}× ${got >= want ? 'met' : 'NOT met'}`);
  }
  if (sink === 0.5) console.log('');
}

// The corpus parsed by happy-dom and jsdom together takes some 5 GB of heap,
// more than Node's default limit: the bench runs itself again with more.
const HEAP_MB = 16384;
if (process.argv[2] === '--memory') {
  process.stdout.write(JSON.stringify(measureMemory(process.argv[3])));
} else if (require('node:v8').getHeapStatistics().heap_size_limit < HEAP_MB * 1048576 * 0.9) {
  const r = spawnSync(process.execPath, ['--expose-gc', `--max-old-space-size=${HEAP_MB}`, __filename, ...process.argv.slice(2)],
    { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
} else {
  main().then(() => process.exit(0), (e) => {
    console.error(e);
    process.exit(1);
  });
}
