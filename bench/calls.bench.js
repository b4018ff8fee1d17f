'use strict';
// The cost of one call of the store's common shapes, beside a minimal
// Node-API addon doing the same shape of call (bench/floor/floor.c, built
// here into build/bench-floor/) and the same operation on parse5's,
// domhandler's and linkedom's trees, on one page of the corpus (trees built
// before timing):
//   empty call      the floor only: what any native call costs
//   getAttribute    a short attribute of every element that has one
//                   (floor: a number and a string in, a string out); the
//                   document answers reads it has answered before without a
//                   call (lib/values.js), so this is the warm figure
//   getAttribute, first read after a change   the same, the document
//                   changed before each pass (a text no pass reads), so
//                   that every read crosses into the addon
//   hasAttribute    `id` on every element, as getAttribute(...) !== null
//                   (floor: the same call, mostly missing)
//   textContent     every element whose only child is a short text
//                   (floor: a number in, a string out); warm and after a
//                   change, as for getAttribute
//   setAttribute    `data-x` on every element, two values in turn
//                   (floor: a number and two strings in, undefined out)
//   createElement + appendChild   1000 spans into a new div, per run
//                   (floor: a string in, a number out; two numbers in)
// ns per call are medians of interleaved rounds; "÷ floor" is each
// contender's time over the floor's for that shape.
const { loadCorpus, medianLargePage, parse5Elements, interleaved, table, fmt } = require('./common');
const { loadFloor } = require('./floor/build');
const { parseHtmlDocumentNative } = require('..');
const parse5 = require('parse5');
const htmlparser2 = require('htmlparser2');
const { Element: DhElement } = require('domhandler');
const { parseHTML } = require('linkedom');

const floor = loadFloor();
const rounds = Number(process.env.BENCH_ROUNDS || 9);
const pages = loadCorpus();
const [pageNodes, pageIndex] = medianLargePage(pages);
const page = pages[pageIndex];

const native = parseHtmlDocumentNative(page);
const nativeC = parseHtmlDocumentNative(page); // the one changed before each pass of the first-read shapes
const nativeW = parseHtmlDocumentNative(page); // the one that setAttribute changes
const p5 = parse5.parse(page);
const dh = htmlparser2.parseDocument(page);
const lk = parseHTML(page).document;
const p5Adapter = parse5.defaultTreeAdapter;

// --- the elements of each tree, in document order -----------------------------

const nativeElements = (d) => d.documentOrderIds(d.documentNode()).filter((id) => d.nodeType(id) === 1);
// A text node of nativeC that no pass reads: changed before each pass.
const coldText = nativeC.appendChild(nativeC.body(), nativeC.createTextNode(''));
const elements = {
  'native-core': nativeElements(native),
  parse5: parse5Elements(p5),
  domhandler: htmlparser2.DomUtils.getElementsByTagName(() => true, dh.children, true),
  linkedom: [...lk.querySelectorAll('*')],
};
const written = {
  'native-core': nativeElements(nativeW),
  parse5: elements.parse5,
  domhandler: elements.domhandler,
  linkedom: elements.linkedom,
};
const attrsOf = {
  'native-core': (e) => native.attributeNames(e).map((n) => [n, native.getAttribute(e, n)]),
  parse5: (e) => e.attrs.map((a) => [a.name, a.value]),
  domhandler: (e) => Object.entries(e.attribs),
  linkedom: (e) => [...e.attributes].map((a) => [a.name, a.value]),
};
// A short attribute (at most 16 characters) of each element that has one.
const shortAttributes = {};
for (const [k, list] of Object.entries(elements)) {
  shortAttributes[k] = [];
  for (const e of list) {
    const hit = attrsOf[k](e).find(([, v]) => v.length <= 16);
    if (hit) shortAttributes[k].push([e, hit[0]]);
  }
}
// Elements whose only child is a text of at most 64 characters.
const TEXT = 3;
const smallText = {
  'native-core': elements['native-core'].filter((e) => {
    const c = native.firstChild(e);
    return c !== null && native.nextSibling(c) === null && native.nodeType(c) === TEXT && native.textContent(c).length <= 64;
  }),
  parse5: elements.parse5.filter((e) => e.childNodes.length === 1 && e.childNodes[0].nodeName === '#text' && e.childNodes[0].value.length <= 64),
  domhandler: elements.domhandler.filter((e) => e.children.length === 1 && e.children[0].type === 'text' && e.children[0].data.length <= 64),
  linkedom: elements.linkedom.filter((e) => e.childNodes.length === 1 && e.firstChild.nodeType === TEXT && e.firstChild.data.length <= 64),
};

// parse5 has no textContent: the concatenated text of the descendants.
function parse5Text(node) {
  const c = node.childNodes;
  if (c.length === 1 && c[0].nodeName === '#text') return c[0].value;
  let s = '';
  for (const x of c) s += x.nodeName === '#text' ? x.value : x.childNodes ? parse5Text(x) : '';
  return s;
}
const parse5Find = (attrs, name) => {
  for (let i = 0; i < attrs.length; i++) if (attrs[i].name === name) return attrs[i];
  return undefined;
};
function parse5Set(e, name, value) {
  const a = parse5Find(e.attrs, name);
  if (a) a.value = value;
  else e.attrs.push({ name, value });
}
const VALUES = ['one', 'two'];
const p5Body = elements.parse5.find((e) => e.tagName === 'body');
const dhBody = elements.domhandler.find((e) => e.name === 'body');

// --- timing ---------------------------------------------------------------------

let sink = 0;
// One loop function per contender and shape, so that each call site sees one
// callee. Each returns a number that depends on every call's result.
const shapes = [
  {
    what: 'empty call', repeat: 400, count: () => 1000,
    loops: { floor: () => { let n = 0; for (let i = 0; i < 1000; i++) n += floor.empty() === undefined ? 1 : 0; return n; } },
  },
  {
    what: 'getAttribute', repeat: 40, count: (k) => shortAttributes[k === 'floor' ? 'native-core' : k].length,
    loops: {
      floor: () => { const l = shortAttributes['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += floor.get(i & ~3, 'id').length; return n; },
      'native-core': () => { const l = shortAttributes['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += native.getAttribute(l[i][0], l[i][1]).length; return n; },
      parse5: () => { const l = shortAttributes.parse5; let n = 0; for (let i = 0; i < l.length; i++) n += parse5Find(l[i][0].attrs, l[i][1]).value.length; return n; },
      domhandler: () => { const l = shortAttributes.domhandler; let n = 0; for (let i = 0; i < l.length; i++) n += l[i][0].attribs[l[i][1]].length; return n; },
      linkedom: () => { const l = shortAttributes.linkedom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i][0].getAttribute(l[i][1]).length; return n; },
    },
  },
  {
    what: 'getAttribute, first read after a change', repeat: 40, count: (k) => shortAttributes['native-core'].length,
    loops: {
      floor: () => { const l = shortAttributes['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += floor.get(i & ~3, 'id').length; return n; },
      'native-core': () => {
        const l = shortAttributes['native-core'];
        nativeC.setNodeValue(coldText, VALUES[sink & 1]);
        let n = 0;
        for (let i = 0; i < l.length; i++) n += nativeC.getAttribute(l[i][0], l[i][1]).length;
        return n;
      },
    },
  },
  {
    what: 'hasAttribute (via getAttribute)', repeat: 40, count: (k) => elements[k === 'floor' ? 'native-core' : k].length,
    loops: {
      floor: () => { const l = elements['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += floor.get(i, 'id') !== null ? 1 : 0; return n; },
      'native-core': () => { const l = elements['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += native.getAttribute(l[i], 'id') !== null ? 1 : 0; return n; },
      parse5: () => { const l = elements.parse5; let n = 0; for (let i = 0; i < l.length; i++) n += parse5Find(l[i].attrs, 'id') !== undefined ? 1 : 0; return n; },
      domhandler: () => { const l = elements.domhandler; let n = 0; for (let i = 0; i < l.length; i++) n += Object.hasOwn(l[i].attribs, 'id') ? 1 : 0; return n; },
      linkedom: () => { const l = elements.linkedom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].hasAttribute('id') ? 1 : 0; return n; },
    },
  },
  {
    what: 'textContent (one short text child)', repeat: 40, count: (k) => smallText[k === 'floor' ? 'native-core' : k].length,
    loops: {
      floor: () => { const l = smallText['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += floor.text(l[i]).length; return n; },
      'native-core': () => { const l = smallText['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += native.textContent(l[i]).length; return n; },
      parse5: () => { const l = smallText.parse5; let n = 0; for (let i = 0; i < l.length; i++) n += parse5Text(l[i]).length; return n; },
      domhandler: () => { const l = smallText.domhandler; let n = 0; for (let i = 0; i < l.length; i++) n += htmlparser2.DomUtils.textContent(l[i]).length; return n; },
      linkedom: () => { const l = smallText.linkedom; let n = 0; for (let i = 0; i < l.length; i++) n += l[i].textContent.length; return n; },
    },
  },
  {
    what: 'textContent, first read after a change', repeat: 40, count: () => smallText['native-core'].length,
    loops: {
      floor: () => { const l = smallText['native-core']; let n = 0; for (let i = 0; i < l.length; i++) n += floor.text(l[i]).length; return n; },
      'native-core': () => {
        const l = smallText['native-core'];
        nativeC.setNodeValue(coldText, VALUES[sink & 1]);
        let n = 0;
        for (let i = 0; i < l.length; i++) n += nativeC.textContent(l[i]).length;
        return n;
      },
    },
  },
  {
    what: 'setAttribute', repeat: 40, count: (k) => written[k === 'floor' ? 'native-core' : k].length,
    loops: {
      floor: () => { const l = written['native-core']; for (let i = 0; i < l.length; i++) floor.set(i, 'data-x', VALUES[i & 1]); return l.length; },
      'native-core': () => { const l = written['native-core']; for (let i = 0; i < l.length; i++) nativeW.setAttribute(l[i], 'data-x', VALUES[i & 1]); return l.length; },
      parse5: () => { const l = written.parse5; for (let i = 0; i < l.length; i++) parse5Set(l[i], 'data-x', VALUES[i & 1]); return l.length; },
      domhandler: () => { const l = written.domhandler; for (let i = 0; i < l.length; i++) l[i].attribs['data-x'] = VALUES[i & 1]; return l.length; },
      linkedom: () => { const l = written.linkedom; for (let i = 0; i < l.length; i++) l[i].setAttribute('data-x', VALUES[i & 1]); return l.length; },
    },
  },
  {
    // A div goes into the body, 1000 spans into it, then it is taken out
    // again, so that the trees stay the same size (the arenas do grow).
    what: 'createElement + appendChild', repeat: 10, count: () => 1000,
    loops: {
      floor: () => { const div = floor.append(0, floor.create('div')); for (let i = 0; i < 1000; i++) floor.append(div, floor.create('span')); return div; },
      'native-core': () => {
        const body = nativeW.body();
        const div = nativeW.appendChild(body, nativeW.createElement('div'));
        for (let i = 0; i < 1000; i++) nativeW.appendChild(div, nativeW.createElement('span'));
        nativeW.removeChild(body, div);
        return div;
      },
      parse5: () => {
        const body = p5Body;
        const div = p5Adapter.createElement('div', 'http://www.w3.org/1999/xhtml', []);
        p5Adapter.appendChild(body, div);
        for (let i = 0; i < 1000; i++) p5Adapter.appendChild(div, p5Adapter.createElement('span', 'http://www.w3.org/1999/xhtml', []));
        p5Adapter.detachNode(div);
        return div.childNodes.length;
      },
      domhandler: () => {
        const body = dhBody;
        const div = new DhElement('div', {});
        htmlparser2.DomUtils.appendChild(body, div);
        for (let i = 0; i < 1000; i++) htmlparser2.DomUtils.appendChild(div, new DhElement('span', {}));
        htmlparser2.DomUtils.removeElement(div);
        return div.children.length;
      },
      linkedom: () => {
        const div = lk.body.appendChild(lk.createElement('div'));
        for (let i = 0; i < 1000; i++) div.appendChild(lk.createElement('span'));
        div.remove();
        return div.childNodes.length;
      },
    },
  },
];

(async () => {
  console.log(`Page ${pageIndex} of the corpus: ${pageNodes} nodes (parse5), ${elements['native-core'].length} elements, ` +
    `${shortAttributes['native-core'].length} short attributes, ${smallText['native-core'].length} elements with one short text; ` +
    `median of ${rounds} interleaved rounds.\n`);
  const rows = [];
  for (const s of shapes) {
    const contenders = Object.entries(s.loops).map(([name, run]) => ({
      name, count: s.count(name), run: () => { for (let i = 0; i < s.repeat; i++) sink ^= run(); },
    }));
    const medians = await interleaved(contenders, { rounds });
    const per = new Map(contenders.map((c) => [c.name, (medians.get(c.name) * 1e6) / (s.repeat * c.count)]));
    const ref = per.get('floor');
    for (const c of contenders) {
      const ns = per.get(c.name);
      rows.push([s.what, c.name, `${fmt(ns, ns < 100 ? 1 : 0)} ns`, c.name === 'floor' ? '1.00×' : `${fmt(ns / ref, 2)}×`]);
    }
  }
  console.log(table(['call', 'contender', 'ns per call', '÷ floor'], rows));
  if (sink === 0.5) console.log('');
})();
