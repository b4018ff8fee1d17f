'use strict';
// HTML serialization (outer and inner) and text content.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const DOC = BASE;
const invalid = (slot, gen = 1) => `invalid node id NodeId { index: ${slot}, generation: ${gen} }`;

// Builds a detached tree from a compact description:
//   'text'                       a Text node
//   ['#comment', data]           a Comment node
//   ['#doctype', name, pub, sys] a DocumentType node
//   ['#fragment', ...children]   a DocumentFragment
//   [name, {attrs}, ...children] an element
function build(d, shape) {
  if (typeof shape === 'string') return d.createTextNode(shape);
  const [head, ...rest] = shape;
  if (head === '#comment') return d.createComment(rest[0]);
  if (head === '#doctype') return d.createDocumentType(...rest);
  let node;
  let children = rest;
  if (head === '#fragment') {
    node = d.createDocumentFragment();
  } else {
    node = d.createElement(head);
    const attrs = rest.length && typeof rest[0] === 'object' && !Array.isArray(rest[0]) ? rest[0] : null;
    if (attrs) {
      for (const [k, v] of Object.entries(attrs)) d.setAttribute(node, k, v);
      children = rest.slice(1);
    }
  }
  for (const c of children) d.appendChild(node, build(d, c));
  return node;
}

test('serializeNode writes each kind with its escapes', () => {
  const cases = [
    [['p', { title: 'a"b' }, 'x < y & z'], '<p title="a&quot;b">x &lt; y &amp; z</p>'],
    [['p', { title: '1 > 0' }, '1 > 0'], '<p title="1 > 0">1 &gt; 0</p>'],
    [['p', { title: 'a\u00a0b' }, 'a\u00a0b'], '<p title="a\u00a0b">a&nbsp;b</p>'],
    [['p', { title: '<&>' }, '"\''], '<p title="&lt;&amp;>">"\'</p>'],
    [['p', { title: '&amp;' }, '&amp;'], '<p title="&amp;amp;">&amp;amp;</p>'],
    // Other two-byte characters that share the lead byte of U+00A0 stay.
    [['p', '\u00a9\u00a0\u00bf\u00a0'], '<p>\u00a9&nbsp;\u00bf&nbsp;</p>'],
    [['p', '€😀ü<'], '<p>€😀ü&lt;</p>'],
    [['p', { a: '', b: 'x', 'data-ü': '' }], '<p a="" b="x" data-ü=""></p>'],
    [['div'], '<div></div>'],
    [['DIV', 'x'], '<div>x</div>'],
    [['br'], '<br>'],
    [['BR'], '<br>'],
    [['img', { src: 'x' }], '<img src="x">'],
    [['br', 'ignored', ['b']], '<br>'],
    [['basefont'], '<basefont></basefont>'],
    [['bgsound'], '<bgsound></bgsound>'],
    [['frame'], '<frame></frame>'],
    [['keygen'], '<keygen></keygen>'],
    [['brx'], '<brx></brx>'],
    [['ul', ['li', 'a'], ['li', ['b', 'c']], '', ['li']], '<ul><li>a</li><li><b>c</b></li><li></li></ul>'],
    [['#comment', 'x'], '<!--x-->'],
    [['#comment', '<&>"\u00a0'], '<!--<&>"\u00a0-->'],
    [['#comment', ''], '<!---->'],
    ['a&b', 'a&amp;b'],
    ['', ''],
    [['#doctype', 'html', '', ''], '<!DOCTYPE html>'],
    [['#doctype', 'html', 'P', 'S'], '<!DOCTYPE html PUBLIC "P" "S">'],
    [['#doctype', 'html', '', 'S'], '<!DOCTYPE html SYSTEM "S">'],
    [['#doctype', 'html', 'P', ''], '<!DOCTYPE html PUBLIC "P">'],
    [['#doctype', '', '', ''], '<!DOCTYPE >'],
    [['#doctype', 'Html', '"&', '<'], '<!DOCTYPE Html PUBLIC ""&" "<">'],
    [['#fragment', ['a'], 'b', ['#comment', 'c']], '<a></a>b<!--c-->'],
    [['#fragment'], ''],
  ];
  const d = new NativeDocument();
  for (const [shape, html] of cases) {
    assert.equal(d.serializeNode(build(d, shape)), html, JSON.stringify(shape));
  }
});

test('escapes are found at every offset of long runs', () => {
  // The scan for escapable bytes goes by whole words; put each special
  // character at every position around word boundaries.
  const escText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/\u00a0/g, '&nbsp;');
  const escAttr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  const d = new NativeDocument();
  for (const special of ['&', '<', '>', '"', '\u00a0', '\u00a9', 'é', '’']) {
    for (let before = 0; before < 40; before++) {
      for (const after of [0, 1, 7, 8, 9, 15, 16, 17]) {
        const value = 'a'.repeat(before) + special + 'b'.repeat(after) + special;
        const p = build(d, ['p', { t: value }, value]);
        assert.equal(d.serializeNode(p), `<p t="${escAttr(value)}">${escText(value)}</p>`,
          JSON.stringify([special, before, after]));
      }
    }
  }
});

test('text inside raw-text elements is written unescaped', () => {
  const d = new NativeDocument();
  const raw = ['script', 'style', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext', 'noscript'];
  for (const name of raw) {
    const e = build(d, [name, 'a<b && c > "d"\u00a0']);
    assert.equal(d.serializeNode(e), `<${name}>a<b && c > "d"\u00a0</${name}>`, name);
    assert.equal(d.serializeChildren(e), 'a<b && c > "d"\u00a0', name);
    assert.equal(d.serializeNode(d.firstChild(e)), 'a<b && c > "d"\u00a0', name);
  }
  // Only the direct parent counts, and attributes are escaped as always.
  const nested = build(d, ['script', { src: 'a"b' }, ['b', '<'], '<']);
  assert.equal(d.serializeNode(nested), '<script src="a&quot;b"><b>&lt;</b><</script>');
  const t = d.createTextNode('<');
  assert.equal(d.serializeNode(t), '&lt;', 'a detached text node is escaped');
  assert.equal(d.serializeNode(build(d, ['textarea', '<'])), '<textarea>&lt;</textarea>');
  assert.equal(d.serializeNode(build(d, ['title', '<'])), '<title>&lt;</title>');
});

test('serializeChildren writes the own child list only', () => {
  const d = new NativeDocument();
  const cases = [
    [['p', { id: 'x' }, 'a', ['b', 't'], ['#comment', 'c']], 'a<b>t</b><!--c-->'],
    [['p'], ''],
    [['br', 'kept', ['i']], 'kept<i></i>'],
    [['#fragment', ['hr'], 'x'], '<hr>x'],
    ['text', ''],
    [['#comment', 'c'], ''],
    [['#doctype', 'html', '', ''], ''],
  ];
  for (const [shape, html] of cases) {
    assert.equal(d.serializeChildren(build(d, shape)), html, JSON.stringify(shape));
  }
});

test('template elements write their contents, not their own children', () => {
  const d = new NativeDocument();
  const t = d.createElement('template');
  const content = d.templateContent(t);
  d.appendChild(content, build(d, ['b', 't']));
  assert.equal(d.serializeNode(t), '<template><b>t</b></template>');
  assert.equal(d.serializeChildren(t), '');
  assert.equal(d.textContent(t), '');
  assert.equal(d.serializeNode(content), '<b>t</b>');
  assert.equal(d.textContent(content), 't');

  // Own children (which only host mutation can add) are ignored by
  // serializeNode and textContent keeps to them.
  d.appendChild(t, d.createTextNode('own'));
  assert.equal(d.serializeNode(t), '<template><b>t</b></template>');
  assert.equal(d.serializeChildren(t), 'own');
  assert.equal(d.textContent(t), 'own');

  // An empty contents fragment and nesting.
  const outer = build(d, ['div', { class: 'c' }]);
  const inner = d.createElement('template');
  d.appendChild(outer, inner);
  assert.equal(d.serializeNode(outer), '<div class="c"><template></template></div>');
  d.appendChild(d.templateContent(inner), build(d, ['template']));
  d.appendChild(d.templateContent(d.firstChild(d.templateContent(inner))), d.createTextNode('<'));
  assert.equal(d.serializeNode(outer),
    '<div class="c"><template><template>&lt;</template></template></div>');
  assert.equal(d.serializeChildren(outer), '<template><template>&lt;</template></template>');
  assert.equal(d.textContent(outer), '');
});

test('a template cannot be placed inside its own contents, so it is never written forever', () => {
  const d = new NativeDocument();
  const t = d.createElement('template');
  const wrap = build(d, ['div']);
  d.appendChild(d.templateContent(t), wrap);
  const message = 'operation would create an invalid DOM hierarchy';
  assert.throws(() => d.appendChild(wrap, t), { code: 'GenericFailure', message });
  assert.equal(d.serializeNode(t), '<template><div></div></template>');
  assert.equal(d.serializeChildren(wrap), '');
  // The same template twice side by side is no cycle.
  const u = d.createElement('template');
  d.appendChild(d.templateContent(u), d.createTextNode('x'));
  const twice = build(d, ['p']);
  d.appendChild(twice, u);
  assert.equal(d.serializeNode(twice), '<p><template>x</template></p>');
  assert.equal(d.serializeNode(build(d, ['#fragment', ['i']])), '<i></i>');
});

test('whole documents and fragments serialize as their children', () => {
  const d = new NativeDocument();
  d.insertBefore(DOC, d.createDocumentType('html', '', ''), d.firstChild(DOC));
  d.appendChild(d.body(), build(d, ['p', { id: 'a' }, 'hi']));
  d.appendChild(DOC, d.createComment('end'));
  const html = '<!DOCTYPE html><html><head></head><body><p id="a">hi</p></body></html><!--end-->';
  assert.equal(d.serializeNode(DOC), html);
  assert.equal(d.serializeChildren(DOC), html);
  assert.equal(d.serializeChildren(d.documentElement()), '<head></head><body><p id="a">hi</p></body>');
  assert.equal(d.serializeNode(d.documentElement()), '<html><head></head><body><p id="a">hi</p></body></html>');
  assert.equal(d.textContent(DOC), 'hi');
  assert.equal(new NativeDocument().serializeNode(DOC), '<html><head></head><body></body></html>');
});

test('textContent concatenates Text descendants only', () => {
  const d = new NativeDocument();
  const cases = [
    [['p', 'a', ['#comment', 'c'], ['b', 'b']], 'ab'],
    [['p', { title: 'no' }, 'x<&\u00a0', ['i', ['u', 'y']], 'z'], 'x<&\u00a0yz'],
    [['p'], ''],
    [['script', 'a<b'], 'a<b'],
    [['#fragment', 'a', ['b', 'c'], 'd'], 'acd'],
    ['t', 't'],
    ['', ''],
    [['#comment', 'c'], ''],
    [['#doctype', 'html', 'p', 's'], ''],
  ];
  for (const [shape, text] of cases) {
    assert.equal(d.textContent(build(d, shape)), text, JSON.stringify(shape));
  }
});

test('the three methods refuse dead and negative node numbers', () => {
  const d = new NativeDocument();
  for (const m of ['serializeNode', 'serializeChildren', 'textContent']) {
    assert.throws(() => d[m](BASE + 4), { code: 'GenericFailure', message: invalid(4) }, m);
    assert.throws(() => d[m](2 * BASE + 1), { code: 'GenericFailure', message: invalid(1, 2) }, m);
    assert.throws(() => d[m](0), { code: 'GenericFailure', message: invalid(0, 0) }, m);
    assert.throws(() => d[m](-1), { code: 'InvalidArg', message: 'node id must be non-negative' }, m);
    assert.throws(() => d[m](), { code: 'NumberExpected' }, m);
  }
});

test('a 1,000,000-deep chain serializes without recursion', () => {
  const d = new NativeDocument();
  const depth = 1_000_000;
  // Built from the bottom up, so that each append checks a short ancestry.
  let root = d.createElement('div');
  d.appendChild(root, d.createTextNode('<'));
  for (let i = 1; i < depth; i++) {
    const e = d.createElement('div');
    d.appendChild(e, root);
    root = e;
  }
  const html = d.serializeNode(root);
  assert.equal(html.length, depth * '<div></div>'.length + '&lt;'.length);
  assert.ok(html.startsWith('<div><div>') && html.includes('<div>&lt;</div>') && html.endsWith('</div></div>'));
  assert.equal(d.serializeChildren(root).length, html.length - '<div></div>'.length);
  assert.equal(d.textContent(root), '<');
});
