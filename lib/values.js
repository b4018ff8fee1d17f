// Attribute values and text kept in JavaScript between changes of a
// document, so that reading them again costs no call into the addon.
//
// Every method of the prototype that may change a document (any method the
// addon does not list as one that only reads) is wrapped here: after it
// returns or throws, the answers kept for that document are dropped. Until
// then a document answers getAttribute, textContent and nodeValue for a node
// it has answered before exactly as the addon would, since nothing else
// changes a store. The first read of a node since a change goes to the
// addon; the second keeps the answer, and for getAttribute fetches all of
// the element's attributes in one call (lib/arrays.js, attributesOf), which
// later reads of any of its attributes answer from. A change to the
// attributes of one element (setAttribute, removeAttribute) drops only what
// is kept for that element.
//
// Only answers the addon gave are kept, under the very arguments it was
// given (a node number as it was passed, a name that is a string), so
// errors, conversions and edge cases stay the addon's. The answers live on
// the document's records (lib/views.js), which only documents whose records
// JavaScript reads have; the others always ask the addon. At most
// MAX_ENTRIES nodes per table, and texts of at most MAX_TEXT units, are
// kept; past that a table starts again.
//
// The wrappers stand in for the native functions as those of
// lib/navigation.js do: sloppy mode, same name and length, same place.
const views = require('./views.js');

const { recordsIn, SLOT_COUNT } = views;
const apply = Reflect.apply;
const hasOwn = Object.hasOwn;
const defineProperty = Object.defineProperty;
const getOwnPropertyNames = Object.getOwnPropertyNames;
const MapCtor = Map;
const Uint8ArrayCtor = Uint8Array;

// Node numbers are 2^32 + slot: the tables are keyed by slot, a small
// integer, which a Map hashes fastest.
const BASE = 4294967296;
const MAX_ENTRIES = 16384;
const MAX_TEXT = 1024;
// An element whose attributes cannot come in one list.
const NO_LIST = false;

// The tables of one document: what it keeps, by slot, for getAttribute
// (lists of names and values), textContent and nodeValue (answers).
const ATTRIBUTES = 0;
const TEXTS = 1;
const VALUES = 2;

// What a document keeps (on its records, r.kept). A node is kept at its
// second read since the last change: `seen` has, per table, a byte per
// slot that holds the epoch of the node's last read, and each change
// starts a new epoch, so that nothing needs clearing. A stale mark (the
// epoch counts round after 255 changes) only makes a read keep what the
// addon answers it, which is right all the same.
class Kept {
  constructor() {
    this.epoch = 1;
    this.maps = [new MapCtor(), new MapCtor(), new MapCtor()];
    this.seen = [undefined, undefined, undefined];
  }
}

function keptOf(r) {
  let k = r.kept;
  if (k === undefined) {
    k = new Kept();
    r.kept = k;
  }
  return k;
}

// Everything a document keeps goes.
function dropAll(k) {
  k.epoch = k.epoch === 255 ? 1 : k.epoch + 1;
  const maps = k.maps;
  for (let t = 0; t < 3; t++) if (maps[t].size !== 0) maps[t] = new MapCtor();
}

// Whether slot s was read in table t since the last change.
function seenBefore(k, t, s) {
  const a = k.seen[t];
  return a !== undefined && s < a.length && a[s] === k.epoch;
}

// Marks slot s as read in table t: only once the addon has answered for
// it, so that s is a live slot and the marks grow with the document only.
// The first array covers the slot count (`count`, from the records, up to
// MAX_FIRST_MARKS), so that a document gets one; a larger or later slot
// doubles it.
const MAX_FIRST_MARKS = 1 << 20;
function mark(k, t, s, count) {
  let a = k.seen[t];
  if (a === undefined || s >= a.length) {
    const first = count < MAX_FIRST_MARKS ? count : MAX_FIRST_MARKS;
    const grown = new Uint8ArrayCtor(Math.max(s + 1, a === undefined ? first : 2 * a.length));
    if (a !== undefined) grown.set(a);
    k.seen[t] = a = grown;
  }
  a[s] = k.epoch;
}

function remember(k, t, key, value) {
  let map = k.maps[t];
  if (map.size >= MAX_ENTRIES) k.maps[t] = map = new MapCtor();
  map.set(key, value);
}

// A name that UTF-8 carries as it is: one with a lone surrogate reaches
// the addon as U+FFFD, which a stored name can hold, so that an answer of
// "no such attribute" is the addon's to give.
function wellFormed(name) {
  return name.isWellFormed();
}

module.exports = function installValues(addon, arrays) {
  const proto = addon.NativeDocument.prototype;
  const readOnly = addon.internal.readOnlyMethods;
  const { attributesOf } = arrays;
  const native = {};
  for (const name of getOwnPropertyNames(proto)) native[name] = proto[name];
  const nativeGetAttribute = native.getAttribute;
  const nativeTextContent = native.textContent;
  const nativeNodeValue = native.nodeValue;

  function changing(original) {
    return function () {
      try {
        return apply(original, this, arguments);
      } finally {
        const r = recordsIn(this);
        if (r !== undefined && r.kept !== undefined) dropAll(r.kept);
      }
    };
  }

  // A change to one element's attributes (setAttribute, removeAttribute):
  // only that element's kept attributes go, when the node number names its
  // slot plainly; texts do not depend on attributes.
  function changingAttributes(original) {
    return function (node) {
      try {
        return apply(original, this, arguments);
      } finally {
        const r = recordsIn(this);
        if (r !== undefined && r.kept !== undefined) {
          const s = typeof node === 'number' ? node - BASE : -1;
          if ((s | 0) === s && s >= 0) {
            const k = r.kept;
            k.maps[ATTRIBUTES].delete(s);
            // A list being fetched meanwhile is not kept either.
            k.epoch = k.epoch === 255 ? 1 : k.epoch + 1;
          } else {
            dropAll(r.kept);
          }
        }
      }
    };
  }

  // A text read (textContent, nodeValue), kept in table t.
  function textRead(nativeMethod, t) {
    return function (node) {
      const r = recordsIn(this);
      const s = typeof node === 'number' ? node - BASE : -1;
      if (r === undefined || (s | 0) !== s || s < 0) return nativeMethod.call(this, node);
      const k = keptOf(r);
      const kept = k.maps[t].get(s);
      if (kept !== undefined) return kept;
      const v = nativeMethod.call(this, node);
      // The addon answered: a live node.
      if (!seenBefore(k, t, s)) mark(k, t, s, r.c0[SLOT_COUNT]);
      else if (v === null || (typeof v === 'string' && v.length <= MAX_TEXT)) remember(k, t, s, v);
      return v;
    };
  }

  const methods = {
    getAttribute: function (node, name) {
      const r = recordsIn(this);
      const s = typeof node === 'number' ? node - BASE : -1;
      if (r === undefined || (s | 0) !== s || s < 0 || typeof name !== 'string') {
        return nativeGetAttribute.call(this, node, name);
      }
      const k = keptOf(r);
      let list = k.maps[ATTRIBUTES].get(s);
      if (list === undefined) {
        if (!seenBefore(k, ATTRIBUTES, s)) {
          const v = nativeGetAttribute.call(this, node, name);
          mark(k, ATTRIBUTES, s, r.c0[SLOT_COUNT]);
          return v;
        }
        // The second read: all of them at once. Should code of others run
        // meanwhile (a builtin replaced after the package loaded) and change
        // the document, the list is used for this read only.
        const epoch = k.epoch;
        const all = attributesOf(this, node);
        list = all === undefined ? NO_LIST : all;
        if (k.epoch === epoch) remember(k, ATTRIBUTES, s, list);
        else list = NO_LIST;
      }
      if (list !== NO_LIST) {
        for (let i = 0; i < list.length; i += 2) if (list[i] === name) return list[i + 1];
        if (wellFormed(name)) return null;
      }
      return nativeGetAttribute.call(this, node, name);
    },
    textContent: textRead(nativeTextContent, TEXTS),
    nodeValue: textRead(nativeNodeValue, VALUES),
  };

  for (const name of getOwnPropertyNames(proto)) {
    if (name === 'constructor') continue;
    const original = native[name];
    if (typeof original !== 'function') continue;
    let fn = methods[name];
    if (fn === undefined) {
      if (hasOwn(readOnly, name)) continue;
      fn = name === 'setAttribute' || name === 'removeAttribute' ? changingAttributes(original) : changing(original);
    }
    defineProperty(fn, 'length', { value: original.length });
    defineProperty(fn, 'name', { value: original.name });
    defineProperty(proto, name, { value: fn });
  }
};
