'use strict';
// The members several interfaces share, as the DOM Standard's mixins:
// ParentNode (Document, DocumentFragment, Element), ChildNode (DocumentType,
// Element, CharacterData), NonDocumentTypeChildNode (Element,
// CharacterData) and NonElementParentNode (Document, DocumentFragment).
const { ELEMENT_NODE, DOCUMENT_FRAGMENT_NODE, selectorError, needArgs, str } = require('./internal.js');
const { stateOf, numberOf, isNode, preInsert, replace, remove, validate, insert } = require('./node.js');
const { NodeList, HTMLCollection } = require('./collections.js');

const childrenLists = new WeakMap();

// The DOM's "convert nodes into a node": strings become Text nodes, several
// nodes one DocumentFragment.
function convert(owner, nodes) {
  const d = stateOf(owner);
  const nd = d.nd;
  if (nodes.length === 1) {
    const x = nodes[0];
    return isNode(x) ? x : d.make(nd.createTextNode(str(x)));
  }
  const fragment = d.make(nd.createDocumentFragment());
  for (const x of nodes) {
    const node = isNode(x) ? x : d.make(nd.createTextNode(str(x)));
    preInsert(node, fragment, null, "Failed to convert nodes");
  }
  return fragment;
}

function query(node, selector, all, what) {
  const d = stateOf(node);
  const s = str(selector);
  try {
    return all ? NodeList.of(d.nodes(d.nd.querySelectorAll(numberOf(node), s)))
      : d.nodeOrNull(d.nd.querySelector(numberOf(node), s));
  } catch (e) {
    throw selectorError(e, s, what);
  }
}

const ParentNode = {
  get children() {
    let list = childrenLists.get(this);
    if (list === undefined) {
      list = HTMLCollection.live(this, (nd, n) => nd.elementChildren(n));
      childrenLists.set(this, list);
    }
    return list;
  },
  get firstElementChild() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.firstElementChild(numberOf(this)));
  },
  get lastElementChild() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.lastElementChild(numberOf(this)));
  },
  get childElementCount() {
    return stateOf(this).nd.childElementCount(numberOf(this));
  },
  prepend(...nodes) {
    const node = convert(this, nodes);
    preInsert(node, this, this.firstChild, "Failed to execute 'prepend'");
  },
  append(...nodes) {
    const node = convert(this, nodes);
    preInsert(node, this, null, "Failed to execute 'append'");
  },
  replaceChildren(...nodes) {
    const node = convert(this, nodes);
    validate(node, this, null, "Failed to execute 'replaceChildren'", false);
    const d = stateOf(this);
    // node may be a child: take it out first, so that clearing the rest
    // leaves it where insert can find it.
    remove(node);
    d.nd.clearChildren(numberOf(this));
    d.version++;
    insert(node, this, null);
  },
  querySelector(selectors) {
    needArgs(arguments.length, 1, "Failed to execute 'querySelector'");
    return query(this, selectors, false, "Failed to execute 'querySelector'");
  },
  querySelectorAll(selectors) {
    needArgs(arguments.length, 1, "Failed to execute 'querySelectorAll'");
    return query(this, selectors, true, "Failed to execute 'querySelectorAll'");
  },
};

// The first sibling in `step` direction from node that is not one of nodes.
function viable(node, nodes, step) {
  let s = node[step];
  while (s !== null && nodes.includes(s)) s = s[step];
  return s;
}

const ChildNode = {
  before(...nodes) {
    const parent = this.parentNode;
    if (parent === null) return;
    let ref = viable(this, nodes, 'previousSibling');
    const node = convert(this, nodes);
    ref = ref === null ? parent.firstChild : ref.nextSibling;
    preInsert(node, parent, ref, "Failed to execute 'before'");
  },
  after(...nodes) {
    const parent = this.parentNode;
    if (parent === null) return;
    const ref = viable(this, nodes, 'nextSibling');
    const node = convert(this, nodes);
    preInsert(node, parent, ref, "Failed to execute 'after'");
  },
  replaceWith(...nodes) {
    const parent = this.parentNode;
    if (parent === null) return;
    const ref = viable(this, nodes, 'nextSibling');
    const node = convert(this, nodes);
    if (this.parentNode === parent) replace(this, node, parent, "Failed to execute 'replaceWith'");
    else preInsert(node, parent, ref, "Failed to execute 'replaceWith'");
  },
  remove() {
    remove(this);
  },
};

const NonDocumentTypeChildNode = {
  get previousElementSibling() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.previousElementSibling(numberOf(this)));
  },
  get nextElementSibling() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.nextElementSibling(numberOf(this)));
  },
};

const NonElementParentNode = {
  getElementById(elementId) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementById'");
    const id = str(elementId);
    if (id === '') return null;
    const d = stateOf(this);
    const n = numberOf(this);
    const found = d.nd.elementById(n, id);
    // The root itself is no match (a fragment or document has no id).
    return found === null || found === n ? null : d.node(found);
  },
};

// Copies a mixin's members onto a prototype, as accessors and methods.
function mix(proto, mixin) {
  for (const key of Object.keys(mixin)) {
    const desc = Object.getOwnPropertyDescriptor(mixin, key);
    if (desc.get || desc.set) {
      Object.defineProperty(proto, key, { get: desc.get, set: desc.set, enumerable: true, configurable: true });
    } else {
      Object.defineProperty(proto, key, { value: desc.value, writable: true, enumerable: true, configurable: true });
    }
  }
}

function isElementOrFragment(t) {
  return t === ELEMENT_NODE || t === DOCUMENT_FRAGMENT_NODE;
}

module.exports = { ParentNode, ChildNode, NonDocumentTypeChildNode, NonElementParentNode, mix, convert, isElementOrFragment };
