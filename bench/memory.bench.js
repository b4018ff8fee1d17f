'use strict';
// Memory per node with the whole corpus alive: each contender in a process
// of its own parses all 258 pages, keeps every document, runs a full GC and
// reports the growth of the resident set over its node count.
// The pages are parsed in three groups, the resident set read after each
// (a full GC first), so that each group's growth is its own share with the
// documents of the groups before it alive. Two such processes per
// contender: pages grouped by size (the corpus's smallest, middle and
// largest third by bytes) and by the share of text (the third with the
// least and with the most characters outside markup, by a scan for tags).
//   node --expose-gc bench/memory.bench.js                    all contenders, tables
//   node --expose-gc bench/memory.bench.js <name> [size|text] one contender, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, table, fmt } = require('./common');

function nativeShape(d) {
  const s = { nodes: 0, elements: 0, attributes: 0, texts: 0, textChars: 0 };
  const work = [d.documentNode()];
  while (work.length) {
    const id = work.pop();
    s.nodes++;
    const type = d.nodeType(id);
    if (type === 1) {
      s.elements++;
      s.attributes += d.attributeNames(id).length;
      if (typeof d.templateContent === 'function') {
        const c = d.templateContent(id);
        if (c !== null) work.push(c);
      }
    } else if (type === 3) {
      s.texts++;
      s.textChars += d.textContent(id).length;
    }
    for (let c = d.firstChild(id); c !== null; c = d.nextSibling(c)) work.push(c);
  }
  return s;
}

const CONTENDERS = {
  'native-core': {
    parse: (p) => require('..').parseHtmlDocumentNative(p),
    count: (d) => nativeShape(d).nodes,
    // What the nodes are: the counts that the record layout's sizes apply to.
    shape: (d) => nativeShape(d),
  },
  parse5: {
    parse: (p) => require('parse5').parse(p),
    count: (d) => {
      let n = 0;
      const work = [d];
      while (work.length) {
        const x = work.pop();
        n++;
        if (x.content) work.push(x.content);
        if (x.childNodes) work.push(...x.childNodes);
      }
      return n;
    },
  },
  htmlparser2: {
    parse: (p) => require('htmlparser2').parseDocument(p),
    count: (d) => {
      let n = 0;
      const work = [d];
      while (work.length) {
        const x = work.pop();
        n++;
        if (x.children) work.push(...x.children);
      }
      return n;
    },
  },
  linkedom: {
    parse: (p) => new (require('linkedom').DOMParser)().parseFromString(p, 'text/html'),
    count: (d) => {
      let n = 0;
      const work = [d];
      while (work.length) {
        const x = work.pop();
        n++;
        for (const c of x.childNodes || []) work.push(c);
      }
      return n;
    },
  },
};

// The characters of a page outside tags, comments and doctypes, over its
// length: a rough share of text, enough to sort the pages by.
const textShare = (p) => p.replace(/<!--[\s\S]*?-->|<[^>]*>/g, '').length / p.length;

// The pages' indexes in three groups, each sorted by `key`'s thirds.
function groups(pages, split) {
  const key = split === 'text' ? textShare : (p) => Buffer.byteLength(p);
  const order = pages.map((p, i) => [key(p), i]).sort((a, b) => a[0] - b[0]).map(([, i]) => i);
  const third = Math.ceil(order.length / 3);
  const labels = split === 'text' ? ['least text', 'middle', 'most text'] : ['small', 'medium', 'large'];
  return labels.map((label, k) => ({ label, indexes: order.slice(k * third, (k + 1) * third).sort((a, b) => a - b) }));
}

function measure(name, split = 'size') {
  const c = CONTENDERS[name];
  const pages = loadCorpus();
  const parts = groups(pages, split);
  c.parse(pages[0]); // load the module and warm up before the baseline
  global.gc();
  global.gc();
  const before = process.memoryUsage().rss;
  let last = before;
  const docs = [];
  const out = [];
  for (const g of parts) {
    const mine = g.indexes.map((i) => c.parse(pages[i]));
    docs.push(mine);
    global.gc();
    global.gc();
    const rss = process.memoryUsage().rss;
    out.push({ label: g.label, pages: g.indexes.length, bytes: rss - last });
    last = rss;
  }
  // Counted only once every reading is taken: a walk may make what it reads
  // (native-core moves its records into buffers on the first read).
  let nodes = 0;
  parts.forEach((g, k) => {
    const mine = docs[k];
    out[k].html = g.indexes.reduce((n, i) => n + Buffer.byteLength(pages[i]), 0);
    out[k].nodes = mine.reduce((n, d) => n + c.count(d), 0);
    out[k].shape = c.shape ? mine.map(c.shape).reduce((x, y) => {
      for (const key of Object.keys(x)) x[key] += y[key];
      return x;
    }) : null;
    nodes += out[k].nodes;
  });
  return { name, nodes, bytes: last - before, groups: out };
}

function child(name, split) {
  const r = spawnSync(process.execPath, ['--expose-gc', __filename, name, split], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (r.status !== 0) throw new Error(`${name}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

if (process.argv[2]) {
  process.stdout.write(JSON.stringify(measure(process.argv[2], process.argv[3])));
} else {
  const names = Object.keys(CONTENDERS);
  const results = names.map((name) => child(name, 'size'));
  const byText = names.map((name) => child(name, 'text'));
  const base = results[0].bytes / results[0].nodes;
  console.log('Resident-set growth with all 258 documents alive, after a full GC, over each tree\'s node count.\n');
  console.log(table(['tree', 'nodes', 'MiB', 'bytes per node', 'vs native-core'],
    results.map((r) => {
      const per = r.bytes / r.nodes;
      return [r.name, String(r.nodes), fmt(r.bytes / 1048576), fmt(per, 0), r.name === 'native-core' ? '1.0×' : `${fmt(per / base)}×`];
    })));
  console.log('\nBy kind of page: the growth while each third of the corpus was parsed (the thirds before it alive), ' +
    'bytes per node; the HTML\'s bytes per node (native-core\'s count) for the shape of the pages.\n');
  const rows = [];
  for (const [split, list] of [['size', results], ['text share', byText]]) {
    list[0].groups.forEach((g, k) => {
      const nc = g.bytes / g.nodes;
      rows.push([`${split}: ${g.label}`, String(g.pages), fmt(g.html / 1048576), String(g.nodes), fmt(g.html / g.nodes, 0),
        ...list.map((r) => {
          const per = r.groups[k].bytes / r.groups[k].nodes;
          return r.name === 'native-core' ? fmt(per, 0) : `${fmt(per, 0)} (${fmt(per / nc)}×)`;
        })]);
    });
  }
  console.log(table(['pages', 'count', 'HTML MiB', 'nodes (native-core)', 'HTML bytes per node', ...names.map((n) => `${n} bytes per node`)], rows));
  console.log('\nWhat the nodes of each third are (native-core\'s tree): the shares of elements and text nodes among the nodes, ' +
    'attributes per element, characters per text node.\n');
  const shapes = [];
  for (const [split, list] of [['size', results], ['text share', byText]]) {
    for (const g of list[0].groups) {
      const s = g.shape;
      shapes.push([`${split}: ${g.label}`, String(s.nodes), `${fmt(s.elements / s.nodes * 100)}%`, `${fmt(s.texts / s.nodes * 100)}%`,
        fmt(s.attributes / s.elements, 2), fmt(s.textChars / s.texts)]);
    }
  }
  console.log(table(['pages', 'nodes', 'elements', 'text nodes', 'attributes per element', 'characters per text node'], shapes));
}
