'use strict';
// Tree mutation: appending, inserting, removing and replacing children, child
// lists, fragment moves, and the container and ancestor rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const DOC = BASE;
const HTML = BASE + 1;
const BODY = BASE + 3;
const invalid = (n) => `invalid node id NodeId { index: ${n - BASE}, generation: 1 }`;
const invalidParent = (n) => `invalid parent node id NodeId { index: ${n - BASE}, generation: 1 }`;
const HIERARCHY = 'operation would create an invalid DOM hierarchy';
const NEGATIVE = 'node id must be non-negative';
const DEAD = BASE + 500; // beyond every fixture's slots

// The child list by the links, checked in both directions on the way.
function kids(d, parent) {
  const out = [];
  let prev = null;
  for (let c = d.firstChild(parent); c !== null; c = d.nextSibling(c)) {
    assert.equal(d.parentNode(c), parent, 'parent link');
    assert.equal(d.previousSibling(c), prev, 'previous-sibling link');
    out.push(c);
    prev = c;
  }
  assert.equal(d.lastChild(parent), prev, 'last-child link');
  return out;
}

// Every link of every node so far: the whole shape of the store.
function shape(d) {
  const out = [];
  for (let n = BASE; ; n++) {
    try {
      out.push([d.parentNode(n), d.firstChild(n), d.lastChild(n), d.previousSibling(n), d.nextSibling(n)]);
    } catch {
      return out;
    }
  }
}

function detached(d, n) {
  return d.parentNode(n) === null && d.previousSibling(n) === null && d.nextSibling(n) === null;
}

// <div id=a> with children p0..p(n-1), attached to body.
function fixture(n = 3) {
  const d = new NativeDocument();
  const div = d.appendChild(BODY, d.createElement('div'));
  const ps = [];
  for (let i = 0; i < n; i++) ps.push(d.appendChild(div, d.createElement('p')));
  return { d, div, ps };
}

function throwsWith(fn, code, message) {
  assert.throws(fn, (e) => {
    assert.equal(e.code, code);
    assert.equal(e.message, message);
    return true;
  });
}

test('appendChild links as last child, moves from the old parent, returns the child', () => {
  const { d, div, ps } = fixture();
  const span = d.createElement('span');
  assert.equal(d.appendChild(div, span), span);
  assert.deepEqual(kids(d, div), [...ps, span]);

  // A node with another parent leaves it.
  const other = d.appendChild(BODY, d.createElement('section'));
  assert.equal(d.appendChild(other, ps[1]), ps[1]);
  assert.deepEqual(kids(d, div), [ps[0], ps[2], span]);
  assert.deepEqual(kids(d, other), [ps[1]]);

  // Appending the first child moves it to the end; the last child stays.
  d.appendChild(div, ps[0]);
  assert.deepEqual(kids(d, div), [ps[2], span, ps[0]]);
  d.appendChild(div, ps[0]);
  assert.deepEqual(kids(d, div), [ps[2], span, ps[0]]);

  // The moved node keeps its subtree.
  const inner = d.appendChild(ps[2], d.createTextNode('t'));
  d.appendChild(other, ps[2]);
  assert.deepEqual(kids(d, ps[2]), [inner]);
});

test('only the container and ancestor rules apply, not the kind of the child', () => {
  const d = new NativeDocument();
  const el = d.createElement('div');
  const cases = [
    [DOC, d.createTextNode('t')],
    [DOC, d.createElement('second-root')],
    [el, d.createDocumentType('html', '', '')],
    [el, d.createDocumentFragment()],
    [d.createDocumentFragment(), d.createComment('c')],
  ];
  for (const [parent, child] of cases) {
    assert.equal(d.appendChild(parent, child), child);
    assert.equal(d.lastChild(parent), child);
  }
  // A fragment appended as a node keeps its children.
  const frag = d.createDocumentFragment();
  const t = d.appendChild(frag, d.createTextNode('in'));
  d.appendChild(el, frag);
  assert.deepEqual(kids(d, frag), [t]);
  assert.equal(d.parentNode(frag), el);
});

test('insertBefore places before the reference, appends without one', () => {
  const { d, div, ps } = fixture();
  const a = d.createElement('a');
  assert.equal(d.insertBefore(div, a, ps[0]), a);
  assert.deepEqual(kids(d, div), [a, ...ps]);

  // Before its own next sibling: the order stays.
  d.insertBefore(div, ps[0], ps[1]);
  assert.deepEqual(kids(d, div), [a, ...ps]);
  // Later to earlier and earlier to later within the same parent.
  d.insertBefore(div, ps[2], a);
  assert.deepEqual(kids(d, div), [ps[2], a, ps[0], ps[1]]);
  d.insertBefore(div, ps[2], ps[1]);
  assert.deepEqual(kids(d, div), [a, ps[0], ps[2], ps[1]]);

  // null, undefined and a missing reference all append.
  for (const call of [(c) => d.insertBefore(div, c, null), (c) => d.insertBefore(div, c, undefined),
    (c) => d.insertBefore(div, c)]) {
    const c = d.createElement('b');
    assert.equal(call(c), c);
    assert.equal(d.lastChild(div), c);
  }

  // The child as its own reference: no change when it is a child.
  const before = shape(d);
  assert.equal(d.insertBefore(div, ps[0], ps[0]), ps[0]);
  assert.deepEqual(shape(d), before);
});

test('removeChild detaches with the subtree; the node can be inserted again', () => {
  const { d, div, ps } = fixture();
  const t = d.appendChild(ps[1], d.createTextNode('x'));
  assert.equal(d.removeChild(div, ps[1]), ps[1]);
  assert.deepEqual(kids(d, div), [ps[0], ps[2]]);
  assert.ok(detached(d, ps[1]));
  assert.deepEqual(kids(d, ps[1]), [t]);
  // First and last children too.
  d.removeChild(div, ps[0]);
  d.removeChild(div, ps[2]);
  assert.deepEqual(kids(d, div), []);
  d.appendChild(div, ps[1]);
  assert.deepEqual(kids(d, div), [ps[1]]);
  assert.deepEqual(kids(d, ps[1]), [t]);
});

test('replaceChild puts the new child in the old one\'s place', () => {
  const { d, div, ps } = fixture();
  const n = d.createElement('new');
  const t = d.appendChild(ps[1], d.createTextNode('kept'));
  assert.equal(d.replaceChild(div, n, ps[1]), ps[1]);
  assert.deepEqual(kids(d, div), [ps[0], n, ps[2]]);
  assert.ok(detached(d, ps[1]));
  assert.deepEqual(kids(d, ps[1]), [t]);

  // A new child from elsewhere in the same list: its neighbour.
  assert.equal(d.replaceChild(div, ps[0], n), n);
  assert.deepEqual(kids(d, div), [ps[0], ps[2]]);
  assert.equal(d.replaceChild(div, ps[2], ps[0]), ps[0]);
  assert.deepEqual(kids(d, div), [ps[2]]);

  // The same node as new and old child.
  const before = shape(d);
  assert.equal(d.replaceChild(div, ps[2], ps[2]), ps[2]);
  assert.deepEqual(shape(d), before);
});

test('clearChildren detaches every child, each with its subtree', () => {
  const { d, div, ps } = fixture();
  const t = d.appendChild(ps[0], d.createTextNode('x'));
  assert.equal(d.clearChildren(div), undefined);
  assert.deepEqual(kids(d, div), []);
  for (const p of ps) assert.ok(detached(d, p));
  assert.deepEqual(kids(d, ps[0]), [t]);
  assert.equal(d.clearChildren(div), undefined); // already empty
  assert.equal(d.clearChildren(d.createDocumentFragment()), undefined);
});

test('appendChildren appends in list order; a repeated id ends at its last place', () => {
  const { d, div, ps } = fixture(2);
  const [a, b] = [d.createElement('a'), d.createElement('b')];
  assert.equal(d.appendChildren(div, [a, b, a]), true);
  assert.deepEqual(kids(d, div), [...ps, b, a]);
  // Moving existing children and nodes with subtrees, in a list long enough
  // to take the collected-ancestors path.
  const box = d.appendChild(BODY, d.createElement('box'));
  const nested = d.createElement('nested');
  d.appendChild(nested, d.createElement('leaf'));
  const list = [a, nested, ps[0], d.createTextNode('t'), b, ps[1]];
  assert.equal(d.appendChildren(box, list), true);
  assert.deepEqual(kids(d, box), list);
  assert.deepEqual(kids(d, div), []);
});

test('appendChildren with an empty array returns false without looking at the parent', () => {
  const d = new NativeDocument();
  assert.equal(d.appendChildren(BASE + 999, []), false);
  assert.equal(d.appendChildren(d.createTextNode('t'), []), false);
  assert.equal(d.appendChildren(BODY, []), false);
});

test('replaceChildren swaps the whole list', () => {
  const { d, div, ps } = fixture();
  const x = d.createElement('x');
  assert.equal(d.replaceChildren(div, [ps[2], x, ps[0]]), true);
  assert.deepEqual(kids(d, div), [ps[2], x, ps[0]]);
  assert.ok(detached(d, ps[1]));
  // An empty list empties the parent and says whether it had children.
  assert.equal(d.replaceChildren(div, []), true);
  assert.deepEqual(kids(d, div), []);
  assert.equal(d.replaceChildren(div, []), false);
  for (const p of [ps[0], ps[2], x]) assert.ok(detached(d, p));
});

test('insertDocumentFragment splices the children as one run before the reference', () => {
  const cases = [
    // [name, reference index into ps (null: append), expected order]
    ['before the first child', 0, (f, ps) => [...f, ...ps]],
    ['in the middle', 1, (f, ps) => [ps[0], ...f, ps[1], ps[2]]],
    ['before the last child', 2, (f, ps) => [ps[0], ps[1], ...f, ps[2]]],
    ['at the end', null, (f, ps) => [...ps, ...f]],
  ];
  for (const [name, refIndex, expected] of cases) {
    for (const method of ['insertDocumentFragment', 'appendDocumentFragment']) {
      if (method === 'appendDocumentFragment' && refIndex !== null) continue;
      const { d, div, ps } = fixture();
      const frag = d.createDocumentFragment();
      const fkids = [d.createElement('i'), d.createTextNode('t'), d.createComment('c')];
      for (const k of fkids) d.appendChild(frag, k);
      const grandchild = d.appendChild(fkids[0], d.createTextNode('g'));
      const r = method === 'insertDocumentFragment'
        ? d.insertDocumentFragment(div, frag, refIndex === null ? null : ps[refIndex])
        : d.appendDocumentFragment(div, frag);
      assert.equal(r, true, name);
      assert.deepEqual(kids(d, div), expected(fkids, ps), `${method} ${name}`);
      assert.deepEqual(kids(d, frag), []);
      assert.ok(detached(d, frag));
      assert.deepEqual(kids(d, fkids[0]), [grandchild]);
    }
  }
  // Into an empty parent.
  const d = new NativeDocument();
  const empty = d.createElement('div');
  const frag = d.createDocumentFragment();
  const [a, b] = [d.appendChild(frag, d.createElement('a')), d.appendChild(frag, d.createElement('b'))];
  assert.equal(d.appendDocumentFragment(empty, frag), true);
  assert.deepEqual(kids(d, empty), [a, b]);
  // The fragment can be filled and used again.
  const c = d.appendChild(frag, d.createElement('c'));
  assert.equal(d.insertDocumentFragment(empty, frag, a), true);
  assert.deepEqual(kids(d, empty), [c, a, b]);
});

test('an empty fragment moves nothing and its reference is not examined', () => {
  const d = new NativeDocument();
  const frag = d.createDocumentFragment();
  assert.equal(d.appendDocumentFragment(BODY, frag), false);
  assert.equal(d.insertDocumentFragment(BODY, frag, BASE + 999), false);
  assert.equal(d.insertDocumentFragment(BODY, frag, HTML), false);
});

test('failures leave the tree unchanged and carry their exact texts', () => {
  // Each case gets a fresh fixture: div with p0, p1, p2 under body, plus
  // text, comment, doctype, a detached element `lone` and a fragment
  // holding `fkid`.
  const setup = () => {
    const f = fixture();
    const { d } = f;
    f.text = d.createTextNode('t');
    f.comment = d.createComment('c');
    f.doctype = d.createDocumentType('html', '', '');
    f.lone = d.createElement('lone');
    f.frag = d.createDocumentFragment();
    f.fkid = d.appendChild(f.frag, d.createElement('fkid'));
    return f;
  };
  const G = 'GenericFailure';
  const cases = [
    // [name, call, code, message (text, or made from the fixture)]
    ['append to itself', (f) => f.d.appendChild(f.div, f.div), G, HIERARCHY],
    ['append an ancestor', (f) => f.d.appendChild(f.ps[0], BODY), G, HIERARCHY],
    ['append the document', (f) => f.d.appendChild(f.ps[0], DOC), G, HIERARCHY],
    ['append to a text', (f) => f.d.appendChild(f.text, f.lone), G, (f) => invalidParent(f.text)],
    ['append to a comment', (f) => f.d.appendChild(f.comment, f.lone), G, (f) => invalidParent(f.comment)],
    ['append to a doctype', (f) => f.d.appendChild(f.doctype, f.lone), G, (f) => invalidParent(f.doctype)],
    ['append to a dead parent', (f) => f.d.appendChild(DEAD, f.lone), G, invalid(DEAD)],
    ['append a dead child', (f) => f.d.appendChild(f.div, DEAD), G, invalid(DEAD)],
    ['dead parent is reported before a dead child', (f) => f.d.appendChild(DEAD, DEAD + 1), G, invalid(DEAD)],
    ['non-container before dead child', (f) => f.d.appendChild(f.text, DEAD), G, (f) => invalidParent(f.text)],
    ['append with a negative parent', (f) => f.d.appendChild(-1, f.lone), 'InvalidArg', NEGATIVE],
    ['append with a negative child', (f) => f.d.appendChild(f.div, -5), 'InvalidArg', NEGATIVE],
    ['append with a wrong generation', (f) => f.d.appendChild(f.div, 2 * BASE + 3), G,
      'invalid node id NodeId { index: 3, generation: 2 }'],
    ['insert before a non-child', (f) => f.d.insertBefore(f.div, f.ps[0], BODY), G, HIERARCHY],
    ['insert before a detached node', (f) => f.d.insertBefore(f.div, f.ps[0], f.lone), G, HIERARCHY],
    ['insert before a dead reference', (f) => f.d.insertBefore(f.div, f.ps[0], DEAD), G, invalid(DEAD)],
    ['insert with a negative reference', (f) => f.d.insertBefore(f.div, f.lone, -1), 'InvalidArg', NEGATIVE],
    ['insert a non-child before itself', (f) => f.d.insertBefore(f.div, f.lone, f.lone), G, HIERARCHY],
    ['insert an ancestor before a child', (f) => f.d.insertBefore(f.div, BODY, f.ps[0]), G, HIERARCHY],
    ['insert into a text', (f) => f.d.insertBefore(f.text, f.lone, null), G, (f) => invalidParent(f.text)],
    ['remove a detached node', (f) => f.d.removeChild(f.div, f.lone), G, HIERARCHY],
    ['remove a child of another node', (f) => f.d.removeChild(f.div, f.div), G, HIERARCHY],
    ['remove a dead child', (f) => f.d.removeChild(f.div, DEAD), G, invalid(DEAD)],
    ['remove from a dead parent', (f) => f.d.removeChild(DEAD, f.ps[0]), G, HIERARCHY],
    ['replace the same non-child', (f) => f.d.replaceChild(f.div, f.lone, f.lone), G, HIERARCHY],
    ['replace the same dead node', (f) => f.d.replaceChild(f.div, DEAD, DEAD), G, invalid(DEAD)],
    ['replace a non-child', (f) => f.d.replaceChild(f.div, f.lone, BODY), G, HIERARCHY],
    ['replace a dead old child', (f) => f.d.replaceChild(f.div, f.lone, DEAD), G, invalid(DEAD)],
    ['replace with a dead new child', (f) => f.d.replaceChild(f.div, DEAD, f.ps[0]), G, invalid(DEAD)],
    ['replace with an ancestor', (f) => f.d.replaceChild(f.div, HTML, f.ps[0]), G, HIERARCHY],
    ['clear a text', (f) => f.d.clearChildren(f.text), G, (f) => invalidParent(f.text)],
    ['clear a dead node', (f) => f.d.clearChildren(DEAD), G, invalid(DEAD)],
    ['appendChildren to a dead parent', (f) => f.d.appendChildren(DEAD, [f.lone]), G, invalid(DEAD)],
    ['appendChildren to a comment', (f) => f.d.appendChildren(f.comment, [f.lone]), G, (f) => invalidParent(f.comment)],
    ['appendChildren with a dead id after a live one', (f) => f.d.appendChildren(f.div, [f.lone, DEAD]), G,
      invalid(DEAD)],
    ['appendChildren with an ancestor last', (f) => f.d.appendChildren(f.ps[0], [f.lone, f.text, BODY]), G,
      HIERARCHY],
    ['appendChildren, long list, ancestor last', (f) =>
      f.d.appendChildren(f.ps[0], [f.lone, f.text, f.comment, f.ps[1], f.ps[2], f.fkid, HTML]), G, HIERARCHY],
    ['appendChildren, long list, the parent itself', (f) =>
      f.d.appendChildren(f.ps[0], [f.lone, f.text, f.comment, f.ps[1], f.ps[2], f.ps[0]]), G, HIERARCHY],
    ['appendChildren, long list, dead id last', (f) =>
      f.d.appendChildren(f.div, [f.lone, f.text, f.comment, f.ps[1], f.fkid, DEAD]), G, invalid(DEAD)],
    ['appendChildren with a negative id', (f) => f.d.appendChildren(f.div, [f.lone, -1]), 'InvalidArg', NEGATIVE],
    ['replaceChildren with a dead id', (f) => f.d.replaceChildren(f.div, [f.ps[0], DEAD]), G, invalid(DEAD)],
    ['replaceChildren with an ancestor', (f) => f.d.replaceChildren(f.div, [f.lone, BODY]), G, HIERARCHY],
    ['replaceChildren of a dead parent', (f) => f.d.replaceChildren(DEAD, []), G, invalid(DEAD)],
    ['replaceChildren of a text', (f) => f.d.replaceChildren(f.text, []), G, (f) => invalidParent(f.text)],
    ['fragment that is an element', (f) => f.d.appendDocumentFragment(f.div, f.lone), G, (f) => invalidParent(f.lone)],
    ['fragment that is dead', (f) => f.d.insertDocumentFragment(f.div, DEAD, null), G, invalid(DEAD)],
    ['fragment into a text', (f) => f.d.appendDocumentFragment(f.text, f.frag), G, (f) => invalidParent(f.text)],
    ['fragment into itself', (f) => f.d.appendDocumentFragment(f.frag, f.frag), G, HIERARCHY],
    ['fragment into its own child', (f) => f.d.appendDocumentFragment(f.fkid, f.frag), G, HIERARCHY],
    ['fragment before a non-child', (f) => f.d.insertDocumentFragment(f.div, f.frag, BODY), G, HIERARCHY],
    ['fragment before a dead reference', (f) => f.d.insertDocumentFragment(f.div, f.frag, DEAD), G,
      invalid(DEAD)],
  ];
  for (const [name, call, code, message] of cases) {
    const f = setup();
    const before = shape(f.d);
    const text = typeof message === 'function' ? message(f) : message;
    assert.throws(() => call(f), (e) => {
      assert.equal(e.code, code, name);
      assert.equal(e.message, text, name);
      return true;
    }, name);
    assert.deepEqual(shape(f.d), before, `${name}: tree changed`);
  }
});

test('a negative number anywhere in appendChildren refuses before any check', () => {
  const d = new NativeDocument();
  throwsWith(() => d.appendChildren(BASE + 999, [-3]), 'InvalidArg', NEGATIVE);
  throwsWith(() => d.appendChildren(BODY, 'not an array'), 'ArrayExpected', 'expected an array, got string "not an array"');
});

test('a 1,000,000-deep chain: build, insert and check ancestry at the bottom', () => {
  const d = new NativeDocument();
  const top = d.createElement('div');
  let bottom = top;
  for (let i = 0; i < 1_000_000; i++) bottom = d.appendChild(bottom, d.createElement('div'));
  d.appendChild(BODY, top);

  // Every ancestor check walks the whole chain.
  throwsWith(() => d.appendChild(bottom, top), 'GenericFailure', HIERARCHY);
  throwsWith(() => d.appendChild(bottom, HTML), 'GenericFailure', HIERARCHY);
  throwsWith(() => d.appendDocumentFragment(bottom, d.parentNode(bottom)), 'GenericFailure',
    invalidParent(d.parentNode(bottom)));

  const frag = d.createDocumentFragment();
  const a = d.appendChild(frag, d.createElement('a'));
  const b = d.appendChild(frag, d.createElement('b'));
  assert.equal(d.appendDocumentFragment(bottom, frag), true);
  const c = d.createElement('c');
  d.insertBefore(bottom, c, b);
  assert.deepEqual(kids(d, bottom), [a, c, b]);
  assert.equal(d.appendChildren(bottom, [b, a, c, d.createElement('x'), d.createElement('y')]), true);

  // Moving the chain's upper half under a sibling of the top.
  const side = d.appendChild(BODY, d.createElement('side'));
  const second = d.firstChild(top);
  assert.equal(d.appendChild(side, second), second);
  assert.equal(d.firstChild(top), null);
  assert.equal(d.replaceChildren(top, [side]), true);
  assert.equal(d.parentNode(side), top);
});
