'use strict';
// Node records damaged the way hostile code in the same process could: by
// reaching the record buffers before the package loads (the addon file's
// internal functions, or a global patched first) and writing words into
// them. Each case runs in a child process with a time limit, because the
// faults these tests guard against were hangs and crashes: the child must
// finish, and the document must still answer or throw.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.join(__dirname, '..');

// Prepended to every case: the package loaded the way an attacker would
// reach the buffers, and `poke(doc, slot, word, value)` to damage one word
// of a slot's record (the documents here fit in chunk 0).
const PRELUDE = `
const addon = require(${JSON.stringify(path.join(root, 'lib/addon.js'))});
const buffersOf = addon.internal.nodeRecordBuffers;
const { NativeDocument, parseHtmlDocumentNative } = require(${JSON.stringify(root)});
const G = 4294967296;
const W = { parent: 0, firstChild: 1, lastChild: 2, prevSibling: 3, nextSibling: 4, payload: 5, kind: 6 };
function poke(doc, slot, word, value) {
  doc.firstChild(doc.documentNode()); // publishes the records
  const words = new Uint32Array(buffersOf(doc)[0]);
  words[8 + slot * 7 + W[word]] = value >>> 0;
}
function peek(doc, slot, word) {
  return new Uint32Array(buffersOf(doc)[0])[8 + slot * 7 + W[word]];
}
function slotOf(id) { return id - G; }
// Answers or throws: either is fine, the process going on is the test.
function attempt(fn) { try { return fn(); } catch (e) { return e; } }
`;

function runCase(body, { timeout = 20000, env } = {}) {
  const r = spawnSync(process.execPath, ['-e', PRELUDE + body + '\nconsole.log("done");'], {
    encoding: 'utf8', timeout, env: { ...process.env, ...env },
  });
  return r;
}

function assertFinishes(body, options) {
  const r = runCase(body, options);
  assert.equal(r.signal, null, `the child was killed (${r.signal}): a hang or a crash\n${r.stderr}`);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /done/);
  return r.stdout;
}

const hangs = [
  ['setTextContent with a child whose parent link is none', `
    const doc = parseHtmlDocumentNative('<div><b>x</b><i>y</i></div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    poke(doc, slotOf(doc.firstChild(div)), 'parent', 0xffffffff);
    attempt(() => doc.setTextContent(div, 'new'));
    attempt(() => doc.textContent(div));`],
  ['setTextContent with a child whose parent link is past the slot count', `
    const doc = parseHtmlDocumentNative('<div><b>x</b></div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    poke(doc, slotOf(doc.firstChild(div)), 'parent', 100000);
    attempt(() => doc.setTextContent(div, ''));`],
  ['appendChildWithTextInit on a child with a first-child link past the chunks', `
    const doc = parseHtmlDocumentNative('<p></p>');
    const el = doc.createElement('span');
    doc.appendChild(el, doc.createTextNode('t'));
    poke(doc, slotOf(el), 'firstChild', 0x7fffffff);
    attempt(() => doc.appendChildWithTextInit(doc.body(), el, 'x'));
    attempt(() => doc.appendChildWithElementInit(doc.body(), el, ['id'], ['a'], 'y'));`],
  ['normalizeSubtree with a parent link set to none', `
    const doc = parseHtmlDocumentNative('<div><p>a</p>b</div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    const p = doc.firstChild(div);
    poke(doc, slotOf(p), 'parent', 0xffffffff);
    attempt(() => doc.normalizeSubtree(div));`],
  ['normalizeSubtree with a sibling link past the chunks', `
    const doc = parseHtmlDocumentNative('<div>a<b></b>c</div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    poke(doc, slotOf(doc.firstChild(div)), 'nextSibling', 0x7ffffff0);
    attempt(() => doc.normalizeSubtree(div));`],
  ['every walk over a sibling cycle', `
    const doc = parseHtmlDocumentNative('<div><a></a><b></b></div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    const a = doc.firstChild(div);
    const b = doc.nextSibling(a);
    poke(doc, slotOf(b), 'nextSibling', slotOf(a));
    poke(doc, slotOf(a), 'prevSibling', slotOf(b));
    for (const m of ['childNodes', 'elementChildren', 'textContent', 'serializeNode', 'serializeChildren',
      'documentOrderIds', 'childElementCount', 'normalizeSubtree', 'clearChildren']) {
      attempt(() => doc[m](div));
    }
    attempt(() => doc.cloneNode(div, true));
    attempt(() => doc.setTextContent(div, 'z'));`],
  ['every climb over a parent cycle', `
    const doc = parseHtmlDocumentNative('<div><p><b>x</b></p></div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    const p = doc.firstChild(div);
    const b = doc.firstChild(p);
    poke(doc, slotOf(div), 'parent', slotOf(b));
    for (const m of ['ancestorPathIds', 'isConnected']) attempt(() => doc[m](b));
    attempt(() => doc.contains(doc.documentNode(), b));
    attempt(() => doc.compareDocumentPosition(b, doc.body()));
    attempt(() => doc.appendChild(b, doc.createElement('i')));
    attempt(() => doc.elementById(div, 'q'));`],
];

test('damaged links end every walk: no hang, the document answers or throws', () => {
  for (const [name, body] of hangs) {
    assert.doesNotThrow(() => assertFinishes(body), name);
  }
});

test('an attribute index is applied only to the list it was built for', () => {
  assertFinishes(`
    const attrs = Array.from({ length: 40 }, (_, i) => 'a' + i + '=v' + i).join(' ');
    const doc = parseHtmlDocumentNative('<div ' + attrs + '></div><span x=1></span>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    const span = doc.querySelector(doc.documentNode(), 'span');
    if (doc.getAttribute(div, 'a39') !== 'v39') throw new Error('index not built');
    // The div's record now names the span's attribute list.
    poke(doc, slotOf(div), 'payload', peek(doc, slotOf(span), 'payload'));
    const got = doc.getAttribute(div, 'a39');
    if (got !== null) throw new Error('the long list\\'s index read another list: ' + got);
    doc.setAttribute(div, 'a39', 'w');
    if (doc.getAttribute(span, 'x') !== '1') throw new Error('another attribute was overwritten');
    attempt(() => doc.removeAttribute(div, 'a3'));
    attempt(() => doc.attributeNames(div));`);
});

test('a damaged template contents link or parent link, then an insertion below the fragment', () => {
  assertFinishes(`
    const doc = parseHtmlDocumentNative('<template><i>x</i></template>');
    const t = doc.querySelector(doc.documentNode(), 'template');
    const content = doc.templateContent(t);
    const frag = doc.createDocumentFragment();
    doc.appendChild(frag, content);
    poke(doc, slotOf(content), 'payload', 0xfffffff0);
    attempt(() => doc.appendChild(doc.firstChild(content), doc.createElement('b')));
    poke(doc, slotOf(frag), 'parent', 0xfffffff0);
    attempt(() => doc.appendChildren(doc.firstChild(content), [doc.createElement('b'), doc.createElement('u'),
      doc.createElement('s'), doc.createElement('q'), doc.createElement('a')]));`);
});

test('native navigation never hands out a link past the slot count', () => {
  assertFinishes(`
    const doc = parseHtmlDocumentNative('<p>a</p>');
    const p = doc.querySelector(doc.documentNode(), 'p');
    poke(doc, slotOf(p), 'firstChild', 5000);
    poke(doc, slotOf(p), 'parent', 6000);
    for (const m of ['firstChild', 'parentNode']) {
      const r = attempt(() => doc[m](p));
      if (typeof r === 'number') throw new Error(m + ' handed out ' + r);
    }`);
});

test('arguments that detach the records while they are read: the call throws, nothing is written', () => {
  const out = assertFinishes(`
    const doc = parseHtmlDocumentNative('<div></div>');
    const div = doc.querySelector(doc.documentNode(), 'div');
    const [buffer] = buffersOf(doc);
    const list = [doc.createElement('a')];
    Object.defineProperty(list, 1, { enumerable: true, get() {
      // A byte stream's reader takes the buffer whatever its marks say.
      const stream = new ReadableStream({ type: 'bytes' });
      stream.getReader({ mode: 'byob' }).read(new Uint8Array(buffer)).catch(() => {});
      return doc.createElement('b');
    } });
    const r = attempt(() => doc.appendChildren(div, list));
    console.log(buffer.byteLength === 0 ? 'detached' : 'kept', r instanceof Error ? r.message : 'no error');`);
  if (/^detached/m.test(out)) assert.match(out, /node records of this document were detached/);
});

test('a patched Object.create before the package loads cannot become the attribute-name table', () => {
  const out = assertFinishes(`
    const real = Object.create;
    let traps = 0;
    Object.create = function (proto, ...rest) {
      const o = real(proto, ...rest);
      return proto === null ? new Proxy(o, { set(t, k, v) { traps++; t[k] = v; return true; },
        get(t, k) { traps++; return t[k]; } }) : o;
    };
    const names = Array.from({ length: 2047 }, (_, i) => 'n' + i);
    const a = parseHtmlDocumentNative('<p ' + names.join(' ') + '></p>');
    const b = parseHtmlDocumentNative('<p ' + Array.from({ length: 2048 }, (_, i) => 'm' + i).join(' ') + '></p>');
    const pa = a.querySelector(a.documentNode(), 'p');
    const pb = b.querySelector(b.documentNode(), 'p');
    const got = a.attributeNames(pa);
    if (got.length !== 2047 || got[5] !== 'n5') throw new Error('wrong names');
    const gotB = b.attributeNames(pb);
    if (gotB.length !== 2048 || gotB[7] !== 'm7') throw new Error('wrong names for b');
    if (a.attributeNames(pa)[9] !== 'n9') throw new Error('table damaged');
    console.log('traps', traps);`);
  assert.match(out, /traps 0/);
});

test('internal.renewIdScratch cannot leave the list methods reading another buffer', () => {
  assertFinishes(`
    const one = parseHtmlDocumentNative('<ul><li>1</li><li>2</li><li>3</li></ul>');
    const two = parseHtmlDocumentNative('<p>x</p>');
    const ul = one.querySelector(one.documentNode(), 'ul');
    const want = one.querySelectorAll(one.documentNode(), 'li');
    two.querySelectorAll(two.documentNode(), 'p');
    addon.internal.renewIdScratch();
    const got = one.querySelectorAll(one.documentNode(), 'li');
    if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error('desynchronised: ' + got);
    addon.internal.renewIdScratch();
    if (one.childNodes(ul).length !== 3 || one.attributeNames(ul).length !== 0) throw new Error('lists wrong');
    const table = addon.internal.nameTable();
    attempt(() => { table[0] = 'evil'; });
    attempt(() => Object.freeze(table));
    const q = parseHtmlDocumentNative('<p zz=1 yy=2></p>');
    const names = q.attributeNames(q.querySelector(q.documentNode(), 'p'));
    if (names.join() !== 'zz,yy') throw new Error('names: ' + names);`);
});
