'use strict';
// Navigation and the node model read in JavaScript from the shared node
// records, against the addon's own methods as the reference: the addon's
// functions are taken from the prototype before the package installs its
// JavaScript ones, and every case compares result, or thrown error (type,
// code, message, own keys), exactly. Then: records that grow after their
// views were taken, changes seen at once, many documents, worker threads,
// documents collected with their views, and a detached chunk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');

// Before the package: the class as the addon defines it.
const addon = require('../lib/addon.js');
const proto = addon.NativeDocument.prototype;
const KEYS_BEFORE = Reflect.ownKeys(proto);
const DESCRIPTORS_BEFORE = Object.getOwnPropertyDescriptors(proto);
const nodeRecordBuffers = addon.internal.nodeRecordBuffers;

const MOVED = [
  'body', 'childElementCount', 'compareDocumentPosition', 'contains', 'documentElement', 'documentNode', 'documentType', 'firstChild',
  'firstElementChild', 'head', 'isConnected', 'lastChild', 'lastElementChild', 'nextElementSibling', 'nextSibling',
  'nodeName', 'nodeType', 'parentNode', 'previousElementSibling', 'previousSibling',
];
const NATIVE = Object.fromEntries(MOVED.map((n) => [n, proto[n]]));

const { NativeDocument, parseHtmlDocumentNative } = require('..');
const BASE = 4294967296;
const root = path.resolve(__dirname, '..');

// Arity of each moved method: how many node arguments it reads.
const ARITY = Object.fromEntries(MOVED.map((n) => [n, 1]));
for (const n of ['body', 'documentElement', 'documentNode', 'documentType', 'head']) ARITY[n] = 0;
ARITY.contains = 2;
ARITY.compareDocumentPosition = 2;

function outcome(fn, receiver, args) {
  try {
    return { value: fn.apply(receiver, args) };
  } catch (e) {
    return { threw: [Object.getPrototypeOf(e) === Error.prototype, e.code, e.message, Object.keys(e)] };
  }
}

// Names an argument without converting it.
function show(x) {
  if (typeof x === 'number') return Object.is(x, -0) ? '-0' : String(x);
  if (typeof x === 'bigint') return `${x}n`;
  if (typeof x === 'string') return JSON.stringify(x);
  if (x === null || typeof x !== 'object' && typeof x !== 'function') return typeof x === 'symbol' ? 'symbol' : String(x);
  return typeof x;
}

function same(name, receiver, args, where) {
  const a = outcome(NATIVE[name], receiver, args);
  const b = outcome(proto[name], receiver, args);
  if (!isDeepStrictEqual(a, b)) assert.deepStrictEqual(b, a, `${where}: ${name}(${args.map(show).join(', ')})`);
  return a;
}

let valueOfCalls = 0;
const counting = { valueOf() { valueOfCalls++; return BASE + 1; }, toString() { valueOfCalls++; return '1'; } };

// Numbers of every odd kind, and things that are not numbers.
function oddArguments(count) {
  return [
    -1, -0, 0, 0.5, -0.5, 0.99999, NaN, Infinity, -Infinity, 1, 3,
    BASE - 1, BASE - 0.5, BASE, BASE + 0.25, BASE + 1.75, BASE + count - 1, BASE + count - 0.5, BASE + count,
    BASE + count + 1000, 2 * BASE - 1, 2 * BASE, 2 * BASE + 1, 2 * BASE + 3, BASE * 2 ** 20 + 1,
    2 ** 53 - 1, 2 ** 53, 2 ** 53 + 2, 2 ** 62, 2 ** 63, 2 ** 63 + 2 ** 11, 2 ** 64, 1e300, Number.MAX_VALUE,
    -(2 ** 31), -(2 ** 53), -(2 ** 63), -(2 ** 64), -1e300, -Number.MAX_VALUE, Number.MIN_VALUE, Number.EPSILON,
    -Number.MIN_VALUE, BASE * 2 ** 31 + 1, BASE * (2 ** 31 - 1) + 1,
    '4294967297', '', 'x', true, false, null, undefined, {}, [], [BASE], counting, new Number(BASE + 1),
    4294967297n, 1n, Symbol('s'), () => BASE,
  ];
}

// A document with every kind of node, detached ones and names of every
// shape, and the node numbers of all its slots (and a few past them).
function richDocument() {
  const doc = parseHtmlDocumentNative(
    '<!DOCTYPE html><html><head><title>t</title></head><body class=b>' +
    '<div id=a>x<p>one<b>two</b>three</p><!--c--><template><i>t</i>u</template><svg><g/></svg></div>' +
    'tail<my-el>m</my-el></body></html>');
  const frag = doc.createDocumentFragment();
  doc.appendChild(frag, doc.createElement('Span'));
  doc.appendChild(frag, doc.createTextNode('ft'));
  doc.createElement('\u00e4B');
  doc.createElement('');
  const detached = doc.createElement('section');
  doc.appendChild(detached, doc.createComment('dc'));
  doc.createDocumentType('Html', 'p', 's');
  const last = doc.createTextNode('end');
  const count = last - BASE + 1;
  const nodes = [];
  for (let i = 0; i < count + 3; i++) nodes.push(BASE + i);
  return { doc, nodes, count };
}

test('the JavaScript methods take the addon\'s places: key order, attributes, name, length, shape', () => {
  assert.deepEqual(Reflect.ownKeys(proto), KEYS_BEFORE);
  for (const name of MOVED) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    const before = DESCRIPTORS_BEFORE[name];
    assert.notEqual(d.value, before.value, `${name} was replaced`);
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [before.writable, before.enumerable, before.configurable], name);
    const fn = d.value;
    const original = before.value;
    assert.equal(typeof fn, 'function');
    assert.equal(fn.name, original.name, name);
    assert.equal(fn.length, original.length, name);
    assert.deepEqual(Reflect.ownKeys(fn), Reflect.ownKeys(original), name);
    for (const key of Reflect.ownKeys(original)) {
      const [x, y] = [Object.getOwnPropertyDescriptor(fn, key), Object.getOwnPropertyDescriptor(original, key)];
      assert.deepEqual([x.writable, x.enumerable, x.configurable, typeof x.value],
        [y.writable, y.enumerable, y.configurable, typeof y.value], `${name}.${String(key)}`);
    }
    assert.equal(Object.getPrototypeOf(fn), Object.getPrototypeOf(original));
    // Called with new, both fail on the receiver.
    const a = outcome(() => new original(BASE), null, []);
    const b = outcome(() => new fn(BASE), null, []);
    assert.deepStrictEqual(b, a, `new ${name}`);
  }
});

test('every moved method answers as the addon does: receivers x arguments x node kinds', () => {
  const { doc, nodes, count } = richDocument();
  const fresh = new NativeDocument();
  class Sub extends NativeDocument {}
  const receivers = [
    ['parsed', doc], ['fresh', fresh], ['subclass', new Sub()], ['plain object', {}],
    ['prototype object', Object.create(NativeDocument.prototype)], ['null', null], ['undefined', undefined],
    ['number', 42], ['string', 'doc'], ['function', () => doc], ['proxy', new Proxy(doc, {})],
    ['frozen', Object.freeze(new NativeDocument())],
  ];
  const odd = oddArguments(count);
  valueOfCalls = 0;
  for (const [label, receiver] of receivers) {
    const many = receiver === doc;
    for (const name of MOVED) {
      const arity = ARITY[name];
      same(name, receiver, [], label);
      if (arity === 0) {
        same(name, receiver, [BASE + 1, 'extra'], label);
        continue;
      }
      const singles = many ? [...nodes, ...odd] : odd;
      if (arity === 1) {
        for (const x of singles) same(name, receiver, [x], label);
        same(name, receiver, [BASE + 1, 'surplus', {}], label);
        continue;
      }
      // Two node arguments: every live pair on the parsed document, odd
      // values against a few nodes elsewhere.
      const firsts = many ? nodes : [BASE, BASE + 2, BASE + 3];
      for (const x of firsts) for (const y of firsts) same(name, receiver, [x, y], label);
      for (const x of odd) {
        same(name, receiver, [x, BASE + 3], label);
        same(name, receiver, [BASE + 1, x], label);
        same(name, receiver, [x, x], label);
      }
      same(name, receiver, [BASE], label);
    }
  }
  assert.equal(valueOfCalls, 0, 'no argument was converted');
});

// All moved one-argument methods on every slot, JS against the addon.
function compareAll(doc, where) {
  const count = doc.createTextNode('') - BASE + 1;
  for (const name of MOVED) {
    if (ARITY[name] === 0) same(name, doc, [], where);
    else if (ARITY[name] === 1) for (let i = 0; i <= count; i++) same(name, doc, [BASE + i], where);
  }
  for (let i = 0; i < count; i += 7) {
    same('contains', doc, [BASE + 3, BASE + i], where);
    same('compareDocumentPosition', doc, [BASE + 3, BASE + i], where);
    same('compareDocumentPosition', doc, [BASE + i, BASE + ((i * 31) % count)], where);
  }
  return count;
}

test('records that grow after their views were taken, chunk after chunk', () => {
  const doc = new NativeDocument();
  assert.equal(doc.firstChild(doc.documentNode()), BASE + 1); // views taken: four nodes
  let parent = doc.body();
  for (let round = 0; round < 6; round++) {
    // A few thousand nodes natively, with names first seen now.
    for (let i = 0; i < 700; i++) {
      const e = doc.createElement(`el-${round}-${i % 50}`);
      doc.appendChild(i % 3 ? parent : doc.body(), e);
      doc.appendChild(e, doc.createTextNode('t'));
      if (i % 10 === 0) parent = e;
      if (i % 17 === 0) doc.insertBefore(doc.body(), doc.createComment('c'), doc.firstChild(doc.body()));
    }
    doc.setInnerHtml(parent, '<ul>' + '<li>a<b>b</b></li>'.repeat(200) + '</ul>');
    compareAll(doc, `round ${round}`);
  }
  // A walk in JavaScript meets every node the addon lists, in order.
  const walked = [];
  const rootId = doc.documentNode();
  for (let n = rootId; n !== null;) {
    walked.push(n);
    let next = doc.firstChild(n);
    while (next === null && n !== rootId) {
      next = doc.nextSibling(n);
      if (next === null) n = doc.parentNode(n);
    }
    if (n === rootId && next === null) break;
    n = next;
  }
  assert.deepEqual(walked, doc.documentOrderIds(rootId));
  assert.ok(walked.length > 10000);
});

test('changes made natively are seen at once', () => {
  const doc = parseHtmlDocumentNative('<ul><li>1<li>2<li>3</ul><p>x</p>');
  const ul = doc.firstElementChild(doc.body());
  const [a, b, c] = doc.elementChildren(ul);
  const steps = [
    () => doc.removeChild(ul, b),
    () => doc.insertBefore(ul, b, a),
    () => doc.appendChild(doc.body(), a),
    () => doc.replaceChild(ul, a, c),
    () => doc.setInnerHtml(ul, '<li>n</li>text'),
    () => doc.replaceChildren(doc.body(), [b, ul]),
    () => doc.clearChildren(ul),
    () => doc.setTextContent(doc.body(), 'only text'),
  ];
  for (const [i, step] of steps.entries()) {
    doc.nodeName(a); // views in use before each change
    step();
    for (const n of [a, b, c, ul, doc.body()]) {
      for (const name of MOVED) if (ARITY[name] === 1) same(name, doc, [n], `step ${i}`);
    }
  }
});

test('many documents, each with its own names and pointers', () => {
  const docs = [];
  for (let i = 0; i < 120; i++) {
    const d = i % 3 === 0 ? new NativeDocument() : parseHtmlDocumentNative(`<${['p', 'div', 'ul'][i % 3]}>x</${['p', 'div', 'ul'][i % 3]}><span>${i}</span>`);
    // Atoms numbered differently in each: the names are created in
    // another order per document.
    for (let k = 0; k < 5; k++) d.appendChild(d.body(), d.createElement(`n${(i + k) % 7}`));
    docs.push(d);
  }
  for (let round = 0; round < 2; round++) {
    for (const d of docs) compareAll(d, `document ${docs.indexOf(d)}`);
  }
  // A node number of one document used on another names that one's slot.
  assert.equal(docs[1].nodeName(docs[0].lastChild(docs[0].body())), NATIVE.nodeName.call(docs[1], docs[0].lastChild(docs[0].body())));
});

test('worker threads have their own views and names', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const addon = require(${JSON.stringify(path.join(root, 'lib', 'addon.js'))});
    const p = addon.NativeDocument.prototype;
    const names = ['firstChild', 'nextSibling', 'nodeName', 'nodeType', 'parentNode', 'childElementCount', 'isConnected'];
    const native = Object.fromEntries(names.map((n) => [n, p[n]]));
    const { parseHtmlDocumentNative } = require(${JSON.stringify(root)});
    let mismatches = 0, calls = 0;
    for (let k = 0; k < 20; k++) {
      const d = parseHtmlDocumentNative('<div>' + '<i>a</i><b>b</b><w' + k + '>c</w' + k + '>'.repeat(30) + '</div>');
      for (let i = 0; i < 200; i++) d.appendChild(d.body(), d.createElement('x' + (i % 9)));
      const n = d.createTextNode('') - 4294967296;
      for (let s = 0; s <= n; s++) for (const name of names) {
        calls++;
        let a, b;
        try { a = native[name].call(d, 4294967296 + s); } catch (e) { a = e.message; }
        try { b = p[name].call(d, 4294967296 + s); } catch (e) { b = e.message; }
        if (a !== b) mismatches++;
      }
    }
    parentPort.postMessage([mismatches, calls]);
  `;
  const runs = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  })));
  for (const [mismatches, calls] of runs) {
    assert.equal(mismatches, 0);
    assert.ok(calls > 10000);
  }
  compareAll(richDocument().doc, 'main thread after the workers');
});

test('documents collected while their views were taken free their chunks', () => {
  const code = `
    const { NativeDocument, parseHtmlDocumentNative } = require('.');
    const html = '<ul>' + '<li class=x>a<b>b</b></li>'.repeat(400) + '</ul>';
    async function round() {
      for (let i = 0; i < 300; i++) {
        const d = i % 2 ? parseHtmlDocumentNative(html) : new NativeDocument();
        for (let k = 0; k < 300; k++) d.appendChild(d.body(), d.createElement('p'));
        let n = 0;
        for (let c = d.firstChild(d.body()); c !== null; c = d.nextSibling(c)) n += d.nodeName(c).length;
        if (!n) throw new Error('no walk');
      }
      // Finalizers run from the event loop, after a collection found the
      // documents unreachable.
      for (let k = 0; k < 4; k++) {
        global.gc();
        await new Promise(setImmediate);
      }
      return process.memoryUsage().rss;
    }
    (async () => {
    await round(); await round();
    const before = await round();
    for (let r = 0; r < 4; r++) await round();
    const after = await round();
    // Some documents stay alive with views when the process ends.
    globalThis.kept = [parseHtmlDocumentNative(html), new NativeDocument()];
    globalThis.kept.forEach((d) => d.firstChild(d.documentNode()));
    if (after - before > 40 * 1048576) throw new Error('memory grew by ' + ((after - before) / 1048576).toFixed(1) + ' MB');
    })().catch((e) => { console.error(e); process.exit(1); });
  `;
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', code], { cwd: root, encoding: 'utf8', timeout: 240000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
});

test('a document with a detached chunk is refused by every method instead of being read', () => {
  const message = 'the node records of this document were detached';
  const refused = (f) => assert.throws(f, (e) => e.code === 'GenericFailure' && e.message === message);

  // Chunk 0, detached before the JavaScript side took its views.
  const doc = parseHtmlDocumentNative('<p id=a>x</p>');
  const other = parseHtmlDocumentNative('<p id=a>x</p>');
  const [first] = nodeRecordBuffers(doc);
  structuredClone(first, { transfer: [first] });
  assert.equal(first.byteLength, 0);
  for (const f of [
    () => doc.firstChild(BASE), () => doc.nodeName(BASE + 1), () => doc.documentNode(), () => doc.body(),
    () => doc.getAttribute(BASE + 4, 'id'), () => doc.serializeNode(BASE), () => doc.createElement('x'),
    () => doc.querySelectorAll(BASE, 'p'), () => doc.childNodes(BASE), () => nodeRecordBuffers(doc),
  ]) refused(f);
  assert.equal(other.getAttribute(other.querySelector(BASE, 'p'), 'id'), 'a');

  // A later chunk, detached after the views were taken: the JavaScript
  // side has not seen it yet; what it reads there goes to the addon, which
  // refuses the document (records in the chunks still there read as ever).
  const grown = new NativeDocument();
  assert.equal(grown.nodeName(grown.body()), 'BODY');
  for (let i = 0; i < 600; i++) grown.appendChild(grown.body(), grown.createElement('i'));
  const buffers = nodeRecordBuffers(grown);
  assert.ok(buffers.length >= 2);
  const last = buffers[buffers.length - 1];
  structuredClone(last, { transfer: [last] });
  refused(() => grown.nodeName(BASE + 590));
  refused(() => grown.nextSibling(BASE + 590));
  refused(() => grown.getAttribute(BASE + 590, 'id'));
  refused(() => grown.textContent(BASE));

  // Buffers the JavaScript side holds cannot be transferred away.
  const held = parseHtmlDocumentNative('<p>x</p>');
  held.firstChild(BASE);
  const [mine] = nodeRecordBuffers(held);
  try { structuredClone(mine, { transfer: [mine] }); } catch { /* refused outright is fine too */ }
  assert.ok(mine.byteLength > 0);
  assert.equal(held.nodeName(held.firstElementChild(held.body())), 'P');
});
