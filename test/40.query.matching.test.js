'use strict';
// Selector matching: every attribute operator and pseudo-class on small
// fixtures, the combinators with their backtracking, and a comparison with
// css-select on random trees for the part of the grammar where both follow
// the same rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

function fixture(html) {
  const d = parseHtmlDocumentNative(html);
  const label = (n) => d.getAttribute(n, 'id') ?? d.nodeName(n).toLowerCase();
  return {
    d,
    root: d.documentNode(),
    byId: (id) => d.elementById(d.documentNode(), id),
    all: (sel, root = d.documentNode()) => d.querySelectorAll(root, sel).map(label),
  };
}

// Runs a table of [selector, expected labels] against one fixture.
function expectAll(f, cases, root) {
  for (const [sel, want] of cases) assert.deepEqual(f.all(sel, root), want, sel);
}

test('attribute operators compare byte for byte, except on the attributes HTML compares case-insensitively', () => {
  const f = fixture(`
    <i id="e1" lang="en" title="" class="b a-c"></i>
    <i id="e2" lang="en-US" title="x" class="A"></i>
    <i id="e3" lang="english" title="a b  c" data-Q="1"></i>
    <i id="e4" title="ab" class="x-"></i>`);
  const body = f.d.body();
  expectAll(f, [
    ['[lang]', ['e1', 'e2', 'e3']],
    ['[lang=en]', ['e1']],
    ['[title=""]', ['e1']],
    ['[title=X]', []],
    ['[title~=b]', ['e3']],
    ['[title~=c]', ['e3']],
    ['[title~="a b"]', []], // a token never holds whitespace
    ['[title~=""]', []],
    ['[lang|=en]', ['e1', 'e2']],
    ['[lang|=EN]', ['e1', 'e2']], // lang is one of HTML's case-insensitive attributes
    ['[lang|=EN s]', []],
    ['[title=X s]', []],
    ['[class|=a]', ['e1']], // token by token on class
    ['[class|=x]', ['e4']],
    ['[title|=a]', []], // whole value elsewhere
    ['[title^=a]', ['e3', 'e4']],
    ['[title$=c]', ['e3']],
    ['[title*=" "]', ['e3']],
    ['[title*=b]', ['e3', 'e4']],
    ["[title^='']", []],
    ["[title$='']", []],
    ["[title*='']", []],
    ['[data-q]', ['e3']], // the parser lowercases the name and the element keeps it lowercase
    ['.A', ['e2']],
    ['.a', []],
    ['[id=E1]', []],
    ['[class~=a-c]', ['e1']],
  ], body);

  // Names set through the API keep their case; a selector's name matches
  // them as written or lowercased, nothing in between.
  const d = new NativeDocument();
  const el = d.createElement('div');
  d.setAttribute(el, 'dataX', '1');
  d.setAttribute(el, 'ID', 'up');
  d.appendChild(d.body(), el);
  assert.deepEqual(d.querySelectorAll(d.body(), '[dataX]'), [el]);
  assert.deepEqual(d.querySelectorAll(d.body(), '[datax]'), []);
  assert.deepEqual(d.querySelectorAll(d.body(), '[DATAX]'), []);
  assert.equal(d.matchesSelector(el, '#up'), false, 'the id test reads the attribute named exactly "id"');
});

test('checked, disabled and root are attribute and pointer tests', () => {
  const f = fixture(`
    <option id="o1" selected></option><input id="i1" checked><div id="d1" checked></div>
    <fieldset id="fs" disabled><input id="i2"></fieldset><span id="s1" disabled="false"></span>`);
  const body = f.d.body();
  expectAll(f, [
    [':checked', ['o1', 'i1', 'd1']],
    [':disabled', ['fs', 's1']], // nothing is inherited
    ['input:not(:disabled)', ['i1', 'i2']],
  ], body);
  assert.deepEqual(f.all(':root'), ['html']);
  // The pointer is not moved by mutations: the old html keeps matching
  // wherever it goes, and nothing else becomes the root.
  const html = f.d.documentElement();
  const frag = f.d.createDocumentFragment();
  f.d.appendChild(frag, html);
  assert.deepEqual(f.all(':root'), []);
  assert.equal(f.d.matchesSelector(html, ':root'), true);
  assert.deepEqual(f.d.querySelectorAll(frag, ':root'), [html]);
  const other = f.d.createElement('html');
  f.d.appendChild(f.root, other);
  assert.equal(f.d.matchesSelector(other, ':root'), false);
});

test('child position pseudo-classes count element siblings only', () => {
  const f = fixture(`<ul id="u">t<!--c--><li id="l1"></li> <b id="b1"></b><li id="l2" class="x"></li>
    <li id="l3"></li><b id="b2" class="x"></b><li id="l4" class="x"></li><li id="l5"></li></ul>
    <ol><li id="solo"></li></ol>`);
  const u = f.byId('u');
  expectAll(f, [
    [':first-child', ['l1']],
    [':last-child', ['l5']],
    [':only-child', []],
    ['li:first-of-type', ['l1']],
    ['b:first-of-type', ['b1']],
    ['li:last-of-type', ['l5']],
    ['b:last-of-type', ['b2']],
    [':only-of-type', []],
    [':nth-child(2)', ['b1']],
    [':nth-child(odd)', ['l1', 'l2', 'b2', 'l5']],
    [':nth-child(even)', ['b1', 'l3', 'l4']],
    [':nth-child(-n+3)', ['l1', 'b1', 'l2']],
    [':nth-child(n+6)', ['l4', 'l5']],
    [':nth-child(3n)', ['l2', 'l4']],
    [':nth-child(-2n+7)', ['l1', 'l2', 'b2', 'l5']],
    [':nth-child(0n+0)', []],
    [':nth-child(-1)', []],
    [':nth-child(2147483647n-2147483648)', []], // -2147483648, -1, 2147483646, ...
    [':nth-last-child(1)', ['l5']],
    [':nth-last-child(2n)', ['b1', 'l3', 'l4']],
    [':nth-child(2 of .x)', ['b2']],
    [':nth-child(n of .x)', ['l2', 'b2', 'l4']],
    [':nth-last-child(1 of .x)', ['l4']],
    [':nth-child(1 of li.x)', ['l2']],
    [':nth-child(odd of :not(b))', ['l1', 'l3', 'l5']],
    ['li:nth-of-type(2)', ['l2']],
    [':nth-of-type(2)', ['l2', 'b2']],
    [':nth-last-of-type(1)', ['b2', 'l5']],
    ['li:nth-last-of-type(-n+2)', ['l4', 'l5']],
  ], u);
  expectAll(f, [[':only-child', ['solo']], [':only-of-type', ['solo']], ['li:nth-child(1):nth-last-child(1)', ['solo']]],
    f.d.querySelector(f.d.body(), 'ol'));

  // An element without a parent has no position.
  const lone = f.d.createElement('li');
  for (const sel of [':first-child', ':last-child', ':only-child', ':first-of-type', ':last-of-type',
    ':only-of-type', ':nth-child(n)', ':nth-last-child(n)', ':nth-of-type(n)', ':nth-last-of-type(n)']) {
    assert.equal(f.d.matchesSelector(lone, sel), false, sel);
  }
  // Children of a fragment and of the document have positions.
  const frag = f.d.createDocumentFragment();
  f.d.appendChild(frag, lone);
  assert.equal(f.d.matchesSelector(lone, ':only-child'), true);
  assert.equal(f.d.matchesSelector(f.d.documentElement(), ':first-child:last-child'), true);
});

test('nth patterns at the ends of the accepted range are exact', () => {
  // a and b are 32-bit signed: ±2147483648 and beyond are refused by the
  // parser, everything in between is accepted and must match as the formula
  // a*k + b (k = 0, 1, ...) says.
  const f = fixture('<ul id="u"><li id="l1"></li><li id="l2"></li><li id="l3"></li><li id="l4"></li><li id="l5"></li></ul>');
  const u = f.byId('u');
  const MIN = -2147483648n;
  const MAX = 2147483647n;
  const values = [MIN, MIN + 1n, -2n, -1n, 0n, 1n, 2n, 3n, MAX - 1n, MAX];
  const ids = ['l1', 'l2', 'l3', 'l4', 'l5'];
  const holds = (a, b, p) => (a === 0n ? p === b : (p - b) % a === 0n && (p - b) / a >= 0n);
  for (const a of values) {
    for (const b of values) {
      const pattern = `${a}n${b < 0n ? '' : '+'}${b}`;
      const fromStart = ids.filter((_, i) => holds(a, b, BigInt(i + 1)));
      const fromEnd = ids.filter((_, i) => holds(a, b, BigInt(ids.length - i)));
      for (const [form, want] of [['nth-child', fromStart], ['nth-last-child', fromEnd],
        ['nth-of-type', fromStart], ['nth-last-of-type', fromEnd]]) {
        assert.deepEqual(f.all(`li:${form}(${pattern})`, u), want, `:${form}(${pattern})`);
      }
    }
  }
  expectAll(f, [
    ['li:nth-child(n-2147483648)', ids],
    ['li:nth-child(-n-2147483648)', []],
    ['li:nth-child(-n+2147483647)', ids],
    ['li:nth-child(-2147483648n+3)', ['l3']],
    ['li:nth-child(2147483647n+2147483647)', []],
    ['li:nth-child(-2147483648)', []],
    ['li:nth-last-child(n-2147483648)', ids],
    ['li:nth-child(n-2147483648 of #l2)', ['l2']],
    ['li:nth-child(-n-2147483648 of li)', []],
  ], u);
  for (const sel of ['li:nth-child(2147483648)', 'li:nth-child(-2147483649)', 'li:nth-child(2147483648n)',
    'li:nth-child(n-2147483649)']) {
    assert.throws(() => f.d.querySelectorAll(u, sel), { message: `unsupported selector \`${sel}\`` }, sel);
  }
});

test(':scope is the root, the tested node or the :has anchor', () => {
  const f = fixture('<div id="a"><p id="p1"><span id="s"></span></p><div id="b"><p id="p3"></p></div></div><p id="p4"></p>');
  const a = f.byId('a');
  expectAll(f, [
    [':scope > p', ['p1']],
    [':scope > div > p', ['p3']],
    [':scope p', ['p1', 'p3']],
    [':scope', []], // the root itself is never a result
    ['div :scope', []],
  ], a);
  assert.deepEqual(f.all(':scope > html'), ['html'], 'the document node can be the scope');
  assert.deepEqual(f.all(':scope > *', f.byId('p4')), []);

  // The bare shape holds for every node number, live or not; any other
  // compound needs an element.
  const text = f.d.createTextNode('x');
  const dead = 4294967296 + 100000;
  for (const n of [a, text, f.root, dead, 5, 0]) {
    assert.equal(f.d.matchesSelector(n, ':scope'), true, `:scope on ${n}`);
    assert.equal(f.d.matchesSelector(n, '*:scope'), true, `*:scope on ${n}`);
    assert.equal(f.d.matchesSelector(n, 'div, :scope'), true, `group on ${n}`);
  }
  assert.equal(f.d.matchesSelector(text, '*'), false);
  assert.equal(f.d.matchesSelector(text, ':scope:not(p)'), false, 'not the bare shape: needs an element');
  assert.equal(f.d.matchesSelector(dead, '*'), false);
  assert.equal(f.d.matchesSelector(dead, 'div :scope'), false, 'no links to follow from a dead node');
  assert.equal(f.d.matchesSelector(f.byId('p1'), 'div > :scope'), true);
  assert.equal(f.d.matchesSelector(f.byId('p1'), ':root :scope'), true);
  assert.equal(f.d.matchesSelector(f.byId('p1'), ':scope:scope'), true);
});

test(':has runs a query below the element; its sibling forms look right', () => {
  const f = fixture(`<section id="s1"><div id="d1"><p id="p1" class="x"></p></div><div id="d2"></div>
    <div id="d3"><span id="sp"></span></div>t<em id="e1"></em></section><div id="d4" class="x"></div>`);
  const body = f.d.body();
  expectAll(f, [
    ['div:has(p)', ['d1']],
    ['div:has(> p)', ['d1']],
    ['section:has(> p)', []],
    ['section:has(p)', ['s1']],
    ['*:has(.x)', ['s1', 'd1']],
    ['div:has(+ div)', ['d1', 'd2']],
    ['div:has(+ em)', ['d3']], // the text between is skipped
    ['div:has(~ em)', ['d1', 'd2', 'd3']],
    ['div:has(~ .x)', []],
    [':has(+)', ['s1', 'd1', 'd2', 'd3']],
    ['section :has(> span, em)', ['d3']],
    [':has(> :scope)', []], // the anchor is no descendant of itself
    ['div:not(:has(*))', ['d2', 'd4']],
    // The descendant form is not anchored: the left part may lie above.
    ['div:has(section p)', ['d1']],
    ['div:has(body .x)', ['d1']],
    [':has(:scope > p)', ['d1']],
    ['div:has(p, span)', ['d1', 'd3']],
    ['div:has(:has(p))', []],
    ['section:has(:has(p))', ['s1']],
  ], body);
});

test(':not, :is and :where pool their compounds', () => {
  const f = fixture('<p id="a" class="x"></p><p id="b" class="y"></p><p id="c" class="x y"></p><span id="d" class="x"></span>');
  expectAll(f, [
    [':not(.x)', ['b']],
    ['p:not(.x, .y)', []],
    [':not(.x):not(.y)', []],
    [':is(.x):is(.y)', ['a', 'b', 'c', 'd']], // pooled into one list: either
    ['p:is(.x, #b)', ['a', 'b', 'c']],
    [':where(span, #b)', ['b', 'd']],
    [':not(:is(.x, .y))', []],
    [':is(:not(.y))', ['a', 'd']],
    ['p:not(p)', []],
    [':not(*)', []],
    [':is(span.x, p.y.x)', ['c', 'd']],
    [':not(:nth-child(2)):not(span)', ['a', 'c']],
  ], f.d.body());
});

test('combinators walk left with full backtracking', () => {
  const f = fixture(`
    <div id="r" class="a">
      <div id="m" class="b">
        <div id="n" class="a">
          <p id="p" class="c"></p>
        </div>
      </div>
      <i id="i1" class="s"></i> text <i id="i2"></i><b id="b1"></b><i id="i3" class="t"></i>
    </div>`);
  const body = f.d.body();
  expectAll(f, [
    // The nearest .a ancestor of p has no .b parent; the search must go on.
    ['.b > .a p', ['p']],
    ['.a > .b .c', ['p']],
    ['.a .b > .a > .c', ['p']],
    ['.b .b p', []],
    ['.a .a .a p', []],
    ['div div div div', []],
    ['div div div p', ['p']],
    ['body div div', ['m', 'n']],
    ['i + i', ['i2']], // the text between is no element
    ['i + b', ['b1']],
    ['b + i', ['i3']],
    ['i ~ i', ['i2', 'i3']],
    ['.s ~ b + .t', ['i3']],
    ['.s + i ~ .t', ['i3']],
    ['.s + b ~ .t', []],
    ['i + i ~ i', ['i3']],
    ['.a > i + i', ['i2']],
    ['.b ~ i', ['i1', 'i2', 'i3']],
    ['.b + i', ['i1']],
    ['.a > .b ~ b ~ .t', ['i3']],
    ['div > .s ~ .t', ['i3']],
    ['.b > .s ~ .t', []],
    ['html body > div', ['r']],
    ['html > div', []],
  ], body);
  // The ancestors left of the last compound are not limited to the root.
  expectAll(f, [['.b > .a p', ['p']], ['div p', ['p']], ['body p', ['p']], ['.a ~ .s', []]], f.byId('n'));
});

test('text and comment nodes never match, and closest passes over them', () => {
  const f = fixture('<div id="a"><p id="p">x<!--c--></p></div>');
  const p = f.byId('p');
  const text = f.d.firstChild(p);
  const comment = f.d.nextSibling(text);
  for (const n of [text, comment, f.root]) {
    for (const sel of ['*', ':not(p)', ':is(*)', ':first-child', ':last-child']) {
      assert.equal(f.d.matchesSelector(n, sel), false, `${sel} on ${f.d.nodeName(n)}`);
    }
  }
  assert.equal(f.d.closest(text, 'p'), p);
  assert.equal(f.d.closest(comment, 'div'), f.byId('a'));
  assert.equal(f.d.closest(comment, '*'), p);
  assert.equal(f.d.closest(text, ':scope'), null, 'only elements are tested, even by the bare shape');
  assert.equal(f.d.closest(text, ':scope *'), null, 'no ancestor of the start node has the start node above it');
  assert.equal(f.d.closest(p, ':scope'), p);
  assert.equal(f.d.closest(p, ':scope > *'), null);
  assert.equal(f.d.closest(p, 'section'), null);
  assert.equal(f.d.closest(p, 'span, div'), f.byId('a'));
});

// ---------------------------------------------------------------------------
// Against css-select, on random trees of plain elements and selectors made of
// parts where both engines follow the same rules.

function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1103515245 + 12345) >>> 0;
    return s / 4294967296;
  };
}

function randomTree(rnd) {
  const names = ['div', 'span', 'section', 'x-a'];
  const classes = ['', 'a', 'b', 'a b', 'b c', 'c'];
  const values = ['', 'x', 'x-y', 'xy', 'y x', 'X'];
  let n = 0;
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const element = (depth) => {
    const name = pick(names);
    let attrs = ` data-n="${++n}"`;
    const cls = pick(classes);
    if (cls) attrs += ` class="${cls}"`;
    if (rnd() < 0.4) attrs += ` data-x="${pick(values)}"`;
    if (rnd() < 0.2) attrs += ` id="i${Math.floor(rnd() * 4)}"`;
    let inner = '';
    const kids = depth > 4 ? 0 : Math.floor(rnd() * 4);
    for (let k = 0; k < kids; k++) {
      if (rnd() < 0.2) inner += 't';
      inner += element(depth + 1);
    }
    return `<${name}${attrs}>${inner}</${name}>`;
  };
  let body = '';
  for (let k = 0; k < 3; k++) body += element(0);
  return `<html><head></head><body>${body}</body></html>`;
}

function randomSelector(rnd) {
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const simple = () => {
    let s = pick(['', '', 'div', 'span', 'section', 'x-a', '*']);
    if (rnd() < 0.4) s += pick(['.a', '.b', '.c', '.a.b']);
    if (rnd() < 0.1) s += pick(['#i0', '#i1']);
    if (rnd() < 0.25) {
      s += pick(['[data-x]', '[data-x=x]', '[data-x~=x]', '[data-x|=x]', '[data-x^=x]', '[data-x$=y]',
        '[data-x*=-]', '[data-x=""]', '[data-x^=""]', '[class~=b]', '[data-x="y x"]']);
    }
    if (rnd() < 0.35) {
      s += pick([':first-child', ':last-child', ':only-child', ':first-of-type', ':last-of-type',
        ':only-of-type', ':nth-child(2n+1)', ':nth-child(-n+2)', ':nth-last-child(2)', ':nth-of-type(2)',
        ':nth-last-of-type(odd)', ':nth-child(3)', ':nth-child(n+2)']);
    }
    return s || '*';
  };
  const compound = (depth) => {
    let s = simple();
    if (depth < 2 && rnd() < 0.2) s += `:not(${simple()}${rnd() < 0.3 ? ', ' + simple() : ''})`;
    if (depth < 2 && rnd() < 0.15) s += `:${pick(['is', 'where'])}(${simple()}, ${simple()})`;
    // Only the descendant and child forms of :has: css-select reads more
    // than the following siblings for the others.
    if (depth < 1 && rnd() < 0.12) s += `:has(${pick(['', '> '])}${compound(depth + 1)})`;
    return s;
  };
  const complex = () => {
    let s = compound(0);
    const steps = Math.floor(rnd() * 4);
    for (let k = 0; k < steps; k++) s += pick([' ', ' > ', ' + ', ' ~ ']) + compound(0);
    return s;
  };
  return rnd() < 0.2 ? `${complex()}, ${complex()}` : complex();
}

test('random trees and selectors agree with css-select', async () => {
  const { selectAll } = await import('css-select');
  const { parseDocument } = await import('htmlparser2');
  const rnd = seeded(20240611);
  let compared = 0;
  let nonEmpty = 0;
  for (let t = 0; t < 60; t++) {
    const html = randomTree(rnd);
    const d = parseHtmlDocumentNative(html);
    const dom = parseDocument(html);
    const label = (n) => d.getAttribute(n, 'data-n') ?? d.nodeName(n).toLowerCase();
    const elements = d.querySelectorAll(d.documentNode(), '*');
    for (let k = 0; k < 60; k++) {
      const sel = randomSelector(rnd);
      const want = selectAll(sel, dom).map((e) => e.attribs['data-n'] ?? e.name);
      assert.deepEqual(d.querySelectorAll(d.documentNode(), sel).map(label), want, `${sel}\n${html}`);
      // matchesSelector agrees element by element.
      const matched = elements.filter((n) => d.matchesSelector(n, sel)).map(label);
      assert.deepEqual(matched, want, `matchesSelector ${sel}`);
      compared++;
      if (want.length) nonEmpty++;
    }
  }
  assert.ok(nonEmpty > compared / 4, `${nonEmpty} of ${compared} selectors matched something`);
});

test(':has answers agree with a query below each element, alone, nested and in deep trees', () => {
  // The reference asks each element on its own: a query with the element
  // as root and scope, which is what :has means. The queries under test
  // answer every element of one call together.
  const rnd = seeded(20270102);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const simple = () => pick(['div', 'span', '.a', '.b', 'section.c', 'x-a', '*', '#i1', '[data-x]', 'span:first-child',
    ':not(.a)', 'div:nth-child(2n)']);
  const argument = (depth) => {
    let s = simple();
    if (depth < 2 && rnd() < 0.35) s += `:has(${argument(depth + 1)})`;
    if (depth < 2 && rnd() < 0.15) s += `:not(:has(${argument(depth + 1)}))`;
    switch (Math.floor(rnd() * 8)) {
      case 0: return `${simple()} ${s}`;
      case 1: return `> ${s}`;
      case 2: return `> ${simple()} ${s}`;
      case 3: return `:scope ${s}`;
      case 4: return `${s}, ${simple()}`;
      case 5: return `${simple()} > ${s}`;
      default: return s;
    }
  };
  // The argument as a query of its own below the anchor.
  const asQuery = (arg) => (arg.startsWith('>') ? `:scope ${arg}` : arg);
  const deep = (n) => {
    let html = '';
    for (let i = 0; i < n; i++) html += `<${i % 5 ? 'div' : 'span'} data-n="${i}"${i % 7 === 3 ? ' class="a"' : ''}>`;
    return `<html><head></head><body>${html}</body></html>`;
  };
  const trees = [];
  for (let t = 0; t < 25; t++) trees.push(randomTree(rnd));
  trees.push(deep(120), deep(300));
  for (const html of trees) {
    const d = parseHtmlDocumentNative(html);
    const label = (n) => d.getAttribute(n, 'data-n') ?? d.nodeName(n).toLowerCase();
    const elements = d.querySelectorAll(d.documentNode(), '*');
    for (let k = 0; k < 25; k++) {
      const arg = argument(0);
      const head = pick(['', 'div', '.b', 'span']);
      const sel = `${head}:has(${arg})`;
      const want = elements.filter((e) => (head === '' || d.matchesSelector(e, head))
        && d.querySelector(e, asQuery(arg)) !== null).map(label);
      assert.deepEqual(d.querySelectorAll(d.documentNode(), sel).map(label), want, sel);
      // In a longer selector, and from closest, which climbs through :has
      // tests of its own.
      assert.deepEqual(d.querySelectorAll(d.documentNode(), `${sel}, ${sel} *`).map(label),
        elements.filter((e) => d.closest(e, sel) !== null).map(label), `${sel} *`);
      assert.deepEqual(elements.filter((e) => d.matchesSelector(e, sel)).map(label), want, `matchesSelector ${sel}`);
    }
  }
});
