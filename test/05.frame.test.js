'use strict';
// The host frame: class shape, node-number encoding, argument conversion,
// the unwrap failure and loading in worker threads.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const native = require('..');
const { NativeDocument } = native;

const BASE = 4294967296;

test('exports exactly the class and the parse functions', () => {
  assert.deepEqual(Object.keys(native).sort(),
    ['NativeDocument', 'parseHtmlBytes', 'parseHtmlBytesWithEncoding', 'parseHtmlDocumentNative']);
  assert.equal(typeof NativeDocument, 'function');
});

test('prototype methods are writable, enumerable, configurable and sorted by name', () => {
  const names = Object.getOwnPropertyNames(NativeDocument.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(names, [...names].sort());
  for (const name of names) {
    const d = Object.getOwnPropertyDescriptor(NativeDocument.prototype, name);
    assert.equal(typeof d.value, 'function', name);
    assert.ok(d.writable && d.enumerable && d.configurable, name);
  }
});

test('a receiver that is not an instance reaches the callback and fails to unwrap', () => {
  const message = 'Failed to unwrap exclusive reference of `NativeDocument` type from napi value';
  for (const receiver of [{}, Object.create(NativeDocument.prototype), null, 42]) {
    assert.throws(() => NativeDocument.prototype.nodeName.call(receiver, BASE),
      (e) => e instanceof Error && e.code === 'InvalidArg' && e.message === message);
  }
});

test('the constructor refuses a call without new', () => {
  assert.throws(() => NativeDocument(), (e) => e instanceof Error && e.code === 'InvalidArg');
});

test('node numbers decode and are checked', () => {
  const doc = new NativeDocument();
  const cases = [
    // [argument, code, message]
    [-1, 'InvalidArg', 'node id must be non-negative'],
    [-0.5, 'GenericFailure', 'invalid node id NodeId { index: 0, generation: 0 }'],
    [BASE + 1000, 'GenericFailure', 'invalid node id NodeId { index: 1000, generation: 1 }'],
    [0, 'GenericFailure', 'invalid node id NodeId { index: 0, generation: 0 }'],
    [2 * BASE + 3, 'GenericFailure', 'invalid node id NodeId { index: 3, generation: 2 }'],
    [NaN, 'GenericFailure', 'invalid node id NodeId { index: 0, generation: 0 }'],
    [BASE + 1.75, null, null], // fractional parts are truncated: slot 1
    ['1', 'NumberExpected', null],
    [undefined, 'NumberExpected', null],
    [null, 'NumberExpected', null],
    [{}, 'NumberExpected', null],
    [10n, 'NumberExpected', null],
  ];
  for (const [arg, code, message] of cases) {
    if (code === null) {
      assert.equal(doc.nodeName(arg), 'HTML');
      continue;
    }
    assert.throws(() => doc.nodeName(arg), (e) => {
      assert.ok(e instanceof Error);
      assert.equal(e.code, code, String(arg));
      if (message) assert.equal(e.message, message);
      return true;
    });
  }
  assert.throws(() => doc.nodeName(), (e) => e.code === 'NumberExpected');
});

test('string arguments are type checked', () => {
  const doc = new NativeDocument();
  for (const bad of [1, null, undefined, {}, true]) {
    assert.throws(() => doc.createElement(bad), (e) => e.code === 'StringExpected' && e.message.length > 0);
  }
  assert.throws(() => doc.setNodeValue(BASE + 1, 5), (e) => e.code === 'StringExpected');
});

test('argument errors win over negative node numbers (read first, decode after)', () => {
  const doc = new NativeDocument();
  assert.throws(() => doc.setNodeValue(-1, 5), (e) => e.code === 'StringExpected');
  assert.throws(() => doc.setNodeValue(-1, 'x'), (e) => e.code === 'InvalidArg');
});

test('surplus arguments are ignored', () => {
  const doc = new NativeDocument();
  assert.equal(doc.nodeName(BASE + 1, 'extra', {}), 'HTML');
});

test('two instances share no nodes', () => {
  const a = new NativeDocument();
  const b = new NativeDocument();
  const el = a.createElement('span');
  assert.equal(el, BASE + 4);
  assert.throws(() => b.nodeName(el), /invalid node id NodeId \{ index: 4, generation: 1 \}/);
  assert.equal(b.createElement('p'), BASE + 4);
  assert.equal(a.nodeName(el), 'SPAN');
  assert.equal(b.nodeName(el), 'P');
});

test('the module loads in worker threads, each with its own class', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const { NativeDocument } = require(${JSON.stringify(require.resolve('..'))});
    const d = new NativeDocument();
    const e = d.createElement('DIV');
    parentPort.postMessage([d.documentNode(), d.nodeName(e), NativeDocument.name]);
  `;
  const runs = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  })));
  for (const r of runs) assert.deepEqual(r, [BASE, 'DIV', 'NativeDocument']);
  // The main thread's class still works after the workers are gone.
  assert.equal(new NativeDocument().documentNode(), BASE);
});
