'use strict';
// Attributes and the id, class and name lookups.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

const BASE = 4294967296;
const DOC = BASE;
const BODY = BASE + 3;
const invalid = (slot, gen = 1) => `invalid node id NodeId { index: ${slot}, generation: ${gen} }`;
const slotOf = (n) => n - BASE;

// An element with attributes, appended to parent when one is given.
function el(d, name, attrs = {}, parent = null) {
  const e = d.createElement(name);
  for (const [k, v] of Object.entries(attrs)) d.setAttribute(e, k, v);
  if (parent !== null) d.appendChild(parent, e);
  return e;
}

test('get, set and remove keep names exact and the first insertion order', () => {
  const d = new NativeDocument();
  const e = el(d, 'div', { b: '1', a: '2', c: '3' });
  assert.deepEqual(d.attributeNames(e), ['b', 'a', 'c']);
  assert.equal(d.getAttribute(e, 'a'), '2');
  assert.equal(d.getAttribute(e, 'A'), null, 'names are compared byte for byte');
  assert.equal(d.getAttribute(e, 'missing'), null);

  d.setAttribute(e, 'a', 'a much longer value than the one before');
  assert.deepEqual(d.attributeNames(e), ['b', 'a', 'c'], 'replacing keeps the position');
  assert.equal(d.getAttribute(e, 'a'), 'a much longer value than the one before');

  d.setAttribute(e, 'A', 'capital');
  assert.deepEqual(d.attributeNames(e), ['b', 'a', 'c', 'A']);

  assert.equal(d.removeAttribute(e, 'b'), undefined);
  assert.deepEqual(d.attributeNames(e), ['a', 'c', 'A'], 'later attributes move up');
  assert.equal(d.removeAttribute(e, 'b'), undefined, 'removing a missing attribute is no error');
  assert.equal(d.getAttribute(e, 'b'), null);

  // Values and names are stored unchanged: empty, non-ASCII, markup.
  d.setAttribute(e, '', '');
  d.setAttribute(e, 'data-ü', '<"&\u00a0>');
  assert.equal(d.getAttribute(e, ''), '');
  assert.equal(d.getAttribute(e, 'data-ü'), '<"&\u00a0>');
  assert.deepEqual(d.attributeNames(d.createElement('p')), []);
});

test('attribute methods refuse non-elements and dead ids', () => {
  const d = new NativeDocument();
  const text = d.createTextNode('t');
  const others = [text, d.createComment('c'), d.createDocumentFragment(),
    d.createDocumentType('html', '', ''), DOC];
  const calls = [
    ['getAttribute', (n) => d.getAttribute(n, 'id')],
    ['setAttribute', (n) => d.setAttribute(n, 'id', 'x')],
    ['removeAttribute', (n) => d.removeAttribute(n, 'id')],
    ['attributeNames', (n) => d.attributeNames(n)],
  ];
  for (const [name, call] of calls) {
    for (const n of others) {
      assert.throws(() => call(n), { code: 'GenericFailure', message: invalid(slotOf(n)) }, name);
    }
    assert.throws(() => call(BASE + 999), { code: 'GenericFailure', message: invalid(999) }, name);
    assert.throws(() => call(2 * BASE + 3), { code: 'GenericFailure', message: invalid(3, 2) }, name);
    assert.throws(() => call(-1), { code: 'InvalidArg', message: 'node id must be non-negative' }, name);
    assert.throws(() => call('x'), { code: 'NumberExpected' }, name);
  }
  // A failed set leaves the id index alone.
  assert.deepEqual(d.elementsById('x'), []);
  // Names and values must be strings.
  assert.throws(() => d.getAttribute(BODY, 1), { code: 'StringExpected' });
  assert.throws(() => d.setAttribute(BODY, 'a'), { code: 'StringExpected' });
});

test('lookups refuse a dead root and accept a root of any kind', () => {
  const d = new NativeDocument();
  const calls = [
    ['elementById', (r) => d.elementById(r, 'x')],
    ['elementsByName', (r) => d.elementsByName(r, 'x')],
    ['elementsByClassName', (r) => d.elementsByClassName(r, 'x')],
  ];
  el(d, 'p', { id: 'x', name: 'x', class: 'x' }, BODY);
  const text = d.createTextNode('t');
  for (const [name, call] of calls) {
    assert.throws(() => call(BASE + 500), { code: 'GenericFailure', message: invalid(500) }, name);
    assert.throws(() => call(-7), { code: 'InvalidArg', message: 'node id must be non-negative' }, name);
    const empty = name === 'elementById' ? null : [];
    assert.deepEqual(call(text), empty, name);
  }
  assert.throws(() => d.elementsById(42), { code: 'StringExpected' });
});

test('id upkeep: set, change, same value and remove', () => {
  const d = new NativeDocument();
  const e = el(d, 'div', {}, BODY);
  d.setAttribute(e, 'id', 'a');
  assert.equal(d.elementById(DOC, 'a'), e);
  d.setAttribute(e, 'id', 'a');
  assert.deepEqual(d.elementsById('a'), [e], 'setting the same value adds no entry');
  d.setAttribute(e, 'id', 'b');
  assert.equal(d.elementById(DOC, 'a'), null);
  assert.deepEqual(d.elementsById('a'), []);
  assert.equal(d.elementById(DOC, 'b'), e);
  d.removeAttribute(e, 'id');
  assert.equal(d.elementById(DOC, 'b'), null);
  assert.deepEqual(d.elementsById('b'), []);
  // Attributes that are not id or class feed no index.
  d.setAttribute(e, 'data-id', 'c');
  d.setAttribute(e, 'name', 'c');
  assert.deepEqual(d.elementsById('c'), []);
  assert.deepEqual(d.elementsByClassName(DOC, 'c'), []);
});

test('id and class names count regardless of ASCII case', () => {
  const d = new NativeDocument();
  const e = el(d, 'div', { id: 'a' }, BODY);
  d.setAttribute(e, 'ID', 'b');
  assert.deepEqual(d.attributeNames(e), ['id', 'ID']);
  assert.equal(d.getAttribute(e, 'id'), 'a');
  assert.equal(d.elementById(DOC, 'a'), e);
  assert.equal(d.elementById(DOC, 'b'), e);
  d.setAttribute(e, 'Id', 'c');
  assert.equal(d.elementById(DOC, 'c'), e);
  d.removeAttribute(e, 'ID');
  assert.equal(d.elementById(DOC, 'b'), null);
  assert.equal(d.elementById(DOC, 'a'), e, 'the lowercase id keeps its entry');

  // Removing CLASS in capitals takes the element out of every token list of
  // that value, also where the lowercase class holds the same tokens.
  const c = el(d, 'div', { class: 'a b' }, BODY);
  d.setAttribute(c, 'CLASS', 'b c');
  assert.deepEqual(d.elementsByClassName(DOC, 'c'), []);
  assert.deepEqual(d.attributeNames(c), ['class', 'CLASS']);
  d.setAttribute(c, 'ClAsS', 'd');
  d.removeAttribute(c, 'CLASS');
  assert.deepEqual(d.elementsByClassName(DOC, 'b'), []);
  assert.deepEqual(d.elementsByClassName(DOC, 'a'), [c]);
  assert.equal(d.getAttribute(c, 'class'), 'a b');
});

test('an element listed only under a CLASS attribute in capitals is not a match', () => {
  const d = new NativeDocument();
  const only = el(d, 'p', { CLASS: 'z' }, BODY);
  const both = el(d, 'p', { class: 'y', CLASS: 'z' }, BODY);
  const real = el(d, 'p', { class: 'z y' }, BODY);
  assert.deepEqual(d.attributeNames(only), ['CLASS']);
  assert.deepEqual(d.elementsByClassName(DOC, 'z'), [real]);
  assert.deepEqual(d.elementsByClassName(DOC, 'y z'), [real]);
  assert.deepEqual(d.elementsByClassName(DOC, 'y'), [both, real]);
});

test('class changes move the element between token lists', () => {
  const d = new NativeDocument();
  const e = el(d, 'div', { class: 'a b' }, BODY);
  const f = el(d, 'div', { class: 'b' }, BODY);
  d.setAttribute(e, 'class', 'b c');
  assert.deepEqual(d.elementsByClassName(DOC, 'a'), []);
  assert.deepEqual(d.elementsByClassName(DOC, 'b'), [e, f], 'listed once, in document order');
  assert.deepEqual(d.elementsByClassName(DOC, 'c'), [e]);
  d.setAttribute(e, 'class', 'c b');
  d.setAttribute(e, 'class', 'c b');
  assert.deepEqual(d.elementsByClassName(DOC, 'b'), [e, f]);
  d.setAttribute(f, 'class', 'b b  b');
  assert.deepEqual(d.elementsByClassName(DOC, 'b'), [e, f], 'a repeated token lists once');
  d.removeAttribute(f, 'class');
  assert.deepEqual(d.elementsByClassName(DOC, 'b'), [e]);
  d.setAttribute(e, 'class', '');
  assert.deepEqual(d.elementsByClassName(DOC, 'b c'), []);
});

test('elementsByClassName splits at ASCII whitespace and confirms every token', () => {
  const d = new NativeDocument();
  const root = el(d, 'section', { class: 'a b' }, BODY);
  const match = el(d, 'p', { class: 'b a c' }, root);
  el(d, 'p', { class: 'a' }, root);
  const upper = el(d, 'p', { class: 'A B' }, root);
  const nbsp = el(d, 'p', { class: 'x\u00a0y' }, root);
  const ws = el(d, 'p', { class: '\fa\nb\r' }, root);
  const cases = [
    [' a\tb a ', [match, ws]],
    ['b', [match, ws]],
    ['A', [upper]],
    ['  \t\n\f\r ', []],
    ['', []],
    ['x', []],
    ['x\u00a0y', [nbsp]],
    ['a missing', []],
  ];
  for (const [query, expected] of cases) {
    assert.deepEqual(d.elementsByClassName(root, query), expected, JSON.stringify(query));
  }
  // The root never matches, even when its own class fits.
  assert.deepEqual(d.elementsByClassName(DOC, 'a b'), [root, match, ws]);
});

test('elementsByClassName is scoped to the subtree and sorted into document order', () => {
  const d = new NativeDocument();
  // Created (and indexed) in the reverse of their final document order.
  const late = d.createElement('i');
  d.setAttribute(late, 'class', 'k');
  const early = d.createElement('b');
  d.setAttribute(early, 'class', 'k');
  const wrap = el(d, 'div', {}, BODY);
  d.appendChild(wrap, early);
  d.appendChild(BODY, late);
  const detached = el(d, 'em', { class: 'k' });
  assert.deepEqual(d.elementsByClassName(DOC, 'k'), [early, late]);
  assert.deepEqual(d.elementsByClassName(wrap, 'k'), [early]);
  assert.deepEqual(d.elementsByClassName(detached, 'k'), []);
});

test('parsed elements are indexed at once', () => {
  const d = parseHtmlDocumentNative('<div id=main class="box  wide"><p class=wide name=n>x</p></div>');
  const main = d.elementById(d.documentNode(), 'main');
  assert.equal(d.nodeName(main), 'DIV');
  const p = d.firstChild(main);
  assert.deepEqual(d.elementsByClassName(d.documentNode(), 'wide'), [main, p]);
  assert.deepEqual(d.elementsByClassName(main, 'wide'), [p]);
  assert.deepEqual(d.elementsByName(d.documentNode(), 'n'), [p]);
  assert.deepEqual(d.attributeNames(main), ['id', 'class']);
  assert.equal(d.getAttribute(main, 'class'), 'box  wide');
});

test('elementById chooses the earliest in document order inside the root', () => {
  const d = new NativeDocument();
  const second = el(d, 'p', { id: 'dup' }, BODY);
  const first = el(d, 'p', { id: 'dup' });
  d.insertBefore(BODY, first, second);
  assert.equal(d.elementById(DOC, 'dup'), first, 'indexed later but earlier in the tree');
  assert.deepEqual(d.elementsById('dup'), [second, first], 'the raw list is in indexing order');
  const third = el(d, 'p', { id: 'dup' }, second);
  assert.equal(d.elementById(second, 'dup'), second, 'the root itself qualifies');
  assert.equal(d.elementById(third, 'dup'), third);
  assert.equal(d.elementById(first, 'dup'), first);

  // An element outside the root is skipped; the raw list keeps it.
  d.removeChild(BODY, first);
  assert.equal(d.elementById(DOC, 'dup'), second);
  d.removeChild(BODY, second);
  assert.equal(d.elementById(DOC, 'dup'), null);
  assert.deepEqual(d.elementsById('dup'), [second, first, third]);
  assert.equal(d.elementById(second, 'dup'), second);
  assert.deepEqual(d.elementsById('none'), []);
});

test('the empty id is looked up like any other value', () => {
  const d = new NativeDocument();
  el(d, 'p', { id: 'x' }, BODY);
  const empty = el(d, 'p', { id: '' }, BODY);
  el(d, 'p', { id: '' }, BODY);
  assert.equal(d.elementById(DOC, ''), empty);
  assert.equal(d.elementById(DOC, ' '), null);
});

test('elementsByName lists descendants with an exact name, in document order', () => {
  const d = new NativeDocument();
  const root = el(d, 'form', { name: 'n' }, BODY);
  const a = el(d, 'input', { name: 'n' }, root);
  const box = el(d, 'div', {}, root);
  const b = el(d, 'input', { name: 'n' }, box);
  el(d, 'input', { name: 'N' }, root);
  el(d, 'input', { NAME: 'n' }, root);
  const c = el(d, 'input', { name: 'n' }, root);
  const emptyName = el(d, 'input', { name: '' }, root);
  el(d, 'input', {}, root);
  assert.deepEqual(d.elementsByName(root, 'n'), [a, b, c]);
  assert.deepEqual(d.elementsByName(DOC, 'n'), [root, a, b, c]);
  assert.deepEqual(d.elementsByName(root, ''), [emptyName]);
  assert.deepEqual(d.elementsByName(box, 'n'), [b]);
  assert.deepEqual(d.elementsByName(b, 'n'), []);
});

test('lookups work at the bottom of a 1,000,000-deep chain', () => {
  const d = new NativeDocument();
  // Built from the bottom up, so that each append checks a short ancestry.
  const leaf = el(d, 'span', { id: 'deep', class: 'deep', name: 'deep' });
  let top = leaf;
  for (let i = 0; i < 1_000_000; i++) {
    const e = d.createElement('div');
    d.appendChild(e, top);
    top = e;
  }
  d.appendChild(BODY, top);
  const twin = el(d, 'span', { id: 'deep', class: 'deep' }, BODY);
  assert.equal(d.elementById(DOC, 'deep'), leaf);
  assert.equal(d.elementById(d.parentNode(leaf), 'deep'), leaf);
  assert.deepEqual(d.elementsByClassName(DOC, 'deep'), [leaf, twin]);
  assert.deepEqual(d.elementsByName(DOC, 'deep'), [leaf]);
});

test('elementsByClassName stays linear on a chain of a million elements that all match', () => {
  const d = new NativeDocument();
  const n = 1_000_000;
  const nodes = [];
  for (let i = 0; i < n; i++) {
    const e = d.createElement('div');
    d.setAttribute(e, 'class', i % 2 ? 'a b' : 'a');
    nodes.push(e);
  }
  // Built from the leaf up so every append goes to a detached parent.
  for (let i = n - 1; i > 0; i--) d.appendChild(nodes[i - 1], nodes[i]);
  d.appendChild(d.body(), nodes[0]);
  const all = d.elementsByClassName(d.body(), 'a');
  assert.equal(all.length, n);
  assert.equal(all[0], nodes[0]);
  assert.equal(all[n - 1], nodes[n - 1]);
  const odd = d.elementsByClassName(nodes[0], 'b a');
  assert.equal(odd.length, n / 2);
  assert.equal(odd[0], nodes[1]);
  // A root deep down the chain: only what lies below it.
  assert.equal(d.elementsByClassName(nodes[n - 3], 'a').length, 2);
});

test('200,000 attributes on one element: set, read, replace, match, remove and parse keep order and stay linear', () => {
  // Each of these is one pass over the attributes; a search of the whole
  // list per call would make every loop here take minutes.
  const N = 200000;
  const d = new NativeDocument();
  const e = el(d, 'div', {}, BODY);
  for (let i = 0; i < N; i++) d.setAttribute(e, `a${i}`, `v${i}`);
  let same = 0;
  for (let i = 0; i < N; i++) same += d.getAttribute(e, `a${i}`) === `v${i}` ? 1 : 0;
  assert.equal(same, N);
  assert.equal(d.getAttribute(e, `a${N}`), null);
  for (let i = 0; i < N; i += 2) d.setAttribute(e, `a${i}`, 'w');
  // id and class among many others keep their index upkeep.
  d.setAttribute(e, 'id', 'many');
  d.setAttribute(e, 'class', 'x y');
  assert.equal(d.elementById(DOC, 'many'), e);
  assert.deepEqual(d.elementsByClassName(DOC, 'y'), [e]);
  let names = d.attributeNames(e);
  assert.equal(names.length, N + 2);
  assert.deepEqual([names[0], names[1], names[N - 1], names[N], names[N + 1]], ['a0', 'a1', `a${N - 1}`, 'id', 'class']);
  // The matcher looks attributes up the same way.
  assert.deepEqual(d.querySelectorAll(BODY, `[a${N - 2}=w][a${N - 1}=v${N - 1}]`), [e]);
  assert.deepEqual(d.querySelectorAll(BODY, `div[a${N >> 1}]#many.x`), [e]);
  assert.equal(d.matchesSelector(e, `[a${N - 1}=w]`), false);
  let hits = 0;
  for (let i = N - 1000; i < N; i++) hits += d.matchesSelector(e, `[a${i}]`) ? 1 : 0;
  assert.equal(hits, 1000);

  // Removing every other one from the front, then the rest from the back,
  // keeps the order of what stays; removing the missing is no error.
  for (let i = 0; i < N; i += 2) d.removeAttribute(e, `a${i}`);
  d.removeAttribute(e, 'a0');
  names = d.attributeNames(e);
  assert.equal(names.length, N / 2 + 2);
  assert.deepEqual(names.slice(0, 3), ['a1', 'a3', 'a5']);
  assert.equal(d.getAttribute(e, 'a2'), null);
  assert.equal(d.getAttribute(e, 'a3'), 'v3');
  d.setAttribute(e, 'a2', 'back');
  assert.equal(d.attributeNames(e).at(-1), 'a2', 'a removed name comes back at the end');
  for (let i = N - 1; i > 0; i -= 2) d.removeAttribute(e, `a${i}`);
  d.removeAttribute(e, 'class');
  assert.deepEqual(d.attributeNames(e), ['id', 'a2']);
  assert.deepEqual(d.elementsByClassName(DOC, 'y'), []);
  assert.equal(d.serializeNode(e), '<div id="many" a2="back"></div>');

  // The parser's own paths: a start tag whose names repeat once prefixes
  // are dropped, and attributes added to html by a second html tag.
  const attrs = Array.from({ length: N / 4 }, (_, i) => ` b${i}=${i}`).join('');
  const p = parseHtmlDocumentNative(`<svg xlink:href=x${attrs}></svg><html${attrs} b0=no>`);
  const svg = p.querySelector(p.documentNode(), 'svg');
  assert.equal(p.attributeNames(svg).length, N / 4 + 1);
  assert.equal(p.getAttribute(svg, `b${N / 4 - 1}`), String(N / 4 - 1));
  assert.equal(p.attributeNames(p.documentElement()).length, N / 4);
  assert.equal(p.getAttribute(p.documentElement(), 'b0'), '0');
  // A deep clone copies the list, in order.
  const copy = p.cloneNode(svg, false);
  assert.deepEqual(p.attributeNames(copy), p.attributeNames(svg));
  assert.equal(p.getAttribute(copy, 'b7'), '7');
});
