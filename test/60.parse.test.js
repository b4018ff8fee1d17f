'use strict';
// Whole-document parsing: parseHtmlDocumentNative, what the tree sink makes
// of the parser's requests, and input that must never break a parse.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative, parseHtmlBytes } = require('..');
const tree = require('./support/tree');

const BASE = 4294967296;
const dumpOf = (doc, id = doc.documentNode()) => tree.dump(tree.fromNative(doc, id));
const lines = (...l) => l.join('\n');

function children(doc, id) {
  const out = [];
  for (let c = doc.firstChild(id); c !== null; c = doc.nextSibling(c)) out.push(c);
  return out;
}

test('the result is a NativeDocument holding the parsed tree', () => {
  const doc = parseHtmlDocumentNative('<p id="a">x</p>');
  assert.ok(doc instanceof NativeDocument);
  assert.equal(doc.documentNode(), BASE);
  assert.equal(dumpOf(doc), lines('| <html>', '|   <head>', '|   <body>', '|     <p>', '|       id="a"', '|       "x"'));
  // Methods work on it like on any instance, and its nodes are its own.
  const p = doc.elementById(doc.documentNode(), 'a');
  assert.equal(doc.nodeName(p), 'P');
  assert.equal(new NativeDocument().nodeName(BASE + 1), 'HTML');
});

test('an empty string yields html, head and body and the pointers name them', () => {
  const doc = parseHtmlDocumentNative('');
  const [html] = children(doc, doc.documentNode());
  const [head, body] = children(doc, html);
  assert.deepEqual([doc.documentElement(), doc.head(), doc.body()], [html, head, body]);
  assert.deepEqual([html, head, body].map((n) => doc.nodeName(n)), ['HTML', 'HEAD', 'BODY']);
  assert.equal(doc.documentType(), null);
});

test('doctype and serialization of a small document', () => {
  const doc = parseHtmlDocumentNative('<!DOCTYPE html><title>x</title>');
  const dt = doc.documentType();
  assert.equal(dt, doc.firstChild(doc.documentNode()));
  assert.deepEqual([doc.documentTypeName(dt), doc.documentTypePublicId(dt), doc.documentTypeSystemId(dt)], ['html', '', '']);
  assert.equal(doc.serializeNode(doc.documentNode()), '<!DOCTYPE html><html><head><title>x</title></head><body></body></html>');
  const legacy = parseHtmlDocumentNative('<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">');
  const ldt = legacy.documentType();
  assert.deepEqual([legacy.documentTypePublicId(ldt), legacy.documentTypeSystemId(ldt)],
    ['-//W3C//DTD HTML 4.01//EN', 'http://www.w3.org/TR/html4/strict.dtd']);
});

test('comments outside the html element are children of the document, in source order', () => {
  const doc = parseHtmlDocumentNative('<!--a--><!DOCTYPE html><!--b--><html><body></body></html><!--c-->');
  assert.deepEqual(children(doc, doc.documentNode()).map((n) => [doc.nodeType(n), doc.nodeValue(n)]),
    [[8, 'a'], [10, null], [8, 'b'], [1, null], [8, 'c']]);
});

test('what the sink makes of text, names and attributes', () => {
  const cases = [
    // [markup, expected dump of body's children]
    ['<p>a&amp;b</p>', ['| <p>', '|   "a&b"']],
    // Foster-parented text joins the Text right before the table.
    ['a<table>b<tr><td>c</td></tr>d</table>', ['| "abd"', '| <table>', '|   <tbody>', '|     <tr>', '|       <td>', '|         "c"']],
    ['<table>b</table>', ['| "b"', '| <table>']],
    ['<svg viewBox="0 0 1 1"><foreignObject></foreignObject></svg>', ['| <svg>', '|   viewBox="0 0 1 1"', '|   <foreignobject>']],
    // The prefix is dropped; the later value wins, in the earlier place.
    ['<svg><a xlink:href="x" href="y"></a></svg>', ['| <svg>', '|   <a>', '|     href="y"']],
    ['<math><mi xml:lang="en" definitionURL="u"></mi></math>', ['| <math>', '|   <mi>', '|     definitionURL="u"', '|     lang="en"']],
    // Names holding a quote are dropped, the others kept in source order.
    ['<div a"b="1" c="2" d\'e="3" f="4"></div>', ['| <div>', '|   c="2"', '|   f="4"']],
    ['<body><noscript><b>x</b></noscript>', ['| <noscript>', '|   "<b>x</b>"']],
    // The document text is already text: a meta charset changes nothing.
    ['<body><meta charset="windows-1252"><p>\u00e9\u20ac</p>', ['| <meta>', '|   charset="windows-1252"', '| <p>', '|   "\u00e9\u20ac"']],
    ['\ufeffx', ['| "x"']],
    ['<p>x\ufeff</p>', ['| <p>', '|   "x\ufeff"']],
  ];
  for (const [html, expected] of cases) {
    const doc = parseHtmlDocumentNative(html);
    const body = tree.fromNative(doc, doc.body());
    assert.equal(tree.dump(body), expected.join('\n'), html);
  }
  // One Text node, not one per piece.
  const doc = parseHtmlDocumentNative('<p>a&amp;b&lt;c&#x41;d</p>');
  const p = doc.firstChild(doc.body());
  assert.equal(children(doc, p).length, 1);
  assert.equal(doc.nodeValue(doc.firstChild(p)), 'a&b<cAd');
});

test('attributes of a repeated html or body tag are added only where missing', () => {
  const doc = parseHtmlDocumentNative('<html lang="en"><body class="a"><html lang="fr" dir="rtl"><body class="x" id="b">');
  const html = doc.documentElement();
  assert.deepEqual(doc.attributeNames(html), ['lang', 'dir']);
  assert.equal(doc.getAttribute(html, 'lang'), 'en');
  assert.equal(doc.getAttribute(doc.body(), 'class'), 'a');
  // Added attributes are in the lookup indexes like any other.
  assert.equal(doc.elementById(doc.documentNode(), 'b'), doc.body());
  const plain = parseHtmlDocumentNative('<body><body class="x">');
  assert.equal(plain.getAttribute(plain.body(), 'class'), 'x');
  assert.deepEqual(plain.elementsByClassName(plain.documentNode(), 'x'), [plain.body()]);
});

test('template contents are built in the contents fragment, not as children', () => {
  const doc = parseHtmlDocumentNative('<template><p>x</p></template>');
  const template = doc.firstChild(doc.head());
  assert.equal(doc.nodeName(template), 'TEMPLATE');
  assert.equal(doc.firstChild(template), null);
  assert.equal(doc.serializeNode(template), '<template><p>x</p></template>');
  if (typeof doc.templateContent === 'function') {
    const content = doc.templateContent(template);
    assert.equal(doc.nodeType(content), 11);
    assert.equal(doc.parentNode(content), null);
    assert.equal(dumpOf(doc, content), lines('| <p>', '|   "x"'));
  }
});

test('the selected option of a select is cloned into its selectedcontent as it is parsed', () => {
  const select = (html) => {
    const d = parseHtmlDocumentNative(html);
    return d.serializeNode(d.querySelector(d.documentNode(), 'select'));
  };
  const cases = [
    ['<select><button><selectedcontent></button><option>X',
      '<select><button><selectedcontent>X</selectedcontent></button><option>X</option></select>'],
    ['<select><button><selectedcontent></button><option>x<i>i<b>ib</i>b',
      '<select><button><selectedcontent>x<i>i<b>ib</b></i><b>b</b></selectedcontent></button><option>x<i>i<b>ib</b></i><b>b</b></option></select>'],
    ['<select><button><selectedcontent></button><option>X<option selected>Y</select>',
      '<select><button><selectedcontent>Y</selectedcontent></button><option>X</option><option selected="">Y</option></select>'],
    ['<select multiple><button><selectedcontent></button><option>X',
      '<select multiple=""><button><selectedcontent></selectedcontent></button><option>X</option></select>'],
    ['<select><button><selectedcontent></button><option disabled>X<option>Y',
      '<select><button><selectedcontent>Y</selectedcontent></button><option disabled="">X</option><option>Y</option></select>'],
  ];
  for (const [html, want] of cases) assert.equal(select(html), want, html);
  // The clone is a copy: the option keeps its children, and the copy is
  // found apart from them.
  const d = parseHtmlDocumentNative('<select><button><selectedcontent></button><option><b id="k">X</b></select>');
  assert.equal(d.querySelectorAll(d.documentNode(), '#k').length, 2);
  assert.equal(d.querySelectorAll(d.documentNode(), 'option > #k').length, 1);
  assert.equal(d.querySelectorAll(d.documentNode(), 'selectedcontent > #k').length, 1);
});

test('parsed elements are in the lookup indexes', () => {
  const doc = parseHtmlDocumentNative('<div id="a" class="x y"><span class="y" name="n"></span></div><template><b id="a"></b></template>');
  const div = doc.firstChild(doc.body());
  assert.equal(doc.elementById(doc.documentNode(), 'a'), div);
  assert.equal(doc.elementsById('a').length, 2); // the template's b is indexed too, though not in the tree
  assert.equal(doc.elementsByClassName(doc.documentNode(), 'y').length, 2);
  assert.equal(doc.elementsByName(doc.documentNode(), 'n').length, 1);
});

test('a non-string argument is refused before parsing', () => {
  for (const bad of [undefined, 42, null, {}]) {
    assert.throws(() => parseHtmlDocumentNative(bad), (e) => e.code === 'StringExpected');
  }
  assert.throws(() => parseHtmlDocumentNative(), (e) => e.code === 'StringExpected');
});

// ---------------------------------------------------------------------------
// Input that must parse without harm.

test('unpaired surrogates arrive as U+FFFD', () => {
  const doc = parseHtmlDocumentNative('<p title="\ud800">a\udc00b\ud83d</p>');
  const p = doc.firstChild(doc.body());
  assert.equal(doc.nodeValue(doc.firstChild(p)), 'a\ufffdb\ufffd');
  assert.equal(doc.getAttribute(p, 'title'), '\ufffd');
});

test('CR and CR LF become LF everywhere in the document text', () => {
  // [input, serialized body]; the text reaches the tokenizer already
  // normalized, so every state sees the same newlines.
  const cases = [
    ['a\r\nb\rc\n', 'a\nb\nc\n'],
    ['x\r', 'x\n'],
    ['x\r\r\n\n', 'x\n\n\n'],
    ['<p title="x\r\ny\r">z</p>', '<p title="x\ny\n">z</p>'],
    ['x<!--a\r\nb-->', 'x<!--a\nb-->'],
    ['<textarea>\r\nx</textarea>', '<textarea>x</textarea>'],
    ['<pre>\r\r\nx</pre>', '<pre>\nx</pre>'],
    ['\ud800\r\u00e9\r\n\u{1F600}\r', '\ufffd\n\u00e9\n\u{1F600}\n'],
    ['x'.repeat(70000) + '\r\n' + '\u00e9'.repeat(70000) + '\r', 'x'.repeat(70000) + '\n' + '\u00e9'.repeat(70000) + '\n'],
  ];
  for (const [input, body] of cases) {
    const doc = parseHtmlDocumentNative(input);
    assert.equal(doc.serializeChildren(doc.body()), body, JSON.stringify(input.slice(0, 40)));
  }
  // Every alignment of a CR or a non-ASCII character against the blocks the
  // text is converted in, and runs of plain text ending exactly at the end
  // of the input (in a title, where a stray U+0000 would show as U+FFFD).
  for (let n = 0; n < 40; n++) {
    for (const odd of ['\r', '\r\n', '\u00e9', '\u{1F600}']) {
      const text = 'x'.repeat(n + 1) + odd + 'y'.repeat(n);
      const doc = parseHtmlDocumentNative('<title>' + text);
      const title = doc.firstChild(doc.head());
      assert.equal(doc.textContent(title), text.replace(/\r\n?/g, '\n'), `${n} ${JSON.stringify(odd)}`);
    }
  }
  // Texts just shorter than, as long as and longer than the one before
  // (whose buffer the next reuses; longer than any text above), and a
  // short one after a long one: each is read whole and nothing of an
  // earlier one shows.
  const title = (text) => {
    const d = parseHtmlDocumentNative('<title>' + text);
    return d.textContent(d.firstChild(d.head()));
  };
  const base = 'a\r\n'.repeat(60000) + '\u00e9';
  assert.equal(title(base), base.replace(/\r\n/g, '\n'));
  for (const extra of [-2, -1, 0, 1, 2, 100]) {
    const text = extra < 0 ? base.slice(0, extra) : base + 'z'.repeat(extra);
    assert.equal(title(text), text.replace(/\r\n?/g, '\n'), `length ${text.length}`);
  }
  assert.equal(title('q'), 'q');
  // A leading U+FEFF is dropped before the newlines are looked at.
  const doc = parseHtmlDocumentNative('\ufeff\r\n<p>x</p>');
  assert.equal(doc.serializeNode(doc.documentNode()), '<html><head></head><body><p>x</p></body></html>');
});

test('texts too large for the reused buffer parse as their bytes do, one after another', () => {
  // Past 4 Mi units a text goes through a block of pages that outlives
  // the parse; its bytes are written over its units, and text whose bytes
  // would overtake them (three bytes for each unit of U+0800 and up) is
  // finished apart. Each must parse as the same text given as UTF-8 bytes,
  // whatever the text before it left in the block.
  const piece = '<p title="a\r\nb">x\ry\r\n\u00e9\ud83d\ude00\ud800</p>\n<!-- c -->';
  const ascii = piece.repeat(Math.ceil(5e6 / piece.length));
  const texts = [
    ascii,
    ascii.slice(0, 4.5e6) + '<pre>' + '\u4e2d'.repeat(3e6) + '</pre>' + piece,
    '<pre>' + ('\u4e2d'.repeat(1000) + '\r\n').repeat(4500) + '</pre>',
    ascii.slice(0, 4.3e6),
  ];
  for (const text of texts) {
    const doc = parseHtmlDocumentNative(text);
    const bytes = parseHtmlBytes(Buffer.from(text, 'utf8'), { encoding: 'utf-8' });
    const got = doc.serializeNode(doc.documentNode());
    assert.ok(got === bytes.serializeNode(bytes.documentNode()), `${text.length} units`);
  }
});

test('NUL characters: dropped in body text, replaced elsewhere', () => {
  const doc = parseHtmlDocumentNative('<p a="\0">x\0y</p><!--\0--><textarea>\0</textarea><svg>\0</svg>');
  const [p, comment, textarea, svg] = children(doc, doc.body());
  assert.equal(doc.nodeValue(doc.firstChild(p)), 'xy');
  assert.equal(doc.getAttribute(p, 'a'), '\ufffd');
  assert.equal(doc.nodeValue(comment), '\ufffd');
  assert.equal(doc.nodeValue(doc.firstChild(textarea)), '\ufffd');
  assert.equal(doc.nodeValue(doc.firstChild(svg)), '\ufffd');
  const nuls = parseHtmlDocumentNative('\0'.repeat(100000) + '<\0x>');
  assert.equal(nuls.nodeName(nuls.documentElement()), 'HTML');
});

test('1,000,000 nested elements', () => {
  const n = 1000000;
  const doc = parseHtmlDocumentNative('<div>'.repeat(n) + 'leaf');
  let depth = 0;
  let cur = doc.body();
  for (let c = doc.firstChild(cur); c !== null && doc.nodeType(c) === 1; c = doc.firstChild(cur)) {
    cur = c;
    depth++;
  }
  assert.equal(depth, n);
  assert.equal(doc.nodeValue(doc.firstChild(cur)), 'leaf');
  // Formatting elements take another road through the parser.
  const b = parseHtmlDocumentNative('<b><i>'.repeat(n / 4) + 'x' + '</b>'.repeat(10));
  assert.equal(b.nodeName(b.firstChild(b.body())), 'B');
});

test('100 MB of text becomes one Text node', () => {
  const n = 100 * 1024 * 1024;
  const doc = parseHtmlDocumentNative('<p>' + 'a'.repeat(n));
  const p = doc.firstChild(doc.body());
  assert.equal(doc.firstChild(p), doc.lastChild(p));
  assert.equal(doc.nodeValue(doc.firstChild(p)).length, n);
  // Text broken into pieces by references still ends up as one node.
  const pieces = parseHtmlDocumentNative('<p>' + 'a&amp;'.repeat(1 << 20));
  const q = pieces.firstChild(pieces.body());
  assert.equal(pieces.firstChild(q), pieces.lastChild(q));
  assert.equal(pieces.nodeValue(pieces.firstChild(q)).length, 2 << 20);
});

test('deeply nested tables, captions and templates', () => {
  const n = 100000;
  const tables = parseHtmlDocumentNative('<table><tr><td>'.repeat(n) + 'x');
  let depth = 0;
  for (let c = tables.firstChild(tables.body()); c !== null; c = tables.firstChild(c)) {
    if (tables.nodeName(c) === 'TABLE') depth++;
  }
  assert.equal(depth, n);
  // Every inner table is moved out of its caption by the repair.
  const captions = parseHtmlDocumentNative('<table><caption>'.repeat(n));
  let count = 0;
  for (let t = captions.firstChild(captions.body()); t !== null; count++) {
    const caption = captions.firstChild(t);
    assert.equal(captions.nodeName(caption), 'CAPTION');
    assert.equal(captions.firstChild(caption), null);
    t = captions.nextSibling(caption);
  }
  assert.equal(count, n);
  const templates = parseHtmlDocumentNative('<template>'.repeat(n) + 'x');
  assert.equal(templates.nodeName(templates.firstChild(templates.head())), 'TEMPLATE');
  const quirksP = parseHtmlDocumentNative('<p><table><td>'.repeat(n));
  assert.equal(quirksP.nodeName(quirksP.firstChild(quirksP.body())), 'P');
  // Foreign content and HTML integration points, nested.
  const svg = parseHtmlDocumentNative('<svg><foreignObject>'.repeat(n));
  assert.equal(svg.nodeName(svg.firstChild(svg.body())), 'SVG');
});
