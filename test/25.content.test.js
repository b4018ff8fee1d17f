'use strict';
// Node content: text content, text children, normalization, cloning,
// template contents and the combined build-and-append helpers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const DOC = BASE;
const HTML = BASE + 1;
const BODY = BASE + 3;
const DEAD = BASE + 900;
const invalid = (n) => `invalid node id NodeId { index: ${n - BASE}, generation: 1 }`;
const invalidParent = (n) => `invalid parent node id NodeId { index: ${n - BASE}, generation: 1 }`;
const HIERARCHY = 'operation would create an invalid DOM hierarchy';
const LENGTHS = 'attribute name/value arrays must have the same length';

function kids(d, parent) {
  const out = [];
  let prev = null;
  for (let c = d.firstChild(parent); c !== null; c = d.nextSibling(c)) {
    assert.equal(d.parentNode(c), parent, 'parent link');
    assert.equal(d.previousSibling(c), prev, 'previous-sibling link');
    out.push(c);
    prev = c;
  }
  assert.equal(d.lastChild(parent), prev, 'last-child link');
  return out;
}

// A plain picture of a subtree (template contents included), without ids.
function picture(d, n) {
  const type = d.nodeType(n);
  if (type === 3) return `#${d.nodeValue(n)}`;
  if (type === 8) return `<!--${d.nodeValue(n)}-->`;
  if (type === 10) return ['doctype', d.documentTypeName(n), d.documentTypePublicId(n), d.documentTypeSystemId(n)];
  const out = { name: d.nodeName(n) };
  if (type === 1) {
    out.attrs = d.attributeNames(n).map((a) => [a, d.getAttribute(n, a)]);
    const content = d.templateContent(n);
    if (content !== null) out.content = picture(d, content);
  }
  out.children = kids(d, n).map((c) => picture(d, c));
  return out;
}

// Every node of a subtree in pre-order, template contents right after
// their element.
function preorder(d, n, out = []) {
  out.push(n);
  if (d.nodeType(n) === 1 && d.templateContent(n) !== null) preorder(d, d.templateContent(n), out);
  for (const c of kids(d, n)) preorder(d, c, out);
  return out;
}

function throwsWith(fn, code, message) {
  assert.throws(fn, (e) => {
    assert.equal(e.code, code);
    assert.equal(e.message, message);
    return true;
  });
}

function el(d, name, attrs = {}, parent = null) {
  const e = d.createElement(name);
  for (const [k, v] of Object.entries(attrs)) d.setAttribute(e, k, v);
  if (parent !== null) d.appendChild(parent, e);
  return e;
}

test('setTextContent replaces the children of containers and the data of text', () => {
  const d = new NativeDocument();
  const div = el(d, 'div', {}, BODY);
  const old = [d.appendChild(div, d.createTextNode('a')), d.appendChild(div, el(d, 'b'))];
  const inner = d.appendChild(old[1], d.createTextNode('kept'));

  assert.equal(d.setTextContent(div, 'new'), undefined);
  const [t] = kids(d, div);
  assert.equal(kids(d, div).length, 1);
  assert.ok(!old.includes(t));
  assert.equal(d.nodeValue(t), 'new');
  for (const o of old) assert.equal(d.parentNode(o), null);
  assert.deepEqual(kids(d, old[1]), [inner]);

  assert.equal(d.setTextContent(div, ''), undefined);
  assert.deepEqual(kids(d, div), []);

  // A Text node keeps its place and id.
  const p = el(d, 'p', {}, BODY);
  const [x, y] = [d.appendChild(p, d.createTextNode('x')), d.appendChild(p, el(d, 'i'))];
  d.setTextContent(x, '');
  assert.deepEqual(kids(d, p), [x, y]);
  assert.equal(d.nodeValue(x), '');

  // The document loses html and gets one text child; a fragment the same.
  d.setTextContent(DOC, 'plain');
  assert.deepEqual(kids(d, DOC).map((c) => d.nodeValue(c)), ['plain']);
  assert.equal(d.parentNode(HTML), null);
  const frag = d.createDocumentFragment();
  d.appendChild(frag, el(d, 'a'));
  d.setTextContent(frag, 'f');
  assert.deepEqual(kids(d, frag).map((c) => d.nodeValue(c)), ['f']);
});

test('setTextContent leaves a template\'s contents alone', () => {
  const d = new NativeDocument();
  const tpl = el(d, 'template');
  const content = d.templateContent(tpl);
  const inside = d.appendChild(content, el(d, 'span'));
  d.appendChild(tpl, el(d, 'own'));
  d.setTextContent(tpl, 't');
  assert.equal(d.templateContent(tpl), content);
  assert.deepEqual(kids(d, content), [inside]);
  assert.deepEqual(kids(d, tpl).map((c) => d.nodeValue(c)), ['t']);
});

test('appendTextChild always creates a text node, also for empty text', () => {
  const d = new NativeDocument();
  const before = d.appendChild(BODY, el(d, 'p'));
  for (const text of ['', 'abc', ' <&> ']) {
    const t = d.appendTextChild(BODY, text);
    assert.equal(d.nodeType(t), 3);
    assert.equal(d.nodeValue(t), text);
    assert.equal(d.lastChild(BODY), t);
  }
  assert.equal(kids(d, BODY)[0], before);
  assert.equal(kids(d, BODY).length, 4);
  assert.equal(d.nodeValue(d.appendTextChild(DOC, 'x')), 'x');
});

test('content operations refuse bad nodes with their exact texts', () => {
  const setup = () => {
    const d = new NativeDocument();
    return {
      d,
      text: d.createTextNode('t'),
      comment: d.createComment('c'),
      doctype: d.createDocumentType('html', '', ''),
      div: el(d, 'div', {}, BODY),
      lone: el(d, 'lone'),
      frag: d.createDocumentFragment(),
    };
  };
  const G = 'GenericFailure';
  const cases = [
    // [name, call, code, message maker]
    ['setTextContent on a comment', (f) => f.d.setTextContent(f.comment, 'x'), G, (f) => invalidParent(f.comment)],
    ['setTextContent on a doctype', (f) => f.d.setTextContent(f.doctype, 'x'), G, (f) => invalidParent(f.doctype)],
    ['setTextContent on a dead node', (f) => f.d.setTextContent(DEAD, 'x'), G, () => invalid(DEAD)],
    ['setTextContent with a negative id', (f) => f.d.setTextContent(-1, 'x'), 'InvalidArg',
      () => 'node id must be non-negative'],
    ['appendTextChild to a text', (f) => f.d.appendTextChild(f.text, 'x'), G, (f) => invalidParent(f.text)],
    ['appendTextChild to a dead node', (f) => f.d.appendTextChild(DEAD, 'x'), G, () => invalid(DEAD)],
    ['normalizeSubtree of a dead node', (f) => f.d.normalizeSubtree(DEAD), G, () => invalid(DEAD)],
    ['cloneNode of a dead node', (f) => f.d.cloneNode(DEAD, true), G, () => invalid(DEAD)],
    ['templateContent of a text', (f) => f.d.templateContent(f.text), G, (f) => invalid(f.text)],
    ['templateContent of the document', (f) => f.d.templateContent(DOC), G, () => invalid(DOC)],
    ['templateContent of a dead node', (f) => f.d.templateContent(DEAD), G, () => invalid(DEAD)],
    ['text init into a dead parent', (f) => f.d.appendChildWithTextInit(DEAD, f.lone, 'x'), G, () => invalid(DEAD)],
    ['text init into a comment', (f) => f.d.appendChildWithTextInit(f.comment, f.lone, 'x'), G,
      (f) => invalidParent(f.comment)],
    ['text init of a text child', (f) => f.d.appendChildWithTextInit(f.div, f.text, 'x'), G, (f) => invalid(f.text)],
    ['text init of a dead child', (f) => f.d.appendChildWithTextInit(f.div, DEAD, null), G, () => invalid(DEAD)],
    ['element init of a fragment child', (f) => f.d.appendChildWithElementInit(f.div, f.frag, ['a'], ['1'], 'x'),
      G, (f) => invalid(f.frag)],
    ['element init into a doctype', (f) => f.d.appendChildWithElementInit(f.doctype, f.lone, ['a'], ['1'], null),
      G, (f) => invalidParent(f.doctype)],
    ['attribute init of a dead child', (f) => f.d.appendChildWithAttributeAndTextInit(f.div, DEAD, 'a', '1', null),
      G, () => invalid(DEAD)],
    ['element init with a negative child', (f) => f.d.appendChildWithElementInit(f.div, -2, [], [], null),
      'InvalidArg', () => 'node id must be non-negative'],
  ];
  for (const [name, call, code, message] of cases) {
    const f = setup();
    const before = picture(f.d, DOC);
    const lone = picture(f.d, f.lone);
    assert.throws(() => call(f), (e) => {
      assert.equal(e.code, code, name);
      assert.equal(e.message, message(f), name);
      return true;
    }, name);
    assert.deepEqual(picture(f.d, DOC), before, `${name}: document changed`);
    assert.deepEqual(picture(f.d, f.lone), lone, `${name}: child changed`);
  }
});

test('normalizeSubtree joins text runs into their first node and drops empty runs', () => {
  // Children: strings are Text nodes, '!' is a comment, arrays are <i>
  // elements with those children. `after` lists what remains; `keep` the
  // indexes of the original top-level nodes that survive, in order.
  const cases = [
    { name: 'a, empty, b', kids: ['a', '', 'b'], after: ['#ab'], keep: [0], changed: true },
    { name: 'only an empty text', kids: [''], after: [], keep: [], changed: true },
    { name: 'empty then b', kids: ['', 'b'], after: ['#b'], keep: [0], changed: true },
    { name: 'a then empty', kids: ['a', ''], after: ['#a'], keep: [0], changed: true },
    { name: 'two empties', kids: ['', ''], after: [], keep: [], changed: true },
    { name: 'a single text', kids: ['a'], after: ['#a'], keep: [0], changed: false },
    { name: 'separated by a comment', kids: ['a', '!', 'b'], after: ['#a', '<!--c-->', '#b'], keep: [0, 1, 2],
      changed: false },
    { name: 'empty between elements', kids: [[], '', []], after: [{ name: 'I', attrs: [], children: [] },
      { name: 'I', attrs: [], children: [] }], keep: [0, 2], changed: true },
    { name: 'runs inside nested elements', kids: ['x', ['a', 'b', ['', 'c', '']], 'y', ''],
      after: ['#x', { name: 'I', attrs: [], children: ['#ab', { name: 'I', attrs: [], children: ['#c'] }] }, '#y'],
      keep: [0, 1, 2], changed: true },
    { name: 'an already normal tree', kids: ['x', ['a', '!'], 'y'],
      after: ['#x', { name: 'I', attrs: [], children: ['#a', '<!--c-->'] }, '#y'], keep: [0, 1, 2], changed: false },
    { name: 'no children', kids: [], after: [], keep: [], changed: false },
  ];
  const build = (d, parent, layout) => layout.map((k) => {
    let n;
    if (Array.isArray(k)) {
      n = d.createElement('i');
      build(d, n, k);
    } else if (k === '!') {
      n = d.createComment('c');
    } else {
      n = d.createTextNode(k);
    }
    return d.appendChild(parent, n);
  });
  for (const c of cases) {
    const d = new NativeDocument();
    const div = el(d, 'div', {}, BODY);
    const made = build(d, div, c.kids);
    assert.equal(d.normalizeSubtree(div), c.changed, c.name);
    assert.deepEqual(picture(d, div).children, c.after, c.name);
    assert.deepEqual(kids(d, div), c.keep.map((i) => made[i]), c.name);
    // Removed nodes are detached; a second run changes nothing.
    for (const [i, n] of made.entries()) {
      if (!c.keep.includes(i)) assert.equal(d.parentNode(n), null, c.name);
    }
    assert.equal(d.normalizeSubtree(div), false, `${c.name}, again`);
  }
});

test('normalizeSubtree of a text node, of the document and around template contents', () => {
  const d = new NativeDocument();
  const t = d.createTextNode('');
  assert.equal(d.normalizeSubtree(t), false);
  assert.equal(d.nodeValue(t), '');

  const tpl = el(d, 'template', {}, BODY);
  const content = d.templateContent(tpl);
  d.appendChild(content, d.createTextNode('a'));
  d.appendChild(content, d.createTextNode('b'));
  assert.equal(d.normalizeSubtree(DOC), false);
  assert.equal(kids(d, content).length, 2);
  assert.equal(d.normalizeSubtree(content), true);
  assert.deepEqual(kids(d, content).map((k) => d.nodeValue(k)), ['ab']);

  d.appendTextChild(BODY, 'x');
  d.appendTextChild(BODY, 'y');
  assert.equal(d.normalizeSubtree(DOC), true);
  assert.deepEqual(kids(d, BODY).slice(1).map((k) => d.nodeValue(k)), ['xy']);
});

test('cloneNode copies name and attributes; deep copies the subtree with new ids', () => {
  const d = new NativeDocument();
  const src = el(d, 'section', { title: 'T', 'data-x': '1', class: 'a b' }, BODY);
  d.setAttribute(src, 'title', 'T2'); // replaced in place: order stays
  const p = el(d, 'p', { lang: 'en' }, src);
  d.appendChild(p, d.createTextNode('hi'));
  d.appendChild(src, d.createComment('note'));

  const shallow = d.cloneNode(src, false);
  assert.notEqual(shallow, src);
  assert.equal(d.nodeName(shallow), 'SECTION');
  assert.deepEqual(d.attributeNames(shallow), ['title', 'data-x', 'class']);
  assert.equal(d.getAttribute(shallow, 'title'), 'T2');
  assert.deepEqual(kids(d, shallow), []);
  assert.equal(d.parentNode(shallow), null);

  const deep = d.cloneNode(src, true);
  assert.deepEqual(picture(d, deep), picture(d, src));
  assert.equal(d.parentNode(deep), null);
  const fresh = preorder(d, deep);
  assert.equal(new Set([...fresh, ...preorder(d, src)]).size, fresh.length * 2, 'all ids new');

  // Changing the clone leaves the source alone, and the other way round.
  const [cp] = kids(d, deep);
  d.setAttribute(cp, 'lang', 'fr');
  d.setNodeValue(kids(d, cp)[0], 'changed');
  assert.equal(d.getAttribute(p, 'lang'), 'en');
  assert.equal(d.nodeValue(kids(d, p)[0]), 'hi');
  d.setAttribute(src, 'data-x', '2');
  assert.equal(d.getAttribute(deep, 'data-x'), '1');
});

test('cloneNode indexes cloned elements at once', () => {
  const d = new NativeDocument();
  const src = el(d, 'div', { id: 'x', class: 'k' }, BODY);
  const child = el(d, 'span', { id: 'y' }, src);
  const clone = d.cloneNode(src, true);
  const cchild = d.firstChild(clone);
  assert.deepEqual(d.elementsById('x'), [src, clone]);
  assert.deepEqual(d.elementsById('y'), [child, cchild]);
  d.appendChild(BODY, clone);
  assert.deepEqual(d.elementsByClassName(BODY, 'k'), [src, clone]);
});

test('deep clones create their slots in pre-order, template contents before children', () => {
  const d = new NativeDocument();
  const tpl = el(d, 'template', { id: 't' }, BODY);
  const content = d.templateContent(tpl);
  const cp = d.appendChild(content, el(d, 'p'));
  d.appendChild(cp, el(d, 'b'));
  d.appendChild(content, d.createTextNode('x'));
  // An element child of the template itself, with a nested template.
  const own = d.appendChild(tpl, el(d, 'i'));
  const nested = d.appendChild(own, el(d, 'template'));
  d.appendChild(d.templateContent(nested), d.createComment('n'));

  const next = d.createTextNode('probe') + 1;
  const clone = d.cloneNode(tpl, true);
  const order = preorder(d, clone);
  assert.equal(clone, next);
  assert.deepEqual(order, order.map((_, i) => next + i));
  assert.equal(d.createTextNode('after'), next + order.length);
  assert.deepEqual(picture(d, clone), picture(d, tpl));
  assert.notEqual(d.templateContent(clone), content);
  const nestedClone = d.firstChild(d.firstChild(clone));
  assert.notEqual(d.templateContent(nestedClone), null);
  assert.notEqual(d.templateContent(nestedClone), d.templateContent(nested));
  assert.equal(d.parentNode(d.templateContent(clone)), null);
});

test('cloning a template without deep gives it a new empty contents fragment', () => {
  const d = new NativeDocument();
  const tpl = el(d, 'template');
  d.appendChild(d.templateContent(tpl), el(d, 'p'));
  d.appendChild(tpl, el(d, 'own'));
  const clone = d.cloneNode(tpl, false);
  const content = d.templateContent(clone);
  assert.equal(content, clone + 1);
  assert.notEqual(content, d.templateContent(tpl));
  assert.equal(d.nodeType(content), 11);
  assert.deepEqual(kids(d, content), []);
  assert.deepEqual(kids(d, clone), []);
});

test('every kind of node can be cloned', () => {
  const d = new NativeDocument();
  const frag = d.createDocumentFragment();
  d.appendChild(frag, d.createTextNode('in'));
  const cases = [
    // [node, deep, expected picture (or a function of the source)]
    [d.createTextNode('t &'), false, '#t &'],
    [d.createComment('c'), true, '<!--c-->'],
    [d.createDocumentType('Html', 'pub', 'sys'), false, ['doctype', 'Html', 'pub', 'sys']],
    [frag, true, { name: '#document-fragment', children: ['#in'] }],
    [frag, false, { name: '#document-fragment', children: [] }],
    [DOC, false, { name: '#document', children: [] }],
    [DOC, true, (src) => picture(d, src)],
    [el(d, ''), false, { name: '', attrs: [], children: [] }],
  ];
  for (const [node, deep, expected] of cases) {
    const clone = d.cloneNode(node, deep);
    assert.notEqual(clone, node);
    assert.equal(d.nodeType(clone), d.nodeType(node));
    assert.equal(d.parentNode(clone), null);
    assert.deepEqual(picture(d, clone), typeof expected === 'function' ? expected(node) : expected);
  }
});

test('templateContent: the fragment made with the element, null for other elements', () => {
  const d = new NativeDocument();
  const tpl = d.createElement('template');
  assert.equal(d.templateContent(tpl), tpl + 1);
  assert.equal(d.nodeType(tpl + 1), 11);
  assert.equal(d.parentNode(tpl + 1), null);
  assert.deepEqual(kids(d, tpl), []);
  assert.equal(d.templateContent(d.createElement('TEMPLATE')), d.createTextNode('x') - 1);
  assert.equal(d.templateContent(d.createElement('div')), null);
  assert.equal(d.templateContent(d.createElement('templates')), null);
});

test('appendChildWithElementInit sets attributes in order, then text, then appends', () => {
  const d = new NativeDocument();
  const child = el(d, 'a', { href: 'old' });
  const gone = d.appendChild(child, el(d, 'b'));
  assert.equal(d.appendChildWithElementInit(BODY, child, ['id', 'href', 'class'], ['x', 'new', 'c1 c2'], 'label'),
    child);
  assert.equal(d.lastChild(BODY), child);
  assert.deepEqual(d.attributeNames(child), ['href', 'id', 'class']);
  assert.equal(d.getAttribute(child, 'href'), 'new');
  assert.deepEqual(kids(d, child).map((k) => d.nodeValue(k)), ['label']);
  assert.equal(d.parentNode(gone), null);
  assert.deepEqual(d.elementsById('x'), [child]);
  assert.deepEqual(d.elementsByClassName(DOC, 'c2'), [child]);

  // No pairs, text absent: the children stay; empty text: they go.
  const keep = d.appendChild(child, el(d, 'k'));
  const other = el(d, 'div', {}, BODY);
  d.appendChildWithElementInit(other, child, [], [], null);
  assert.equal(d.parentNode(child), other);
  assert.equal(kids(d, child).length, 2);
  d.appendChildWithElementInit(other, child, [], [], '');
  assert.deepEqual(kids(d, child), []);
  assert.equal(d.parentNode(keep), null);
});

test('appendChildWithElementInit checks the array lengths before any node number', () => {
  const d = new NativeDocument();
  const child = el(d, 'a');
  const cases = [
    [BODY, child, ['a', 'b'], ['1']],
    [BODY, child, [], ['1']],
    [-1, -2, ['a'], []],
    [DEAD, DEAD, ['a'], []],
    [d.createTextNode('t'), child, ['a'], ['1', '2']],
  ];
  for (const [parent, c, names, values] of cases) {
    const before = picture(d, DOC);
    throwsWith(() => d.appendChildWithElementInit(parent, c, names, values, 'x'), 'InvalidArg', LENGTHS);
    assert.deepEqual(picture(d, DOC), before);
    assert.deepEqual(d.attributeNames(child), []);
    assert.equal(d.parentNode(child), null);
  }
  // Arrays that cannot be read fail as conversion errors first.
  assert.throws(() => d.appendChildWithElementInit(BODY, child, 'a', ['1'], null), { code: 'ArrayExpected' });
  assert.throws(() => d.appendChildWithElementInit(BODY, child, [1], ['1'], null), { code: 'StringExpected' });
  assert.throws(() => d.appendChildWithElementInit('x', child, ['a'], [], null), { code: 'NumberExpected' });
});

test('appendChildWithAttributeAndTextInit and appendChildWithTextInit', () => {
  const d = new NativeDocument();
  const child = el(d, 'p');
  const old = d.appendChild(child, d.createTextNode('old'));
  assert.equal(d.appendChildWithAttributeAndTextInit(BODY, child, 'title', 'T', null), child);
  assert.equal(d.getAttribute(child, 'title'), 'T');
  assert.deepEqual(kids(d, child), [old]);
  d.appendChildWithAttributeAndTextInit(BODY, child, 'title', 'U', 'txt');
  assert.equal(d.getAttribute(child, 'title'), 'U');
  assert.deepEqual(kids(d, child).map((k) => d.nodeValue(k)), ['txt']);

  // Text init: null keeps the children, '' removes them, text replaces them.
  const cases = [
    [null, ['keep']],
    [undefined, ['keep']],
    ['', []],
    ['new', ['new']],
  ];
  for (const [text, after] of cases) {
    const c = el(d, 'div');
    d.appendChild(c, d.createTextNode('keep'));
    assert.equal(d.appendChildWithTextInit(BODY, c, text), c);
    assert.equal(d.lastChild(BODY), c);
    assert.deepEqual(kids(d, c).map((k) => d.nodeValue(k)), after, String(text));
  }
});

test('an init helper changes the child before an append that then fails', () => {
  const d = new NativeDocument();
  const outer = el(d, 'div', {}, BODY);
  const inner = el(d, 'span', {}, outer);
  d.appendChild(inner, d.createTextNode('old'));
  throwsWith(() => d.appendChildWithAttributeAndTextInit(inner, outer, 'id', 'o', null), 'GenericFailure', HIERARCHY);
  assert.equal(d.getAttribute(outer, 'id'), 'o');
  assert.deepEqual(kids(d, outer), [inner]);
  assert.equal(d.parentNode(outer), BODY);
  assert.deepEqual(d.elementsById('o'), [outer]);

  // With text, the child's children go first, the parent among them; the
  // child then is no longer its ancestor and the append succeeds.
  assert.equal(d.appendChildWithAttributeAndTextInit(inner, outer, 'id', 'p', 'text'), outer);
  assert.equal(d.parentNode(outer), inner);
  assert.equal(d.parentNode(inner), null);
  assert.deepEqual(kids(d, outer).map((k) => d.nodeValue(k)), ['text']);

  const self = el(d, 'em');
  throwsWith(() => d.appendChildWithElementInit(self, self, ['a'], ['1'], null), 'GenericFailure', HIERARCHY);
  assert.equal(d.getAttribute(self, 'a'), '1');
  throwsWith(() => d.appendChildWithTextInit(self, self, 'x'), 'GenericFailure', HIERARCHY);
  assert.deepEqual(kids(d, self).map((k) => d.nodeValue(k)), ['x']);
});

test('a 1,000,000-deep chain: normalize and clone without running out of stack', () => {
  const d = new NativeDocument();
  const top = el(d, 'div', { id: 'top' });
  let bottom = top;
  for (let i = 0; i < 1_000_000; i++) {
    const e = d.createElement('div');
    d.appendChild(bottom, e);
    bottom = e;
  }
  for (const text of ['a', '', 'b']) d.appendTextChild(bottom, text);
  d.appendTextChild(top, '');
  assert.equal(d.normalizeSubtree(top), true);
  assert.deepEqual(kids(d, bottom).map((k) => d.nodeValue(k)), ['ab']);
  assert.equal(d.lastChild(top), d.firstChild(top));
  assert.equal(d.normalizeSubtree(top), false);

  const shallow = d.cloneNode(top, false);
  assert.equal(d.firstChild(shallow), null);

  const clone = d.cloneNode(top, true);
  assert.equal(clone, shallow + 1);
  let n = clone;
  let depth = 0;
  while (d.firstChild(n) !== null && d.nodeType(d.firstChild(n)) === 1) {
    n = d.firstChild(n);
    depth++;
    assert.equal(n, clone + depth);
  }
  assert.equal(depth, 1_000_000);
  assert.deepEqual(kids(d, n).map((k) => d.nodeValue(k)), ['ab']);
  assert.deepEqual(d.elementsById('top'), [top, shallow, clone]);
});

test('a template cannot be put inside its own contents, so its deep clone always ends', () => {
  const d = new NativeDocument();
  const hierarchy = { code: 'GenericFailure', message: 'operation would create an invalid DOM hierarchy' };
  const t = d.createElement('template');
  assert.throws(() => d.appendChild(d.templateContent(t), t), hierarchy);
  const u = d.createElement('template');
  const v = d.createElement('template');
  d.appendChild(d.templateContent(u), v);
  assert.throws(() => d.appendChild(d.templateContent(v), u), hierarchy);
  assert.equal(d.parentNode(u), null);
  assert.equal(d.firstChild(d.templateContent(v)), null);
  const copy = d.cloneNode(u, true);
  assert.equal(d.serializeNode(copy), '<template><template></template></template>');
  assert.equal(d.nodeName(d.cloneNode(t, false)), 'TEMPLATE');
});
