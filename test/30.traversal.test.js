'use strict';
// Traversal and document order: child lists, ancestor paths, containment,
// document positions and document-order listings with a kind filter.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const invalid = (n) => ({ code: 'GenericFailure', message: `invalid node id NodeId { index: ${n - BASE}, generation: 1 }` });
const negative = { code: 'InvalidArg', message: 'node id must be non-negative' };

// Builds a tree from nested arrays: [name, ...children], a string for a text
// node, or {comment: data}. Returns the root and the nodes by name.
function build(d, parent, shape, named = {}) {
  let node;
  if (typeof shape === 'string') node = d.createTextNode(shape);
  else if (shape.comment !== undefined) node = d.createComment(shape.comment);
  else {
    const [name, ...kids] = shape;
    node = d.createElement(name.replace(/#.*/, ''));
    named[name] = node;
    for (const k of kids) build(d, node, k, named);
  }
  if (parent !== null) d.appendChild(parent, node);
  return named;
}

// body > section#a > (p#a1 > "t1", p#a2 > ("t2", em#e > "t3")), aside#b > !c
function sample() {
  const d = new NativeDocument();
  const n = build(d, d.body(), ['section#a',
    ['p#a1', 't1'],
    ['p#a2', 't2', ['em#e', 't3']]]);
  build(d, d.body(), ['aside#b', { comment: 'c' }], n);
  return { d, n };
}

test('a fresh document in document order, with and without a kind filter', () => {
  const d = new NativeDocument();
  const all = [BASE, BASE + 1, BASE + 2, BASE + 3];
  assert.deepEqual(d.documentOrderIds(d.documentNode()), all);
  const cases = [
    // [whatToShow, expected]
    [1, all],
    [4, [BASE]],
    [0, [BASE]],
    [256, [BASE]],
    [0xFFFFFFFF, all],
    [1 | 4 | 128, all],
    [2, [BASE]], // attribute nodes do not exist here: only the root
  ];
  for (const [show, want] of cases) assert.deepEqual(d.documentOrderIdsByFilter(d.documentNode(), show), want, `filter ${show}`);
  assert.deepEqual(d.documentOrderIds(d.head()), [BASE + 2]);
});

test('document order visits a node, then its subtree, then its next sibling', () => {
  const { d, n } = sample();
  const names = (ids) => ids.map((id) => d.nodeName(id));
  assert.deepEqual(names(d.documentOrderIds(n['section#a'])),
    ['SECTION', 'P', '#text', 'P', '#text', 'EM', '#text']);
  assert.deepEqual(names(d.documentOrderIds(d.body())),
    ['BODY', 'SECTION', 'P', '#text', 'P', '#text', 'EM', '#text', 'ASIDE', '#comment']);
  const cases = [
    // [root, whatToShow, expected names]
    [n['section#a'], 4, ['SECTION', '#text', '#text', '#text']], // text under elements not shown
    [n['section#a'], 1, ['SECTION', 'P', 'P', 'EM']],
    [d.body(), 128, ['BODY', '#comment']],
    [d.body(), 128 | 4, ['BODY', '#text', '#text', '#text', '#comment']],
    [n['p#a2'], 0, ['P']],
  ];
  for (const [root, show, want] of cases) assert.deepEqual(names(d.documentOrderIdsByFilter(root, show)), want, `${d.nodeName(root)} ${show}`);

  // The root is listed whatever its kind and the filter.
  const t = d.createTextNode('x');
  assert.deepEqual(d.documentOrderIdsByFilter(t, 1), [t]);
  const f = d.createDocumentFragment();
  const c = d.createComment('c');
  d.appendChild(f, c);
  assert.deepEqual(d.documentOrderIdsByFilter(f, 128), [f, c]);
  assert.deepEqual(d.documentOrderIdsByFilter(f, 1024), [f]);
  assert.deepEqual(d.documentOrderIdsByFilter(d.documentNode(), 1024 | 512), [d.documentNode()]);
  const dt = d.createDocumentType('html', '', '');
  assert.deepEqual(d.documentOrderIds(dt), [dt]);
});

test('childNodes lists every child, elementChildren only elements', () => {
  const d = new NativeDocument();
  const div = d.createElement('div');
  const kids = [d.createTextNode('a'), d.createElement('b'), d.createComment('c'), d.createElement('i'), d.createTextNode('d')];
  for (const k of kids) d.appendChild(div, k);
  assert.deepEqual(d.childNodes(div), kids);
  assert.deepEqual(d.elementChildren(div), [kids[1], kids[3]]);
  assert.deepEqual(d.childNodes(kids[0]), []);
  assert.deepEqual(d.elementChildren(kids[0]), []);
  assert.deepEqual(d.childNodes(d.documentElement()), [d.head(), d.body()]);
  // A template's content is not among its children.
  const tpl = d.createElement('template');
  assert.deepEqual(d.childNodes(tpl), []);
});

test('ancestorPathIds runs from the node up to its root', () => {
  const { d, n } = sample();
  assert.deepEqual(d.ancestorPathIds(d.body()), [d.body(), d.documentElement(), d.documentNode()]);
  assert.deepEqual(d.ancestorPathIds(n['em#e']),
    [n['em#e'], n['p#a2'], n['section#a'], d.body(), d.documentElement(), d.documentNode()]);
  const loose = d.createElement('div');
  assert.deepEqual(d.ancestorPathIds(loose), [loose]);
  assert.deepEqual(d.ancestorPathIds(d.documentNode()), [d.documentNode()]);
});

test('contains is inclusive and follows parent links only', () => {
  const { d, n } = sample();
  const loose = d.createElement('div');
  const cases = [
    // [node, other, expected]
    [d.body(), d.body(), true],
    [loose, loose, true],
    [d.body(), d.documentElement(), false], // a node does not contain its parent
    [d.documentNode(), n['em#e'], true],
    [n['section#a'], n['em#e'], true],
    [n['p#a1'], n['em#e'], false], // earlier sibling's subtree
    [n['aside#b'], n['em#e'], false],
    [d.documentNode(), loose, false],
    [loose, d.body(), false],
  ];
  for (const [a, b, want] of cases) assert.equal(d.contains(a, b), want, `${d.nodeName(a)} ${d.nodeName(b)}`);
});

test('compareDocumentPosition gives the DOM position bits', () => {
  const { d, n } = sample();
  const loose = d.createElement('div');
  const frag = d.createDocumentFragment();
  const fa = d.createElement('a');
  const fb = d.createElement('b');
  d.appendChild(frag, fa);
  d.appendChild(fa, fb);
  const cases = [
    // [node, other, expected]
    [d.body(), d.body(), 0],
    [n['section#a'], n['em#e'], 20], // other is a descendant
    [n['em#e'], n['section#a'], 10], // other is an ancestor
    [d.head(), d.body(), 4], // earlier sibling with a later one
    [d.body(), d.head(), 2],
    [n['p#a1'], n['em#e'], 4], // cousins: other follows
    [n['em#e'], n['p#a1'], 2],
    [n['em#e'], n['aside#b'], 4],
    [d.head(), n['em#e'], 4], // a node before another's ancestor chain
    [n['em#e'], d.head(), 2],
    [d.body(), loose, 37], // disconnected, both ways
    [loose, d.body(), 37],
    [fa, d.body(), 37],
    [fa, fb, 20], // a detached tree is ordered within itself
    [fb, frag, 10],
  ];
  for (const [a, b, want] of cases) assert.equal(d.compareDocumentPosition(a, b), want, `${d.nodeName(a)} ${d.nodeName(b)}`);
});

test('lookups through the indexes come back in document order', () => {
  // The class and id indexes list elements in creation order; tree order
  // comes from the document-order sort and first-in-order choice.
  const d = new NativeDocument();
  const late = d.createElement('p');
  const early = d.createElement('p');
  const mid = d.createElement('div');
  for (const e of [late, early, mid]) {
    d.setAttribute(e, 'class', 'k');
    d.setAttribute(e, 'id', 'dup');
  }
  d.appendChild(d.body(), early);
  d.appendChild(d.body(), mid);
  d.appendChild(mid, late);
  assert.deepEqual(d.elementsByClassName(d.documentNode(), 'k'), [early, mid, late]);
  assert.equal(d.elementById(d.documentNode(), 'dup'), early);
});

test('errors: dead ids in argument order, negative numbers, wrong types', () => {
  const d = new NativeDocument();
  const dead = BASE + 1000;
  const dead2 = BASE + 2000;
  const body = d.body();
  const cases = [
    // [call, expected error]
    [() => d.childNodes(dead), invalid(dead)],
    [() => d.elementChildren(dead), invalid(dead)],
    [() => d.ancestorPathIds(dead), invalid(dead)],
    [() => d.documentOrderIds(dead), invalid(dead)],
    [() => d.documentOrderIdsByFilter(dead, 1), invalid(dead)],
    [() => d.contains(dead, dead), invalid(dead)],
    [() => d.contains(dead, body), invalid(dead)],
    [() => d.contains(body, dead), invalid(dead)],
    [() => d.contains(dead, dead2), invalid(dead2)], // other is tested first
    [() => d.compareDocumentPosition(dead, dead2), invalid(dead)], // node first here
    [() => d.compareDocumentPosition(body, dead2), invalid(dead2)],
    [() => d.compareDocumentPosition(dead, dead), invalid(dead)],
    [() => d.childNodes(0), { code: 'GenericFailure', message: 'invalid node id NodeId { index: 0, generation: 0 }' }],
    [() => d.childNodes(-1), negative],
    [() => d.contains(body, -1), negative],
    [() => d.compareDocumentPosition(-5, body), negative],
    [() => d.documentOrderIdsByFilter(-1, 1), negative],
    [() => d.documentOrderIdsByFilter(body, 'x'), { code: 'NumberExpected' }],
    [() => d.documentOrderIds(), { code: 'NumberExpected' }],
  ];
  for (const [call, want] of cases) assert.throws(call, want);
});

test('a chain of a million nested elements', () => {
  const d = new NativeDocument();
  const depth = 1_000_000;
  // Built from the leaf up, so that every append goes to a detached parent.
  const chain = new Array(depth);
  const leaf = d.createTextNode('leaf');
  let top = leaf;
  for (let i = depth - 1; i >= 0; i--) {
    const e = d.createElement('div');
    d.appendChild(e, top);
    chain[i] = top = e;
  }
  d.appendChild(d.body(), top);
  const side = d.createTextNode('side');
  d.appendChild(chain[0], side); // after the whole deep subtree

  const order = d.documentOrderIds(d.documentNode());
  assert.equal(order.length, depth + 6);
  assert.equal(order[depth + 3], chain[depth - 1]);
  assert.equal(order[depth + 4], leaf);
  assert.deepEqual(d.documentOrderIdsByFilter(d.documentNode(), 4), [d.documentNode(), leaf, side]);
  assert.equal(d.ancestorPathIds(leaf).length, depth + 4);
  assert.equal(d.contains(d.documentNode(), leaf), true);
  assert.equal(d.contains(leaf, d.documentNode()), false);
  assert.equal(d.contains(chain[1], side), false);
  assert.equal(d.compareDocumentPosition(chain[0], leaf), 20);
  assert.equal(d.compareDocumentPosition(leaf, chain[0]), 10);
  assert.equal(d.compareDocumentPosition(leaf, side), 4);
  assert.equal(d.compareDocumentPosition(side, leaf), 2);
  assert.equal(d.compareDocumentPosition(d.head(), leaf), 4);

  // Duplicate ids at both ends: the choice between them is made by
  // document order.
  d.setAttribute(chain[depth - 1], 'id', 'x');
  d.setAttribute(chain[3], 'id', 'x');
  assert.equal(d.elementById(d.documentNode(), 'x'), chain[3]);
  d.setAttribute(chain[depth - 1], 'class', 'k');
  d.setAttribute(chain[2], 'class', 'k');
  assert.deepEqual(d.elementsByClassName(d.documentNode(), 'k'), [chain[2], chain[depth - 1]]);
});
