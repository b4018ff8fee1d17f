'use strict';
// The cost of crossing into the store, on one page of the corpus (trees
// built before timing), against parse5's objects, domhandler (htmlparser2's
// tree), jsdom and linkedom:
//   walk       a full pre-order walk with firstChild / nextSibling / nodeType
//              (parse5's nodes have no sibling links: its walk reads
//              childNodes arrays and one property per node)
//   nodeName   the name of every element, in a loop
//   getAttribute  a short attribute value of every element that has one
//   childNodes    the child list of the node with the most children
//   querySelectorAll('*')  every element of the page
// Each contender runs the same loop; times are medians of interleaved rounds,
// given per visited node or per call, with the speed relative to parse5's.
const { loadCorpus, medianLargePage, parse5Elements, interleaved, table, fmt } = require('./common');
const { parseHtmlDocumentNative } = require('..');
const parse5 = require('parse5');
const htmlparser2 = require('htmlparser2');
const { JSDOM, VirtualConsole } = require('jsdom');
const { parseHTML } = require('linkedom');

const rounds = Number(process.env.BENCH_ROUNDS || 9);
const pages = loadCorpus();

// The page: the one of median node count among the corpus's 50 largest.
const [pageNodes, pageIndex] = medianLargePage(pages);
const page = pages[pageIndex];

const native = parseHtmlDocumentNative(page);
const p5 = parse5.parse(page);
const dh = htmlparser2.parseDocument(page);
const jsdom = new JSDOM(page, { virtualConsole: new VirtualConsole() }).window.document;
const linkedom = parseHTML(page).document;

// --- walks -----------------------------------------------------------------

// Each walk returns the number of nodes it visited plus the sum of their
// node types times 2^20 (so that every read counts).
function walkNative(d) {
  const root = d.documentNode();
  const up = [];
  let node = root;
  let n = 0;
  for (;;) {
    n += 1 + d.nodeType(node) * 1048576;
    const f = d.firstChild(node);
    if (f !== null) {
      up.push(node);
      node = f;
      continue;
    }
    for (;;) {
      if (up.length === 0) return n;
      const s = d.nextSibling(node);
      if (s !== null) {
        node = s;
        break;
      }
      node = up.pop();
      if (up.length === 0) return n;
    }
  }
}

// The same loop over objects with firstChild / nextSibling / nodeType.
function walkDom(root) {
  const up = [];
  let node = root;
  let n = 0;
  for (;;) {
    n += 1 + node.nodeType * 1048576;
    const f = node.firstChild;
    if (f != null) {
      up.push(node);
      node = f;
      continue;
    }
    for (;;) {
      if (up.length === 0) return n;
      const s = node.nextSibling;
      if (s != null) {
        node = s;
        break;
      }
      node = up.pop();
      if (up.length === 0) return n;
    }
  }
}

function walkParse5(doc) {
  const stack = [doc];
  let n = 0;
  while (stack.length) {
    const x = stack.pop();
    n += 1 + x.nodeName.length * 1048576;
    const c = x.childNodes;
    if (c !== undefined) for (let i = c.length - 1; i >= 0; i--) stack.push(c[i]);
  }
  return n;
}
const visited = (n) => n % 1048576;
// linkedom leaves the doctype without a next sibling: its walk starts at
// the document element.
const walks = {
  'native-core': () => walkNative(native),
  parse5: () => walkParse5(p5),
  domhandler: () => walkDom(dh),
  jsdom: () => walkDom(jsdom),
  linkedom: () => walkDom(linkedom.documentElement),
};

// --- the elements of each tree, in document order ----------------------------

function nativeElements() {
  const out = [];
  const ids = native.documentOrderIds(native.documentNode());
  for (const id of ids) if (native.nodeType(id) === 1) out.push(id);
  return out;
}
const elements = {
  native: nativeElements(),
  parse5: parse5Elements(p5),
  domhandler: htmlparser2.DomUtils.getElementsByTagName(() => true, dh.children, true),
  jsdom: [...jsdom.getElementsByTagName('*')],
  linkedom: [...linkedom.querySelectorAll('*')],
};

// A short attribute (at most 16 characters) of each element that has one:
// [element, name] pairs, the same names for every tree where it has them.
function shortAttributes(list, attrsOf) {
  const out = [];
  for (const e of list) {
    for (const [name, value] of attrsOf(e)) {
      if (value.length <= 16) {
        out.push([e, name]);
        break;
      }
    }
  }
  return out;
}
const attributes = {
  native: shortAttributes(elements.native, (e) => native.attributeNames(e).map((n) => [n, native.getAttribute(e, n)])),
  parse5: shortAttributes(elements.parse5, (e) => e.attrs.map((a) => [a.name, a.value])),
  domhandler: shortAttributes(elements.domhandler, (e) => Object.entries(e.attribs)),
  jsdom: shortAttributes(elements.jsdom, (e) => [...e.attributes].map((a) => [a.name, a.value])),
  linkedom: shortAttributes(elements.linkedom, (e) => [...e.attributes].map((a) => [a.name, a.value])),
};

// The native node with the most children, and its count.
let widest = native.documentNode();
for (const id of native.documentOrderIds(native.documentNode())) {
  if (native.childNodes(id).length > native.childNodes(widest).length) widest = id;
}
const widestCount = native.childNodes(widest).length;
const allCount = native.querySelectorAll(native.documentNode(), '*').length;

// --- timing ------------------------------------------------------------------

let sink = 0;
const REPEAT = { walk: 40, nodeName: 100, getAttribute: 40, childNodes: 4000, querySelectorAll: 40 };

// `count`: what one run visits or calls, for the time per node or call.
function contender(name, run, repeat, count) {
  return { name, count, repeat, run: () => { for (let i = 0; i < repeat; i++) sink ^= run(); } };
}

// One loop function per contender, so that each call site sees one callee.
const nameLoops = {
  'native-core': () => { const l = elements.native; let n = 0; for (let i = 0; i < l.length; i++) n += native.nodeName(l[i]).length; return n; },
  parse5: () => { const l = elements.parse5; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].nodeName.length; return n; },
  domhandler: () => { const l = elements.domhandler; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].tagName.length; return n; },
  jsdom: () => { const l = elements.jsdom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].nodeName.length; return n; },
  linkedom: () => { const l = elements.linkedom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].nodeName.length; return n; },
};
const find = (attrs, name) => {
  for (let i = 0; i < attrs.length; i++) if (attrs[i].name === name) return attrs[i].value;
  return undefined;
};
const attributeLoops = {
  'native-core': () => { const l = attributes.native; let n = 0; for (let i = 0; i < l.length; i++) n += native.getAttribute(l[i][0], l[i][1]).length; return n; },
  parse5: () => { const l = attributes.parse5; let n = 0; for (let i = 0; i < l.length; i++) n += find(l[i][0].attrs, l[i][1]).length; return n; },
  domhandler: () => { const l = attributes.domhandler; let n = 0; for (let i = 0; i < l.length; i++) n += l[i][0].attribs[l[i][1]].length; return n; },
  jsdom: () => { const l = attributes.jsdom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i][0].getAttribute(l[i][1]).length; return n; },
  linkedom: () => { const l = attributes.linkedom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i][0].getAttribute(l[i][1]).length; return n; },
};
const key = (name) => (name === 'native-core' ? 'native' : name);

const groups = [
  {
    what: 'walk', unit: 'node',
    contenders: Object.entries(walks).map(([name, run]) => contender(name, run, REPEAT.walk, visited(run()))),
  },
  {
    what: 'nodeName', unit: 'element',
    contenders: Object.entries(nameLoops).map(([name, run]) => contender(name, run, REPEAT.nodeName, elements[key(name)].length)),
  },
  {
    what: 'getAttribute', unit: 'call',
    contenders: Object.entries(attributeLoops).map(([name, run]) =>
      contender(name, run, REPEAT.getAttribute, attributes[key(name)].length)),
  },
  {
    what: `childNodes (${widestCount} children)`, unit: 'call', contenders: [
      contender('native-core', () => native.childNodes(widest).length, REPEAT.childNodes, 1),
    ],
  },
  {
    what: `querySelectorAll('*') (${allCount} elements)`, unit: 'call', contenders: [
      contender('native-core', () => native.querySelectorAll(native.documentNode(), '*').length, REPEAT.querySelectorAll, 1),
      contender('jsdom', () => jsdom.querySelectorAll('*').length, REPEAT.querySelectorAll, 1),
      contender('linkedom', () => linkedom.querySelectorAll('*').length, REPEAT.querySelectorAll, 1),
    ],
  },
];

(async () => {
  console.log(`Page ${pageIndex} of the corpus: ${pageNodes} nodes (parse5), ${elements.native.length} elements; ` +
    `median of ${rounds} interleaved rounds.\n`);
  const rows = [];
  for (const g of groups) {
    const medians = await interleaved(g.contenders, { rounds });
    const per = new Map(g.contenders.map((c) => [c.name, (medians.get(c.name) * 1e6) / (c.repeat * c.count)]));
    const ref = per.get(per.has('parse5') ? 'parse5' : 'native-core');
    for (const c of g.contenders) {
      const ns = per.get(c.name);
      rows.push([g.what, c.name, `${fmt(ns, ns < 100 ? 1 : 0)} ns per ${g.unit}`, `${fmt(ref / ns, 2)}×`]);
    }
  }
  console.log(table(['what', 'contender', 'time', 'speed vs parse5 (or native-core)'], rows));
  if (sink === 0.5) console.log('');
})();
