'use strict';
// The node model: the initial tree, creation, names, values and links.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const invalid = (slot, gen = 1) => `invalid node id NodeId { index: ${slot}, generation: ${gen} }`;

test('a new document holds document, html, head and body', () => {
  const d = new NativeDocument();
  assert.deepEqual([d.documentNode(), d.documentElement(), d.head(), d.body()],
    [BASE, BASE + 1, BASE + 2, BASE + 3]);
  assert.deepEqual([BASE, BASE + 1, BASE + 2, BASE + 3].map((n) => d.nodeName(n)),
    ['#document', 'HTML', 'HEAD', 'BODY']);
  assert.equal(d.documentType(), null);
  assert.equal(d.parentNode(BASE), null);
  assert.equal(d.firstChild(BASE), BASE + 1);
  assert.equal(d.lastChild(BASE), BASE + 1);
  assert.equal(d.firstChild(BASE + 1), BASE + 2);
  assert.equal(d.lastChild(BASE + 1), BASE + 3);
  assert.equal(d.nextSibling(BASE + 2), BASE + 3);
  assert.equal(d.previousSibling(BASE + 3), BASE + 2);
  assert.equal(d.previousSibling(BASE + 2), null);
  assert.equal(d.parentNode(BASE + 3), BASE + 1);
  assert.equal(d.childElementCount(BASE + 1), 2);
  assert.equal(d.firstElementChild(BASE + 1), BASE + 2);
  assert.equal(d.lastElementChild(BASE + 1), BASE + 3);
  assert.equal(d.nextElementSibling(BASE + 2), BASE + 3);
  assert.equal(d.previousElementSibling(BASE + 3), BASE + 2);
  assert.equal(d.isConnected(BASE + 3), true);
});

test('node kinds, types, names and values', () => {
  const d = new NativeDocument();
  const cases = [
    // [create, nodeType, nodeName, nodeValue]
    [() => d.createElement('DIV'), 1, 'DIV', null],
    [() => d.createElement('äB'), 1, 'äB', null],
    [() => d.createElement(''), 1, '', null],
    [() => d.createElement('foreignObject'), 1, 'FOREIGNOBJECT', null],
    [() => d.createTextNode(' x&y '), 3, '#text', ' x&y '],
    [() => d.createTextNode(''), 3, '#text', ''],
    [() => d.createComment('c'), 8, '#comment', 'c'],
    [() => d.createDocumentFragment(), 11, '#document-fragment', null],
    [() => d.createDocumentType('Html', 'p', 's'), 10, 'Html', null],
    [() => BASE, 9, '#document', null],
  ];
  for (const [make, type, name, value] of cases) {
    const n = make();
    assert.equal(d.nodeType(n), type, name);
    assert.equal(d.nodeName(n), name);
    assert.equal(d.nodeValue(n), value);
    assert.equal(d.isConnected(n), n === BASE);
    assert.equal(d.parentNode(n), null);
  }
});

test('element names are lowercased in ASCII only', () => {
  const d = new NativeDocument();
  const a = d.createElement('äB');
  // nodeName upper-cases ASCII only, so the stored name is "äb".
  assert.equal(d.nodeName(a), 'äB');
  const b = d.createElement('ÄbC');
  assert.equal(d.nodeName(b), 'ÄBC');
});

test('setNodeValue replaces character data and ignores other kinds', () => {
  const d = new NativeDocument();
  const t = d.createTextNode('short');
  d.setNodeValue(t, 'a much longer text than before, to move the string');
  assert.equal(d.nodeValue(t), 'a much longer text than before, to move the string');
  d.setNodeValue(t, 'x');
  assert.equal(d.nodeValue(t), 'x');
  const c = d.createComment('a');
  d.setNodeValue(c, '');
  assert.equal(d.nodeValue(c), '');
  for (const n of [BASE, BASE + 1, d.createDocumentFragment(), d.createDocumentType('html', '', '')]) {
    assert.equal(d.setNodeValue(n, 'ignored'), undefined);
    assert.equal(d.nodeValue(n), null);
  }
  assert.throws(() => d.setNodeValue(BASE + 999, 'x'), { message: invalid(999) });
});

test('a template element gets its content fragment in the next slot', () => {
  const d = new NativeDocument();
  const t = d.createElement('TEMPLATE');
  assert.equal(t, BASE + 4);
  assert.equal(d.nodeType(BASE + 5), 11);
  assert.equal(d.parentNode(BASE + 5), null);
  assert.equal(d.firstChild(t), null);
  assert.equal(d.createElement('p'), BASE + 6);
});

test('doctype fields', () => {
  const d = new NativeDocument();
  const dt = d.createDocumentType('html', '-//W3C//DTD HTML 4.01//EN', 'http://www.w3.org/TR/html4/strict.dtd');
  assert.equal(d.documentTypeName(dt), 'html');
  assert.equal(d.documentTypePublicId(dt), '-//W3C//DTD HTML 4.01//EN');
  assert.equal(d.documentTypeSystemId(dt), 'http://www.w3.org/TR/html4/strict.dtd');
  for (const m of ['documentTypeName', 'documentTypePublicId', 'documentTypeSystemId']) {
    assert.throws(() => d[m](BASE + 1), { code: 'GenericFailure', message: invalid(1) });
    assert.throws(() => d[m](BASE + 77), { message: invalid(77) });
  }
});

test('element navigation skips other kinds', () => {
  const d = new NativeDocument();
  const t = d.createTextNode('only text');
  assert.equal(d.childElementCount(t), 0);
  assert.equal(d.firstElementChild(t), null);
  assert.equal(d.childElementCount(BASE + 3), 0);
});

test('every node method refuses dead and foreign numbers', () => {
  const d = new NativeDocument();
  const methods = ['nodeType', 'nodeName', 'nodeValue', 'parentNode', 'firstChild', 'lastChild',
    'nextSibling', 'previousSibling', 'firstElementChild', 'lastElementChild', 'nextElementSibling',
    'previousElementSibling', 'childElementCount', 'isConnected'];
  for (const m of methods) {
    assert.throws(() => d[m](BASE + 4), { code: 'GenericFailure', message: invalid(4) }, m);
    assert.throws(() => d[m](2 * BASE + 1), { message: invalid(1, 2) }, m);
    assert.throws(() => d[m](-5), { code: 'InvalidArg', message: 'node id must be non-negative' }, m);
    assert.throws(() => d[m]('x'), { code: 'NumberExpected' }, m);
  }
});
