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
var createObject = Object.create;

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
  // The view over the buffer the native side writes into; null until the
  // first list, and while a list is being copied out of it (see take).
  var view = null;

  // Turns the list the last native call left into an array. `grown` is the
  // buffer's replacement when the list did not fit the old one.
  function take(grown) {
    if (grown !== undefined) view = new Uint32ArrayCtor(grown);
    var ids = view;
    // Storing into the array can run code (a setter on Array.prototype),
    // which can call in again: a call that finds no view gets a buffer of
    // its own, so this one is not written over before it is copied.
    view = null;
    var n = ids[0];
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
  var names = internal.nameTable(createObject(null));
  function takeNames(result) {
    if (result !== undefined) {
      if (isArray(result)) return result;
      view = new Uint32ArrayCtor(result);
    }
    var numbers = view;
    view = null;
    var n = numbers[0];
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
      if (view === null) view = new Uint32ArrayCtor(renew());
      return take(fill(this, a, b, c));
    });
  }

  for (var k = 0; k < NAMES.length; k++) {
    var name = NAMES[k];
    proto[name] = wrapperOf(internal[name]);
  }
  var attributeNames = internal.attributeNames;
  proto.attributeNames = lengthZero(function (a, b, c) {
    if (view === null) view = new Uint32ArrayCtor(renew());
    return takeNames(attributeNames(this, a, b, c));
  });
};
