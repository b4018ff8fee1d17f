'use strict';
// What every interface file of the DOM shares: the per-document state (the
// store and the table from slot to node object), the node-object factory,
// the registry of classes, and the translation of store failures into
// DOMExceptions.
const store = require('../../index.js');

// Node numbers are 2^32 + slot (every slot has generation 1).
const BASE = 4294967296;
// Passed to the constructors by the module itself; anything else is a user
// calling a constructor.
const KEY = Symbol('native-core/dom internal');

// Node types.
const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const COMMENT_NODE = 8;
const DOCUMENT_NODE = 9;
const DOCUMENT_TYPE_NODE = 10;
const DOCUMENT_FRAGMENT_NODE = 11;

// Filled by the interface files as they load.
const classes = {
  Document: null, DocumentType: null, DocumentFragment: null, Text: null, Comment: null,
  // The interface of an element by its upper-case tag name.
  elementClass: null,
};

// Slot tables come in chunks, made when a slot in them is first wrapped,
// so that nodes nobody asked for cost nothing and a far slot does not turn
// one big array into a dictionary.
const CHUNK_BITS = 10;
const CHUNK = 1 << CHUNK_BITS;
const CHUNK_MASK = CHUNK - 1;
// The node objects a document keeps strongly: up to this many, and past it
// until the current job ends (weak references would keep their objects for
// the job anyway). Then all of them move to weak references, so that an
// object nobody holds can be collected; while it is held, its weak
// reference finds it again. Under the limit a lookup is two array reads,
// with no weak reference made or read.
const STRONG_LIMIT = 16384;

let nextDocumentId = 1;

class DocState {
  constructor(nd) {
    this.nd = nd;
    // Chunks of node objects by slot (the strongly kept ones).
    this.table = [];
    this.strong = 0;
    // Weak references by slot, for the objects moved out of the table;
    // null until the first move. Each entry goes when its object has been
    // collected (the registry's callback).
    this.weak = null;
    this.registry = null;
    this.weakening = false;
    // Bumped by every change made through the DOM; live collections compare
    // it with the one they computed their items at.
    this.version = 0;
    // Element ids by slot, as of change count idsVersion (Element.id).
    this.ids = [];
    this.idsVersion = 0;
    // Orders documents for compareDocumentPosition across documents.
    this.id = nextDocumentId++;
    this.document = null;
    this.implementation = undefined;
  }

  // The node object of number n (a live node of this document).
  node(n) {
    const s = n - BASE;
    const chunk = this.table[s >>> CHUNK_BITS];
    if (chunk !== undefined) {
      const w = chunk[s & CHUNK_MASK];
      if (w !== undefined) return w;
    }
    return this.weak === null ? this.make(n) : this.recall(n);
  }

  // Node object or null for a number or null.
  nodeOrNull(n) {
    return n === null ? null : this.node(n);
  }

  // The object of n from the weak references if it is still there, else a
  // new one.
  recall(n) {
    const ref = this.weak.get(n - BASE);
    if (ref !== undefined) {
      const w = ref.deref();
      if (w !== undefined) {
        this.put(n, w);
        return w;
      }
    }
    return this.make(n);
  }

  // A new node object for n, which has none (a node just made needs no
  // lookup).
  make(n) {
    const nd = this.nd;
    let w;
    switch (nd.nodeType(n)) {
      case ELEMENT_NODE:
        w = new (classes.elementClass(nd.nodeName(n)))(KEY, this, n);
        break;
      case TEXT_NODE: w = new classes.Text(KEY, this, n); break;
      case COMMENT_NODE: w = new classes.Comment(KEY, this, n); break;
      case DOCUMENT_TYPE_NODE: w = new classes.DocumentType(KEY, this, n); break;
      case DOCUMENT_FRAGMENT_NODE: w = new classes.DocumentFragment(KEY, this, n); break;
      case DOCUMENT_NODE: w = new classes.Document(KEY, this, n); break;
      default: throw typeError(`native-core/dom: node ${n} has no DOM interface`);
    }
    this.put(n, w);
    return w;
  }

  put(n, w) {
    const s = n - BASE;
    const c = s >>> CHUNK_BITS;
    let chunk = this.table[c];
    if (chunk === undefined) {
      while (this.table.length < c) this.table.push(undefined);
      chunk = this.table[c] = new Array(CHUNK);
    }
    if (chunk[s & CHUNK_MASK] === undefined && ++this.strong > STRONG_LIMIT && !this.weakening) {
      this.weakening = true;
      setImmediate(() => this.weaken()).unref();
    }
    chunk[s & CHUNK_MASK] = w;
  }

  // Moves every strongly kept object to a weak reference (the document
  // object stays: the state holds it anyway).
  weaken() {
    this.weakening = false;
    if (this.weak === null) {
      const weak = new Map();
      this.weak = weak;
      this.registry = new FinalizationRegistry((s) => {
        const ref = weak.get(s);
        if (ref !== undefined && ref.deref() === undefined) weak.delete(s);
      });
    }
    const weak = this.weak;
    const registry = this.registry;
    const table = this.table;
    for (let c = 0; c < table.length; c++) {
      const chunk = table[c];
      if (chunk === undefined) continue;
      for (let i = 0; i < CHUNK; i++) {
        const w = chunk[i];
        if (w === undefined) continue;
        const s = c * CHUNK + i;
        const ref = weak.get(s);
        if (ref === undefined || ref.deref() !== w) {
          weak.set(s, new WeakRef(w));
          registry.register(w, s);
        }
      }
    }
    this.table = [];
    this.strong = 0;
    if (this.document !== null) this.put(BASE, this.document);
  }

  drop(n) {
    const s = n - BASE;
    const chunk = this.table[s >>> CHUNK_BITS];
    if (chunk !== undefined && chunk[s & CHUNK_MASK] !== undefined) {
      chunk[s & CHUNK_MASK] = undefined;
      this.strong--;
    }
    if (this.weak !== null) this.weak.delete(s);
  }

  // The node object of n if one exists, else undefined.
  existing(n) {
    const s = n - BASE;
    const chunk = this.table[s >>> CHUNK_BITS];
    const w = chunk === undefined ? undefined : chunk[s & CHUNK_MASK];
    if (w !== undefined || this.weak === null) return w;
    const ref = this.weak.get(s);
    return ref === undefined ? undefined : ref.deref();
  }

  nodes(list) {
    const out = new Array(list.length);
    for (let i = 0; i < list.length; i++) out[i] = this.node(list[i]);
    return out;
  }
}

// The document object of a NativeDocument, made on first use.
const states = new WeakMap();
function documentOf(nd) {
  let d = states.get(nd);
  if (d === undefined) {
    if (!(nd instanceof store.NativeDocument)) throw typeError('expected a NativeDocument');
    d = register(nd);
    d.document = d.node(nd.documentNode());
  }
  return d.document;
}

// A new state for a NativeDocument that has none yet.
function register(nd) {
  const d = new DocState(nd);
  states.set(nd, d);
  return d;
}

// The TypeError and RangeError constructors errors are made with: this
// realm's, or those of the vm context of the window made last, so that
// code running in that context sees errors of its own realm (as a page sees
// a browser's).
const realm = { TypeError, RangeError };
function setRealm(errors) {
  realm.TypeError = errors.TypeError;
  realm.RangeError = errors.RangeError;
}
function typeError(message) {
  return new realm.TypeError(message);
}

function domException(message, name) {
  return new DOMException(message, name);
}

// A store failure as the DOMException a browser throws in its place; any
// other error as it is.
function translate(e, what) {
  if (e instanceof Error && typeof e.code === 'string' && !(e instanceof DOMException)) {
    const m = e.message;
    if (m === 'operation would create an invalid DOM hierarchy' || m.startsWith('invalid parent node id')) {
      return domException(`${what}: the new child would make an invalid tree`, 'HierarchyRequestError');
    }
    if (m.startsWith('invalid node id')) return domException(`${what}: the node is not where it must be`, 'NotFoundError');
    if (m === 'selector cannot be empty' || m.startsWith('unsupported selector')) {
      return domException(`${what}: ${m}`, 'SyntaxError');
    }
    if (m.startsWith('the result is longer than')) return new realm.RangeError(m);
  }
  return e;
}

function selectorError(e, selector, what) {
  const t = translate(e, what);
  if (t instanceof DOMException && t.name === 'SyntaxError') {
    return domException(`${what}: '${selector}' is not a valid selector (${e.message})`, 'SyntaxError');
  }
  return t;
}

function needArgs(given, count, what) {
  if (given < count) {
    throw typeError(`${what}: ${count} argument${count > 1 ? 's' : ''} required, but only ${given} present`);
  }
}

// ASCII lowercasing, as element and attribute names are lowercased.
function asciiLower(s) {
  return /[A-Z]/.test(s) ? s.replace(/[A-Z]+/g, (m) => m.toLowerCase()) : s;
}

// Whether an element lies in SVG or MathML (the parser's foreign content):
// an svg or math element at or above it, with no foreignObject between.
function inForeignContent(nd, n) {
  for (let e = n; e !== null && nd.nodeType(e) === ELEMENT_NODE; e = nd.parentNode(e)) {
    const name = nd.nodeName(e);
    if (name === 'SVG' || name === 'MATH') return true;
    if (name === 'FOREIGNOBJECT') return false;
  }
  return false;
}

// DOMString conversion of an argument.
function str(v) {
  return typeof v === 'string' ? v : String(v);
}

// A DOMString that takes null as '' (innerHTML, outerHTML).
function strOrEmpty(v) {
  return v === null ? '' : str(v);
}

// XML's Name production (the names createElement and setAttribute take).
const NAME_START = ':A-Z_a-z\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u037D\\u037F-\\u1FFF\\u200C-\\u200D' +
  '\\u2070-\\u218F\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD\\u{10000}-\\u{EFFFF}';
const NAME_CHAR = `${NAME_START}\\-.0-9\\u00B7\\u0300-\\u036F\\u203F-\\u2040`;
const NAME = new RegExp(`^[${NAME_START}][${NAME_CHAR}]*$`, 'u');
const NCNAME_START = NAME_START.slice(1);
const NCNAME_CHAR = NAME_CHAR.slice(1);
const QNAME = new RegExp(`^(?:[${NCNAME_START}][${NCNAME_CHAR}]*:)?[${NCNAME_START}][${NCNAME_CHAR}]*$`, 'u');
// Plain lowercase names need no regular expression.
const PLAIN_NAME = /^[a-z][a-z0-9-]*$/;

function checkName(name, what) {
  if (!PLAIN_NAME.test(name) && !NAME.test(name)) {
    throw domException(`${what}: '${name}' is not a valid name`, 'InvalidCharacterError');
  }
}

function checkQualifiedName(name, what) {
  checkName(name, what);
  if (!QNAME.test(name)) throw domException(`${what}: '${name}' is not a valid qualified name`, 'InvalidCharacterError');
}

// The document that constructors without a document argument (new Text(),
// new Comment(), new DocumentFragment()) make their nodes in: the one a
// window was made for last, else one of the module's own.
let defaultDocument = null;
function currentDocument() {
  if (defaultDocument === null) defaultDocument = documentOf(store.parseHtmlDocumentNative('<!DOCTYPE html>'));
  return defaultDocument;
}
function setCurrentDocument(doc) {
  defaultDocument = doc;
}

module.exports = {
  store, BASE, KEY, classes, DocState, documentOf, register, domException, translate, selectorError, needArgs,
  typeError, setRealm, inForeignContent, asciiLower, str, strOrEmpty, checkName, checkQualifiedName, currentDocument, setCurrentDocument,
  ELEMENT_NODE, TEXT_NODE, COMMENT_NODE, DOCUMENT_NODE, DOCUMENT_TYPE_NODE, DOCUMENT_FRAGMENT_NODE,
  HTML_NAMESPACE: 'http://www.w3.org/1999/xhtml',
};
