// Navigation and the node model in JavaScript: the methods below read the
// document's node records in place (lib/views.js) instead of crossing into
// the addon. Each one answers only what it can read for certain; every other
// call (a receiver that is no instance, an argument that is no number or
// names no live node, a record that cannot be read) goes to the addon's own
// method with the same arguments, so errors, conversions and edge cases
// are the addon's. They take the addon's methods' places on the prototype,
// with the same name and length.
//
// Not in strict mode: the addon's methods are sloppy-mode functions (own
// `arguments` and `caller` properties), and these must look the same.
const views = require('./views.js');

const {
  recordsIn, word, HEADER_WORDS, RECORD_WORDS, NONE, NO_ATOM, SLOT_COUNT, DOCUMENT, DOCUMENT_ELEMENT, HEAD, BODY,
  PARENT, FIRST_CHILD, LAST_CHILD, PREV_SIBLING, NEXT_SIBLING, KIND,
} = views;

// Node numbers are generation * 2^32 + slot, and every slot has generation 1.
const BASE = 4294967296;
const ELEMENT = 3;
const DOCUMENT_TYPE = 1;
// nodeType and nodeName by kind (names of doctypes and elements are read
// elsewhere).
// Indexed by the kind byte: 0 (no type) and undefined past the six kinds.
const NODE_TYPES = new Array(256).fill(0);
NODE_TYPES.splice(0, 6, 9, 10, 11, 1, 3, 8);
const KIND_NAMES = new Array(256).fill(undefined);
KIND_NAMES.splice(0, 6, '#document', undefined, '#document-fragment', undefined, '#text', '#comment');

module.exports = function installNavigation(addon) {
  const fetch = addon.internal.nodeRecordBuffers;
  const recordsOf = views.createViews(fetch);
  const proto = addon.NativeDocument.prototype;
  const native = {};
  for (const name of Object.getOwnPropertyNames(proto)) native[name] = proto[name];

  // The slot a node number names, if it is a live one; else -1.
  function slotOf(r, node) {
    if (typeof node === 'number') {
      const i = node - BASE;
      if (i >= 0 && i < r.c0[SLOT_COUNT]) return i >>> 0;
    }
    return -1;
  }

  // The node number in link w of the node, null for none, or undefined when
  // the addon must answer.
  function linked(r, node, w) {
    const s = slotOf(r, node);
    if (s < 0) return undefined;
    const l = s < r.first ? r.c0[HEADER_WORDS + s * RECORD_WORDS + w] : views.grownWord(r, s, w);
    if (l === NONE) return null;
    return l < r.c0[SLOT_COUNT] ? l + BASE : undefined;
  }

  // The first element from link `start` of the node on, following link
  // `step`: a node number, null, or undefined for the addon.
  function elementAlong(r, node, start, step) {
    const s = slotOf(r, node);
    if (s < 0) return undefined;
    const count = r.c0[SLOT_COUNT];
    let c = word(r, s, start);
    // More steps than slots: a cycle written into the records.
    for (let steps = 0; ; steps++) {
      if (c === NONE) return null;
      if (!(c < count) || steps > count) return undefined;
      const k = word(r, c, KIND);
      if (k === undefined) return undefined;
      if ((k & 0xff) === ELEMENT) return c + BASE;
      c = word(r, c, step);
    }
  }

  // A pointer from the header.
  function pointer(r, cell) {
    const v = r.c0[cell];
    return v < r.c0[SLOT_COUNT] ? v + BASE : undefined;
  }

  function elementName(doc, r, atom, node) {
    const name = native.nodeName.call(doc, node);
    const names = r.names;
    while (names.length <= atom) names.push(undefined);
    names[atom] = name;
    return name;
  }

  // The general road of the link methods: views made on first use, slots
  // in any chunk, and the addon for everything else.
  function linkOrAddon(doc, node, w, addonMethod) {
    const v = linked(recordsOf(doc), node, w);
    return v !== undefined ? v : addonMethod.call(doc, node);
  }

  // The fast paths below cover a document whose views exist and a slot in
  // chunk 0, and are kept small enough to be inlined into their callers.
  function nodeTypeOrAddon(doc, node) {
    const r = recordsOf(doc);
    const s = slotOf(r, node);
    if (s >= 0) {
      const k = word(r, s, KIND);
      if (k !== undefined && NODE_TYPES[k & 0xff] !== 0) return NODE_TYPES[k & 0xff];
    }
    return native.nodeType.call(doc, node);
  }

  function nodeNameOrAddon(doc, node) {
    const r = recordsOf(doc);
    const s = slotOf(r, node);
    if (s >= 0) {
      const k = word(r, s, KIND);
      if (k !== undefined) {
        const kind = k & 0xff;
        if (kind === ELEMENT) {
          const atom = k >>> 8;
          const name = r.names[atom];
          if (name !== undefined) return name;
          if (atom !== NO_ATOM) return elementName(doc, r, atom, node);
        } else if (KIND_NAMES[kind] !== undefined) {
          return KIND_NAMES[kind];
        }
      }
    }
    return native.nodeName.call(doc, node);
  }

  // compareDocumentPosition's bit mask for two live nodes, or undefined for
  // the addon: the same steps as the store's (roots and depths by parent
  // links, an ancestor test by lifting the deeper node, then the children of
  // the nearest common ancestor compared as siblings).
  function position(r, node, other) {
    const a = slotOf(r, node);
    const b = slotOf(r, other);
    if (a < 0 || b < 0) return undefined;
    if (a === b) return 0;
    const count = r.c0[SLOT_COUNT];
    // Roots and depths; every parent link read is checked once here, so the
    // lifts below read only links already seen.
    let ta = a;
    let da = 0;
    // No chain is longer than the slot count: a longer one is a cycle
    // someone wrote into the records, and the addon answers for it.
    for (let p = word(r, ta, PARENT); p !== NONE; p = word(r, ta, PARENT)) {
      if (!(p < count) || da >= count) return undefined;
      ta = p;
      da++;
    }
    let tb = b;
    let db = 0;
    for (let p = word(r, tb, PARENT); p !== NONE; p = word(r, tb, PARENT)) {
      if (!(p < count) || db >= count) return undefined;
      tb = p;
      db++;
    }
    if (ta !== tb) return 37;
    let x = a;
    let y = b;
    for (let k = da; k > db; k--) x = word(r, x, PARENT);
    for (let k = db; k > da; k--) y = word(r, y, PARENT);
    if (y === a) return 20;
    if (x === b) return 10;
    for (;;) {
      const px = word(r, x, PARENT);
      const py = word(r, y, PARENT);
      if (px === py) break;
      x = px;
      y = py;
    }
    // Forward from both at once; a link to no live slot ends a list.
    let u = x;
    let w = y;
    for (let steps = 0; u !== NONE || w !== NONE; steps++) {
      if (steps > count) return undefined;
      if (u !== NONE) {
        u = word(r, u, NEXT_SIBLING);
        if (u === undefined) return undefined;
        if (!(u < count)) u = NONE;
        else if (u === y) return 4;
      }
      if (w !== NONE) {
        w = word(r, w, NEXT_SIBLING);
        if (w === undefined) return undefined;
        if (!(w < count)) w = NONE;
        else if (w === x) return 2;
      }
    }
    return 2;
  }

  const methods = {
    parentNode: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const count = c0[SLOT_COUNT];
        const i = node - BASE;
        if (i >= 0 && i < count && i < r.first) {
          const l = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + PARENT];
          if (l < count) return l + BASE;
          if (l === NONE) return null;
        }
      }
      return linkOrAddon(this, node, PARENT, native.parentNode);
    },
    firstChild: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const count = c0[SLOT_COUNT];
        const i = node - BASE;
        if (i >= 0 && i < count && i < r.first) {
          const l = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + FIRST_CHILD];
          if (l < count) return l + BASE;
          if (l === NONE) return null;
        }
      }
      return linkOrAddon(this, node, FIRST_CHILD, native.firstChild);
    },
    lastChild: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const count = c0[SLOT_COUNT];
        const i = node - BASE;
        if (i >= 0 && i < count && i < r.first) {
          const l = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + LAST_CHILD];
          if (l < count) return l + BASE;
          if (l === NONE) return null;
        }
      }
      return linkOrAddon(this, node, LAST_CHILD, native.lastChild);
    },
    nextSibling: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const count = c0[SLOT_COUNT];
        const i = node - BASE;
        if (i >= 0 && i < count && i < r.first) {
          const l = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + NEXT_SIBLING];
          if (l < count) return l + BASE;
          if (l === NONE) return null;
        }
      }
      return linkOrAddon(this, node, NEXT_SIBLING, native.nextSibling);
    },
    previousSibling: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const count = c0[SLOT_COUNT];
        const i = node - BASE;
        if (i >= 0 && i < count && i < r.first) {
          const l = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + PREV_SIBLING];
          if (l < count) return l + BASE;
          if (l === NONE) return null;
        }
      }
      return linkOrAddon(this, node, PREV_SIBLING, native.previousSibling);
    },
    firstElementChild: function (node) {
      const v = elementAlong(recordsOf(this), node, FIRST_CHILD, NEXT_SIBLING);
      return v !== undefined ? v : native.firstElementChild.call(this, node);
    },
    lastElementChild: function (node) {
      const v = elementAlong(recordsOf(this), node, LAST_CHILD, PREV_SIBLING);
      return v !== undefined ? v : native.lastElementChild.call(this, node);
    },
    nextElementSibling: function (node) {
      const v = elementAlong(recordsOf(this), node, NEXT_SIBLING, NEXT_SIBLING);
      return v !== undefined ? v : native.nextElementSibling.call(this, node);
    },
    previousElementSibling: function (node) {
      const v = elementAlong(recordsOf(this), node, PREV_SIBLING, PREV_SIBLING);
      return v !== undefined ? v : native.previousElementSibling.call(this, node);
    },
    childElementCount: function (node) {
      const r = recordsOf(this);
      const s = slotOf(r, node);
      if (s >= 0) {
        const count = r.c0[SLOT_COUNT];
        let n = 0;
        let steps = 0;
        for (let c = word(r, s, FIRST_CHILD); ; c = word(r, c, NEXT_SIBLING)) {
          if (c === NONE) return n;
          if (!(c < count) || ++steps > count) break;
          const k = word(r, c, KIND);
          if (k === undefined) break;
          if ((k & 0xff) === ELEMENT) n++;
        }
      }
      return native.childElementCount.call(this, node);
    },
    nodeType: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const i = node - BASE;
        // Room in chunk 0 past the slot count reads as a record of no
        // kind, which has no type: no need to test the count first.
        if (i >= 0 && i < r.first) {
          const t = NODE_TYPES[c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + KIND] & 0xff];
          if (t !== 0) return t;
        }
      }
      return nodeTypeOrAddon(this, node);
    },
    nodeName: function (node) {
      const r = recordsIn(this);
      if (r !== undefined && typeof node === 'number') {
        const c0 = r.c0;
        const i = node - BASE;
        if (i >= 0 && i < r.first) {  // as in nodeType
          const k = c0[HEADER_WORDS + (i >>> 0) * RECORD_WORDS + KIND];
          const name = (k & 0xff) === ELEMENT ? r.names[k >>> 8] : KIND_NAMES[k & 0xff];
          if (name !== undefined) return name;
        }
      }
      return nodeNameOrAddon(this, node);
    },
    isConnected: function (node) {
      const r = recordsOf(this);
      const s = slotOf(r, node);
      if (s >= 0) {
        const count = r.c0[SLOT_COUNT];
        for (let p = s, steps = 0; ;) {
          const up = word(r, p, PARENT);
          if (up === NONE) return p === r.c0[DOCUMENT];
          if (!(up < count) || ++steps > count) break;
          p = up;
        }
      }
      return native.isConnected.call(this, node);
    },
    contains: function (node, other) {
      const r = recordsOf(this);
      const a = slotOf(r, node);
      const b = slotOf(r, other);
      if (a >= 0 && b >= 0) {
        if (a === b) return true;
        const count = r.c0[SLOT_COUNT];
        for (let p = word(r, b, PARENT), steps = 0; ; p = word(r, p, PARENT)) {
          if (p === NONE) return false;
          if (!(p < count) || ++steps > count) break;
          if (p === a) return true;
        }
      }
      return native.contains.call(this, node, other);
    },
    compareDocumentPosition: function (node, other) {
      const v = position(recordsOf(this), node, other);
      return v !== undefined ? v : native.compareDocumentPosition.call(this, node, other);
    },
    documentType: function () {
      const r = recordsOf(this);
      const count = r.c0[SLOT_COUNT];
      const d = r.c0[DOCUMENT];
      if (d < count) {
        let steps = 0;
        for (let c = word(r, d, FIRST_CHILD); c !== undefined; c = word(r, c, NEXT_SIBLING)) {
          // A link to no live slot ends the search, as it does natively.
          if (c === NONE || !(c < count)) return null;
          if (++steps > count) break;
          const k = word(r, c, KIND);
          if (k === undefined) break;
          if ((k & 0xff) === DOCUMENT_TYPE) return c + BASE;
        }
      }
      return native.documentType.call(this);
    },
    documentNode: function () {
      const v = pointer(recordsOf(this), DOCUMENT);
      return v !== undefined ? v : native.documentNode.call(this);
    },
    documentElement: function () {
      const v = pointer(recordsOf(this), DOCUMENT_ELEMENT);
      return v !== undefined ? v : native.documentElement.call(this);
    },
    head: function () {
      const v = pointer(recordsOf(this), HEAD);
      return v !== undefined ? v : native.head.call(this);
    },
    body: function () {
      const v = pointer(recordsOf(this), BODY);
      return v !== undefined ? v : native.body.call(this);
    },
  };

  for (const name of Object.keys(methods)) {
    const fn = methods[name];
    const original = native[name];
    Object.defineProperty(fn, 'length', { value: original.length });
    Object.defineProperty(fn, 'name', { value: original.name });
    Object.defineProperty(proto, name, { value: fn });
  }
};
