'use strict';
// Attribute selectors beyond the plain forms: the case flags with every
// operator, names that match stored names in their written or lowercase
// form, and the texts that must be refused (namespace forms, an invalid type
// before a class).
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

function fixture(html) {
  const d = parseHtmlDocumentNative(html);
  const label = (n) => d.getAttribute(n, 'id') ?? d.nodeName(n).toLowerCase();
  return { d, all: (sel, root = d.documentNode()) => d.querySelectorAll(root, sel).map(label) };
}

const unsupported = (text) => ({ code: 'GenericFailure', message: `unsupported selector \`${text}\`` });

test('the i flag compares values ASCII case-insensitively with every operator, s and no flag byte for byte', () => {
  const f = fixture(`
    <i id="t1" title="Hello World" lang="EN-us" class="Foo bar"></i>
    <i id="t2" title="hello" type="TEXT"></i>
    <i id="t3" title="\u00e9t\u00e9"></i>`);
  const cases = [
    ['[title="hello world" i]', ['t1']],
    ['[title="hello world" I]', ['t1']],
    ["[title='hello world'i]", ['t1']],
    ['[title="hello world" s]', []],
    ['[title="hello world"]', []],
    ['[title=hello i]', ['t2']], // a bare value followed by whitespace and a flag
    ['[title=HELLO s]', []],
    ['[title=hello s]', ['t2']],
    ['[type=text i]', ['t2']],
    ['[type="text" i]', ['t2']],
    ['[TYPE=text i]', ['t2']],
    ['[title~=WORLD i]', ['t1']],
    ['[title~=WORLD]', []],
    ['[lang|=en i]', ['t1']],
    ['[lang|=en]', []],
    ['[class|=FOO i]', ['t1']], // token by token on class
    ['[title^=HE i]', ['t1', 't2']],
    ['[title^=HE]', []],
    ['[title$=LD i]', ['t1']],
    ['[title$=LD]', []],
    ['[title*="O w" i]', ['t1']],
    ['[title*="O w"]', []],
    ['[title="\u00c9T\u00c9" i]', []], // only ASCII letters fold
    ['[title^="" i]', []],
    ['[title=Hello World]', ['t1']], // a bare value with a space and no flag stays whole
    ['[title="hello world" i]:not([title=x i])', ['t1']],
  ];
  for (const [sel, want] of cases) assert.deepEqual(f.all(sel), want, sel);
  const t1 = f.d.elementById(f.d.documentNode(), 't1');
  assert.equal(f.d.matchesSelector(t1, '[lang=en-US i]'), true);
  assert.equal(f.d.closest(t1, '[LANG="en-us" i]'), t1);
});

test('a selector attribute name matches a stored name equal to it as written or lowercased', () => {
  const f = fixture(`
    <svg id="s" viewBox="0 0 1 1" preserveAspectRatio="none"><path id="sp" pathLength="3"></path></svg>
    <div id="h" viewbox="1"></div>`);
  const cases = [
    ['svg[viewBox]', ['s']],
    ['[viewBox]', ['s', 'h']], // SVG's adjusted name as written, the HTML attribute lowercased
    ['[viewbox]', ['h']],
    ['[VIEWBOX]', ['h']],
    ['[preserveAspectRatio=none]', ['s']],
    ['[pathLength="3"]', ['sp']],
    ['[pathlength]', []],
    ['svg:has([pathLength])', ['s']],
    [':not([viewBox]):is(svg, div, path)', ['sp']],
    ['[viewBox^="0 0"]', ['s']],
  ];
  for (const [sel, want] of cases) assert.deepEqual(f.all(sel), want, sel);
  const svgs = parseHtmlDocumentNative('<svg viewBox="0 0 1 1"></svg>'.repeat(6));
  assert.equal(svgs.querySelectorAll(svgs.documentNode(), 'svg[viewBox]').length, 6);

  // Names stored by setAttribute with capitals.
  const d = new NativeDocument();
  const el = d.createElement('div');
  d.setAttribute(el, 'Data-Mixed', 'v');
  d.setAttribute(el, 'viewbox', 'a');
  d.setAttribute(el, 'viewBox', 'b');
  d.appendChild(d.body(), el);
  assert.deepEqual(d.querySelectorAll(d.body(), '[Data-Mixed=v]'), [el]);
  assert.deepEqual(d.querySelectorAll(d.body(), '[data-mixed]'), []);
  assert.equal(d.matchesSelector(el, '[Data-Mixed]'), true);
  assert.equal(d.closest(el, 'div[Data-Mixed="V" i]'), el);
  // Both stored forms are tried: either value may satisfy the test.
  assert.equal(d.matchesSelector(el, '[viewBox=a]'), true);
  assert.equal(d.matchesSelector(el, '[viewBox=b]'), true);
  assert.equal(d.matchesSelector(el, '[viewbox=b]'), false);
});

test('namespace forms and an invalid type before a class are refused, wherever they stand', () => {
  const d = parseHtmlDocumentNative('<div class="x" id="a"></div>');
  const body = d.body();
  const cases = [
    ['[*|*=test]', '[*|*=test]'],
    ['[ns|x]', '[ns|x]'],
    ['[|x]', '[|x]'],
    ['[*|x]', '[*|x]'],
    ['[ns|x=y]', '[ns|x=y]'],
    ['div[ns|x]', 'div[ns|x]'],
    ['div:first-child[*|x]', 'div:first-child[*|x]'],
    [':not([ns|x])', '[ns|x]'],
    ['ns|div', 'ns|div'],
    ['*|*', '*|*'],
    ['div/span.x', 'div/span.x'],
    ['%.x', '%.x'],
    ['!p.x', '!p.x'],
    ['/a/b/c/d.e', '/a/b/c/d.e'],
    ['1a.x', '1a.x'],
    ['p, a|b.x', 'a|b.x'],
    [':is(div/span.x)', 'div/span.x'],
  ];
  for (const [sel, text] of cases) {
    for (const call of ['querySelector', 'querySelectorAll', 'matchesSelector', 'closest']) {
      assert.throws(() => d[call](body, sel), unsupported(text), `${call} ${sel}`);
    }
  }
  // Escaped, the same characters are part of a name.
  const e = parseHtmlDocumentNative('<p a|b="1" id="p"></p><x-1 class="y"></x-1>');
  assert.deepEqual(e.querySelectorAll(e.documentNode(), '[a\\|b]').map((n) => e.getAttribute(n, 'id')), ['p']);
  assert.equal(e.querySelectorAll(e.documentNode(), 'x-1.y').length, 1);
  assert.equal(e.querySelectorAll(e.documentNode(), 'X\\-1.y').length, 1);
});
