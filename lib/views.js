'use strict';
// Views of a document's node records, which the addon keeps in
// ArrayBuffers of its own and writes in place (src/document/node_arena.h
// has the layout). Chunk 0 starts with an eight-word header; every record is
// seven 32-bit words. A document's views are made the first time one of its
// nodes is read here and kept with the document (in a private field, so
// that the instance's own properties stay as they were); chunks the store
// adds later are taken when a slot in them is first read.
//
// The views hold the holder, the array of the document's chunk buffers that
// the addon hands over once and extends as the store grows, and the addon
// holds the buffers only weakly: this private field is what keeps them, so
// the collector frees them with the document, in the same collection, even
// in a loop that never yields to the event loop. The holder must therefore
// be kept for the life of the document and never dropped (were it collected
// before the document, the addon would refuse the document from then on).
//
// Nothing read here is trusted: a link is used only once it is below the
// slot count, a kind only when it is one of the six, and whatever cannot be
// read (a chunk the addon kept to itself, a detached buffer) reads as
// undefined, which the methods answer by asking the addon.
const { markAsUntransferable } = require('node:worker_threads');

const HEADER_WORDS = 8;
const RECORD_WORDS = 7;
const NONE = 0xffffffff;

// Header cells.
const SLOT_COUNT = 0;
const FIRST_SLOTS = 1;
const SHIFT = 2;
const DOCUMENT = 4;
const DOCUMENT_ELEMENT = 5;
const HEAD = 6;
const BODY = 7;

// Record words. KIND holds the kind in its low byte and, for an element,
// its name atom above it (NO_ATOM when the atom did not fit).
const PARENT = 0;
const FIRST_CHILD = 1;
const LAST_CHILD = 2;
const PREV_SIBLING = 3;
const NEXT_SIBLING = 4;
const KIND = 6;
const NO_ATOM = 0xffffff;

// A header with no slots: what a document whose chunk 0 JavaScript cannot
// see reads from, so that every question goes to the addon.
const NO_HEADER = new Uint32Array(HEADER_WORDS);

class Records {
  constructor(doc, fetch) {
    this.doc = doc;
    this.fetch = fetch;
    this.c0 = NO_HEADER;
    // Slots in chunk 0, and the size (2 ** shift) of chunk 1.
    this.first = 0;
    this.shift = 0;
    this.growth = 0;
    // Views of chunks 1, 2, ... (index 0 unused); null for one JavaScript
    // cannot see.
    this.chunks = [null];
    // Upper-case element names by atom, filled as they are asked for.
    this.names = [];
    // Attribute values and texts kept since the last change (lib/values.js).
    this.kept = undefined;
    // The holder: kept, and asked for again (the same array) only so that
    // the addon checks the buffers before new ones are taken from it.
    this.holder = fetch(doc);
    this.take(this.holder);
  }

  take(buffers) {
    if (this.chunks.length === 1) {
      const b0 = buffers[0];
      if (b0) {
        markAsUntransferable(b0);
        this.c0 = new Uint32Array(b0);
        this.first = this.c0[FIRST_SLOTS];
        this.shift = this.c0[SHIFT];
        this.growth = 2 ** this.shift;
      }
    }
    for (let j = this.chunks.length; j < buffers.length; j++) {
      const b = buffers[j];
      if (b) markAsUntransferable(b);
      this.chunks.push(b ? new Uint32Array(b) : null);
    }
  }

  // The chunks the addon added since.
  refresh() {
    this.holder = this.fetch(this.doc);
    this.take(this.holder);
  }
}

// Word w of the record of slot s (s below the slot count and at or past
// chunk 0), or undefined.
function grownWord(r, s, w) {
  const t = s - r.first + r.growth;
  if (t > 0x7fffffff) return undefined;
  const h = 31 - Math.clz32(t);
  const j = h - r.shift + 1;
  let c = r.chunks[j];
  if (c === undefined) {
    r.refresh();
    c = r.chunks[j];
  }
  if (c == null) return undefined;
  return c[(t - (1 << h)) * RECORD_WORDS + w];
}

// Word w of the record of slot s, s below the slot count; undefined when it
// cannot be read here.
function word(r, s, w) {
  return s < r.first ? r.c0[HEADER_WORDS + s * RECORD_WORDS + w] : grownWord(r, s, w);
}

class Holder {
  constructor(object) {
    return object;
  }
}

// Gives a document its records in a private field.
class Stamped extends Holder {
  #records;
  constructor(doc, records) {
    super(doc);
    this.#records = records;
  }
  static of(doc) {
    return typeof doc === 'object' && doc !== null && #records in doc ? doc.#records : undefined;
  }
  // For a receiver known to be an object (a sloppy-mode `this`).
  static in(doc) {
    return #records in doc ? doc.#records : undefined;
  }
}

// The records of a document that has them already, else undefined: the
// first step of every fast path. `doc` must be an object.
const recordsIn = Stamped.in;

// Returns recordsOf(doc): the records of a NativeDocument instance, made on
// first use; for anything else, fetch throws the addon's own error for a
// receiver that is not an instance.
function createViews(fetch) {
  return function recordsOf(doc) {
    const r = Stamped.of(doc);
    if (r !== undefined) return r;
    const made = new Records(doc, fetch);
    new Stamped(doc, made);
    return made;
  };
}

module.exports = {
  createViews, recordsIn, word, grownWord,
  HEADER_WORDS, RECORD_WORDS, NONE, NO_ATOM,
  SLOT_COUNT, DOCUMENT, DOCUMENT_ELEMENT, HEAD, BODY,
  PARENT, FIRST_CHILD, LAST_CHILD, PREV_SIBLING, NEXT_SIBLING, KIND,
};
