// Attribute values and text kept in JavaScript between changes of a
// document, so that reading them again costs no call into the addon.
//
// Every method of the prototype that may change a document (any method the
// addon does not list as one that only reads) is wrapped here: after it
// returns or throws, the answers kept for that document are dropped. Until
// then a document answers getAttribute, textContent and nodeValue for a node
// it has answered before exactly as the addon would, since nothing else
// changes a store. The first read of a node goes to the addon; the second
// getAttribute of the same element fetches all of its attributes in one
// call (lib/arrays.js, attributesOf), which later reads of any of its
// attributes answer from.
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

const { recordsIn } = views;
const apply = Reflect.apply;
const hasOwn = Object.hasOwn;
const defineProperty = Object.defineProperty;
const getOwnPropertyNames = Object.getOwnPropertyNames;
const MapCtor = Map;

// Node numbers are 2^32 + slot: the tables are keyed by slot, a small
// integer, which a Map hashes fastest.
const BASE = 4294967296;
const MAX_ENTRIES = 16384;
const MAX_TEXT = 1024;
// An element read once: its attributes are fetched at the next read.
const SEEN = null;
// An element whose attributes cannot come in one list.
const NO_LIST = false;

class Kept {
  constructor() {
    this.attributes = new MapCtor();
    this.texts = new MapCtor();
    this.values = new MapCtor();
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

function remember(map, key, value) {
  if (map.size >= MAX_ENTRIES) map.clear();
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
        if (r !== undefined) r.kept = undefined;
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
          if ((s | 0) === s && s >= 0) r.kept.attributes.delete(s);
          else r.kept = undefined;
        }
      }
    };
  }

  // A text read (textContent, nodeValue): kept in `table` of the document.
  function textRead(nativeMethod, table) {
    return function (node) {
      const r = recordsIn(this);
      const s = typeof node === 'number' ? node - BASE : -1;
      if (r === undefined || (s | 0) !== s || s < 0) return nativeMethod.call(this, node);
      const k = r.kept;
      if (k !== undefined) {
        const v = k[table].get(s);
        if (v !== undefined) return v;
      }
      const v = nativeMethod.call(this, node);
      if (v === null || (typeof v === 'string' && v.length <= MAX_TEXT)) remember(keptOf(r)[table], s, v);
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
      const list = k.attributes.get(s);
      if (list) {
        for (let i = 0; i < list.length; i += 2) if (list[i] === name) return list[i + 1];
        if (wellFormed(name)) return null;
      } else if (list === SEEN) {
        const all = attributesOf(this, node);
        // Fetching runs no code of others, so the table is still this one.
        k.attributes.set(s, all === undefined ? NO_LIST : all);
        if (all !== undefined) {
          for (let i = 0; i < all.length; i += 2) if (all[i] === name) return all[i + 1];
          if (wellFormed(name)) return null;
        }
      } else if (list === undefined) {
        const v = nativeGetAttribute.call(this, node, name);
        // The addon answered: a live element.
        remember(keptOf(r).attributes, s, SEEN);
        return v;
      }
      return nativeGetAttribute.call(this, node, name);
    },
    textContent: textRead(nativeTextContent, 'texts'),
    nodeValue: textRead(nativeNodeValue, 'values'),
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
