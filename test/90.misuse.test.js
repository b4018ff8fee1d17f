'use strict';
// API misuse: every host method of NativeDocument called with hostile
// argument lists (wrong types, negative, fractional and dead numbers,
// numbers of another instance, huge and sparse arrays, arrays whose getters
// throw or call back into the document, null, undefined, extra arguments)
// on random documents. Each call must return a value of the type index.d.ts
// declares or throw an Error with a string code and message; a failed call
// leaves the document as it was; and the tree links read from JS stay
// consistent after every call. Random runs are seeded: a failure names its
// seed and call, and NC_MISUSE_SEED=<seed> reruns just that seed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { NativeDocument, parseHtmlDocumentNative } = require('..');
const inv = require('./support/invariants');

const { BASE } = inv;

// ---------------------------------------------------------------------------
// The declared methods, read from index.d.ts.

// Numbers that are not node numbers.
const INTEGER_RESULTS = new Set(['childElementCount', 'compareDocumentPosition', 'nodeType']);
const UNSIGNED_PARAMS = new Set(['whatToShow']);

function kindOf(type, optional, name, isParam) {
  const t = type.replace(/\s+/g, ' ').trim();
  const nullable = optional || /\bnull\b/.test(t);
  const base = t.replace(/\s*\|\s*(null|undefined)/g, '').trim();
  const map = {
    number: isParam ? (UNSIGNED_PARAMS.has(name) ? 'uint' : 'node') : (INTEGER_RESULTS.has(name) ? 'int' : 'node'),
    'number[]': 'nodes',
    string: 'string',
    'string[]': 'strings',
    boolean: 'bool',
    void: 'undefined',
  };
  const k = map[base];
  if (!k) throw new Error(`unknown declared type ${type} (${name})`);
  return nullable ? `${k}?` : k;
}

function declaredMethods() {
  const text = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');
  const body = text.slice(text.indexOf('class NativeDocument'), text.indexOf('\n}', text.indexOf('class NativeDocument')));
  const methods = [];
  for (const m of body.matchAll(/^\s+([a-zA-Z]+)\((.*)\): (.+);$/gm)) {
    const [, name, params, result] = m;
    const ps = params.trim() === '' ? [] : params.split(/,\s*/).map((p) => {
      const pm = p.match(/^([a-zA-Z]+)(\??): (.+)$/);
      return { name: pm[1], kind: kindOf(pm[3], pm[2] === '?', pm[1], true) };
    });
    methods.push({ name, params: ps, result: kindOf(result, false, name, false) });
  }
  return methods;
}

const METHODS = declaredMethods();

// Methods whose failure may leave something behind (and what).
const INIT_HELPERS = new Set(['appendChildWithAttributeAndTextInit', 'appendChildWithElementInit', 'appendChildWithTextInit']);
const PARSING = new Set(['createHtmlFragment', 'insertHtmlFragment', 'replaceWithHtmlFragment', 'setInnerHtml', 'setInnerHtmlWithContext']);

// ---------------------------------------------------------------------------
// Results and errors.

const STATUS_NAMES = new Set([
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected', 'NumberExpected',
  'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException', 'Cancelled', 'EscapeCalledTwice',
  'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull', 'Closing', 'BigintExpected', 'DateExpected',
  'ArrayBufferExpected', 'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
]);
const ID = 'NodeId \\{ index: \\d+, generation: \\d+ \\}';
const GENERIC_MESSAGES = [
  new RegExp(`^invalid node id ${ID}$`),
  new RegExp(`^invalid parent node id ${ID}$`),
  /^operation would create an invalid DOM hierarchy$/,
  /^selector cannot be empty$/,
  /^unsupported selector `[\s\S]*`$/,
];
const INVALID_ARG_MESSAGES = new Set([
  'node id must be non-negative',
  'attribute name/value arrays must have the same length',
  'Failed to unwrap exclusive reference of `NativeDocument` type from napi value',
]);
const HIERARCHY = 'operation would create an invalid DOM hierarchy';

// Thrown by the getters of hostile arrays.
class Sentinel extends Error {}

function errorFault(e) {
  if (e instanceof Sentinel) return null;
  if (!(e instanceof Error)) return `threw a non-Error ${util.inspect(e)}`;
  if (typeof e.code !== 'string' || typeof e.message !== 'string') return `Error without string code and message: ${util.inspect(e)}`;
  if (!STATUS_NAMES.has(e.code)) return `unknown code ${e.code}`;
  if (e.code === 'GenericFailure' && !GENERIC_MESSAGES.some((r) => r.test(e.message))) return `unexpected GenericFailure message ${JSON.stringify(e.message)}`;
  if (e.code === 'InvalidArg' && !INVALID_ARG_MESSAGES.has(e.message)) return `unexpected InvalidArg message ${JSON.stringify(e.message)}`;
  if (e.message === '') return 'empty message';
  return null;
}

function resultFault(kind, v, doc) {
  const node = (x) => Number.isSafeInteger(x) && x >= BASE && inv.isLive(doc, x);
  const ok = {
    node: () => node(v),
    'node?': () => v === null || node(v),
    nodes: () => Array.isArray(v) && v.every(node),
    string: () => typeof v === 'string',
    'string?': () => v === null || typeof v === 'string',
    strings: () => Array.isArray(v) && v.every((s) => typeof s === 'string'),
    bool: () => typeof v === 'boolean',
    int: () => Number.isInteger(v) && v >= -(2 ** 31) && v < 2 ** 31,
    undefined: () => v === undefined,
  }[kind];
  return ok() ? null : `returned ${util.inspect(v)}, declared ${kind}`;
}

// ---------------------------------------------------------------------------
// Random arguments.

function prng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)], chance: (p) => next() < p };
}

const MARKUP = [
  '', 'x', '<p id=a class="x y">one<b>two</b></p>', '<table><tr><td>a<td>b</table>', '<template><i>t</i></template>',
  '<ul><li>1<li class=odd>2<li>3</ul>', '<form id=f><input form=f><label for=i>l</label><input id=i></form>',
  '<select><option>o</select><svg><g/></svg>', '<!DOCTYPE html><title>t</title><p>a<p>b', '<p>a<table>b</table>c',
  '<caption><table><tr><td>c</table>', '<my-el id=m>c</my-el><a name=n href=#>l</a>', '<!--c-->&amp;&notin;\0',
];
const NAMES = ['div', 'p', 'span', 'template', 'table', 'tr', 'td', 'html', 'body', 'svg', 'DIV', 'a-b', 'form',
  'input', 'label', 'option', 'select', '', 'textarea', 'script', 'id', 'class', 'ID', 'name', 'for', 'x y'];
const SELECTORS = ['div', '#a', '.x', 'p.x', 'div > p', 'li + li', 'li ~ li', '*', ':scope > p', 'div p, ul li',
  '[id]', '[class~=y]', 'a:not(.x)', ':is(p, li)', ':has(> p)', 'li:nth-child(2n+1 of .odd)', ':root', ':checked',
  ':disabled', '', ' ', ',', '>p', 'p::before', '[', ':unknown', ':nth-child(99999999999n)', '\\', ':not(:not(p))'];
const TEXTS = ['', 'a', ' ', '<&>"', '\u20ac', '\ud800', 'a\0b', '\t\n\f\r ', 'x'.repeat(300)];

function makeStrings(r) {
  return r.pick([NAMES, SELECTORS, TEXTS, MARKUP]);
}

function wrongType(r, doc) {
  return r.pick([
    () => '1', () => true, () => ({}), () => [], () => [BASE], () => 10n, () => Symbol('s'), () => () => BASE,
    () => new Number(BASE), () => new String('div'), () => doc, () => Object.create(null), () => new Date(0),
  ])();
}

function oddNumber(r, count) {
  return r.pick([
    -1, -BASE, -0, -0.5, 0, 1, 3, BASE - 1, BASE + count, BASE + count + 1000, BASE + 1.5, 2 * BASE + 1, NaN,
    Infinity, -Infinity, 2 ** 53, 2 ** 63, -(2 ** 63), Number.MAX_VALUE, Number.MIN_VALUE, 2 ** 32 * (2 ** 31) + 1,
  ]);
}

// Array arguments: mostly small and valid-ish, sometimes hostile.
function hostileArray(r, doc, element, state) {
  switch (r.int(6)) {
    case 0: {
      const a = [];
      a.length = r.pick([2 ** 32 - 1, 2 ** 31, 1e6]);
      if (r.chance(0.5)) a[0] = element();
      return a;
    }
    case 1: return new Array(r.pick([1, 50])).fill(undefined).map(() => element());
    case 2: {
      const a = [element(), element()];
      Object.defineProperty(a, 1, { get() { throw new Sentinel('getter'); } });
      state.sentinel = true;
      return a;
    }
    case 3: {
      // A getter that changes the document while the arguments are read.
      const a = [element(), element()];
      Object.defineProperty(a, 0, {
        get() {
          state.reentered = true;
          const e = doc.createElement('div');
          doc.appendChild(doc.body(), e);
          doc.setAttribute(e, 'id', 'a');
          doc.querySelectorAll(doc.documentNode(), 'div');
          return e;
        },
      });
      return a;
    }
    case 4: return new Array(20000).fill(0).map(() => element());
    default: {
      const a = [element(), element(), element()];
      delete a[1];
      return a;
    }
  }
}

function argument(kind, r, doc, others, count, state) {
  const live = () => BASE + r.int(count);
  // A fragment now and then, so the fragment methods get one to move.
  const fragment = () => {
    for (let k = 0; k < 24; k++) {
      const id = live();
      if (doc.nodeType(id) === 11) return id;
    }
    return live();
  };
  const foreign = () => {
    const o = r.pick(others);
    return BASE + r.int(inv.slotCount(o) + 2);
  };
  const nodeValue = () => {
    const x = r.next();
    if (x < 0.54) return live();
    if (x < 0.62) return fragment();
    if (x < 0.7) return foreign();
    if (x < 0.86) return oddNumber(r, count);
    if (x < 0.93) return wrongType(r, doc);
    return r.pick([null, undefined]);
  };
  const stringValue = () => {
    const x = r.next();
    if (x < 0.85) return r.pick(makeStrings(r));
    if (x < 0.9) return r.pick(['\ud800\udc00', '\udfff', 'a'.repeat(100000), '\u0000'.repeat(10)]);
    if (x < 0.97) return wrongType(r, doc);
    return r.pick([null, undefined, BASE]);
  };
  switch (kind.replace('?', '')) {
    case 'node': return kind.endsWith('?') && r.chance(0.3) ? r.pick([null, undefined]) : nodeValue();
    case 'string': return kind.endsWith('?') && r.chance(0.3) ? r.pick([null, undefined]) : stringValue();
    case 'nodes':
      if (r.chance(0.06)) return hostileArray(r, doc, live, state);
      if (r.chance(0.06)) return wrongType(r, doc);
      return new Array(r.int(5)).fill(0).map(() => (r.chance(0.85) ? live() : nodeValue()));
    case 'strings':
      if (r.chance(0.06)) return hostileArray(r, doc, () => r.pick(NAMES), state);
      if (r.chance(0.06)) return wrongType(r, doc);
      return new Array(r.int(4)).fill(0).map(() => (r.chance(0.9) ? r.pick(r.chance(0.5) ? NAMES : TEXTS) : stringValue()));
    case 'bool': return r.chance(0.85) ? r.chance(0.5) : r.pick([0, 1, 'true', null, undefined, {}]);
    case 'uint': return r.chance(0.8) ? r.int(2048) : r.pick([0xffffffff, -1, 2 ** 32, 1.5, NaN, '1', null]);
    default: throw new Error(`no generator for ${kind}`);
  }
}

function newDocument(r) {
  if (r.chance(0.3)) return new NativeDocument();
  let html = '';
  for (let i = r.int(4); i >= 0; i--) html += r.pick(MARKUP);
  return parseHtmlDocumentNative(html);
}

// The slots a failed init helper may change: the child and its children.
function initExceptions(doc, args) {
  const except = new Set();
  const child = args[1];
  if (typeof child === 'number' && inv.isLive(doc, child)) {
    except.add(child - BASE);
    for (let c = doc.firstChild(child); c !== null; c = doc.nextSibling(c)) except.add(c - BASE);
  }
  return except;
}

function runSeed(seed, calls) {
  const r = prng(seed);
  const docs = [newDocument(r), newDocument(r), newDocument(r)];
  let checked = 0;
  for (let i = 0; i < calls; i++) {
    const di = r.int(docs.length);
    const doc = docs[di];
    const others = docs.filter((d) => d !== doc);
    const count = inv.slotCount(doc);
    const m = r.pick(METHODS);
    const state = { sentinel: false, reentered: false };
    const args = m.params.map((p) => argument(p.kind, r, doc, others, count, state));
    if (r.chance(0.1)) args.length = r.int(args.length + 1); // too few
    if (r.chance(0.1)) for (let k = r.int(3) + 1; k > 0; k--) args.push(argument('node', r, doc, others, count, state));
    const where = () => `seed ${seed}, call ${i}: ${m.name}(${args.map((a) => util.inspect(a, { maxArrayLength: 4, maxStringLength: 40 })).join(', ')})`;

    const before = inv.snapshot(doc, count);
    const initExcept = INIT_HELPERS.has(m.name) ? initExceptions(doc, args) : null;
    let result;
    let error = null;
    try {
      result = doc[m.name](...args);
    } catch (e) {
      error = e;
    }
    const after = inv.slotCount(doc);
    // No call can put a template inside its own contents (checkInvariants
    // below), so a deep clone of a live node always ends and never refuses.
    if (m.name === 'cloneNode' && args[1] === true && typeof args[0] === 'number' && inv.isLive(doc, args[0]) &&
        error !== null && error.message === HIERARCHY) {
      assert.fail(`${where()}: a deep clone was refused`);
    }
    if (error) {
      const f = errorFault(error);
      if (f) assert.fail(`${where()}: ${f}`);
      if (!state.reentered) {
        let except = new Set();
        if (initExcept && error.message === HIERARCHY) except = initExcept;
        if (!PARSING.has(m.name) && !INIT_HELPERS.has(m.name) && after !== count) {
          assert.fail(`${where()}: a failed call created ${after - count} nodes`);
        }
        // The parsing methods recompute the cached document pointers even
        // when the placement after the parse fails.
        const d = inv.diffSnapshots(before, inv.snapshot(doc, after), except, !PARSING.has(m.name));
        if (d) assert.fail(`${where()} threw ${error.code} ${error.message} and changed the document: ${d}`);
      }
    } else {
      const f = resultFault(m.result, result, doc);
      if (f) assert.fail(`${where()}: ${f}`);
    }
    const fault = inv.checkInvariants(doc, after);
    if (fault) assert.fail(`${where()}: ${fault}`);
    checked++;
    if (after > 600 || r.chance(0.01)) docs[di] = newDocument(r);
  }
  return checked;
}

// ---------------------------------------------------------------------------

test('index.d.ts declares every method the random calls use', () => {
  const proto = Object.getOwnPropertyNames(NativeDocument.prototype).filter((n) => n !== 'constructor').sort();
  assert.deepEqual(METHODS.map((m) => m.name).sort(), proto);
});

test('random argument lists on random documents: declared results or proper errors, nothing changed on failure, links consistent', () => {
  const seeds = process.env.NC_MISUSE_SEED ? [Number(process.env.NC_MISUSE_SEED)] : [1, 2, 3, 4, 5, 6, 7, 8];
  let total = 0;
  for (const seed of seeds) total += runSeed(seed, 2000);
  assert.ok(total > 0);
});

test('every method with a receiver that is not an instance fails to unwrap', () => {
  const message = 'Failed to unwrap exclusive reference of `NativeDocument` type from napi value';
  for (const m of METHODS) {
    for (const receiver of [{}, undefined, Object.create(NativeDocument.prototype)]) {
      assert.throws(() => NativeDocument.prototype[m.name].call(receiver, BASE, 'div', BASE),
        (e) => e.code === 'InvalidArg' && e.message === message, m.name);
    }
  }
});

test('every method called without arguments returns its declared type or refuses the missing ones', () => {
  for (const m of METHODS) {
    const doc = new NativeDocument();
    const before = inv.snapshot(doc);
    try {
      const v = doc[m.name]();
      assert.equal(resultFault(m.result, v, doc), null, m.name);
    } catch (e) {
      assert.equal(errorFault(e), null, m.name);
      assert.ok(['NumberExpected', 'StringExpected', 'BooleanExpected', 'ArrayExpected'].includes(e.code), `${m.name}: ${e.code}`);
      assert.equal(inv.diffSnapshots(before, inv.snapshot(doc)), null, m.name);
    }
  }
});

test('arrays that claim far more elements than they hold fail on the first hole, without allocating for the claim', () => {
  const doc = new NativeDocument();
  const body = doc.body();
  const child = doc.createElement('i');
  const before = inv.snapshot(doc);
  for (const length of [2 ** 32 - 1, 2 ** 31, 2 ** 28]) {
    const holes = [];
    holes.length = length;
    const headed = [];
    headed.length = length;
    headed[0] = child;
    const cases = [
      () => doc.appendChildren(body, holes),
      () => doc.replaceChildren(body, headed),
      () => doc.appendChildWithElementInit(body, child, holes, holes),
      () => doc.appendChildWithElementInit(body, child, ['id'], holes),
    ];
    for (const call of cases) {
      assert.throws(call, (e) => ['NumberExpected', 'StringExpected', 'InvalidArg'].includes(e.code) && typeof e.message === 'string');
    }
  }
  assert.equal(inv.diffSnapshots(before, inv.snapshot(doc)), null);
});

test('an array whose getter throws passes that error on and changes nothing', () => {
  const doc = new NativeDocument();
  const a = doc.createElement('a');
  const b = doc.createElement('b');
  const boom = new Error('from the getter');
  const throwing = (list) => Object.defineProperty(list, 1, { get() { throw boom; } });
  const nodes = throwing([a, b]);
  const values = throwing(['1', '2']);
  const before = inv.snapshot(doc);
  for (const call of [() => doc.appendChildren(doc.body(), nodes), () => doc.replaceChildren(doc.body(), nodes),
    () => doc.appendChildWithElementInit(doc.body(), a, ['x', 'y'], values)]) {
    assert.throws(call, (e) => e === boom);
  }
  assert.equal(inv.diffSnapshots(before, inv.snapshot(doc)), null);
});

test('a getter that calls back into the document while the arguments are read', () => {
  const doc = parseHtmlDocumentNative('<p id=a>x</p><ul><li>1<li>2</ul>');
  const body = doc.body();
  const first = doc.createElement('div');
  const list = [first, first];
  Object.defineProperty(list, 1, {
    get() {
      // Same document, same method, a selector query and a parse.
      doc.appendChildren(body, [doc.createElement('span')]);
      assert.equal(doc.querySelectorAll(doc.documentNode(), 'li').length, 2);
      doc.setInnerHtml(doc.querySelector(doc.documentNode(), 'ul'), '<li>3');
      return doc.createElement('em');
    },
  });
  assert.equal(doc.appendChildren(body, list), true);
  assert.deepEqual(doc.childNodes(body).map((n) => doc.nodeName(n)), ['P', 'UL', 'SPAN', 'DIV', 'EM']);
  assert.equal(inv.checkInvariants(doc), null);
});

test('numbers from another instance name slots of this one or nothing', () => {
  const big = parseHtmlDocumentNative('<p>'.repeat(50));
  const small = new NativeDocument();
  const far = big.querySelectorAll(big.documentNode(), 'p').at(-1);
  assert.throws(() => small.appendChild(small.body(), far),
    (e) => e.code === 'GenericFailure' && e.message === `invalid node id NodeId { index: ${far - BASE}, generation: 1 }`);
  // A low number of the other document is this document's own slot.
  const head = big.head();
  assert.equal(small.nodeName(head), 'HEAD');
  assert.equal(inv.checkInvariants(small), null);
});

test('long and deeply nested input: a result or a proper error, never a crash', () => {
  const doc = new NativeDocument();
  const body = doc.body();
  doc.setInnerHtml(body, '<div>'.repeat(100000));
  // The index path (a lone tag, a lone class) and the walking path.
  assert.equal(doc.querySelectorAll(body, 'div').length, 100000);
  assert.equal(doc.querySelectorAll(body, 'div div').length, 99999);
  assert.equal(doc.querySelectorAll(body, ':is(div)').length, 100000);
  assert.equal(doc.elementsByClassName(body, 'none').length, 0);
  // Too deep, unclosed, or ending in a lone backslash: refused; a long
  // chain of descendant steps is a selector like any other.
  const refused = (e) => e.code === 'GenericFailure' && errorFault(e) === null;
  assert.throws(() => doc.querySelectorAll(body, ':not('.repeat(100000) + 'p' + ')'.repeat(100000)), refused);
  assert.throws(() => doc.querySelectorAll(body, ':is('.repeat(2000) + 'p'), refused);
  assert.throws(() => doc.querySelectorAll(body, '['.repeat(100000)), refused);
  assert.throws(() => doc.querySelectorAll(body, '\\'.repeat(100001)), refused);
  assert.deepEqual(doc.querySelectorAll(body, 'div '.repeat(50000) + 'p'), []);
  assert.equal(doc.querySelectorAll(body, 'div '.repeat(50000) + 'div').length, 100000 - 50000);
  const e = doc.createElement('x'.repeat(1 << 20));
  doc.setAttribute(e, 'class', 'a '.repeat(200000));
  assert.equal(doc.elementsByClassName(doc.documentNode(), 'a').length, 0); // detached
  doc.appendChild(body, e);
  assert.equal(doc.elementsByClassName(doc.documentNode(), 'a').length, 1);
  assert.equal(doc.serializeNode(e).length > 1 << 21, true);
  assert.equal(inv.checkInvariants(doc), null);
});

test('a template, or a node that holds one, cannot be put into its own contents: refused before anything changes', () => {
  // body > div > t (a template); t's contents hold a template u; f is a
  // fragment holding a template v.
  const fixture = () => {
    const doc = new NativeDocument();
    const div = doc.createElement('div');
    const t = doc.createElement('template');
    doc.appendChild(doc.body(), div);
    doc.appendChild(div, t);
    const contents = doc.templateContent(t);
    const first = doc.appendChild(contents, doc.createElement('p'));
    const u = doc.appendChild(contents, doc.createElement('template'));
    const f = doc.createDocumentFragment();
    const v = doc.appendChild(f, doc.createElement('template'));
    const texts = Array.from({ length: 6 }, (_, i) => doc.createTextNode(String(i)));
    return { doc, div, t, contents, first, u, inner: doc.templateContent(u), f, v, texts };
  };
  const cases = [
    ['appendChild of the template', (x) => x.doc.appendChild(x.contents, x.t)],
    ['appendChild of its parent', (x) => x.doc.appendChild(x.contents, x.div)],
    ['appendChild of body', (x) => x.doc.appendChild(x.contents, x.doc.body())],
    ['appendChild of html', (x) => x.doc.appendChild(x.contents, x.doc.documentElement())],
    ['appendChild of the document', (x) => x.doc.appendChild(x.contents, x.doc.documentNode())],
    ['appendChild two templates down', (x) => x.doc.appendChild(x.inner, x.t)],
    ['appendChild of the inner template', (x) => x.doc.appendChild(x.inner, x.u)],
    ['insertBefore', (x) => x.doc.insertBefore(x.contents, x.t, x.first)],
    ['replaceChild', (x) => x.doc.replaceChild(x.contents, x.div, x.first)],
    ['appendChildren (short list)', (x) => x.doc.appendChildren(x.inner, [x.texts[0], x.div])],
    ['appendChildren (long list)', (x) => x.doc.appendChildren(x.inner, [...x.texts, x.t])],
    ['replaceChildren', (x) => x.doc.replaceChildren(x.contents, [x.texts[0], x.t])],
    ['appendDocumentFragment', (x) => x.doc.appendDocumentFragment(x.doc.templateContent(x.v), x.f)],
    ['insertDocumentFragment', (x) => x.doc.insertDocumentFragment(x.doc.templateContent(x.v), x.f, null)],
  ];
  for (const [name, run] of cases) {
    const x = fixture();
    const before = inv.snapshot(x.doc);
    assert.throws(() => run(x), (e) => e.code === 'GenericFailure' && e.message === HIERARCHY, name);
    assert.equal(inv.diffSnapshots(before, inv.snapshot(x.doc)), null, name);
    assert.equal(x.doc.serializeNode(x.doc.documentNode()),
      '<html><head></head><body><div><template><p></p><template></template></template></div></body></html>', name);
  }
  // The init helpers set the child's content first, as always, then refuse.
  const x = fixture();
  assert.throws(() => x.doc.appendChildWithTextInit(x.contents, x.div, null), (e) => e.message === HIERARCHY);
  assert.throws(() => x.doc.appendChildWithElementInit(x.inner, x.t, ['a'], ['b'], null), (e) => e.message === HIERARCHY);
  assert.equal(x.doc.parentNode(x.div), x.doc.body());
  assert.equal(x.doc.parentNode(x.t), x.div);
  assert.equal(inv.checkInvariants(x.doc), null);
});

test('a contents fragment given a parent of its own still has its template above it', () => {
  // The fragment is inserted as a node under body; its template t sits in
  // a div beside it. Putting t (or what holds it) anywhere inside the
  // fragment would make t its own ancestor once the fragment is detached.
  const fixture = () => {
    const doc = new NativeDocument();
    const div = doc.appendChild(doc.body(), doc.createElement('div'));
    const t = doc.appendChild(div, doc.createElement('template'));
    const contents = doc.templateContent(t);
    const p = doc.appendChild(contents, doc.createElement('p'));
    doc.appendChild(doc.body(), contents);
    const texts = Array.from({ length: 6 }, (_, i) => doc.createTextNode(String(i)));
    return { doc, div, t, contents, p, texts };
  };
  const cases = [
    ['appendChild of the template', (x) => x.doc.appendChild(x.contents, x.t)],
    ['appendChild of the template further down', (x) => x.doc.appendChild(x.p, x.t)],
    ['appendChild of its parent', (x) => x.doc.appendChild(x.p, x.div)],
    ['insertBefore', (x) => x.doc.insertBefore(x.contents, x.t, x.p)],
    ['appendChildren (long list)', (x) => x.doc.appendChildren(x.p, [...x.texts, x.div])],
    ['replaceChildren (long list)', (x) => x.doc.replaceChildren(x.p, [...x.texts, x.t])],
  ];
  for (const [name, run] of cases) {
    const x = fixture();
    const before = inv.snapshot(x.doc);
    assert.throws(() => run(x), (e) => e.message === HIERARCHY, name);
    assert.equal(inv.diffSnapshots(before, inv.snapshot(x.doc)), null, name);
    x.doc.removeChild(x.doc.body(), x.contents);
    assert.equal(inv.checkInvariants(x.doc), null, name);
    assert.equal(x.doc.serializeNode(x.doc.documentNode()),
      '<html><head></head><body><div><template><p></p></template></div></body></html>', name);
  }
  // What is not above the fragment may still go in.
  const x = fixture();
  const other = x.doc.appendChild(x.doc.body(), x.doc.createElement('span'));
  x.doc.appendChild(x.p, other);
  x.doc.appendChildren(x.p, x.texts);
  assert.equal(inv.checkInvariants(x.doc), null);
});

test('a template can still go into another template\'s contents, and markup into its own', () => {
  const doc = new NativeDocument();
  const t = doc.createElement('template');
  const other = doc.createElement('template');
  doc.appendChild(doc.templateContent(other), t);
  doc.appendChild(t, doc.createElement('p'));
  doc.setInnerHtml(doc.templateContent(t), '<template><i>x</i></template>');
  doc.insertHtmlFragment(doc.templateContent(t), null, '<b>y</b>', 'div');
  assert.equal(doc.serializeNode(other),
    '<template><template><template><i>x</i></template><b>y</b></template></template>');
  // Out of the contents and back is no cycle either.
  const inner = doc.firstChild(doc.templateContent(t));
  doc.appendChild(doc.body(), inner);
  doc.appendChild(doc.templateContent(t), inner);
  assert.equal(inv.checkInvariants(doc), null);
});

test('a contents fragment that is also a child elsewhere is no cycle: the deep clone copies it twice', () => {
  const doc = new NativeDocument();
  const div = doc.createElement('div');
  const t = doc.createElement('template');
  doc.appendChild(div, t);
  const contents = doc.templateContent(t);
  doc.appendChild(contents, doc.createElement('template'));
  doc.appendChild(div, contents);
  const html = doc.serializeNode(div);
  assert.equal(html, '<div><template><template></template></template><template></template></div>');
  const copy = doc.cloneNode(div, true);
  assert.equal(doc.serializeNode(copy), html);
  assert.equal(inv.checkInvariants(doc), null);
});
