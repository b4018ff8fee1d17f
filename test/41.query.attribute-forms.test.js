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

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { wptDir } = require('./support/wpt');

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
    ['[lang|=en]', ['t1']], // lang is one of HTML's case-insensitive attributes
    ['[lang|=en s]', []],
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

// The attributes whose values HTML's selectors compare ASCII
// case-insensitively (HTML, "Case-sensitivity of selectors").
const HTML_CASE_INSENSITIVE = ['accept', 'accept-charset', 'align', 'alink', 'axis', 'bgcolor', 'charset', 'checked',
  'clear', 'codetype', 'color', 'compact', 'declare', 'defer', 'dir', 'direction', 'disabled', 'enctype', 'face',
  'frame', 'hreflang', 'http-equiv', 'lang', 'language', 'link', 'media', 'method', 'multiple', 'nohref', 'noresize',
  'noshade', 'nowrap', 'readonly', 'rel', 'rev', 'rules', 'scope', 'scrolling', 'selected', 'shape', 'target', 'text',
  'type', 'valign', 'valuetype', 'vlink'];

test('HTML attributes whose values compare case-insensitively do so without a flag; s keeps them exact', () => {
  const d = new NativeDocument();
  const el = d.createElement('div');
  d.appendChild(d.body(), el);
  const others = ['title', 'class', 'id', 'href', 'name', 'value', 'data-type', 'typeof', 'types', 'alt', 'src'];
  for (const name of [...HTML_CASE_INSENSITIVE, ...others]) {
    const folds = HTML_CASE_INSENSITIVE.includes(name);
    d.setAttribute(el, name, 'Ab-C d');
    const cases = [
      [`[${name}="ab-c d"]`, folds], [`[${name.toUpperCase()}="AB-C D"]`, folds], [`[${name}="ab-c d" s]`, false],
      [`[${name}="ab-c d" i]`, true], [`[${name}="Ab-C d" s]`, true], [`[${name}~=D]`, folds], [`[${name}|=ab]`, folds],
      [`[${name}^=aB]`, folds], [`[${name}$=" D"]`, folds], [`[${name}*="-c"]`, folds], [`[${name}*="-c" s]`, false],
    ];
    for (const [sel, want] of cases) {
      assert.equal(d.querySelector(d.documentNode(), sel) === el, want, sel);
      assert.equal(d.matchesSelector(el, `div${sel}`), want, `matchesSelector ${sel}`);
    }
    d.removeAttribute(el, name);
  }
  // The rule is by the stored name: an attribute stored with capitals is
  // not one of them, and only ASCII letters fold.
  d.setAttribute(el, 'TYPE', 'ABC');
  assert.equal(d.matchesSelector(el, '[TYPE=abc]'), false);
  assert.equal(d.matchesSelector(el, '[TYPE=abc i]'), true);
  d.setAttribute(el, 'type', '\u00c9T\u00c9');
  assert.equal(d.matchesSelector(el, '[type="\u00e9t\u00e9"]'), false);
  // As on real pages: rel="Stylesheet" is a stylesheet link.
  const page = parseHtmlDocumentNative(`<link rel="Stylesheet" href="a.css"><link REL="STYLESHEET alternate" href="b.css">
    <link rel="icon" href="c.ico"><script type="TEXT/JavaScript"></script><form method="POST"></form>`);
  const all = (sel) => page.querySelectorAll(page.documentNode(), sel).length;
  assert.equal(all('link[rel~="stylesheet"]'), 2);
  assert.equal(all('link[rel~="stylesheet" s]'), 0);
  assert.equal(all('script[type="text/javascript"]'), 1);
  assert.equal(all('form[method=post]'), 1);
  assert.equal(all('[href$=".CSS"]'), 0);
});

test('the attribute-case pages of the Web Platform Tests, for the forms the grammar has', (t) => {
  // semantics.html lists [selector, attributes...] that must match or not;
  // it is read at run time. Namespace forms and attributes in a namespace
  // are outside the grammar; the trailing comments are the page's notes.
  const dir = wptDir();
  const file = dir && path.join(dir, 'dom', 'css', 'selectors', 'attribute-selectors', 'attribute-case', 'semantics.html');
  if (!file || !fs.existsSync(file)) {
    if (process.env.CI === 'true') assert.fail(`no attribute-case pages at ${file}`);
    t.skip('the Web Platform Tests are not there');
    return;
  }
  const html = fs.readFileSync(file, 'utf8');
  const script = html.slice(html.indexOf('var match = ['), html.indexOf('var mode ='));
  const sandbox = {};
  vm.runInNewContext(`${script}\nthis.match = match; this.matchHTMLOnly = matchHTMLOnly; this.nomatch = nomatch;`, sandbox);
  const namespaced = /(^|[\s,>+~(\[])(\*|[\w-]*)\|(?!=)|@namespace/;
  let run = 0;
  for (const [list, want] of [[sandbox.match, true], [sandbox.matchHTMLOnly, true], [sandbox.nomatch, false]]) {
    for (const [text, ...attrs] of list) {
      if (namespaced.test(text) || attrs.some(([ns]) => ns !== '')) continue;
      const sel = text.replace(/\s*\/\*.*\*\/\s*$/, '');
      const d = new NativeDocument();
      const el = d.createElement('div');
      for (const [, name, value] of attrs) d.setAttribute(el, name, value);
      d.appendChild(d.body(), el);
      const desc = `${text} on <div ${attrs.map(([, n, v]) => `${n}="${v}"`).join(' ')}>`;
      assert.equal(d.querySelector(d.documentNode(), sel), want ? el : null, desc);
      assert.equal(d.matchesSelector(el, sel), want, `matchesSelector ${desc}`);
      run++;
    }
  }
  assert.ok(run > 100, `${run} cases run`);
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
