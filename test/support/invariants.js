'use strict';
// Whole-document checks from the JS side, through the public API only:
// the slot count, the tree link invariants, a snapshot of every node for
// "nothing changed" comparisons, and the template-contents cycle test.
//
// Node numbers are 4294967296 + slot and slots are never freed, so the
// nodes of a document are exactly the numbers below BASE + slotCount(doc).

const BASE = 4294967296;

function isLive(doc, id) {
  try {
    doc.nodeType(id);
    return true;
  } catch {
    return false;
  }
}

// The number of slots, found by doubling and then halving.
function slotCount(doc) {
  let hi = 1;
  while (isLive(doc, BASE + hi - 1)) hi *= 2;
  let lo = hi / 2; // lo slots certainly exist (0 when hi is 1)
  if (hi === 1) lo = 0;
  while (lo < hi) {
    const mid = Math.floor((lo + hi + 1) / 2);
    if (isLive(doc, BASE + mid - 1)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The five links of every node.
function links(doc, count) {
  const out = new Array(count);
  for (let i = 0; i < count; i++) {
    const id = BASE + i;
    out[i] = {
      parent: doc.parentNode(id),
      first: doc.firstChild(id),
      last: doc.lastChild(id),
      prev: doc.previousSibling(id),
      next: doc.nextSibling(id),
      type: doc.nodeType(id),
    };
  }
  return out;
}

const CONTAINER = new Set([1, 9, 11]);

// Returns a description of the first broken invariant, or null. Checks the
// raw links (each child once in its parent's chain, sibling links that
// agree, ends that agree, no parent cycles, children only under
// containers) and that the derived readers (childNodes, element links and
// counts, isConnected, ancestorPathIds) agree with them.
function checkInvariants(doc, count = slotCount(doc)) {
  const l = links(doc, count);
  const slot = (id) => {
    if (id === null) return null;
    if (!Number.isSafeInteger(id) || id < BASE || id >= BASE + count) throw new Error(`link ${id} names no node`);
    return id - BASE;
  };
  let withParent = 0;
  for (let i = 0; i < count; i++) {
    const n = l[i];
    for (const k of ['parent', 'first', 'last', 'prev', 'next']) {
      try {
        slot(n[k]);
      } catch (e) {
        return `node ${i}: ${k} ${e.message}`;
      }
    }
    if ((n.first === null) !== (n.last === null)) return `node ${i} has only one of first and last child`;
    if (n.first !== null && !CONTAINER.has(n.type)) return `node ${i} (type ${n.type}) has children`;
    if (n.parent === null) {
      if (n.prev !== null || n.next !== null) return `node ${i} has siblings but no parent`;
    } else {
      withParent++;
    }
  }
  let steps = 0;
  for (let p = 0; p < count; p++) {
    let prev = null;
    const chain = [];
    for (let c = l[p].first; c !== null; c = l[slot(c)].next) {
      if (++steps > withParent) return `child chains loop (near ${c - BASE})`;
      const cn = l[slot(c)];
      if (cn.parent !== BASE + p) return `node ${c - BASE} is in the chain of ${p} but has parent ${cn.parent}`;
      if (cn.prev !== prev) return `node ${c - BASE} has previous sibling ${cn.prev}, expected ${prev}`;
      prev = c;
      chain.push(c);
    }
    if (l[p].last !== prev) return `node ${p} has last child ${l[p].last}, chain ends at ${prev}`;
    // The derived readers.
    const id = BASE + p;
    const kids = doc.childNodes(id);
    if (kids.length !== chain.length || kids.some((k, i) => k !== chain[i])) return `childNodes of ${p} differ from its chain`;
    const elements = chain.filter((c) => l[slot(c)].type === 1);
    const ek = doc.elementChildren(id);
    if (ek.length !== elements.length || ek.some((k, i) => k !== elements[i])) return `elementChildren of ${p} differ`;
    if (doc.childElementCount(id) !== elements.length) return `childElementCount of ${p} differs`;
    if (doc.firstElementChild(id) !== (elements[0] ?? null)) return `firstElementChild of ${p} differs`;
    if (doc.lastElementChild(id) !== (elements.at(-1) ?? null)) return `lastElementChild of ${p} differs`;
    for (let i = 0; i < elements.length; i++) {
      if (doc.previousElementSibling(elements[i]) !== (elements[i - 1] ?? null)) return `previousElementSibling of ${elements[i] - BASE} differs`;
      if (doc.nextElementSibling(elements[i]) !== (elements[i + 1] ?? null)) return `nextElementSibling of ${elements[i] - BASE} differs`;
    }
  }
  if (steps !== withParent) return `${withParent - steps} nodes with a parent are missing from its chain`;
  // Parent chains end at a root; the root decides isConnected.
  const rootOf = new Array(count).fill(-1);
  for (let i = 0; i < count; i++) {
    const path = [];
    let cur = i;
    const seen = new Set();
    while (rootOf[cur] === -1 && l[cur].parent !== null) {
      if (seen.has(cur)) return `parent links of ${i} form a cycle`;
      seen.add(cur);
      path.push(cur);
      cur = slot(l[cur].parent);
    }
    const r = rootOf[cur] === -1 ? cur : rootOf[cur];
    rootOf[cur] = r;
    for (const p of path) rootOf[p] = r;
    // isConnected costs the depth: a sample on big documents.
    if (count <= 2000 || i % Math.ceil(count / 500) === 0) {
      const connected = l[r].type === 9 && r === doc.documentNode() - BASE;
      if (doc.isConnected(BASE + i) !== connected) return `isConnected of ${i} differs`;
    }
  }
  // No template lies inside its own contents: going up through parents,
  // and from a contents fragment on to its template, ends at a root.
  const host = new Map();
  for (let i = 0; i < count; i++) {
    if (l[i].type !== 1) continue;
    const c = doc.templateContent(BASE + i);
    if (c !== null) host.set(slot(c), i);
  }
  const ends = new Uint8Array(count);
  for (let i = 0; i < count; i++) {
    const path = new Set();
    let cur = i;
    while (cur !== undefined && !ends[cur]) {
      if (path.has(cur)) return `node ${cur} lies inside its own template contents`;
      path.add(cur);
      cur = l[cur].parent !== null ? slot(l[cur].parent) : host.get(cur);
    }
    for (const p of path) ends[p] = 1;
  }
  // A sample of ancestor paths (each costs the node's depth).
  for (let i = 0; i < count; i += Math.max(7, Math.ceil(count / 16))) {
    const want = [];
    for (let cur = BASE + i; cur !== null; cur = l[cur - BASE].parent) want.push(cur);
    const got = doc.ancestorPathIds(BASE + i);
    if (got.length !== want.length || got.some((k, j) => k !== want[j])) return `ancestorPathIds of ${i} differ`;
  }
  return null;
}

// Everything the API can read about every node, as one comparable array.
function snapshot(doc, count = slotCount(doc)) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const id = BASE + i;
    const type = doc.nodeType(id);
    const rec = [type, doc.nodeName(id), doc.nodeValue(id), doc.parentNode(id), doc.firstChild(id),
      doc.lastChild(id), doc.previousSibling(id), doc.nextSibling(id)];
    if (type === 1) {
      for (const name of doc.attributeNames(id)) rec.push(name, doc.getAttribute(id, name));
      rec.push(doc.templateContent(id));
    } else if (type === 10) {
      rec.push(doc.documentTypeName(id), doc.documentTypePublicId(id), doc.documentTypeSystemId(id));
    }
    out.push(rec);
  }
  out.push(['pointers', doc.documentNode(), doc.documentElement(), doc.head(), doc.body(), doc.documentType()]);
  return out;
}

// The first difference of two snapshots over the nodes both have, skipping
// the slots in `except` (and the cached document pointers unless
// `pointers`); null when equal.
function diffSnapshots(before, after, except = new Set(), pointers = true) {
  const n = Math.min(before.length, after.length) - 1;
  for (let i = 0; i < n; i++) {
    if (except.has(i)) continue;
    const a = before[i], b = after[i];
    if (a.length !== b.length || a.some((v, k) => v !== b[k])) {
      return `node ${i} changed: ${JSON.stringify(a)} -> ${JSON.stringify(b)}`;
    }
  }
  const pa = before.at(-1), pb = after.at(-1);
  if (pointers && pa.some((v, k) => v !== pb[k])) return `document pointers changed: ${JSON.stringify(pa)} -> ${JSON.stringify(pb)}`;
  return null;
}

module.exports = { BASE, isLive, slotCount, checkInvariants, snapshot, diffSnapshots };
