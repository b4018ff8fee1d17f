'use strict';
// Query execution: which nodes querySelector and querySelectorAll return
// from a root, on the index path (one compound with an id, tag or class) and
// on the walking path, with removed elements, other trees, template contents
// and dead roots; matchesSelector and closest; very deep and very wide trees.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

const BASE = 4294967296;
const invalid = (slot, gen = 1) => ({
  code: 'GenericFailure',
  message: `invalid node id NodeId { index: ${slot}, generation: ${gen} }`,
});

function fixture(html) {
  const d = parseHtmlDocumentNative(html);
  const label = (n) => d.getAttribute(n, 'id') ?? d.nodeName(n).toLowerCase();
  return {
    d,
    root: d.documentNode(),
    byId: (id) => d.elementById(d.documentNode(), id),
    label,
    all: (sel, root = d.documentNode()) => d.querySelectorAll(root, sel).map(label),
    one: (sel, root = d.documentNode()) => {
      const n = d.querySelector(root, sel);
      return n === null ? null : label(n);
    },
  };
}

// The same selector on the walking path: a second group that never matches
// keeps the meaning and rules out the index path.
const walking = (sel) => `${sel}, :not(*)`;

test('the root is never a result, and the order is document order', () => {
  const f = fixture('<div id="x"><p id="p1"></p><div id="y"><p id="p2"></p></div></div><p id="p3"></p>');
  const x = f.byId('x');
  for (const form of [(s) => s, walking]) {
    assert.equal(f.d.querySelector(x, form('#x')), null);
    assert.equal(f.one(form('#x'), f.d.body()), 'x');
    assert.deepEqual(f.all(form('div'), x), ['y']);
    assert.deepEqual(f.all(form('div')), ['x', 'y']);
    assert.deepEqual(f.all(form('p')), ['p1', 'p2', 'p3']);
    assert.equal(f.one(form('p'), x), 'p1');
    assert.equal(f.one(form('p'), f.byId('y')), 'p2');
    assert.deepEqual(f.all(form('p'), f.byId('p1')), []);
  }
  assert.deepEqual(f.all('p, p'), ['p1', 'p2', 'p3'], 'listed once');
  assert.deepEqual(f.all('#p3, div, #p1'), ['x', 'p1', 'y', 'p3'], 'document order, not group order');
  assert.deepEqual(f.all(':scope > p', x), ['p1']);
  assert.deepEqual(f.all('div p', f.byId('y')), ['p2'], 'the div on the left may be the root or above it');
  assert.deepEqual(f.all('body div p', x), ['p1', 'p2']);
  assert.equal(f.one('div p', x), 'p1');
});

test('elements outside the root\'s tree are not found, though the indexes list them', () => {
  const f = fixture('<div id="box"><p id="gone" class="c"></p><p id="kept" class="c"></p></div><template id="t"><p id="inside" class="c"></p></template>');
  const box = f.byId('box');
  const gone = f.byId('gone');
  f.d.removeChild(box, gone);
  // A detached element with the id, class and tag of the query.
  const lonely = f.d.createElement('p');
  f.d.setAttribute(lonely, 'id', 'kept');
  f.d.setAttribute(lonely, 'class', 'c');
  for (const form of [(s) => s, walking]) {
    assert.equal(f.d.querySelector(f.root, form('#gone')), null);
    assert.deepEqual(f.all(form('.c')), ['kept'], 'template contents are no children');
    assert.deepEqual(f.all(form('p')), ['kept']);
    assert.deepEqual(f.all(form('#kept')), ['kept']);
    assert.deepEqual(f.all(form('#inside')), []);
  }
  // From the template's contents, and from the removed element's own tree.
  const content = f.d.templateContent(f.byId('t'));
  assert.deepEqual(f.all('.c', content), ['inside']);
  assert.deepEqual(f.all(walking('p'), content), ['inside']);
  const frag = f.d.createDocumentFragment();
  f.d.appendChild(frag, gone);
  assert.deepEqual(f.all('#gone', frag), ['gone']);
  assert.deepEqual(f.all(':scope > p.c', frag), ['gone']);
  assert.deepEqual(f.all('#gone', f.root), []);
});

test('the index path filters by the whole compound', () => {
  const d = new NativeDocument();
  const body = d.body();
  const mk = (name, attrs) => {
    const e = d.createElement(name);
    for (const [k, v] of Object.entries(attrs)) d.setAttribute(e, k, v);
    d.appendChild(body, e);
    return e;
  };
  const a = mk('DIV', { id: 'a', class: 'x y' });
  const b = mk('div', { CLASS: 'x' }); // listed under "x", but no attribute named "class"
  const c = mk('span', { id: 'a', class: 'x' }); // a second element with the id
  const cases = [
    ['#a', [a, c]],
    ['div#a', [a]],
    ['span#a.x', [c]],
    ['#a.y', [a]],
    ['.x', [a, c]],
    ['div.x', [a]],
    ['DIV', [a, b]],
    ['.x.y', [a]],
    ['.y.x', [a]],
    ['.x:not(div)', [c]],
    ['div[class]', [a]],
    ['#a:first-child', [a]],
    ['#missing', []],
    ['nosuchtag', []],
    ['.none', []],
  ];
  for (const [sel, want] of cases) {
    assert.deepEqual(d.querySelectorAll(body, sel), want, sel);
    assert.deepEqual(d.querySelectorAll(body, walking(sel)), want, `${sel} walking`);
    assert.equal(d.querySelector(body, sel), want[0] ?? null, `${sel} first`);
  }
});

test('a dead root fails on the walk, and on the index path only with candidates', () => {
  const f = fixture('<div id="x"><p></p></div>');
  const dead = BASE + 5000;
  const deadSlot = 5000;
  assert.throws(() => f.d.querySelector(dead, '#x'), invalid(deadSlot));
  assert.throws(() => f.d.querySelectorAll(dead, 'p'), invalid(deadSlot));
  assert.equal(f.d.querySelector(dead, '#nobody'), null, 'an empty candidate list never looks at the root');
  assert.deepEqual(f.d.querySelectorAll(dead, 'nosuchtag'), []);
  assert.deepEqual(f.d.querySelectorAll(dead, '.none'), []);
  for (const sel of ['div p', '*', ':scope', 'p, div', ':not(p)']) {
    assert.throws(() => f.d.querySelectorAll(dead, sel), invalid(deadSlot), sel);
    assert.throws(() => f.d.querySelector(dead, sel), invalid(deadSlot), sel);
  }
  // Generation 0 names no node either.
  assert.throws(() => f.d.querySelectorAll(0, '*'), invalid(0, 0));
  assert.throws(() => f.d.querySelector(1, 'p'), invalid(1, 0));
  // matchesSelector never fails; closest does.
  assert.equal(f.d.matchesSelector(dead, 'p'), false);
  assert.equal(f.d.matchesSelector(dead, ':scope'), true);
  assert.throws(() => f.d.closest(dead, 'p'), invalid(deadSlot));
  assert.throws(() => f.d.closest(dead, ':scope'), invalid(deadSlot));
  assert.throws(() => f.d.closest(2, '*'), invalid(2, 0));
});

test('matchesSelector tests the node itself, closest the node and its ancestors', () => {
  const f = fixture('<section id="s" class="c"><div id="d" class="c"><p id="p">x</p></div></section>');
  const p = f.byId('p');
  assert.equal(f.d.matchesSelector(p, 'p'), true);
  assert.equal(f.d.matchesSelector(p, 'div > p'), true);
  assert.equal(f.d.matchesSelector(p, 'section > p'), false);
  assert.equal(f.d.matchesSelector(p, 'span, section p'), true);
  assert.equal(f.d.matchesSelector(f.d.documentElement(), ':root'), true);
  assert.equal(f.d.matchesSelector(f.root, '*'), false);
  assert.equal(f.label(f.d.closest(p, '.c')), 'd');
  assert.equal(f.label(f.d.closest(p, 'section.c')), 's');
  assert.equal(f.label(f.d.closest(p, 'p, section')), 'p');
  assert.equal(f.label(f.d.closest(p, ':scope')), 'p');
  assert.equal(f.label(f.d.closest(p, ':not(:scope)')), 'd');
  assert.equal(f.d.closest(p, ':has(> :scope)'), null, 'inside :has the scope is the anchor');
  assert.equal(f.label(f.d.closest(p, 'body > *')), 's');
  assert.equal(f.d.closest(p, 'ul'), null);
  assert.equal(f.d.closest(f.d.firstChild(p), 'html'), f.d.documentElement());
  // A detached subtree ends at its top.
  const frag = f.d.createDocumentFragment();
  f.d.appendChild(frag, f.byId('d'));
  assert.equal(f.d.closest(p, 'section'), null);
  assert.equal(f.label(f.d.closest(p, 'div')), 'd');
});

test('a million levels deep and a hundred thousand wide', () => {
  const d = new NativeDocument();
  const levels = 1000000;
  let parent = d.body();
  for (let i = 0; i < levels; i++) {
    const e = d.createElement(i % 2 ? 'span' : 'div');
    d.appendChild(parent, e);
    parent = e;
  }
  const leaf = d.createElement('p');
  d.setAttribute(leaf, 'class', 'leaf');
  d.appendChild(parent, leaf);
  assert.equal(d.querySelector(d.body(), 'p'), leaf);
  assert.equal(d.querySelector(d.body(), 'div > span p.leaf'), leaf);
  assert.equal(d.querySelector(d.body(), 'body > div div span > p'), leaf);
  assert.equal(d.querySelectorAll(d.body(), 'p:not(div)').length, 1);
  assert.equal(d.matchesSelector(leaf, 'body p'), true);
  assert.equal(d.matchesSelector(leaf, 'ul p'), false, 'every ancestor is tried, none matches');
  assert.equal(d.matchesSelector(leaf, 'div > div p'), false, 'divs and spans alternate');
  assert.equal(d.closest(leaf, 'body'), d.body());
  assert.equal(d.closest(leaf, ':has(> p)'), parent);
  assert.equal(d.querySelector(d.body(), 'p:has(*)'), null);
  // Descendant searches that find nothing must not cost the depth for every
  // node.
  assert.deepEqual(d.querySelectorAll(d.body(), 'ul span'), []);
  assert.equal(d.querySelector(d.body(), '.none > div'), null);
  assert.equal(d.closest(leaf, 'ul *'), null);
  assert.equal(d.closest(leaf, 'body > div'), d.querySelector(d.body(), 'div'));

  // A long chain of compounds is matched with an explicit stack too.
  const chain = 'div span '.repeat(5000) + 'p';
  assert.equal(d.matchesSelector(leaf, chain), true);
  assert.equal(d.matchesSelector(leaf, `ul ${chain}`), false);

  const w = new NativeDocument();
  const list = w.createElement('ul');
  w.appendChild(w.body(), list);
  const items = [];
  for (let i = 0; i < 100000; i++) {
    const li = w.createElement('li');
    if (i % 3 === 0) w.setAttribute(li, 'class', 'x');
    w.appendChild(list, li);
    items.push(li);
  }
  assert.equal(w.querySelectorAll(list, 'li').length, 100000);
  assert.equal(w.querySelectorAll(list, '.x').length, 33334);
  assert.equal(w.querySelector(list, 'li:last-child'), items[99999]);
  assert.equal(w.querySelector(list, 'li:nth-child(50000)'), items[49999]);
  assert.equal(w.querySelector(list, '.x ~ .x ~ li:nth-last-child(1)'), items[99999]);
  assert.equal(w.querySelector(list, 'li + li + li.x'), items[3]);
});

test('long descendant chains: the same answers as matching each element, from any root, in linear time', () => {
  // Random trees deep enough for chains of 16 to 21 steps, mostly `*` so
  // that some match; every answer checked against matchesSelector.
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  const tags = ['div', 'p', 'span', 'a'];
  let nonEmpty = 0;
  for (let t = 0; t < 40; t++) {
    let html = '';
    const open = [];
    for (let i = 0; i < 400; i++) {
      if (open.length && random() < 0.35) html += `</${open.pop()}>`;
      else {
        const tag = tags[Math.floor(random() * 4)];
        html += `<${tag}${random() < 0.5 ? ' class="x"' : ''}>`;
        open.push(tag);
      }
    }
    const d = new NativeDocument();
    d.setInnerHtml(d.body(), html);
    const steps = Array.from({ length: 16 + Math.floor(random() * 6) },
      () => (random() < 0.7 ? '*' : random() < 0.5 ? '.x' : tags[Math.floor(random() * 4)]));
    const selector = steps.join(' ');
    for (const root of [d.documentNode(), d.body(), ...d.querySelectorAll(d.body(), 'div').slice(0, 3)]) {
      const want = d.querySelectorAll(root, '*').filter((e) => d.matchesSelector(e, selector));
      assert.deepEqual(d.querySelectorAll(root, selector), want, selector);
      assert.equal(d.querySelector(root, selector), want.length ? want[0] : null, selector);
      if (want.length) nonEmpty++;
    }
  }
  assert.ok(nonEmpty > 20, `${nonEmpty} non-empty answers`);
  // 50,000 steps over 100,000 nested divs: each element is tried against
  // one compound, not climbed for the whole chain.
  const d = new NativeDocument();
  d.setInnerHtml(d.body(), '<div>'.repeat(100000));
  assert.equal(d.querySelectorAll(d.body(), 'div '.repeat(50000) + 'div').length, 50000);
  assert.equal(d.querySelectorAll(d.body(), ':scope ' + 'div '.repeat(49999) + 'div').length, 50001);
});

test('a walk answers :has(> x) and tag tests as each element alone would', () => {
  // Few img elements among many others: the walk answers :has(> img) from
  // the img list. Every element is checked against matchesSelector, which
  // searches its children itself.
  const filler = '<span>a</span><b></b>'.repeat(40);
  const f = fixture(`<div id="a">${filler}<img id="i1"></div><div id="b"><p id="c"><img id="i2" class="x">${filler}</p>`
    + `<img id="i3"></div><section id="s"><img id="gone"></section><template id="t"><div id="in"><img></div></template>`
    + '<ul id="u"><li id="l1">x</li></ul>');
  const { d } = f;
  d.removeChild(f.byId('s'), f.byId('gone'));
  const loose = d.createElement('img');
  d.appendChild(f.byId('u'), d.createElement('li'));
  d.appendChild(d.createElement('div'), loose);
  const moved = d.createElement('img');
  d.appendChild(f.byId('l1'), moved);
  const elements = d.querySelectorAll(f.root, '*');
  for (const sel of [':has(> img)', 'div:has(> img)', ':has(> img.x)', 'p:has(> img), p:has(> b)', 'div:has(> :is(img, b))',
    'li:has(> img)', ':has(> zz)', 'zz', 'ul > li:last-child', 'li:first-child', 'b + span', 'span ~ img',
    'h1, h2, b', 'div img, p', ':not(:has(> img)) > img']) {
    const found = new Set(d.querySelectorAll(f.root, sel));
    const expected = elements.filter((e) => d.matchesSelector(e, sel));
    assert.deepEqual([...found], expected, sel);
  }
  assert.deepEqual(f.all(':has(> img)'), ['a', 'b', 'c', 'l1']);
  assert.deepEqual(f.all('zz'), []);
  d.appendChild(f.byId('c'), d.createElement('zz'));
  assert.deepEqual(f.all('zz').length, 1, 'a name new to the document is found at once');
  assert.deepEqual(f.all('p:has(> zz)'), ['c']);
});

test('class tests in a walk agree with each element alone, with the class index built or not', () => {
  const filler = '<span class="f">a</span><b></b>'.repeat(40);
  const f = fixture(`<div id="a" class="x hidden">${filler}<span id="s1" class="y"></span></div>`
    + `<div id="b" class="x"><p class="y z"><span id="s2"></span></p></div><div id="c"><span id="s3" class="y hidden"></span></div>`);
  const { d } = f;
  const sels = ['div:not(.hidden) span', 'div.x span', '.x .y', 'span.y', 'div:not(.x) > span', '.y.z span', '.f + b',
    'div:not(.hidden):not(.x) span', ':is(.y, .hidden) span'];
  const check = (when) => {
    const elements = d.querySelectorAll(f.root, '*');
    for (const sel of sels) {
      const expected = elements.filter((e) => d.matchesSelector(e, sel));
      assert.deepEqual(d.querySelectorAll(f.root, sel), expected, `${sel} ${when}`);
    }
  };
  check('before any class lookup');
  assert.equal(d.querySelectorAll(f.root, '.x').length, 2); // builds the class index
  check('with the class index built');
  d.setAttribute(f.byId('b'), 'class', 'hidden');
  d.setAttribute(f.byId('s2'), 'class', 'y');
  d.removeAttribute(f.byId('a'), 'class');
  check('after class changes');
  const late = d.createElement('span');
  d.setAttribute(late, 'class', 'y');
  d.appendChild(f.byId('c'), late);
  check('with an element made since');
  assert.deepEqual(f.all('div:not(.hidden) span').filter((x) => x !== 'span'), ['s1', 's3']);
});
