'use strict';
// Memory per node with the whole corpus alive: each contender in a process
// of its own parses all 258 pages, keeps every document, runs a full GC and
// reports the growth of the resident set over its node count.
//   node --expose-gc bench/memory.bench.js            all contenders, table
//   node --expose-gc bench/memory.bench.js <name>     one contender, JSON
const { spawnSync } = require('node:child_process');
const { loadCorpus, table, fmt } = require('./common');

const CONTENDERS = {
  'native-core': {
    parse: (p) => require('..').parseHtmlDocumentNative(p),
    count: (d) => {
      let n = 0;
      const work = [d.documentNode()];
      while (work.length) {
        const id = work.pop();
        n++;
        if (typeof d.templateContent === 'function' && d.nodeType(id) === 1) {
          const c = d.templateContent(id);
          if (c !== null) work.push(c);
        }
        for (let c = d.firstChild(id); c !== null; c = d.nextSibling(c)) work.push(c);
      }
      return n;
    },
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

function measure(name) {
  const c = CONTENDERS[name];
  const pages = loadCorpus();
  c.parse(pages[0]); // load the module and warm up before the baseline
  global.gc();
  global.gc();
  const before = process.memoryUsage().rss;
  const docs = pages.map((p) => c.parse(p));
  global.gc();
  global.gc();
  const after = process.memoryUsage().rss;
  let nodes = 0;
  for (const d of docs) nodes += c.count(d);
  return { name, nodes, bytes: after - before };
}

if (process.argv[2]) {
  process.stdout.write(JSON.stringify(measure(process.argv[2])));
} else {
  const results = Object.keys(CONTENDERS).map((name) => {
    const r = spawnSync(process.execPath, ['--expose-gc', __filename, name], { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (r.status !== 0) throw new Error(`${name}: ${r.stderr}`);
    return JSON.parse(r.stdout);
  });
  const base = results[0].bytes / results[0].nodes;
  console.log('Resident-set growth with all 258 documents alive, after a full GC, over each tree\'s node count.\n');
  console.log(table(['tree', 'nodes', 'MiB', 'bytes per node', 'vs native-core'],
    results.map((r) => {
      const per = r.bytes / r.nodes;
      return [r.name, String(r.nodes), fmt(r.bytes / 1048576), fmt(per, 0), r.name === 'native-core' ? '1.0×' : `${fmt(per / base)}×`];
    })));
}
