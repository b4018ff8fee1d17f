'use strict';
// Selector text at the host: what accepted texts select, the exact errors of
// refused texts, and the per-document selector cache.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

// A parsed fixture; nodes are labelled by their id attribute, else by name.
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

const unsupported = (text) => ({ code: 'GenericFailure', message: `unsupported selector \`${text}\`` });
const empty = { code: 'GenericFailure', message: 'selector cannot be empty' };

const PAGE = `
  <div id="main" class="Note box" title="Hello World" data-x="a^=b" lang="en-US">
    <p id="p1" class="a">one</p>
    <p id="p2" class="a b" hidden>two</p>
    <span id="s1" data-v="">three</span>
    <a:b id="ab"></a:b>
  </div>
  <div id="other"><p id="p3">four</p></div>`;

test('accepted texts select what their parts say', () => {
  const f = fixture(PAGE);
  const cases = [
    ['p', ['p1', 'p2', 'p3']],
    ['P', ['p1', 'p2', 'p3']],
    ['#main', ['main']],
    ['#MAIN', []],
    ['.Note', ['main']],
    ['.note', []],
    ['DIV.Note', ['main']],
    ['*.a', ['p1', 'p2']],
    ['.a.b', ['p2']],
    ['#main.box', ['main']],
    ['div#main.Note.box', ['main']],
    ['a\\:b', ['ab']],
    ['#p\\31', ['p1']],
    ['[hidden]', ['p2']],
    ['[HIDDEN]', ['p2']],
    ['[ title ]', ['main']],
    ['[title=Hello World]', ['main']],
    ["[title='Hello World' i]", ['main']],
    ['[title="hello world"]', []],
    ['[title="hello world" i]', ['main']],
    ['[title=hello world i]', ['main']],
    ['[lang|=EN i]', ['main']],
    ['[TITLE]', ['main']],
    [':lang(en)', ['main', 'p1', 'p2', 's1', 'ab']],
    ['p:empty, span:empty, a\\:b:empty', ['ab']],
    ["[data-x='a^=b']", []], // split at the first "^=": name "data-x='a", value "b'"
    ['[data-x^=a]', ['main']],
    ['[data-v=""]', ['s1']],
    ['div > p', ['p1', 'p2', 'p3']],
    ['div>p+p', ['p2']],
    ['p ~ span', ['s1']],
    ['div p, span', ['p1', 'p2', 's1', 'p3']],
    ['span, div p', ['p1', 'p2', 's1', 'p3']],
    ['div >', ['main', 'other']],
    ['  div  ', ['main', 'other']],
    ['\u3000div\u00a0', ['main', 'other']],
    ['p:first-child', ['p1', 'p3']],
    [':not(.a):not(div)', ['html', 'head', 'body', 's1', 'ab', 'p3']],
    [':is(span):is(#p1)', ['p1', 's1']],
    ['p:where(.b, #p3)', ['p2', 'p3']],
    ['div:has(> .b)', ['main']],
    ['div:has(span)', ['main']],
    ['p:has(+ span)', ['p2']],
    ['p:has(~ a\\:b)', ['p1', 'p2']],
    ['p:nth-child(2n+1 of .a)', ['p1']],
    ['p:nth-child( EVEN )', ['p2']],
  ];
  for (const [sel, want] of cases) assert.deepEqual(f.all(sel), want, sel);
});

test('refused texts throw the exact text each failure carries', () => {
  const f = fixture(PAGE);
  const cases = [
    ['', empty],
    [' \t\n', empty],
    ['\u00a0\u000b\u2028', empty],
    ['a,,b', unsupported('a,,b')],
    [' ,a ', unsupported(',a')],
    ['a,', unsupported('a,')],
    ['a)', unsupported('a)')],
    ['> a', unsupported('> a')],
    ['a > > b', unsupported('a > > b')],
    ['p, a + ~ b', unsupported('a + ~ b')],
    ['a:hover', unsupported('a:hover')],
    ['div a:first-child.b', unsupported('a:first-child.b')],
    [':ROOT', unsupported(':ROOT')],
    ['a:focus', unsupported('a:focus')],
    [':lang()', unsupported(':lang()')],
    ['[ns|title]', unsupported('[ns|title]')],
    ['[*|*=x]', unsupported('[*|*=x]')],
    ['div/span.x', unsupported('div/span.x')],
    ['ns|p', unsupported('ns|p')],
    ['p::before', unsupported('p::before')],
    [':not(a', unsupported(':not(a')],
    [':not()', unsupported(':not()')],
    [':not(a b)', unsupported('a b')],
    [':is(a > b)', unsupported('a > b')],
    [':has()', unsupported(':has()')],
    ['p:has(a:hover)', unsupported('p:has(a:hover)')],
    [':has(+ a b)', unsupported('a b')],
    [':nth-child(3000000000)', unsupported(':nth-child(3000000000)')],
    [':nth-child(2n+1of .item)', unsupported(':nth-child(2n+1of .item)')],
    [':nth-child(1 of a b)', unsupported(':nth-child(1 of a b)')],
    [':nth-of-type(2 of p)', unsupported(':nth-of-type(2 of p)')],
    ['div#a#b', unsupported('div#a#b')],
    ['1a', unsupported('1a')],
    ['[a=]', unsupported('[a=]')],
    ["[a='x' j]", unsupported("[a='x' j]")],
    ['a\\ b', unsupported('a\\')],
    ['a\\', unsupported('a\\')],
    ['é\u00a0b', unsupported('é\u00a0b')],
  ];
  for (const [sel, error] of cases) {
    for (const call of ['querySelector', 'querySelectorAll', 'matchesSelector', 'closest']) {
      assert.throws(() => f.d[call](f.byId('main'), sel), error, `${call} ${JSON.stringify(sel)}`);
    }
  }
});

test('a selector argument that is not a string is refused before anything runs', () => {
  const d = new NativeDocument();
  assert.throws(() => d.querySelector(d.documentNode(), 5), { code: 'StringExpected' });
  assert.throws(() => d.querySelectorAll(d.documentNode()), { code: 'StringExpected' });
  assert.throws(() => d.matchesSelector('x', 'div'), { code: 'NumberExpected' });
  assert.throws(() => d.closest(-1, 'div'), { code: 'InvalidArg', message: 'node id must be non-negative' });
  assert.throws(() => d.querySelectorAll(-4294967296, 'a:hover'),
    { code: 'InvalidArg', message: 'node id must be non-negative' }, 'the node number is decoded before parsing');
});

test('hostile texts fail or parse without bringing the process down', () => {
  const d = new NativeDocument();
  const body = d.body();
  // A long offending part is quoted by its first 200 bytes and a mark.
  const cut = (text) => unsupported(`${text.slice(0, 200)}\u2026 (cut, ${Buffer.byteLength(text)} bytes in all)`);
  const unclosed = ':not('.repeat(100000);
  assert.throws(() => d.querySelector(body, unclosed), cut(unclosed));
  const nested = ':not('.repeat(100000) + 'a' + ')'.repeat(100000);
  // The compound that would lie past the 128th level, quoted cut.
  assert.throws(() => d.querySelector(body, nested), cut(nested.slice(5 * 128, -128)));
  try {
    d.querySelector(body, nested);
  } catch (e) {
    assert.ok(e.message.length < 300, `a message of ${e.message.length} characters`);
  }
  // The cut never splits a character: 199 ASCII bytes and then a euro sign.
  const wide = 'a'.repeat(199) + '\u20ac'.repeat(100) + ':hover';
  assert.throws(() => d.querySelector(body, wide), unsupported(`${'a'.repeat(199)}\u2026 (cut, ${Buffer.byteLength(wide)} bytes in all)`));
  // Nesting: 128 levels parse, 129 do not.
  const deep = (n) => ':not('.repeat(n) + 'a' + ')'.repeat(n);
  assert.equal(d.matchesSelector(body, deep(128)), false);
  assert.throws(() => d.matchesSelector(body, deep(129)), unsupported(':not(a)'));
  const shallow = ':not('.repeat(50) + 'a' + ')'.repeat(50);
  assert.equal(d.matchesSelector(body, shallow), false, 'an even number of negations of "a" on body');
  const hasNest = 'body' + ':has(div'.repeat(40) + ')'.repeat(40);
  assert.equal(d.querySelector(d.documentNode(), hasNest), null);
  // Each text is refused with its own message, or accepted (a lone
  // surrogate arrives as U+FFFD, a valid type name) and matches nothing.
  const texts = [
    ['\\', 'refused'], ['[', 'refused'], [']', 'refused'], ['(', 'refused'], [')', 'refused'], ['[a="', 'refused'],
    [':nth-child(99999999999999999999)', 'refused'], ['#\u0000', 'refused'], ['[\\]', 'refused'],
    ['\ud800', 'accepted'], ['\ufffd', 'accepted'],
  ];
  for (const [sel, outcome] of texts) {
    if (outcome === 'refused') {
      assert.throws(() => d.querySelectorAll(body, sel), unsupported(sel), JSON.stringify(sel));
    } else {
      assert.deepEqual(d.querySelectorAll(body, sel), [], JSON.stringify(sel));
    }
  }
});

test('the cache keeps successful parses by exact text and never keeps failures', () => {
  const f = fixture('<div id="x"><p id="y"></p></div>');
  // A refused text is refused again on every call.
  for (let i = 0; i < 3; i++) assert.throws(() => f.d.querySelector(f.root, 'p:hover'), unsupported('p:hover'));
  // Texts that differ in whitespace or case are separate entries with the
  // same meaning.
  for (const sel of ['div p', ' div p', 'DIV P', 'div  p ']) assert.deepEqual(f.all(sel), ['y'], sel);
  // Entries stay valid across every change of the document.
  assert.deepEqual(f.all('div > p'), ['y']);
  const q = f.d.createElement('p');
  f.d.setAttribute(q, 'id', 'z');
  f.d.appendChild(f.byId('x'), q);
  assert.deepEqual(f.all('div > p'), ['y', 'z']);
  f.d.removeChild(f.byId('x'), f.byId('y'));
  assert.deepEqual(f.all('div > p'), ['z']);
  // The four methods share one cache; each instance starts with its own.
  assert.equal(f.d.matchesSelector(q, 'div > p'), true);
  assert.equal(f.d.closest(q, 'div > p'), q);
  const g = fixture('<div><p id="only"></p></div>');
  assert.deepEqual(g.all('div > p'), ['only']);
});
