'use strict';
// Fragment parsing into an existing document: setInnerHtml,
// setInnerHtmlWithContext, createHtmlFragment, insertHtmlFragment and
// replaceWithHtmlFragment.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');
const tree = require('./support/tree');

const BASE = 4294967296;
const dumpOf = (doc, id) => tree.dump(tree.fromNative(doc, id));
const lines = (...l) => l.join('\n');
const invalid = (id) => `invalid node id NodeId { index: ${id - BASE}, generation: 1 }`;
const invalidParent = (id) => `invalid parent node id NodeId { index: ${id - BASE}, generation: 1 }`;
const HIERARCHY = 'operation would create an invalid DOM hierarchy';
const fails = (message, code = 'GenericFailure') => (e) => e.code === code && e.message === message;

function children(doc, id) {
  const out = [];
  for (let c = doc.firstChild(id); c !== null; c = doc.nextSibling(c)) out.push(c);
  return out;
}
// The next slot the document will hand out.
const nextSlot = (doc) => doc.createComment('') + 1;

test('setInnerHtml replaces the children; the old ones keep their subtrees, detached', () => {
  const doc = parseHtmlDocumentNative('<p><span><i>old</i></span></p>');
  const p = doc.firstChild(doc.body());
  const span = doc.firstChild(p);
  doc.setInnerHtml(p, 'a<b>c</b>');
  assert.equal(dumpOf(doc, p), lines('| "a"', '| <b>', '|   "c"'));
  assert.equal(doc.parentNode(span), null);
  assert.equal(dumpOf(doc, span), lines('| <i>', '|   "old"'));
  assert.equal(doc.isConnected(doc.firstChild(p)), true);
});

test('the context follows the target', () => {
  const doc = new NativeDocument();
  const table = doc.createElement('table');
  doc.appendChild(doc.body(), table);
  doc.setInnerHtml(table, '<tr><td>x');
  assert.equal(dumpOf(doc, table), lines('| <tbody>', '|   <tr>', '|     <td>', '|       "x"'));
  // A fragment parses in a div.
  const f = doc.createDocumentFragment();
  doc.setInnerHtml(f, '<td>x</td>');
  assert.equal(dumpOf(doc, f), '| "x"');
  // A template element: its own children, its contents untouched.
  const template = doc.createElement('template');
  doc.setInnerHtml(template, '<td>y</td><p>z</p>');
  assert.equal(dumpOf(doc, template), lines('| <td>', '|   "y"', '| <p>', '|   "z"'));
  if (typeof doc.templateContent === 'function') {
    assert.equal(doc.firstChild(doc.templateContent(template)), null);
  }
  // Raw-text contexts.
  const title = doc.createElement('title');
  doc.setInnerHtml(title, '<b>&amp;</b>');
  assert.equal(dumpOf(doc, title), '| "<b>&</b>"');
  const style = doc.createElement('STYLE');
  doc.setInnerHtml(style, '<b>&amp;</b>');
  assert.equal(dumpOf(doc, style), '| "<b>&amp;</b>"');
});

test('setInnerHtml on the document node', () => {
  const doc = new NativeDocument();
  doc.setInnerHtml(doc.documentNode(), '<p>x</p>');
  const kids = children(doc, doc.documentNode());
  assert.deepEqual(kids.map((n) => doc.nodeName(n)), ['HEAD', 'BODY']);
  assert.equal(dumpOf(doc, kids[1]), lines('| <p>', '|   "x"'));
  // No html element among the document's children: the document element
  // pointer falls back to the document node, below which head and body are
  // still found.
  assert.equal(doc.documentElement(), doc.documentNode());
  assert.equal(doc.body(), kids[1]);
  // The markup's own html tag only lends its attributes to the parser's
  // root, which is unwrapped like always.
  doc.setInnerHtml(doc.documentNode(), '<html lang="x"><body id="b"></body></html>');
  assert.deepEqual(children(doc, doc.documentNode()).map((n) => doc.nodeName(n)), ['HEAD', 'BODY']);
  assert.equal(doc.documentElement(), doc.documentNode());
  assert.equal(doc.getAttribute(doc.body(), 'id'), 'b');
});

test('setInnerHtml refreshes the document pointers', () => {
  const doc = new NativeDocument();
  const oldBody = doc.body();
  doc.setInnerHtml(doc.documentElement(), '<head></head><body class="new"></body>');
  assert.notEqual(doc.body(), oldBody);
  assert.equal(doc.getAttribute(doc.body(), 'class'), 'new');
  assert.equal(doc.parentNode(oldBody), null);
});

test('targets that cannot have children, and bad ids, fail before anything changes', () => {
  const doc = new NativeDocument();
  const text = doc.createTextNode('t');
  const comment = doc.createComment('c');
  const doctype = doc.createDocumentType('html', '', '');
  for (const node of [text, comment, doctype]) {
    const before = nextSlot(doc);
    assert.throws(() => doc.setInnerHtml(node, '<p>'), fails(invalidParent(node)));
    assert.throws(() => doc.setInnerHtmlWithContext(node, '<p>', 'div'), fails(invalidParent(node)));
    assert.equal(nextSlot(doc), before + 1, 'nothing parsed');
  }
  assert.equal(doc.nodeValue(text), 't');
  const dead = BASE + 100000;
  assert.throws(() => doc.setInnerHtml(dead, 'x'), fails(invalid(dead)));
  assert.throws(() => doc.setInnerHtmlWithContext(dead, 'x', 'div'), fails(invalid(dead)));
  assert.throws(() => doc.setInnerHtml(-1, 'x'), fails('node id must be non-negative', 'InvalidArg'));
  assert.throws(() => doc.insertHtmlFragment(dead, null, 'x', 'div'), fails(invalid(dead)));
  assert.throws(() => doc.insertHtmlFragment(doc.body(), dead, 'x', 'div'), fails(invalid(dead)));
  assert.throws(() => doc.replaceWithHtmlFragment(dead, 'x', 'div'), fails(invalid(dead)));
  assert.throws(() => doc.setInnerHtml(doc.body(), 42), (e) => e.code === 'StringExpected');
});

test('setInnerHtmlWithContext uses the given context, lowercased', () => {
  const doc = new NativeDocument();
  const div = doc.createElement('div');
  doc.setInnerHtmlWithContext(div, '<td>x</td>', 'TR');
  assert.equal(dumpOf(doc, div), lines('| <td>', '|   "x"'));
  doc.setInnerHtmlWithContext(div, '<td>x</td>', 'div');
  assert.equal(dumpOf(doc, div), '| "x"');
});

test('createHtmlFragment', () => {
  const doc = new NativeDocument();
  const cases = [
    // [html, context, expected dump]
    ['<td>x</td>', 'tr', lines('| <td>', '|   "x"')],
    ['<td>x</td>', 'TR', lines('| <td>', '|   "x"')],
    ['<td>x</td>', 'div', '| "x"'],
    ['<b>x</b>', 'textarea', '| "<b>x</b>"'],
    ['', 'div', ''],
    ['<tr><td>x', 'table', lines('| <tbody>', '|   <tr>', '|     <td>', '|       "x"')],
    ['<option>a<option>b', 'select', lines('| <option>', '|   "a"', '| <option>', '|   "b"')],
    ['<head><body>x', 'html', lines('| <head>', '| <body>', '|   "x"')],
    // A noscript context parses its markup as markup; a noscript element
    // inside the markup still takes raw text.
    ['<b>x</b>', 'noscript', lines('| <b>', '|   "x"')],
    ['<noscript><b>x</b></noscript>', 'div', lines('| <noscript>', '|   "<b>x</b>"')],
    ['</plaintext><b>', 'plaintext', '| "</plaintext><b>"'],
    ['a<b>', 'script', '| "a<b>"'],
  ];
  for (const [html, context, expected] of cases) {
    const f = doc.createHtmlFragment(html, context);
    assert.equal(doc.nodeType(f), 11);
    assert.equal(doc.parentNode(f), null);
    assert.equal(dumpOf(doc, f), expected, `${html} in ${context}`);
  }
});

test('slots used by a fragment parse', () => {
  const doc = new NativeDocument();
  const p = doc.createElement('p');
  let before = nextSlot(doc);
  doc.setInnerHtml(p, 'x'); // the context element, the html root, the Text
  assert.equal(nextSlot(doc), before + 1 + 3);
  before = nextSlot(doc);
  const f = doc.createHtmlFragment('x', 'div'); // and the fragment
  assert.equal(f, before);
  assert.equal(nextSlot(doc), before + 1 + 4);
});

test('insertHtmlFragment', () => {
  const doc = parseHtmlDocumentNative('<div><i>1</i><i>2</i></div>');
  const div = doc.firstChild(doc.body());
  const [one, two] = children(doc, div);
  assert.equal(doc.insertHtmlFragment(div, two, '<b>a</b>c', 'div'), true);
  assert.equal(dumpOf(doc, div), lines('| <i>', '|   "1"', '| <b>', '|   "a"', '| "c"', '| <i>', '|   "2"'));
  assert.equal(doc.insertHtmlFragment(div, null, '<u></u>', 'div'), true);
  assert.equal(doc.nodeName(doc.lastChild(div)), 'U');
  assert.equal(doc.insertHtmlFragment(div, undefined, '<s></s>', 'div'), true);
  assert.equal(doc.nodeName(doc.lastChild(div)), 'S');
  // Nothing parsed: false, no change.
  const count = children(doc, div).length;
  assert.equal(doc.insertHtmlFragment(div, null, '', 'div'), false);
  assert.equal(children(doc, div).length, count);
  // A reference that is not a child of the parent fails after the parse and
  // leaves the parent as it was.
  const stranger = doc.createElement('span');
  assert.throws(() => doc.insertHtmlFragment(div, stranger, '<b>z</b>', 'div'), fails(HIERARCHY));
  assert.equal(children(doc, div).length, count);
  // The parent is checked as a container only after the parse.
  const text = doc.createTextNode('t');
  assert.throws(() => doc.insertHtmlFragment(text, null, '<b>z</b>', 'div'), fails(invalidParent(text)));
  assert.equal(doc.parentNode(one), div);
  // Parsed into the document: lookups find it.
  doc.insertHtmlFragment(div, one, '<em id="e"></em>', 'div');
  assert.equal(doc.elementById(doc.documentNode(), 'e'), doc.firstChild(div));
});

test('replaceWithHtmlFragment', () => {
  const doc = parseHtmlDocumentNative('<div><p>a</p><hr></div>');
  const div = doc.firstChild(doc.body());
  const p = doc.firstChild(div);
  assert.equal(doc.replaceWithHtmlFragment(p, '<i>a</i><i>b</i>', 'div'), true);
  assert.equal(dumpOf(doc, div), lines('| <i>', '|   "a"', '| <i>', '|   "b"', '| <hr>'));
  assert.equal(doc.parentNode(p), null);
  assert.equal(dumpOf(doc, p), '| "a"');
  // Detached: false, nothing parsed.
  const before = nextSlot(doc);
  assert.equal(doc.replaceWithHtmlFragment(p, '<i>c</i>', 'div'), false);
  assert.equal(nextSlot(doc), before + 1);
  // Markup that yields nothing still removes the node.
  const hr = doc.lastChild(div);
  assert.equal(doc.replaceWithHtmlFragment(hr, '', 'div'), true);
  assert.equal(doc.parentNode(hr), null);
  assert.equal(children(doc, div).length, 2);
});

test('fragments over large and deep input', () => {
  const doc = new NativeDocument();
  const n = 200000;
  const f = doc.createHtmlFragment('<span>'.repeat(n) + 'x', 'div');
  let depth = 0;
  for (let c = doc.firstChild(f); c !== null && doc.nodeType(c) === 1; c = doc.firstChild(c)) depth++;
  assert.equal(depth, n);
  // Many top-level nodes are moved out of the parser's root in one pass.
  const body = doc.body();
  doc.setInnerHtml(body, '<i></i>'.repeat(n));
  assert.equal(doc.childElementCount(body), n);
  // Inner HTML, insertion and replacement deep in a chain.
  const chain = parseHtmlDocumentNative('<div>'.repeat(n));
  let deep = chain.body();
  while (chain.firstChild(deep) !== null) deep = chain.firstChild(deep);
  chain.setInnerHtml(deep, '<b>1</b><b>2</b>');
  assert.equal(chain.childElementCount(deep), 2);
  assert.equal(chain.insertHtmlFragment(deep, chain.firstChild(deep), '<i></i>', 'div'), true);
  assert.equal(chain.replaceWithHtmlFragment(chain.firstChild(deep), '<u></u>', 'div'), true);
  assert.deepEqual(children(chain, deep).map((c) => chain.nodeName(c)), ['U', 'B', 'B']);
});
