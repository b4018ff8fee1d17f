'use strict';
// Node: identity (one object per node of a document), navigation, the node
// model, and the tree-mutation algorithms of the DOM Standard (pre-insertion
// and replacement validity, insert, replace, remove) over the store's own
// mutation methods.
const {
  BASE, KEY, domException, translate, needArgs, str,
  ELEMENT_NODE, TEXT_NODE, COMMENT_NODE, DOCUMENT_NODE, DOCUMENT_TYPE_NODE, DOCUMENT_FRAGMENT_NODE, typeError,
} = require('./internal.js');

let stateOf;
let numberOf;
let isNode;
let retarget;

// Lazily required to break the cycle with collections.js.
let NodeListClass = null;
function liveChildNodes(node) {
  if (NodeListClass === null) NodeListClass = require('./collections.js').NodeList;
  return NodeListClass.childNodesOf(node);
}

class Node {
  // The document's state and the node's slot (its number less 2^32, so
  // that it is a small integer, held in the object itself). Two fields
  // only: a node object is a handle, everything else lives in the store.
  #d;
  #s;

  constructor(key, d, n) {
    if (key !== KEY) throw typeError('Illegal constructor');
    this.#d = d;
    this.#s = n - BASE;
  }

  static {
    stateOf = (node) => node.#d;
    numberOf = (node) => node.#s + BASE;
    isNode = (x) => typeof x === 'object' && x !== null && #d in x;
    // Points a node object at another node (adoption moves a subtree by
    // copying it into the other document).
    retarget = (node, d, n) => {
      node.#d = d;
      node.#s = n - BASE;
    };
  }

  get nodeType() {
    return this.#d.nd.nodeType((this.#s + BASE));
  }

  get nodeName() {
    return this.#d.nd.nodeName((this.#s + BASE));
  }

  get baseURI() {
    return 'about:blank';
  }

  get isConnected() {
    return this.#d.nd.isConnected((this.#s + BASE));
  }

  get ownerDocument() {
    return this.#s === 0 ? null : this.#d.document;
  }

  getRootNode() {
    const nd = this.#d.nd;
    let n = (this.#s + BASE);
    for (let p = nd.parentNode(n); p !== null; p = nd.parentNode(p)) n = p;
    return this.#d.node(n);
  }

  get parentNode() {
    const d = this.#d;
    const p = d.nd.parentNode((this.#s + BASE));
    return p === null ? null : d.node(p);
  }

  get parentElement() {
    const d = this.#d;
    const p = d.nd.parentNode((this.#s + BASE));
    return p === null || d.nd.nodeType(p) !== ELEMENT_NODE ? null : d.node(p);
  }

  hasChildNodes() {
    return this.#d.nd.firstChild((this.#s + BASE)) !== null;
  }

  get childNodes() {
    return liveChildNodes(this);
  }

  get firstChild() {
    const d = this.#d;
    const c = d.nd.firstChild((this.#s + BASE));
    return c === null ? null : d.node(c);
  }

  get lastChild() {
    const d = this.#d;
    const c = d.nd.lastChild((this.#s + BASE));
    return c === null ? null : d.node(c);
  }

  get previousSibling() {
    const d = this.#d;
    const c = d.nd.previousSibling((this.#s + BASE));
    return c === null ? null : d.node(c);
  }

  get nextSibling() {
    const d = this.#d;
    const c = d.nd.nextSibling((this.#s + BASE));
    return c === null ? null : d.node(c);
  }

  get nodeValue() {
    return this.#d.nd.nodeValue((this.#s + BASE));
  }

  set nodeValue(value) {
    const d = this.#d;
    const t = d.nd.nodeType((this.#s + BASE));
    if (t === TEXT_NODE || t === COMMENT_NODE) {
      d.nd.setNodeValue((this.#s + BASE), value === null ? '' : str(value));
      d.version++;
    }
  }

  get textContent() {
    const d = this.#d;
    switch (d.nd.nodeType((this.#s + BASE))) {
      case DOCUMENT_NODE:
      case DOCUMENT_TYPE_NODE:
        return null;
      case TEXT_NODE:
      case COMMENT_NODE:
        return d.nd.nodeValue((this.#s + BASE));
      default:
        return d.nd.textContent((this.#s + BASE));
    }
  }

  set textContent(value) {
    const d = this.#d;
    const v = value === null || value === undefined ? '' : str(value);
    switch (d.nd.nodeType((this.#s + BASE))) {
      case DOCUMENT_NODE:
      case DOCUMENT_TYPE_NODE:
        return;
      case TEXT_NODE:
      case COMMENT_NODE:
        d.nd.setNodeValue((this.#s + BASE), v);
        break;
      default:
        d.nd.setTextContent((this.#s + BASE), v);
    }
    d.version++;
  }

  normalize() {
    const d = this.#d;
    const nd = d.nd;
    // Every container at or below this node, each one's children in order:
    // an empty Text node goes, a non-empty one takes the data of the Text
    // nodes right after it, which go.
    const containers = nd.documentOrderIdsByFilter((this.#s + BASE), 1 | 1024 | 256);
    let changed = false;
    for (const parent of containers) {
      let c = nd.firstChild(parent);
      while (c !== null) {
        const next = nd.nextSibling(c);
        if (nd.nodeType(c) !== TEXT_NODE) {
          c = next;
          continue;
        }
        let data = nd.nodeValue(c);
        if (data.length === 0) {
          nd.removeChild(parent, c);
          changed = true;
          c = next;
          continue;
        }
        let s = next;
        let merged = false;
        while (s !== null && nd.nodeType(s) === TEXT_NODE) {
          data += nd.nodeValue(s);
          const after = nd.nextSibling(s);
          nd.removeChild(parent, s);
          merged = true;
          s = after;
        }
        if (merged) {
          nd.setNodeValue(c, data);
          changed = true;
        }
        c = s;
      }
    }
    if (changed) d.version++;
  }

  cloneNode(deep = false) {
    const d = this.#d;
    const n = (this.#s + BASE);
    if (n === BASE) return require('./document.js').cloneDocument(this, !!deep);
    return d.make(d.nd.cloneNode(n, !!deep));
  }

  isEqualNode(other) {
    if (arguments.length < 1) needArgs(0, 1, "Failed to execute 'isEqualNode' on 'Node'");
    if (other === null || other === undefined) return false;
    if (!isNode(other)) throw typeError("Failed to execute 'isEqualNode' on 'Node': parameter 1 is not of type 'Node'.");
    return equalNodes(this.#d.nd, (this.#s + BASE), other.#d.nd, (other.#s + BASE));
  }

  isSameNode(other) {
    return this === other;
  }

  compareDocumentPosition(other) {
    if (!isNode(other)) {
      throw typeError("Failed to execute 'compareDocumentPosition' on 'Node': parameter 1 is not of type 'Node'.");
    }
    if (other === this) return 0;
    const d = this.#d;
    const od = other.#d;
    if (d !== od) return 1 | 32 | (d.id < od.id ? 4 : 2);
    const v = d.nd.compareDocumentPosition((this.#s + BASE), (other.#s + BASE));
    if ((v & 1) === 0) return v;
    // Nodes in two trees: ordered by their roots' slots, the same way from
    // either side.
    const nd = d.nd;
    let a = (this.#s + BASE);
    for (let p = nd.parentNode(a); p !== null; p = nd.parentNode(p)) a = p;
    let b = (other.#s + BASE);
    for (let p = nd.parentNode(b); p !== null; p = nd.parentNode(p)) b = p;
    return 1 | 32 | (a < b ? 4 : 2);
  }

  contains(other) {
    if (other === null || other === undefined) return false;
    if (!isNode(other)) throw typeError("Failed to execute 'contains' on 'Node': parameter 1 is not of type 'Node'.");
    return other.#d === this.#d && this.#d.nd.contains((this.#s + BASE), (other.#s + BASE));
  }

  lookupPrefix() {
    return null;
  }

  lookupNamespaceURI(prefix) {
    if (prefix === 'xml') return 'http://www.w3.org/XML/1998/namespace';
    if (prefix === 'xmlns') return 'http://www.w3.org/2000/xmlns/';
    return (prefix === null || prefix === undefined || prefix === '') && this.#d.nd.nodeType((this.#s + BASE)) !== DOCUMENT_TYPE_NODE &&
      this.#d.nd.nodeType((this.#s + BASE)) !== DOCUMENT_FRAGMENT_NODE ? 'http://www.w3.org/1999/xhtml' : null;
  }

  isDefaultNamespace(namespace) {
    return (namespace === '' ? null : namespace) === this.lookupNamespaceURI(null);
  }

  insertBefore(node, child) {
    needArgs(arguments.length, 2, "Failed to execute 'insertBefore' on 'Node'");
    checkNode(node, 'insertBefore', 1);
    if (child !== null) checkNode(child, 'insertBefore', 2);
    return preInsert(node, this, child, "Failed to execute 'insertBefore' on 'Node'");
  }

  appendChild(node) {
    needArgs(arguments.length, 1, "Failed to execute 'appendChild' on 'Node'");
    checkNode(node, 'appendChild', 1);
    return preInsert(node, this, null, "Failed to execute 'appendChild' on 'Node'");
  }

  replaceChild(node, child) {
    needArgs(arguments.length, 2, "Failed to execute 'replaceChild' on 'Node'");
    checkNode(node, 'replaceChild', 1);
    checkNode(child, 'replaceChild', 2);
    return replace(child, node, this, "Failed to execute 'replaceChild' on 'Node'");
  }

  removeChild(child) {
    needArgs(arguments.length, 1, "Failed to execute 'removeChild' on 'Node'");
    checkNode(child, 'removeChild', 1);
    const d = this.#d;
    if (child.#d !== d || d.nd.parentNode((child.#s + BASE)) !== (this.#s + BASE)) {
      throw domException("Failed to execute 'removeChild' on 'Node': The node to be removed is not a child of this node.", 'NotFoundError');
    }
    d.nd.removeChild((this.#s + BASE), (child.#s + BASE));
    d.version++;
    return child;
  }
}

// How util.inspect and console.log show a node: its interface and a short
// form of it (an element's start tag, a character data node's data).
Object.defineProperty(Node.prototype, Symbol.for('nodejs.util.inspect.custom'), {
  value: function inspect() {
    const name = Object.prototype.toString.call(this).slice(8, -1);
    const d = stateOf(this);
    const n = numberOf(this);
    switch (d.nd.nodeType(n)) {
      case ELEMENT_NODE: {
        let tag = `<${d.nd.nodeName(n).replace(/[A-Z]+/g, (m) => m.toLowerCase())}`;
        for (const a of d.nd.attributeNames(n)) {
          tag += ` ${a}="${d.nd.getAttribute(n, a).replace(/&/g, '&amp;').replace(/"/g, '&quot;')}"`;
        }
        return `${name} ${tag}>`;
      }
      case TEXT_NODE:
      case COMMENT_NODE:
        return `${name} ${JSON.stringify(d.nd.nodeValue(n))}`;
      default:
        return `${name} ${d.nd.nodeName(n)}`;
    }
  },
  configurable: true,
  writable: true,
});

const CONSTANTS = {
  ELEMENT_NODE: 1, ATTRIBUTE_NODE: 2, TEXT_NODE: 3, CDATA_SECTION_NODE: 4, ENTITY_REFERENCE_NODE: 5, ENTITY_NODE: 6,
  PROCESSING_INSTRUCTION_NODE: 7, COMMENT_NODE: 8, DOCUMENT_NODE: 9, DOCUMENT_TYPE_NODE: 10, DOCUMENT_FRAGMENT_NODE: 11,
  NOTATION_NODE: 12,
  DOCUMENT_POSITION_DISCONNECTED: 1, DOCUMENT_POSITION_PRECEDING: 2, DOCUMENT_POSITION_FOLLOWING: 4,
  DOCUMENT_POSITION_CONTAINS: 8, DOCUMENT_POSITION_CONTAINED_BY: 16, DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC: 32,
};
for (const [name, value] of Object.entries(CONSTANTS)) {
  Object.defineProperty(Node, name, { value, enumerable: true });
  Object.defineProperty(Node.prototype, name, { value, enumerable: true });
}

function checkNode(x, method, index) {
  if (!isNode(x)) {
    throw typeError(`Failed to execute '${method}' on 'Node': parameter ${index} is not of type 'Node'.`);
  }
}

// isEqualNode over two stores' nodes.
function equalNodes(na, a, nb, b) {
  const t = na.nodeType(a);
  if (t !== nb.nodeType(b)) return false;
  switch (t) {
    case DOCUMENT_TYPE_NODE:
      if (na.documentTypeName(a) !== nb.documentTypeName(b) || na.documentTypePublicId(a) !== nb.documentTypePublicId(b) ||
        na.documentTypeSystemId(a) !== nb.documentTypeSystemId(b)) return false;
      break;
    case ELEMENT_NODE: {
      if (na.nodeName(a) !== nb.nodeName(b)) return false;
      const an = na.attributeNames(a);
      const bn = nb.attributeNames(b);
      if (an.length !== bn.length) return false;
      for (const name of an) {
        const v = nb.getAttribute(b, name);
        if (v === null || v !== na.getAttribute(a, name)) return false;
      }
      break;
    }
    case TEXT_NODE:
    case COMMENT_NODE:
      if (na.nodeValue(a) !== nb.nodeValue(b)) return false;
      break;
    default:
  }
  let x = na.firstChild(a);
  let y = nb.firstChild(b);
  while (x !== null && y !== null) {
    if (!equalNodes(na, x, nb, y)) return false;
    x = na.nextSibling(x);
    y = nb.nextSibling(y);
  }
  return x === null && y === null;
}

// Whether node is a host-including inclusive ancestor of parent: an
// ancestor in the tree, or of a template whose contents hold parent.
function hostIncludingAncestor(node, parent) {
  const d = stateOf(node);
  if (d !== stateOf(parent)) return false;
  const nd = d.nd;
  const a = numberOf(node);
  const b = numberOf(parent);
  if (nd.contains(a, b)) return true;
  // Only a node with children or a template can hold template contents.
  if (nd.firstChild(a) === null && !(nd.nodeType(a) === ELEMENT_NODE && nd.nodeName(a) === 'TEMPLATE')) return false;
  let root = b;
  for (let p = nd.parentNode(root); p !== null; p = nd.parentNode(p)) root = p;
  if (nd.nodeType(root) !== DOCUMENT_FRAGMENT_NODE) return false;
  // Contents fragments reachable from node through its templates.
  const t = nd.nodeType(a);
  if (t !== ELEMENT_NODE && t !== DOCUMENT_FRAGMENT_NODE) return false;
  const queue = [a];
  while (queue.length > 0) {
    const r = queue.pop();
    const templates = nd.querySelectorAll(r, 'template');
    if (nd.nodeType(r) === ELEMENT_NODE && nd.nodeName(r) === 'TEMPLATE') templates.unshift(r);
    for (const tp of templates) {
      const c = nd.templateContent(tp);
      if (c === null) continue;
      if (nd.contains(c, b)) return true;
      queue.push(c);
    }
  }
  return false;
}

function hierarchyError(what, why) {
  return domException(`${what}: ${why}`, 'HierarchyRequestError');
}

// The DOM Standard's "ensure pre-insertion validity" (child may be null),
// or with `replaced` the checks of "replace" (child is then the node
// replaced). Throws the standard's exception, checks in its order.
function validate(node, parent, child, what, replaced) {
  const pd = stateOf(parent);
  const pnd = pd.nd;
  const pt = pnd.nodeType(numberOf(parent));
  if (pt !== DOCUMENT_NODE && pt !== DOCUMENT_FRAGMENT_NODE && pt !== ELEMENT_NODE) {
    throw hierarchyError(what, 'this node type does not take children');
  }
  if (hostIncludingAncestor(node, parent)) throw hierarchyError(what, 'the new child contains the parent');
  if (child !== null && (stateOf(child) !== pd || pnd.parentNode(numberOf(child)) !== numberOf(parent))) {
    throw domException(replaced
      ? `${what}: The node to be replaced is not a child of this node.`
      : `${what}: The node before which the new node is to be inserted is not a child of this node.`, 'NotFoundError');
  }
  const nnd = stateOf(node).nd;
  const nt = nnd.nodeType(numberOf(node));
  if (nt === DOCUMENT_NODE) throw hierarchyError(what, 'a document cannot be a child');
  if ((nt === TEXT_NODE && pt === DOCUMENT_NODE) || (nt === DOCUMENT_TYPE_NODE && pt !== DOCUMENT_NODE)) {
    throw hierarchyError(what, nt === TEXT_NODE ? 'a document cannot hold text' : 'a doctype can only be a child of a document');
  }
  if (pt !== DOCUMENT_NODE) return;
  const c = child === null ? null : numberOf(child);
  // What the document holds, by kind, around the reference child.
  let elementChild = false; // an element child (other than the one replaced)
  let doctypeChild = false; // a doctype child (other than the one replaced)
  let doctypeAfter = false; // a doctype following child
  let elementBefore = false; // an element preceding child
  let seen = false;
  for (let k = pnd.firstChild(numberOf(parent)); k !== null; k = pnd.nextSibling(k)) {
    const kt = pnd.nodeType(k);
    if (k === c) {
      seen = true;
      continue;
    }
    if (kt === ELEMENT_NODE) {
      elementChild = true;
      if (c !== null && !seen) elementBefore = true;
    } else if (kt === DOCUMENT_TYPE_NODE) {
      doctypeChild = true;
      if (c !== null && seen) doctypeAfter = true;
    }
  }
  // With insertion (not replacement), the reference child counts too.
  const childType = c === null ? 0 : pnd.nodeType(c);
  if (!replaced && childType === ELEMENT_NODE) elementChild = true;
  if (!replaced && childType === DOCUMENT_TYPE_NODE) doctypeChild = true;
  if (nt === DOCUMENT_FRAGMENT_NODE) {
    let elements = 0;
    for (let k = nnd.firstChild(numberOf(node)); k !== null; k = nnd.nextSibling(k)) {
      const kt = nnd.nodeType(k);
      if (kt === TEXT_NODE) throw hierarchyError(what, 'a document cannot hold text');
      if (kt === ELEMENT_NODE) elements++;
    }
    if (elements > 1) throw hierarchyError(what, 'a document holds one element at most');
    if (elements === 1 && (elementChild || (!replaced && childType === DOCUMENT_TYPE_NODE) || doctypeAfter)) {
      throw hierarchyError(what, 'a document holds one element at most, after its doctype');
    }
  } else if (nt === ELEMENT_NODE) {
    if (elementChild || (!replaced && childType === DOCUMENT_TYPE_NODE) || doctypeAfter) {
      throw hierarchyError(what, 'a document holds one element at most, after its doctype');
    }
  } else if (nt === DOCUMENT_TYPE_NODE) {
    if (doctypeChild || elementBefore || (!replaced && c === null && elementChild)) {
      throw hierarchyError(what, 'a document holds one doctype at most, before its element');
    }
  }
}

// Adoption: the store keeps each node in the document that made it, so a
// node of another document is copied into this one and every node object
// of the copied subtree is pointed at its copy; the originals stay behind,
// detached, in the other document.
function adopt(node, d) {
  const od = stateOf(node);
  const ond = od.nd;
  const p = ond.parentNode(numberOf(node));
  const copy = copyInto(ond, numberOf(node), d, true);
  if (p !== null) ond.removeChild(p, numberOf(node));
  moveObjects(od, numberOf(node), d, copy);
  od.version++;
  return copy;
}

// Points the node objects of the subtree at `from` (and its template
// contents) at the nodes of its copy `to`.
function moveObjects(od, from, d, to) {
  const ond = od.nd;
  const nd = d.nd;
  const w = od.existing(from);
  if (w !== undefined) {
    od.drop(from);
    retarget(w, d, to);
    d.put(to, w);
  }
  if (ond.nodeType(from) === ELEMENT_NODE && ond.nodeName(from) === 'TEMPLATE') {
    const a = ond.templateContent(from);
    const b = nd.templateContent(to);
    if (a !== null && b !== null) moveObjects(od, a, d, b);
  }
  let x = ond.firstChild(from);
  let y = nd.firstChild(to);
  while (x !== null && y !== null) {
    moveObjects(od, x, d, y);
    x = ond.nextSibling(x);
    y = nd.nextSibling(y);
  }
}

// A deep (or shallow) copy of node n of store `snd` made in document d,
// template contents included; returns the copy's number.
function copyInto(snd, n, d, deep) {
  const nd = d.nd;
  let c;
  switch (snd.nodeType(n)) {
    case ELEMENT_NODE: {
      c = nd.createElement(snd.nodeName(n).replace(/[A-Z]+/g, (m) => m.toLowerCase()));
      for (const name of snd.attributeNames(n)) nd.setAttribute(c, name, snd.getAttribute(n, name));
      if (deep) {
        const tc = snd.templateContent(n);
        if (tc !== null) {
          const dc = nd.templateContent(c);
          for (let k = snd.firstChild(tc); k !== null; k = snd.nextSibling(k)) nd.appendChild(dc, copyInto(snd, k, d, true));
        }
      }
      break;
    }
    case TEXT_NODE: c = nd.createTextNode(snd.nodeValue(n)); break;
    case COMMENT_NODE: c = nd.createComment(snd.nodeValue(n)); break;
    case DOCUMENT_TYPE_NODE:
      c = nd.createDocumentType(snd.documentTypeName(n), snd.documentTypePublicId(n), snd.documentTypeSystemId(n));
      break;
    case DOCUMENT_FRAGMENT_NODE: c = nd.createDocumentFragment(); break;
    default: throw domException('a document cannot be copied into another', 'NotSupportedError');
  }
  if (deep) {
    for (let k = snd.firstChild(n); k !== null; k = snd.nextSibling(k)) nd.appendChild(c, copyInto(snd, k, d, true));
  }
  return c;
}

// Inserts node (validated) into parent before ref (null: at the end).
function insert(node, parent, ref) {
  const d = stateOf(parent);
  if (stateOf(node) !== d) adopt(node, d);
  const nd = d.nd;
  try {
    if (nd.nodeType(numberOf(node)) === DOCUMENT_FRAGMENT_NODE) {
      nd.insertDocumentFragment(numberOf(parent), numberOf(node), ref === null ? null : numberOf(ref));
    } else {
      nd.insertBefore(numberOf(parent), numberOf(node), ref === null ? null : numberOf(ref));
    }
  } catch (e) {
    throw translate(e, 'insert');
  }
  d.version++;
}

function preInsert(node, parent, child, what) {
  validate(node, parent, child, what, false);
  let ref = child;
  if (ref === node) ref = node.nextSibling;
  insert(node, parent, ref);
  return node;
}

function replace(child, node, parent, what) {
  validate(node, parent, child, what, true);
  if (child === node) return child;
  const d = stateOf(parent);
  let ref = child.nextSibling;
  if (ref === node) ref = node.nextSibling;
  if (stateOf(node) !== d) adopt(node, d);
  d.nd.removeChild(numberOf(parent), numberOf(child));
  insert(node, parent, ref);
  return child;
}

// Removes node from its parent, if it has one.
function remove(node) {
  const d = stateOf(node);
  const p = d.nd.parentNode(numberOf(node));
  if (p !== null) {
    d.nd.removeChild(p, numberOf(node));
    d.version++;
  }
}

module.exports = {
  Node, stateOf, numberOf, isNode, preInsert, replace, remove, insert, validate, adopt, copyInto, checkNode,
};
