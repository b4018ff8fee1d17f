'use strict';
// Finding the instance behind a call: every method refuses every receiver
// that is not a live NativeDocument of this thread with the same error,
// including objects that another addon wrapped (which unwrap to a pointer
// of their own); and the instances are told apart correctly however many
// come and go, on the main thread and in workers.
const test = require('node:test');
const assert = require('node:assert/strict');
const v8 = require('node:v8');
const vm = require('node:vm');
const { Worker } = require('node:worker_threads');
const { NativeDocument, parseHtmlDocumentNative } = require('..');
const { foreignAddon } = require('./support/foreign.js');

const BASE = 4294967296;
const UNWRAP = 'Failed to unwrap exclusive reference of `NativeDocument` type from napi value';
const P = NativeDocument.prototype;
const METHODS = Object.keys(P);

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const found = foreignAddon();
const foreign = found.addon;
const foreignPath = found.file;
const needForeign = foreign ? {} : { skip: found.why };

function refusesReceiver(fn, receiver, args, label) {
  assert.throws(() => fn.apply(receiver, args), (e) => {
    assert.ok(e instanceof Error, label);
    assert.equal(e.code, 'InvalidArg', label);
    assert.equal(e.message, UNWRAP, label);
    assert.deepEqual(Object.keys(e), ['code'], label);
    return true;
  });
}

// Arguments that would each fail in their own way: the receiver is checked
// before any of them is read.
const ARGUMENT_SETS = [[], [BASE + 1, 'div', 'x'], [-1, -1], ['s', 's'], [{ valueOf() { throw new Error('read'); } }]];

test('every method refuses receivers that are not instances, before reading arguments', () => {
  const doc = new NativeDocument();
  const receivers = {
    'plain object': {},
    'object inheriting the prototype': Object.create(P),
    null: null,
    undefined,
    number: 42,
    string: 'doc',
    symbol: Symbol('doc'),
    bigint: 5n,
    function() {},
    array: [],
    'proxy of an instance': new Proxy(doc, {}),
    'the prototype': P,
    'the class': NativeDocument,
  };
  for (const name of METHODS) {
    for (const [label, receiver] of Object.entries(receivers)) {
      for (const args of ARGUMENT_SETS) refusesReceiver(P[name], receiver, args, `${name} on ${label}`);
    }
  }
  // The instance the proxy stands for is untouched and works.
  assert.equal(doc.nodeName(BASE + 1), 'HTML');
});

test('objects wrapped by another addon are refused and stay intact', needForeign, () => {
  const wrapped = [0, 1, 7, -1, BASE].map((n) => foreign.wrap(n));
  // One that also inherits the prototype, so that the methods are its own.
  const inheriting = Object.setPrototypeOf(foreign.wrap(3), P);
  for (const name of METHODS) {
    for (const w of wrapped) {
      for (const args of ARGUMENT_SETS) refusesReceiver(P[name], w, args, `${name} on a foreign object`);
    }
    refusesReceiver(inheriting[name], inheriting, [BASE + 1], `${name} called as a method of a foreign object`);
  }
  assert.deepEqual(wrapped.map((w) => foreign.unwrap(w)), [0, 1, 7, -1, BASE]);
  assert.equal(foreign.unwrap(inheriting), 3);
  // And ours are not the other addon's.
  assert.equal(typeof foreign.unwrap(new NativeDocument()), 'number');
});

test('many documents, made and collected in waves, each answer for themselves', async () => {
  const tag = (i) => `t${i % 97}`;
  let kept = [];
  for (let wave = 0; wave < 4; wave++) {
    const docs = [];
    for (let i = 0; i < 600; i++) {
      const d = i % 2 ? new NativeDocument() : parseHtmlDocumentNative(`<${tag(i)} id=x${i}></${tag(i)}>`);
      docs.push(d);
    }
    // Interleaved calls across all of them, old and new.
    const all = kept.concat(docs);
    for (let round = 0; round < 2; round++) {
      for (let i = 0; i < all.length; i++) {
        const d = all[i];
        const body = d.body();
        assert.equal(d.nodeName(body), 'BODY');
        const first = d.firstChild(body);
        if (first !== null) assert.equal(d.getAttribute(first, 'id').startsWith('x'), true);
      }
    }
    // Keep a few from every wave, drop the rest and let the collector
    // finalize them; the next wave's instances may reuse their memory.
    kept = kept.concat(docs.filter((_, i) => i % 50 === 0));
    gc();
    await new Promise(setImmediate);
    gc();
    await new Promise(setImmediate);
  }
  for (const d of kept) assert.equal(d.nodeName(d.documentElement()), 'HTML');
  // A call through a collected document's prototype function on a fresh
  // object still fails the same way.
  refusesReceiver(P.nodeName, {}, [BASE + 1], 'after collection');
});

test('in worker threads, instances of each thread work there and foreign objects are refused', async () => {
  const code = `
    const { parentPort } = require('node:worker_threads');
    const { NativeDocument, parseHtmlDocumentNative } = require(${JSON.stringify(require.resolve('..'))});
    const fs = require('node:fs');
    const foreignPath = ${JSON.stringify(foreignPath)};
    const foreign = fs.existsSync(foreignPath) ? require(foreignPath) : null;
    const results = [];
    const docs = [];
    for (let i = 0; i < 200; i++) docs.push(i % 2 ? new NativeDocument() : parseHtmlDocumentNative('<p id=a>x</p>'));
    results.push(docs.every((d) => d.nodeName(d.body()) === 'BODY'));
    const receivers = [{}, Object.create(NativeDocument.prototype)];
    if (foreign) receivers.push(foreign.wrap(1));
    for (const r of receivers) {
      try { NativeDocument.prototype.nodeName.call(r, 4294967297); results.push('no error'); }
      catch (e) { results.push(e.code + ': ' + e.message); }
    }
    parentPort.postMessage(results);
  `;
  const runs = await Promise.all([1, 2, 3].map(() => new Promise((resolve, reject) => {
    const w = new Worker(code, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  })));
  for (const r of runs) {
    assert.equal(r[0], true);
    for (const line of r.slice(1)) assert.equal(line, `InvalidArg: ${UNWRAP}`);
  }
});

test('the documents of the last calls are recognised only as themselves', async () => {
  const a = parseHtmlDocumentNative('<p id=a>');
  const b = parseHtmlDocumentNative('<b id=b>');
  const c = new NativeDocument();
  const lookalikes = (d) => [new Proxy(d, {}), Object.create(d), { __proto__: P }];
  for (let round = 0; round < 3; round++) {
    for (const d of [a, b, a, a, c, b, c]) {
      assert.equal(d.nodeName(d.body()), 'BODY');
      for (const l of lookalikes(d)) refusesReceiver(P.nodeName, l, [BASE + 1], 'a look-alike of the last document');
      if (foreign) refusesReceiver(P.nodeName, foreign.wrap(1), [BASE + 1], 'a foreign object after a document');
    }
  }
  assert.equal(a.getAttribute(a.querySelector(a.documentNode(), 'p'), 'id'), 'a');
  assert.equal(b.getAttribute(b.querySelector(b.documentNode(), 'b'), 'id'), 'b');
  // The last documents used, then collected: the next calls find the new
  // ones (and never the freed ones, which the sanitizer run would see).
  (() => {
    const gone = [new NativeDocument(), new NativeDocument()];
    for (const d of gone) d.nodeName(d.body());
  })();
  gc();
  await new Promise(setImmediate);
  gc();
  await new Promise(setImmediate);
  const fresh = [new NativeDocument(), parseHtmlDocumentNative('<i>')];
  for (const d of fresh) assert.equal(d.nodeName(d.body()), 'BODY');
  refusesReceiver(P.nodeName, {}, [BASE + 1], 'after the last documents went');
});
