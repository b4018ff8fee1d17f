'use strict';
// The DOM module (native-core/dom) against the JavaScript DOMs, through the
// standard DOM API, over the corpus: five jobs, medians of interleaved rounds
// (each job's contenders in turn, a full GC before every timed run).
//   (a) scraping: parse each page, querySelectorAll('a[href]'),
//       getAttribute('href') and textContent of each link, document.title;
//       cheerio too, through its own API ($('a[href]'), .attr('href'),
//       .text(), $('title').text())
//   (b) a walk over every node of every parsed page with firstChild and
//       nextSibling (the document's own children through childNodes),
//       reading nodeType, and tagName and id of elements
//   (c) a rewrite of every freshly parsed page: remove every script, set rel
//       on every a, read documentElement.outerHTML
//   (d) build 100,000 span elements with a class and a text child under one
//       div of a new document, then read the div's innerHTML
//   (e) bytes per node with all pages parsed and alive and every node
//       visited once (a walker that keeps nothing), each DOM in a process of
//       its own (resident-set growth after a full GC over the nodes walked)
// happy-dom and jsdom take some 200 and 300 times as long as native-core to
// parse, so they get one round in the jobs that parse (said in the output). Each library parses with its own
// parser, so the trees (and the number of links found) differ a little.
//   node --expose-gc bench/dom.bench.js                  all five jobs
//   node --expose-gc bench/dom.bench.js --job <peer> <a|b|c|d>   one job, JSON
//   node --expose-gc bench/dom.bench.js --memory <name>  (e) for one DOM, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, interleaved, table, fmt } = require('./common');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
// jsdom and happy-dom parse the corpus in seconds: fewer rounds.
const SLOW_ROUNDS = { 'happy-dom': 1, jsdom: 1 };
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

function visit(c) {
  const t = c.nodeType;
  sink += t;
  if (t === 1) sink += c.tagName.length + c.id.length;
  walk(c);
}

function walk(node) {
  for (let c = node.firstChild; c !== null; c = c.nextSibling) visit(c);
}

// The document's own children through childNodes: linkedom's doctype has
// no nextSibling, so a walk from the document would stop there.
function walkDocument(doc) {
  const top = doc.childNodes;
  for (let i = 0; i < top.length; i++) visit(top[i]);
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

// One of the jobs (a) to (d) for native-core and one peer, interleaved, in
// this process: { ms: { name: ms }, links?: { name: count } }. Each peer and
// job gets a process of its own, so that no process holds more than two
// DOMs' copies of the corpus; happy-dom keeps some 2 GB for every pass over
// the corpus whatever is released, so it and jsdom (as slow) run their one
// timed round without a warm-up pass (native-core's median of its rounds
// is unaffected by its first).
async function timeJob(peer, job) {
  const pages = loadCorpus();
  const list = doms().filter((d) => d.name === 'native-core' || d.name === peer);
  const slow = SLOW_ROUNDS[peer] !== undefined && (job === 'a' || job === 'c');
  const opts = { rounds: ROUNDS, warmup: slow ? 0 : 1 };
  const median = async (contenders) => Object.fromEntries(await interleaved(contenders, opts));

  if (peer === 'cheerio') {
    const cheerio = require('cheerio');
    const ours = list.find((d) => d.name === 'native-core');
    const contenders = [{ name: 'cheerio', run: () => { for (const p of pages) cheerioScrape(cheerio, p); } }];
    if (ours) contenders.unshift({ name: ours.name, run: () => { for (const p of pages) scrape(ours.parse(p)); } });
    let links = 0;
    for (const p of pages) links += cheerioScrape(cheerio, p);
    return { ms: await median(contenders), links: { cheerio: links } };
  }

  if (job === 'a') {
    // Scraping, parse included.
    const ms = await median(list.map((d) => ({
      name: d.name,
      rounds: SLOW_ROUNDS[d.name],
      run: () => {
        for (const p of pages) {
          const doc = d.parse(p);
          scrape(doc);
          if (d.dispose) d.dispose(doc);
        }
      },
    })));
    const links = {};
    if (peer !== 'happy-dom') for (const d of list) links[d.name] = scrapeCounts(d, pages);
    return { ms, links };
  }

  if (job === 'b') {
    // The walk, over documents parsed beforehand.
    const parsed = new Map(list.map((d) => [d.name, pages.map((p) => d.parse(p))]));
    return {
      ms: await median(list.map((d) => ({
        name: d.name,
        run: () => { for (const doc of parsed.get(d.name)) walkDocument(doc); },
      }))),
    };
  }

  if (job === 'c') {
    // The rewrite, each run on documents parsed just before it.
    const fresh = new Map();
    return {
      ms: await median(list.map((d) => ({
        name: d.name,
        rounds: SLOW_ROUNDS[d.name],
        setup: () => {
          if (d.dispose && fresh.has(d.name)) for (const doc of fresh.get(d.name)) d.dispose(doc);
          fresh.delete(d.name);
          fresh.set(d.name, pages.map((p) => d.parse(p)));
        },
        run: () => { for (const doc of fresh.get(d.name)) rewrite(doc); },
      }))),
    };
  }

  // (d) building, in a new document each run.
  const blank = new Map();
  return {
    ms: await median(list.map((d) => ({
      name: d.name,
      setup: () => {
        if (blank.has(d.name) && d.dispose) d.dispose(blank.get(d.name));
        blank.set(d.name, d.newDocument());
      },
      run: () => build(blank.get(d.name)),
    }))),
  };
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
  const count = (c) => {
    nodes++;
    if (c.nodeType === 1) sink += c.tagName.length;
    for (let k = c.firstChild; k !== null; k = k.nextSibling) count(k);
  };
  for (const doc of docs) {
    nodes++;
    const top = doc.childNodes;
    for (let i = 0; i < top.length; i++) count(top[i]);
  }
  global.gc();
  global.gc();
  const after = process.memoryUsage().rss;
  if (docs.length !== pages.length) throw new Error('documents lost');
  return { name, nodes, bytes: after - before };
}

function child(args) {
  const r = spawnSync(process.execPath, ['--expose-gc', `--max-old-space-size=${HEAP_MB}`, __filename, ...args],
    { encoding: 'utf8', maxBuffer: 1 << 24, stdio: ['ignore', 'pipe', 'inherit'] });
  if (r.status !== 0) throw new Error(`${args.join(' ')}: status ${r.status}, signal ${r.signal}`);
  return JSON.parse(r.stdout);
}

async function main() {
  const ours = loadOurs() ? 'native-core' : null;
  const peers = ['linkedom', 'happy-dom', 'jsdom', 'cheerio'];
  const pairs = new Map(peers.map((p) => [p, { results: {}, links: {} }]));
  for (const peer of peers) {
    for (const job of peer === 'cheerio' ? ['a'] : ['a', 'b', 'c', 'd']) {
      const r = child(['--job', peer, job]);
      pairs.get(peer).results[job] = r.ms;
      Object.assign(pairs.get(peer).links, r.links || {});
    }
  }
  const domNames = [...(ours ? [ours] : []), 'linkedom', 'happy-dom', 'jsdom'];
  const memory = domNames.map((name) => child(['--memory', name]));
  const perNode = new Map(memory.map((r) => [r.name, r.bytes / r.nodes]));
  // Each peer's ratio is against native-core's time in the peer's own
  // process; native-core's own column is its time beside linkedom.
  const ms = (peer, job, name) => (pairs.get(peer).results[job] || {})[name];
  const JOBS = [
    ['a', 'scraping (parse, a[href], href, textContent, title)'],
    ['b', 'walk (firstChild/nextSibling, nodeType, tagName, id)'],
    ['c', 'rewrite (remove scripts, set rel, outerHTML)'],
    ['d', `build ${BUILD.toLocaleString('en')} elements, then innerHTML`],
  ];
  const ratio = (peer, job) => ms(peer, job, peer) / ms(peer, job, ours);
  const cell = (peer, job) => {
    const t = ms(peer, job, peer);
    if (t === undefined) return '–';
    return ours ? `${fmt(t, 1)} ms (${fmt(ratio(peer, job))}×)` : `${fmt(t, 1)} ms`;
  };
  const rows = JOBS.map(([job, label]) => [`(${job}) ${label}`,
    ...(ours ? [`${fmt(ms('linkedom', job, ours), 1)} ms`] : []), ...peers.map((p) => cell(p, job))]);
  rows.push(['(e) bytes per node, all pages alive, every node visited', ...domNames.map((n) => {
    const b = perNode.get(n);
    return n === ours || !ours ? fmt(b, 0) : `${fmt(b, 0)} (${fmt(b / perNode.get(ours))}×)`;
  }), '–']);
  const links = Object.assign({}, ...[...pairs.values()].map((p) => p.links));
  console.log(`Corpus: ${loadCorpus().length} pages, one run; medians of ${ROUNDS} interleaved rounds (happy-dom and jsdom: one round, without warm-up, in (a) and (c), whose runs parse the corpus).`);
  console.log('Each peer and job is timed in a process of its own, interleaved with native-core; (e) in a process per DOM.');
  if (ours) console.log('Times in ms per corpus ((d): per build); in brackets the peer against native-core (peer ÷ native-core: above 1 is slower or bigger).');
  else console.log('native-core/dom is not available in this checkout: peers only.');
  console.log(`Links found by (a): ${Object.entries(links).map(([n, c]) => `${n} ${c}`).join(', ')}; nodes walked by (e): ${memory.map((r) => `${r.name} ${r.nodes}`).join(', ')}.\n`);
  console.log(table(['job', ...(ours ? [ours] : []), ...peers], rows));
  if (ours) {
    const targets = [
      ['(a) ≥ 5× linkedom', ratio('linkedom', 'a'), 5],
      ['(a) ≥ 3× cheerio', ratio('cheerio', 'a'), 3],
      ['(b) ≥ 1× linkedom', ratio('linkedom', 'b'), 1],
      ['(c) ≥ 5× linkedom', ratio('linkedom', 'c'), 5],
      ['(d) ≥ 2× linkedom', ratio('linkedom', 'd'), 2],
      ['(e) ≥ 2× fewer bytes than linkedom', perNode.get('linkedom') / perNode.get(ours), 2],
    ];
    console.log('\nTargets (peer ÷ native-core):');
    for (const [what, got, want] of targets) console.log(`  ${what}: ${fmt(got, 2)}× ${got >= want ? 'met' : 'NOT met'}`);
  }
}

// A corpus parsed by happy-dom or jsdom and kept takes some 2.5 GB, and a
// process keeps two DOMs' copies: more heap than Node's default limit.
const HEAP_MB = 8192;
if (process.argv[2] === '--memory') {
  process.stdout.write(JSON.stringify(measureMemory(process.argv[3])));
} else if (process.argv[2] === '--job') {
  timeJob(process.argv[3], process.argv[4]).then((r) => process.stdout.write(JSON.stringify(r), () => process.exit(0)), (e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  main().then(() => process.exit(0), (e) => {
    console.error(e);
    process.exit(1);
  });
}
