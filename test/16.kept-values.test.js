'use strict';
// Attribute values and texts that a document answers from JavaScript once it
// has answered them before (lib/values.js): every change to the document,
// whichever method makes it, must show in the next read, and the answers
// must be the addon's own, arguments and errors included.
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseHtmlDocumentNative } = require('..');

const addon = require('../lib/addon.js');

function fixture() {
  const doc = parseHtmlDocumentNative('<div id=a class="x y" title=t><p>one</p><p>two</p></div><i>z</i>');
  const root = doc.documentNode();
  doc.firstChild(root); // the records, which the kept answers live on
  const div = doc.querySelector(root, 'div');
  const [p1, p2] = doc.querySelectorAll(root, 'p');
  return { doc, root, div, p1, p2, t1: doc.firstChild(p1), i: doc.querySelector(root, 'i') };
}

// Reads everything twice (first read, then the one that fetches all
// attributes at once) and a third time (kept), so that every path has an
// answer to go stale.
function readAll(f) {
  let last;
  for (let k = 0; k < 3; k++) {
    last = {
      id: f.doc.getAttribute(f.div, 'id'),
      title: f.doc.getAttribute(f.div, 'title'),
      lang: f.doc.getAttribute(f.div, 'lang'),
      divText: f.doc.textContent(f.div),
      pText: f.doc.textContent(f.p1),
      data: f.doc.nodeValue(f.t1),
    };
  }
  return last;
}

test('every change shows in the next read of kept attributes and texts', () => {
  const cases = [
    ['setAttribute', (f) => f.doc.setAttribute(f.div, 'title', 'new'), { title: 'new' }],
    ['setAttribute of a new name', (f) => f.doc.setAttribute(f.div, 'lang', 'en'), { lang: 'en' }],
    ['removeAttribute', (f) => f.doc.removeAttribute(f.div, 'id'), { id: null }],
    // The addon takes the integer part of a node number.
    ['setAttribute through a number with a fraction', (f) => f.doc.setAttribute(f.div + 0.5, 'title', 'half'), { title: 'half' }],
    ['setNodeValue', (f) => f.doc.setNodeValue(f.t1, 'uno'), { data: 'uno', pText: 'uno', divText: 'unotwo' }],
    ['setTextContent', (f) => f.doc.setTextContent(f.p2, 'dos'), { divText: 'onedos' }],
    ['appendChild', (f) => f.doc.appendChild(f.p1, f.doc.createTextNode('!')), { pText: 'one!', divText: 'one!two' }],
    ['removeChild', (f) => f.doc.removeChild(f.div, f.p2), { divText: 'one' }],
    ['setInnerHtml', (f) => f.doc.setInnerHtml(f.div, '<b lang=fr>q</b>'), { divText: 'q' }],
    ['insertHtmlFragment', (f) => f.doc.insertHtmlFragment(f.p1, null, '<u>u</u>', 'p'), { pText: 'oneu', divText: 'oneutwo' }],
    ['normalizeSubtree', (f) => {
      f.doc.appendChild(f.p1, f.doc.createTextNode('+'));
      readAll(f);
      f.doc.normalizeSubtree(f.p1);
    }, { data: 'one+', pText: 'one+', divText: 'one+two' }],
    ['a change that throws half way', (f) => {
      assert.throws(() => f.doc.appendChildren(f.p1, [f.doc.createTextNode('?'), f.div]));
    }, undefined],
  ];
  for (const [what, change, expected] of cases) {
    const f = fixture();
    const before = readAll(f);
    change(f);
    const fresh = fixture();
    const after = readAll(f);
    if (expected) {
      assert.deepEqual(after, { ...before, ...expected }, what);
    } else {
      // Whatever the store did, the reads say what a fresh call says.
      const asked = {
        id: addon.NativeDocument.prototype.getAttribute.call(f.doc, f.div, 'id'),
        pText: f.doc.serializeChildren(f.p1).replace(/<[^>]*>/g, ''),
      };
      assert.equal(after.id, asked.id, what);
      assert.equal(after.pText, asked.pText, what);
    }
    assert.ok(fresh);
  }
});

test('kept answers take the same arguments and give the same errors as the addon', () => {
  const f = fixture();
  readAll(f);
  const { doc, div, i } = f;
  // A name with a lone surrogate reaches the addon as U+FFFD.
  doc.setAttribute(i, 'a\uFFFD', 'v');
  for (let k = 0; k < 3; k++) assert.equal(doc.getAttribute(i, 'a\uD800'), 'v');
  // Names are case-sensitive here; only strings are names.
  for (let k = 0; k < 3; k++) {
    assert.equal(doc.getAttribute(div, 'ID'), null);
    assert.throws(() => doc.getAttribute(div, { toString: () => 'id' }), /expected a string/);
    assert.throws(() => doc.getAttribute(div, 5), /expected a string/);
  }
  // Errors of nodes that are no element, or no node, stay the addon's.
  for (let k = 0; k < 3; k++) {
    assert.throws(() => doc.getAttribute(f.t1, 'id'));
    assert.throws(() => doc.getAttribute(div + 1e6, 'id'));
    assert.throws(() => doc.textContent(div + 1e6));
  }
  // A node number's value is read only once, by the addon.
  let reads = 0;
  const boxed = { valueOf() { reads++; return div; } };
  assert.throws(() => doc.getAttribute(boxed, 'id'), /expected a node id number/);
  assert.equal(reads, 0);
  // Another document's answers are its own.
  const g = fixture();
  doc.setAttribute(div, 'id', 'mine');
  assert.equal(doc.getAttribute(div, 'id'), 'mine');
  assert.equal(g.doc.getAttribute(g.div, 'id'), 'a');
});

test('the prototype keeps its methods, names and lengths', () => {
  const proto = addon.NativeDocument.prototype;
  const names = Object.getOwnPropertyNames(proto).filter((n) => n !== 'constructor');
  assert.equal(names.length, 78);
  for (const name of ['setAttribute', 'appendChild', 'getAttribute', 'textContent', 'nodeValue']) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    assert.equal(typeof d.value, 'function');
    assert.equal(d.value.name, '');
    assert.ok(d.writable && d.enumerable && d.configurable, name);
  }
  // Attributes of many elements: the tables start again past their bound,
  // and answers stay right.
  const html = Array.from({ length: 20000 }, (_, k) => `<b id=n${k}></b>`).join('');
  const doc = parseHtmlDocumentNative(html);
  doc.firstChild(doc.documentNode());
  const bs = doc.querySelectorAll(doc.documentNode(), 'b');
  for (let pass = 0; pass < 3; pass++) {
    for (let k = 0; k < bs.length; k += 7) assert.equal(doc.getAttribute(bs[k], 'id'), `n${k}`);
  }
});
