'use strict';
// Selectors on real pages: for selectors whose meaning here is the standard
// CSS meaning on HTML documents, querySelectorAll on each of the 258 pages of
// htmlparser-benchmark must find the same elements as css-select does on
// parse5's tree of the same page. parse5's tree is first brought to what the
// store keeps (test/support/tree.js: local lowercase names, prefixes and
// quote-named attributes dropped, the table repair), so both engines look at
// the same tree; elements are compared by their position in document order.
// Not among them: selectors on attributes whose values HTML compares without
// regard to case (css-select matches [lang|="en"] against lang="EN"; the
// engine here compares values byte for byte), and the :checked, :disabled
// and sibling forms of :has, whose definitions here differ from css-select,
// nor |= on class, which here tests each class token rather than the whole
// value. Of the state pseudo-classes only those defined alike take part:
// css-select's :any-link also counts link elements (so only a:any-link),
// its :disabled is inherited from fieldsets (so no :enabled), and its
// :required ignores the input type, and its :empty takes elements that
// hold whitespace only. Nor attribute names with capitals:
// css-select lowercases them, so svg[viewBox] finds nothing there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const parse5 = require('parse5');
const { selectAll } = require('css-select');
const { parseHtmlDocumentNative } = require('..');
const tree = require('./support/tree');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');

const SELECTORS = [
  // types, ids, classes, lists
  'div', 'a', 'p', 'li', 'img', 'span', 'table td', '*', 'body *', '#main', '#content', '#header',
  '.clearfix', '.container', '.nav', '.title', 'div.content', 'a.button', 'ul.menu li', 'div, p, span',
  'h1, h2, h3', 'script, style', 'meta, link',
  // combinators and backtracking
  'div > p', 'ul > li > a', 'div p', 'div div a', 'li + li', 'h2 ~ p', 'li ~ li > a', 'div > div > div',
  'body > div', 'html > body', 'table tr > td', 'form input', 'div a img', 'p + p ~ p', 'ul li ul li',
  'div ~ div > a', 'td + td + td',
  // attributes
  '[href]', 'a[href]', '[id]', '[class]', '[title]', 'a[href^="http"]', 'a[href$=".html"]', 'a[href*="www"]',
  'img[alt]', 'img[src$=".gif"]', '[class~="active"]', '[id|="menu"]', '[href|="http:"]', 'input[name]', 'meta[name]',
  'link[href*="css"]', 'a[target]', '[style]', '[data-id]', 'script[src]', 'div[id^="a"]',
  // pseudo-classes
  'li:first-child', 'li:last-child', 'td:only-child', 'p:first-of-type', 'div:last-of-type',
  'span:only-of-type', 'li:nth-child(2n+1)', 'li:nth-child(odd)', 'tr:nth-child(even)', 'li:nth-child(3)',
  'li:nth-last-child(2)', 'div:nth-of-type(2)', 'p:nth-last-of-type(1)', 'li:nth-child(-n+3)',
  ':root', 'a:not([href])', 'div:not(.clearfix)', 'li:not(:first-child)', ':is(h1, h2) a', 'div:where(.a, .b)',
  'div:has(> p)', 'ul:has(li)', 'li:has(a)', 'div:has(img) > a', 'li:nth-child(2 of .active)',
  'a:any-link', '[class*="NAV" i]', 'a[href^="HTTP" i]', 'script[type="TEXT/javascript" i]',
];

// css-select over the plain trees of test/support/tree.js.
const adapter = {
  isTag: (n) => n.type === 'element',
  getName: (n) => n.name,
  getAttributeValue: (n, name) => {
    const a = n.attrs.find(([k]) => k === name);
    return a ? a[1] : undefined;
  },
  hasAttrib: (n, name) => n.attrs.some(([k]) => k === name),
  getChildren: (n) => n.children,
  getParent: (n) => (n.parent && n.parent.type === 'element' ? n.parent : n.parent || null),
  getSiblings: (n) => (n.parent ? n.parent.children : [n]),
  getText: (n) => {
    let s = '';
    tree.forEachNode(n, (m) => { if (m.type === 'text') s += m.data; });
    return s;
  },
  removeSubsets: (nodes) => [...new Set(nodes)],
  existsOne: (test, nodes) => {
    const work = [...nodes];
    while (work.length) {
      const n = work.pop();
      if (n.type === 'element' && test(n)) return true;
      work.push(...n.children);
    }
    return false;
  },
  findAll: (test, nodes) => {
    const out = [];
    const work = [...nodes].reverse();
    while (work.length) {
      const n = work.pop();
      if (n.type !== 'element') continue;
      if (test(n)) out.push(n);
      for (let i = n.children.length - 1; i >= 0; i--) work.push(n.children[i]);
    }
    return out;
  },
  findOne: (test, nodes) => adapter.findAll(test, nodes)[0] || null,
};

function elementOrdinals(root) {
  const order = new Map();
  const work = [root];
  while (work.length) {
    const n = work.pop();
    if (n.type === 'element') order.set(n, order.size);
    for (let i = n.children.length - 1; i >= 0; i--) work.push(n.children[i]);
  }
  return order;
}

test('querySelectorAll agrees with css-select on every corpus page', () => {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort();
  assert.equal(files.length, 258);
  const disagreements = [];
  let pairs = 0;
  let matches = 0;
  for (const f of files) {
    const html = fs.readFileSync(path.join(dir, f), 'utf8');
    const doc = parseHtmlDocumentNative(html);
    const root = doc.documentNode();
    const ours = new Map();
    for (const id of doc.documentOrderIds(root)) if (doc.nodeType(id) === 1) ours.set(id, ours.size);
    const withoutBom = html.charCodeAt(0) === 0xfeff ? html.slice(1) : html;
    const theirsTree = tree.repairTables(tree.toStoreForm(tree.fromParse5(parse5.parse(withoutBom))));
    const theirs = elementOrdinals(theirsTree);
    for (const sel of SELECTORS) {
      pairs++;
      const a = doc.querySelectorAll(root, sel).map((id) => ours.get(id));
      const b = selectAll(sel, theirsTree.children, { adapter }).map((n) => theirs.get(n)).sort((x, y) => x - y);
      matches += a.length;
      if (a.length !== b.length || a.some((v, i) => v !== b[i])) {
        disagreements.push(`${f} ${sel}: ours ${a.length}, css-select ${b.length}`);
      }
    }
  }
  assert.ok(matches > 100000, `only ${matches} matches in all`);
  assert.deepEqual(disagreements.slice(0, 20), [], `${disagreements.length} of ${pairs} (page, selector) pairs disagree`);
});
