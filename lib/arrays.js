// Node-id lists and attribute-name lists without a host call per element. Each method below
// has an internal native twin that runs the same frame as the native method
// (receiver check, argument reading and conversion, the operation, its
// errors), taking the receiver as its first argument, and leaves the list in
// a buffer shared with this file: the count, then the slot numbers. The
// wrapper put on the prototype turns that into the array.
//
// The wrappers stand in for the native functions exactly: a function
// expression in sloppy mode (so it has the own `arguments` and `caller`
// properties and the receiver conversion of a native function, and can be
// called with new), named '' and of length 0 as they are, at the same place
// on the prototype. This file is therefore not in strict mode.

// Every node has generation 1: its number is 2^32 + slot.
var GENERATION_1 = 4294967296;
var ArrayCtor = Array;
var Uint32ArrayCtor = Uint32Array;
var defineProperty = Object.defineProperty;
var isArray = Array.isArray;

var views = require('./views.js');
var recordsIn = views.recordsIn;
var word = views.word;
var SLOT_COUNT = views.SLOT_COUNT;
var NONE = views.NONE;
var FIRST_CHILD = views.FIRST_CHILD;
var NEXT_SIBLING = views.NEXT_SIBLING;
var KIND = views.KIND;
var HEADER_WORDS = views.HEADER_WORDS;
var RECORD_WORDS = views.RECORD_WORDS;
var ELEMENT = 3;

var NAMES = [
  'ancestorPathIds',
  'childNodes',
  'customElementCandidateIds',
  'documentOrderIds',
  'documentOrderIdsByFilter',
  'elementChildren',
  'elementsByClassName',
  'elementsById',
  'elementsByName',
  'formControlIds',
  'labelIdsForControl',
  'optionElementIds',
  'querySelectorAll',
  'windowNamedPropertyCandidateIds',
];

module.exports = function installArrays(addon) {
  var internal = addon.internal;
  var proto = addon.NativeDocument.prototype;
  var renew = internal.renewIdScratch;
  // The scratch as it is now, for a view whose count cell says the native
  // side no longer writes it (STALE: it was renewed by a call that did not
  // come from here).
  var current = internal.currentIdScratch;
  var STALE = 0xFFFFFFFF;
  // The view over the buffer the native side writes into; null until the
  // first list, and while a list is being copied out of it (see take).
  var view = null;

  // Turns the list the last native call left into an array. `grown` is the
  // buffer's replacement when the list did not fit the old one.
  // The buffers are Uint32Arrays the addon made, so no constructor of
  // this realm decides what is read.
  function take(grown) {
    if (grown !== undefined) view = grown;
    var ids = view;
    // Storing into the array can run code (a setter on Array.prototype),
    // which can call in again: a call that finds no view gets a buffer of
    // its own, so this one is not written over before it is copied.
    view = null;
    var n = ids[0];
    if (n === STALE) {
      ids = current();
      n = ids[0];
    }
    var out = new ArrayCtor(n);
    try {
      for (var i = 0; i < n; i++) out[i] = GENERATION_1 + ids[i + 1];
    } finally {
      if (view === null) view = ids;
    }
    return out;
  }

  // Attribute names come as numbers into the environment's table of name
  // strings, which only ever gains entries; a list with a name the table
  // does not take comes as the array itself.
  var names = internal.nameTable();
  function takeNames(result) {
    if (result !== undefined) {
      if (isArray(result)) return result;
      view = result;
    }
    var numbers = view;
    view = null;
    var n = numbers[0];
    if (n === STALE) {
      numbers = current();
      n = numbers[0];
    }
    var out = new ArrayCtor(n);
    try {
      for (var i = 0; i < n; i++) out[i] = names[numbers[i + 1]];
    } finally {
      if (view === null) view = numbers;
    }
    return out;
  }

  // (A function expression passed as an argument gets no name.)
  function lengthZero(fn) {
    defineProperty(fn, 'length', { value: 0 });
    return fn;
  }
  function wrapperOf(fill) {
    return lengthZero(function (a, b, c) {
      if (view === null) view = renew();
      return take(fill(this, a, b, c));
    });
  }

  for (var k = 0; k < NAMES.length; k++) {
    var name = NAMES[k];
    proto[name] = wrapperOf(internal[name]);
  }

  // Child lists are read from the document's node records when it has
  // them (lib/views.js) and the node is a live one: the slots are gathered
  // into a typed array first (stores into it run no code), then stored into
  // the array. Anything else, and any link that cannot be read for certain,
  // goes the way above, whose answers and errors are the addon's; a
  // document that answered that way once gets its records for next time.
  var recordsOf = views.createViews(internal.nodeRecordBuffers);
  var kMaxChildrenHere = 32;
  var slots = new Uint32ArrayCtor(kMaxChildrenHere);

  // The children (elements only if `elementsOnly`) of the node, or
  // undefined when they cannot be read here.
  function childrenFromRecords(r, node, elementsOnly) {
    var count = r.c0[SLOT_COUNT];
    var i = node - GENERATION_1;
    if (!(i >= 0 && i < count)) return undefined;
    var into = slots;
    if (into === null) into = new Uint32ArrayCtor(kMaxChildrenHere);
    var c0 = r.c0;
    var first = r.first;
    var n = 0;
    var steps = 0;
    var c = word(r, i >>> 0, FIRST_CHILD);
    while (c !== NONE) {
      // A child past the slot count is for the addon to report; a long
      // list it writes faster.
      if (!(c < count) || ++steps > kMaxChildrenHere) return undefined;
      var base = HEADER_WORDS + c * RECORD_WORDS;
      if (elementsOnly) {
        var kind = c < first ? c0[base + KIND] : word(r, c, KIND);
        if (kind === undefined) return undefined;
        if ((kind & 0xff) === ELEMENT) into[n++] = c;
      } else {
        into[n++] = c;
      }
      c = c < first ? c0[base + NEXT_SIBLING] : word(r, c, NEXT_SIBLING);
    }
    // As in take: the slots are this call's until they are stored.
    if (into === slots) slots = null;
    var out = new ArrayCtor(n);
    try {
      for (var j = 0; j < n; j++) out[j] = GENERATION_1 + into[j];
    } finally {
      if (slots === null) slots = into;
    }
    return out;
  }
  function childListOf(fill, elementsOnly) {
    return lengthZero(function (a, b, c) {
      var r = recordsIn(this);
      if (r !== undefined && typeof a === 'number') {
        var fromRecords = childrenFromRecords(r, a, elementsOnly);
        if (fromRecords !== undefined) return fromRecords;
      }
      if (view === null) view = renew();
      var out = take(fill(this, a, b, c));
      // The receiver is an instance (the addon said so): its records can
      // be made. Should that fail, the next call asks the addon again.
      if (r === undefined) {
        try {
          recordsOf(this);
        } catch (e) {
          // nothing to keep
        }
      }
      return out;
    });
  }
  proto.childNodes = childListOf(internal.childNodes, false);
  proto.elementChildren = childListOf(internal.elementChildren, true);
  var attributeNames = internal.attributeNames;
  proto.attributeNames = lengthZero(function (a, b, c) {
    if (view === null) view = renew();
    return takeNames(attributeNames(this, a, b, c));
  });

  // Every attribute of a live element of `doc`, as one array of names and
  // values in turn ([name, value, name, value, ...]), or undefined when the
  // addon cannot give them that way (lib/values.js then asks getAttribute).
  var attributeList = internal.attributeList;
  function attributesOf(doc, node) {
    if (view === null) view = renew();
    var joined = attributeList(doc, node);
    if (typeof joined !== 'string') return undefined;
    var numbers = view;
    view = null;
    var n = numbers[0];
    var out;
    // As in take: the numbers are this call's until they are stored.
    try {
      if (n !== STALE) {
        out = new ArrayCtor(2 * n);
        var at = 0;
        for (var i = 0; i < n; i++) {
          var length = numbers[2 + 2 * i];
          out[2 * i] = names[numbers[1 + 2 * i]];
          out[2 * i + 1] = joined.slice(at, at + length);
          at += length;
        }
        // The lengths must cover the values exactly.
        if (at !== joined.length) out = undefined;
      }
    } finally {
      if (view === null) view = numbers;
    }
    return out;
  }
  return { attributesOf: attributesOf };
};
