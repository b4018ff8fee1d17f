'use strict';
// The methods that return node-id lists and attribute-name lists, built in
// JS from a buffer the native side fills: each is compared with the native method it stands for
// (taken from the addon before the package's JS layer replaced it) on
// tables of receivers and arguments, for results, thrown errors, the shape
// of the function, lists far longer than the buffer, calls made while a
// list is being built, many documents and worker threads.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');

// The native functions, before index.js puts the JS ones in their place.
const addon = require('../lib/addon.js');
const NAMES = [
  'ancestorPathIds', 'attributeNames', 'childNodes', 'customElementCandidateIds', 'documentOrderIds', 'documentOrderIdsByFilter',
  'elementChildren', 'elementsByClassName', 'elementsById', 'elementsByName', 'formControlIds',
  'labelIdsForControl', 'optionElementIds', 'querySelectorAll', 'windowNamedPropertyCandidateIds',
];
const proto = addon.NativeDocument.prototype;
const KEYS_BEFORE = Reflect.ownKeys(proto);
const DESCRIPTORS_BEFORE = Object.getOwnPropertyDescriptors(proto);
const NATIVE = Object.fromEntries(NAMES.map((n) => [n, proto[n]]));

const native = require('..');
const { NativeDocument, parseHtmlDocumentNative } = native;
const P = NativeDocument.prototype;
const BASE = 4294967296;

const foreign = require('./support/foreign.js').foreignAddon().addon;

const HTML = `<!DOCTYPE html><html><head><title>t</title></head><body>
<form id=f name=f1><input id=i name=q class="a b"><label for=i id=l>L</label><label>in <input id=j></label>
<select id=s name=sel><optgroup><option>1</option></optgroup><option>2</select><button>b</button><output id=o></output></form>
<x-el class=a name=q id=c></x-el><img name=pic id=pic><div id=i class="b A">text<!--c--><p class=a>p</p></div>
<template id=t><p class=a>t</p></template><iframe name=fr></iframe><embed name=e><object name=ob id=ob></object>
<datalist id=dl><option>x</datalist><ul><li>1<li class=a>2<li>3</ul><input form=f name=late>
</body></html>`;

function fixture() {
  const doc = parseHtmlDocumentNative(HTML);
  // Detached nodes: an element with an indexed id, and a subtree.
  const loose = doc.createElement('span');
  doc.setAttribute(loose, 'id', 'i');
  doc.setAttribute(loose, 'class', 'a');
  const frag = doc.createDocumentFragment();
  doc.appendChild(frag, doc.createElement('x-frag'));
  return doc;
}

// Counts every conversion a value's methods would see: none may happen.
let conversions = 0;
const sneaky = {
  valueOf() { conversions++; return BASE + 1; },
  toString() { conversions++; return 'a'; },
  [Symbol.toPrimitive]() { conversions++; return BASE + 1; },
};
const ODD = [-1, -0, 0, NaN, Infinity, -Infinity, 0.5, BASE + 1.75, BASE - 1, BASE + 99999, 2 ** 53, 2 ** 63, -(2 ** 63),
  '1', '', 'a', sneaky, 10n, null, undefined, true, [], Symbol('s'), () => BASE];

function nodesOf(doc) {
  const ids = NATIVE.documentOrderIds.call(doc, doc.documentNode());
  const template = NATIVE.querySelectorAll.call(doc, doc.documentNode(), 'template')[0];
  return ids.concat(NATIVE.documentOrderIds.call(doc, doc.templateContent(template)));
}

// Second arguments per method: strings where it reads a string, masks
// where it reads one.
const STRINGS = ['a', 'a b', 'b A', ' a ', '', 'q', 'i', 'f1', 'p', 'li', '*', 'div > p', 'form :is(input, output)',
  ':nope', '#', 'li:nth-child(2n+1)', 'A'];
const MASKS = [0xFFFFFFFF, 0, 1, 4, 0x80, 0x85, 2 ** 32 + 1, -1, 1.5];
const SECOND = {
  documentOrderIdsByFilter: MASKS,
  elementsByClassName: STRINGS,
  elementsByName: STRINGS,
  querySelectorAll: STRINGS,
};

function outcome(fn, receiver, args) {
  try {
    const v = fn.apply(receiver, args);
    return { value: v, array: Array.isArray(v), keys: Array.isArray(v) ? Object.keys(v).length : 0 };
  } catch (e) {
    return { error: [Object.getPrototypeOf(e) === Error.prototype, e.code, e.message, Object.keys(e).join()] };
  }
}

// A label that converts nothing.
const show = (v) => (typeof v === 'number' || typeof v === 'boolean' || v === null || v === undefined ? String(v)
  : typeof v === 'string' ? JSON.stringify(v) : typeof v === 'bigint' ? `${v}n` : typeof v);

function same(name, receiver, args, label) {
  const want = outcome(NATIVE[name], receiver, args);
  const got = outcome(P[name], receiver, args);
  assert.deepStrictEqual(got, want, `${name}${label}`);
}

test('the JS methods have the native ones\' places, attributes, names and lengths', () => {
  assert.deepEqual(Reflect.ownKeys(P), KEYS_BEFORE);
  assert.equal(Object.keys(P).length, 78);
  for (const name of NAMES) {
    const fn = P[name];
    assert.notEqual(fn, NATIVE[name], name);
    const { value: _a, ...before } = DESCRIPTORS_BEFORE[name];
    const { value: _b, ...after } = Object.getOwnPropertyDescriptor(P, name);
    assert.deepEqual(after, before, name);
    assert.deepEqual(Reflect.ownKeys(fn), Reflect.ownKeys(NATIVE[name]), name);
    for (const key of ['length', 'name', 'arguments', 'caller']) {
      assert.deepEqual(Object.getOwnPropertyDescriptor(fn, key), Object.getOwnPropertyDescriptor(NATIVE[name], key),
        `${name}.${key}`);
    }
    const { value: protoObject, ...protoDescriptor } = Object.getOwnPropertyDescriptor(fn, 'prototype');
    const { value: nativeProto, ...nativeDescriptor } = Object.getOwnPropertyDescriptor(NATIVE[name], 'prototype');
    assert.deepEqual(protoDescriptor, nativeDescriptor, name);
    assert.equal(protoObject.constructor, fn);
    assert.equal(nativeProto.constructor, NATIVE[name]);
    assert.equal(Object.getPrototypeOf(fn), Object.getPrototypeOf(NATIVE[name]));
  }
  // Nothing else is exported.
  assert.deepEqual(Object.keys(native).sort(),
    ['NativeDocument', 'parseHtmlBytes', 'parseHtmlBytesWithEncoding', 'parseHtmlDocumentNative']);
});

test('results and errors match the native methods on every receiver and argument', () => {
  const doc = fixture();
  const other = new NativeDocument();
  const nodes = nodesOf(doc);
  const receivers = [['', doc], [' on another document', other], [' on {}', {}], [' on null', null],
    [' on undefined', undefined], [' on an object inheriting the prototype', Object.create(P)], [' on 7', 7]];
  if (foreign) receivers.push([' on a foreign object', foreign.wrap(1)]);
  const firsts = nodes.concat(ODD);
  for (const name of NAMES) {
    const seconds = (SECOND[name] || []).concat(ODD);
    for (const [label, receiver] of receivers) {
      const full = receiver === doc;
      same(name, receiver, [], `()${label}`);
      for (const a of full ? firsts : ODD.slice(0, 6)) {
        same(name, receiver, [a], `(${show(a)})${label}`);
        if (!SECOND[name] && name !== 'elementsById') continue;
        for (const b of full ? seconds : seconds.slice(0, 3)) {
          same(name, receiver, [a, b], `(${show(a)}, ${show(b)})${label}`);
        }
      }
      // Surplus arguments are ignored.
      same(name, receiver, [nodes[5], SECOND[name] ? SECOND[name][0] : 1, sneaky, -1], `(surplus)${label}`);
    }
    // Construct calls reach the receiver check the same way.
    const construct = (fn) => { try { new fn(doc.documentNode()); return null; } catch (e) { return [e.code, e.message]; } };
    assert.deepEqual(construct(P[name]), construct(NATIVE[name]), name);
  }
  assert.equal(conversions, 0);
});

test('a list far longer than the buffer, then short ones, then long again', () => {
  const doc = new NativeDocument();
  const body = doc.body();
  const kids = [];
  for (let i = 0; i < 30000; i++) kids.push(doc.createElement(i % 3 ? 'p' : 'b'));
  doc.appendChildren(body, kids);
  assert.deepEqual(P.childNodes.call(doc, body), NATIVE.childNodes.call(doc, body));
  assert.deepEqual(doc.childNodes(body), kids);
  assert.deepEqual(doc.elementChildren(doc.documentElement()), [doc.head(), body]);
  assert.deepEqual(doc.querySelectorAll(body, 'b'), kids.filter((_, i) => i % 3 === 0));
  assert.deepEqual(doc.documentOrderIds(doc.documentNode()).length, 30004);
  assert.deepEqual(doc.childNodes(doc.head()), []);
});

test('a list past the size the buffer keeps, and the buffer going back to its first size', () => {
  // 2^21 + a few ids: past what a grown buffer may keep.
  const n = (1 << 21) + 10;
  const doc = parseHtmlDocumentNative(`<body>${'<br>'.repeat(n)}`);
  const body = doc.body();
  for (let round = 0; round < 2; round++) {
    const all = doc.childNodes(body);
    assert.equal(all.length, n);
    assert.equal(all[0], doc.firstChild(body));
    assert.equal(all[n - 1], doc.lastChild(body));
    for (let i = 0; i < n; i += 4099) assert.equal(all[i], all[0] + i);
    assert.deepEqual(doc.childNodes(doc.documentElement()), [doc.head(), body]);
    assert.deepEqual(doc.ancestorPathIds(all[7]), NATIVE.ancestorPathIds.call(doc, all[7]));
  }
});

test('calls made while a list is being stored (a setter on Array.prototype) get their own results', () => {
  const doc = fixture();
  const nodes = nodesOf(doc);
  const root = doc.documentNode();
  const named = NATIVE.querySelectorAll.call(doc, root, '[name]');
  function run(impl) {
    // Not an array: its own stores must not reach the setters.
    const log = Object.create(null);
    let entries = 0;
    let depth = 0;
    Object.defineProperty(Array.prototype, '2', {
      configurable: true,
      set(v) {
        log[entries++] = ['set 2', v, depth];
        if (depth++ < 2) {
          log[entries++] = ['nested', impl.documentOrderIds.call(doc, nodes[10]), impl.childNodes.call(doc, doc.body())];
          log[entries++] = ['deep', impl.querySelectorAll.call(doc, root, 'li')];
        }
        depth--;
      },
    });
    Object.defineProperty(Array.prototype, '5', {
      configurable: true,
      set(v) {
        log[entries++] = ['set 5', v, depth];
        if (depth++ < 3) {
          log[entries++] = ['class', impl.elementsByClassName.call(doc, root, 'a')];
          log[entries++] = ['names', impl.attributeNames.call(doc, named[0]), impl.attributeNames.call(doc, named[1])];
        }
        depth--;
      },
    });
    try {
      const outer = impl.documentOrderIds.call(doc, root);
      return { outer, keys: Object.keys(outer), log: { ...log }, entries };
    } finally {
      delete Array.prototype[2];
      delete Array.prototype[5];
    }
  }
  const want = run(NATIVE);
  const got = run(P);
  assert.deepStrictEqual(got, want);
  assert.ok(want.entries > 10);
  // A setter that throws ends the list with its exception, and the next
  // lists are whole again.
  const boom = new Error('boom');
  for (const impl of [NATIVE, P]) {
    Object.defineProperty(Array.prototype, '3', { configurable: true, set() { throw boom; } });
    try {
      assert.throws(() => impl.documentOrderIds.call(doc, root), (e) => e === boom);
    } finally {
      delete Array.prototype[3];
    }
  }
  assert.deepEqual(doc.documentOrderIds(root), NATIVE.documentOrderIds.call(doc, root));
});

test('attribute names: new ones, long ones, odd ones and more than the table keeps', () => {
  const doc = new NativeDocument();
  const e = doc.createElement('p');
  const check = () => assert.deepStrictEqual(P.attributeNames.call(doc, e), NATIVE.attributeNames.call(doc, e));
  const names = ['id', 'class', 'data-\u00e9', '\u{1F600}', 'x'.repeat(64), 'y'.repeat(65), 'a\ud800b', 'A', ''];
  for (const name of names) {
    doc.setAttribute(e, name, 'v');
    check();
  }
  doc.removeAttribute(e, 'class');
  check();
  // Thousands of distinct names, in lists of one and of many: past the
  // number of names the table takes, lists go as strings, the same.
  const wide = doc.createElement('div');
  for (let i = 0; i < 5000; i++) {
    const one = doc.createElement('i');
    doc.setAttribute(one, `n${i}`, '');
    doc.setAttribute(one, 'id', '');
    assert.deepStrictEqual(doc.attributeNames(one), [`n${i}`, 'id']);
    if (i % 2) doc.setAttribute(wide, `w${i}`, '');
  }
  assert.deepStrictEqual(P.attributeNames.call(doc, wide), NATIVE.attributeNames.call(doc, wide));
  assert.equal(doc.attributeNames(wide).length, 2500);
  check();
  assert.deepStrictEqual(doc.attributeNames(doc.body()), []);
});

test('child lists follow changes as they are made, short and long', () => {
  const doc = new NativeDocument();
  const body = doc.body();
  const div = doc.createElement('div');
  doc.appendChild(body, div);
  const same = (node) => {
    assert.deepStrictEqual(doc.childNodes(node), NATIVE.childNodes.call(doc, node));
    assert.deepStrictEqual(doc.elementChildren(node), NATIVE.elementChildren.call(doc, node));
  };
  for (let i = 0; i < 70; i++) {
    const kid = i % 3 ? doc.createElement('b') : doc.createTextNode('t');
    if (i % 5 === 4) doc.insertBefore(div, kid, doc.firstChild(div));
    else doc.appendChild(div, kid);
    same(div);
    if (i % 7 === 6) {
      doc.removeChild(div, doc.lastChild(div));
      same(div);
    }
  }
  doc.appendChild(doc.createDocumentFragment(), div);
  same(div);
  same(body);
  doc.clearChildren(div);
  same(div);
});

test('lists of many documents, interleaved', () => {
  const docs = [];
  for (let i = 0; i < 300; i++) {
    docs.push(parseHtmlDocumentNative(`<ul>${'<li class=a>x</li>'.repeat(i % 13)}</ul><p class=a>`));
  }
  for (let round = 0; round < 2; round++) {
    for (let i = 0; i < docs.length; i++) {
      const d = docs[(i * 7) % docs.length];
      const root = d.documentNode();
      assert.deepEqual(d.querySelectorAll(root, 'li'), NATIVE.querySelectorAll.call(d, root, 'li'));
      assert.deepEqual(d.elementsByClassName(root, 'a'), NATIVE.elementsByClassName.call(d, root, 'a'));
      assert.deepEqual(d.documentOrderIds(root), NATIVE.documentOrderIds.call(d, root));
    }
  }
});

test('in worker threads the lists are right, each thread with its own buffer', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const { parseHtmlDocumentNative } = require(${JSON.stringify(require.resolve('..'))});
    const out = [];
    for (let i = 0; i < 50; i++) {
      const d = parseHtmlDocumentNative('<ul>' + '<li>x</li>'.repeat(i * 200) + '</ul>');
      out.push(d.querySelectorAll(d.documentNode(), 'li').length, d.childNodes(d.querySelector(d.documentNode(), 'ul')).at(-1));
    }
    parentPort.postMessage(out);
  `;
  const expected = [];
  for (let i = 0; i < 50; i++) {
    const d = parseHtmlDocumentNative('<ul>' + '<li>x</li>'.repeat(i * 200) + '</ul>');
    const ul = d.querySelector(d.documentNode(), 'ul');
    expected.push(i * 200, NATIVE.childNodes.call(d, ul).at(-1));
  }
  const runs = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  })));
  for (const r of runs) assert.deepEqual(r, expected);
});

// Last: calling the internal functions directly leaves the JS wrappers of
// this process reading a buffer the native side no longer writes.
test('a buffer taken away through the internal functions is never written into again', async () => {
  const doc = parseHtmlDocumentNative('<p>a</p><p>b</p><p>c</p>');
  const buffer = addon.internal.renewIdScratch().buffer;
  const { port1, port2 } = new MessageChannel();
  const received = new Promise((resolve) => port2.once('message', resolve));
  port1.postMessage(buffer, [buffer]);
  const moved = new Uint32Array(await received);
  port1.close();
  const before = Array.from(moved.subarray(0, 8));
  const fresh = addon.internal.childNodes(doc, doc.body());
  assert.ok(fresh instanceof Uint32Array && fresh.length > 0);
  assert.equal(fresh[0], 3);
  addon.internal.querySelectorAll(doc, doc.documentNode(), 'p');
  assert.deepEqual(Array.from(moved.subarray(0, 8)), before);
});
