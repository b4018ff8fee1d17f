'use strict';
// Lifetime of the native documents: creating and dropping many documents
// (each parsed, queried through its selector cache and changed) keeps the
// memory flat once the garbage collector has run; documents still alive
// when the process exits, or when a worker thread that made them ends, are
// freed without a crash, and a worker's documents do not outlive it. Each
// case runs in a child process of its own, so a crash in a finalizer
// shows as that child's exit status (under the sanitizer run, a double free
// or a use after free aborts it).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const sanitized = /libasan/.test(process.env.LD_PRELOAD || '');

function runChild(code, args = []) {
  const r = spawnSync(process.execPath, ['--expose-gc', ...args, '-e', code], {
    cwd: root,
    encoding: 'utf8',
    timeout: 240000,
    maxBuffer: 1 << 24,
  });
  return r;
}

function expectClean(r) {
  assert.equal(r.signal, null, `child killed by ${r.signal}\n${r.stderr}`);
  assert.equal(r.status, 0, `child exited with ${r.status}\n${r.stderr}`);
  assert.equal(r.stderr, '', 'the child wrote to stderr');
}

// One document's worth of work: a parse, queries that fill the selector
// cache, changes, and a fresh document beside it.
const WORK = `
const { NativeDocument, parseHtmlDocumentNative } = require('.');
const html = '<!DOCTYPE html><ul id=list>' + '<li class="item x">a<b>b</b></li>'.repeat(20) + '</ul>' +
  '<table><tr><td>c</table><template><p>t</p></template><form id=f><input name=q></form>';
const selectors = ['ul > li.item', 'li:nth-child(2n+1)', '#list b', ':is(td, p)', 'input[name=q]', 'li ~ li'];
function one(i) {
  const d = parseHtmlDocumentNative(html);
  const r = d.documentNode();
  for (const s of selectors) d.querySelectorAll(r, s);
  d.querySelector(r, 'li:nth-child(' + (i % 7) + ')');
  d.matchesSelector(d.body(), 'body');
  const li = d.querySelector(r, 'li');
  d.setAttribute(li, 'id', 'k' + i);
  d.setInnerHtml(li, '<i>new</i> text');
  d.cloneNode(d.documentElement(), true);
  d.serializeNode(r);
  const e = new NativeDocument();
  e.appendChild(e.body(), e.createTextNode('x' + i));
  e.createHtmlFragment('<td>y', 'tr');
  return d;
}
`;

test('creating and dropping 100,000 documents keeps the memory flat', (t) => {
  const total = sanitized ? 20000 : 100000;
  const code = `${WORK}
// Node runs the finalizers of wrapped objects from the event loop, after
// the collection that found them: the loop lets it run now and then, as
// any program that does other work would.
const settle = async () => { gc(); await new Promise(setImmediate); };
const rss = async () => { for (let k = 0; k < 4; k++) await settle(); return process.memoryUsage().rss; };
(async () => {
  for (let i = 0; i < 5000; i++) { one(i); if (i % 500 === 0) await settle(); }
  const warm = await rss();
  for (let i = 0; i < ${total}; i++) { one(i); if (i % 500 === 0) await settle(); }
  const after = await rss();
  process.stdout.write(JSON.stringify({ warm, after }));
})();
`;
  const r = runChild(code);
  expectClean(r);
  const { warm, after } = JSON.parse(r.stdout);
  const mb = (n) => (n / 1048576).toFixed(1);
  const growth = after - warm;
  t.diagnostic(`rss after warm-up ${mb(warm)} MB, after ${total} more documents ${mb(after)} MB`);
  if (!sanitized) {
    // A leak of one small document each (a few kB) would come to hundreds
    // of MB; the allocator and the JS heap account for a few MB.
    assert.ok(growth < 48 * 1048576, `rss grew by ${mb(growth)} MB`);
  }
});

test('documents alive at exit are finalized without a crash', () => {
  const keep = `${WORK}
globalThis.kept = [];
for (let i = 0; i < 2000; i++) kept.push(one(i));
`;
  expectClean(runChild(keep));
  // Leaving through process.exit, in the middle of a call chain.
  expectClean(runChild(`${keep}\nsetImmediate(() => process.exit(0));`));
  // Documents that became garbage but were never collected.
  expectClean(runChild(`${WORK}\nfor (let i = 0; i < 2000; i++) one(i);`));
});

test('a worker thread that ends frees its documents: memory stays flat over many workers', (t) => {
  const workers = sanitized ? 8 : 30;
  const code = `
const { Worker } = require('node:worker_threads');
const body = ${JSON.stringify(WORK)} + \`
globalThis.kept = [];
for (let i = 0; i < 400; i++) kept.push(one(i));
require('node:worker_threads').parentPort.postMessage(kept.length);
\`;
function run(mode) {
  return new Promise((resolve, reject) => {
    const w = new Worker(body, { eval: true });
    w.once('error', reject);
    w.once('message', (n) => {
      if (mode === 'terminate') w.terminate();
    });
    w.once('exit', () => resolve());
  });
}
const rss = async () => {
  for (let k = 0; k < 4; k++) { gc(); await new Promise(setImmediate); }
  return process.memoryUsage().rss;
};
(async () => {
  for (let i = 0; i < 3; i++) await run('end');
  const warm = await rss();
  for (let i = 0; i < ${workers}; i++) await run(i % 2 ? 'terminate' : 'end');
  const after = await rss();
  // The main thread's module still works after all of that.
  const { NativeDocument } = require('.');
  if (new NativeDocument().documentNode() !== 4294967296) throw new Error('main thread broken');
  process.stdout.write(JSON.stringify({ warm, after }));
})();
`;
  const r = runChild(code);
  expectClean(r);
  const { warm, after } = JSON.parse(r.stdout);
  const mb = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`rss after 3 workers ${mb(warm)} MB, after ${workers} more ${mb(after)} MB`);
  if (!sanitized) {
    // Each worker keeps 400 parsed documents (several MB) until it ends.
    assert.ok(after - warm < 64 * 1048576, `rss grew by ${mb(after - warm)} MB over ${workers} workers`);
  }
});

// The probe addon built beside ours (see test/addon/foreign_wrap.cpp).
const foreignPath = path.join(root, 'build', 'foreign_wrap.node');
const haveProbe = require('node:fs').existsSync(foreignPath);
const needProbe = haveProbe ? {} : { skip: `${foreignPath} is missing (npm run build)` };
if (!haveProbe && process.env.CI === 'true') throw new Error(`${foreignPath} is missing`);

test('a document that grows after it was made is counted as it grows, and uncounted when collected', needProbe, () => {
  const code = `
const probe = require(${JSON.stringify(foreignPath)});
const { NativeDocument } = require('.');
gc();
const base = probe.externalMemory();
let d = new NativeDocument();
const html = '<p class=x>' + 'text '.repeat(100) + '</p><div><span>a</span></div>'.repeat(10);
// The body by its number: d.body() runs in JavaScript, which would move the
// node records into buffers that the runtime counts, and frees on a
// schedule of its own, itself.
for (let i = 0; i < 5000; i++) d.setInnerHtml(4294967299, html);
const grown = probe.externalMemory() - base;
d = null;
gc();
// No turn of the event loop: only a finalizer run by the collection itself
// can have taken the document off the count here.
const inCollection = probe.externalMemory() - base;
setImmediate(() => {
  gc();
  setImmediate(() => {
    const later = probe.externalMemory() - base;
    process.stdout.write(JSON.stringify({ grown, inCollection, later, sync: probe.finalizesInCollection() }));
  });
});
`;
  const r = runChild(code);
  expectClean(r);
  const { grown, inCollection, later, sync } = JSON.parse(r.stdout);
  // 5000 parses of about 1.5 kB of markup keep well over 10 MB.
  assert.ok(grown > 10 * 1048576, `the count grew by ${grown} bytes`);
  assert.ok(later < 1048576, `${later} bytes still counted after the document was collected`);
  if (sync) assert.ok(inCollection < 1048576, `${inCollection} bytes still counted right after the collection`);
});

test('parsing and dropping documents in a loop that never yields keeps the memory of one that yields', (t) => {
  const cycles = sanitized ? 2000 : 10000;
  const loop = (every) => `
const { parseHtmlDocumentNative } = require('.');
const page = '<!DOCTYPE html><title>t</title>' + '<div class=a><p id=x>text <b>bold</b> <a href=/y>link</a></p></div>'.repeat(1200);
(async () => {
  let peak = 0;
  for (let i = 1; i <= ${cycles}; i++) {
    parseHtmlDocumentNative(page);
    if (${every} && i % ${every} === 0) await new Promise(setImmediate);
    if (i % 250 === 0) peak = Math.max(peak, process.memoryUsage().rss);
  }
  process.stdout.write(String(peak));
})();
`;
  const results = {};
  for (const [name, every] of [['never yields', 0], ['yields every 1000', 1000]]) {
    const r = runChild(loop(every));
    expectClean(r);
    results[name] = Number(r.stdout);
  }
  const mb = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`peak rss over ${cycles} parses of an 80 kB page: never yielding ${mb(results['never yields'])} MB, ` +
    `yielding every 1000 ${mb(results['yields every 1000'])} MB`);
  if (!sanitized) {
    // Kept until the loop ends, the documents would take gigabytes.
    assert.ok(results['never yields'] < 2 * results['yields every 1000'],
      `never yielding peaked at ${mb(results['never yields'])} MB`);
  }
});

// Documents read from JavaScript keep their node records in ArrayBuffers
// that the document's JavaScript side holds: the collection that finds the
// document dead frees them too, without a turn of the event loop.
const PUBLISHED = `
const { NativeDocument, parseHtmlDocumentNative } = require('.');
const { internal } = require('./lib/addon.js');
const page = '<!DOCTYPE html><title>t</title>' +
  '<div class=a><p id=x>text <b>bold</b> <a href=/y>link</a></p></div>'.repeat(1200);
const buffers = () => { gc(); gc(); return process.memoryUsage().arrayBuffers; };
`;

test('dropped documents whose records JavaScript read free them in the collection, in a loop that never yields', (t) => {
  const cycles = sanitized ? 300 : 2000;
  const code = `${PUBLISHED}
const base = buffers();
// One document kept: what the chunks of one take.
const kept = parseHtmlDocumentNative(page);
kept.firstChild(kept.documentNode());
const one = buffers() - base;
for (let i = 0; i < ${cycles}; i++) {
  const d = parseHtmlDocumentNative(page);
  d.firstChild(d.documentNode());
  // Some grow after their records were handed over: later chunks too.
  if (i % 4 === 0) for (let k = 0; k < 3; k++) d.setInnerHtml(d.body(), page);
}
const parsed = buffers() - base;
// The same, when every document also adds chunks after the first read.
for (let i = 0; i < ${cycles >> 2}; i++) {
  const d = new NativeDocument();
  d.firstChild(d.documentNode());
  d.setInnerHtml(d.body(), page);
  d.nextSibling(d.body());
}
const grown = buffers() - base;
if (kept.nodeName(kept.firstElementChild(kept.body())) !== 'DIV') throw new Error('the kept document broke');
process.stdout.write(JSON.stringify({ one, parsed, grown }));
`;
  const r = runChild(code);
  expectClean(r);
  const { one, parsed, grown } = JSON.parse(r.stdout);
  const mb = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`record buffers: one document ${mb(one)} MB; after ${cycles} dropped documents and two ` +
    `collections ${mb(parsed)} MB; after ${cycles >> 2} grown ones ${mb(grown)} MB`);
  // The page's records take tens of kB; kept until the event loop turned,
  // the dropped documents' chunks would come to `cycles` times that.
  assert.ok(one > 16384, `one document's records took ${one} bytes`);
  assert.ok(parsed < one * 20, `${mb(parsed)} MB of record buffers stayed after ${cycles} documents`);
  assert.ok(grown < one * 20, `${mb(grown)} MB of record buffers stayed after ${cycles >> 2} grown documents`);
});

test('a living document keeps its record buffers through collections; dropping them outside the views refuses it', () => {
  const code = `${PUBLISHED}
const check = (cond, what) => { if (!cond) throw new Error(what); };
// Read from JavaScript, collected around, grown natively into new chunks,
// collected again: every record still reads the same both ways.
const d = parseHtmlDocumentNative(page);
check(d.nodeName(d.firstElementChild(d.body())) === 'DIV', 'first read');
for (let i = 0; i < 3; i++) gc();
for (let i = 0; i < 2000; i++) d.appendChild(d.body(), d.createElement('i'));
for (let i = 0; i < 3; i++) gc();
let n = 0;
for (let c = d.firstChild(d.body()); c !== null; c = d.nextSibling(c)) n++;
check(n === 3200, 'children ' + n);
check(d.childNodes(d.body()).length === 3200, 'native child list');
check(d.nodeName(d.lastChild(d.body())) === 'I', 'last child');
check(d.serializeNode(d.lastChild(d.body())) === '<i></i>', 'serialized');

// The holder fetched by hand and dropped: once collected, the document's
// buffers are gone with it, and the document is refused, not read.
const lost = parseHtmlDocumentNative(page);
(() => { internal.nodeRecordBuffers(lost); })();
for (let i = 0; i < 3; i++) gc();
let refused = 0;
for (const f of [() => lost.firstChild(lost.documentNode()), () => lost.serializeNode(4294967296),
  () => lost.appendChild(4294967299, lost.createElement('x')), () => internal.nodeRecordBuffers(lost)]) {
  try { f(); } catch (e) { if (e.message === 'the node records of this document were detached') refused++; }
}
check(refused === 4, 'refused ' + refused + ' of 4');

// The same, with the collection inside a call, run by an argument's getter
// after the receiver was checked: the call goes through on buffers that are
// still there, or refuses the document; it never writes into freed memory.
const midway = parseHtmlDocumentNative(page);
(() => { internal.nodeRecordBuffers(midway); })();
const made = [];
for (let i = 0; i < 4; i++) made.push(midway.createElement('u'));
const list = [];
for (let i = 0; i < 4; i++) Object.defineProperty(list, i, { get() { gc(); gc(); return made[i]; } });
try {
  midway.appendChildren(4294967299, list);
  check(midway.nodeName(midway.lastChild(4294967299)) === 'U', 'appended');
} catch (e) {
  check(e.message === 'the node records of this document were detached', e.message);
}

// Dropped, but a buffer kept alive elsewhere: the addon hands over a new
// holder with the same buffers, and the document goes on working.
const held = parseHtmlDocumentNative('<p>x</p>');
const [first] = internal.nodeRecordBuffers(held);
for (let i = 0; i < 3; i++) gc();
const again = internal.nodeRecordBuffers(held);
check(again[0] === first, 'same buffer in the new holder');
check(held.nodeName(held.firstElementChild(held.body())) === 'P', 'reads after the new holder');
for (let i = 0; i < 600; i++) held.appendChild(held.body(), held.createElement('b'));
check(held.nodeName(held.lastChild(held.body())) === 'B', 'grown after the new holder');
check(first.byteLength > 0, 'buffer intact');
process.stdout.write('ok');
`;
  const r = runChild(code);
  expectClean(r);
  assert.equal(r.stdout, 'ok');
});
