'use strict';
// NodeList (static, and live for childNodes), HTMLCollection (live),
// NamedNodeMap (an element's attributes, read as { name, value } items) and
// DOMStringMap (dataset). Live lists keep the numbers they computed with the
// document's change count, and compute them again once it has moved.
const { KEY, needArgs, str, domException, typeError, asciiLower, inForeignContent } = require('./internal.js');
const { stateOf, numberOf } = require('./node.js');

// The internal source of a list: a symbol-keyed own property, so that it is
// found through the Proxy of a live list too.
const SOURCE = Symbol('source');

// The array index a property key names, else -1.
function indexOf(key) {
  if (typeof key !== 'string') return -1;
  const c = key.charCodeAt(0);
  if (!(c >= 48 && c <= 57)) return -1;
  const i = +key;
  return i >>> 0 === i && i !== 4294967295 && String(i) === key ? i : -1;
}

// A live list of nodes below an owner node: compute(nd, n) gives the node
// numbers.
class LiveSource {
  constructor(owner, compute) {
    this.owner = owner;
    this.compute = compute;
    this.d = null;
    this.version = -1;
    this.numbers = null;
  }

  list() {
    const d = stateOf(this.owner);
    if (d !== this.d || d.version !== this.version || this.numbers === null) {
      this.numbers = this.compute(d.nd, numberOf(this.owner));
      this.d = d;
      this.version = d.version;
    }
    return this.numbers;
  }

  get length() {
    return this.list().length;
  }

  at(i) {
    const l = this.list();
    return i < l.length ? this.d.node(l[i]) : undefined;
  }
}

// A static list's items, node objects already.
class StaticSource {
  constructor(items) {
    this.items = items;
  }

  get length() {
    return this.items.length;
  }

  at(i) {
    return this.items[i];
  }
}

function sourceOf(list, Class) {
  const s = list !== null && typeof list === 'object' ? list[SOURCE] : undefined;
  if (s === undefined || !(list instanceof Class)) throw typeError('Illegal invocation');
  return s;
}

// The Proxy traps of live indexed lists (and of named ones, with `named`).
function handler(named) {
  return {
    get(t, k, r) {
      const i = indexOf(k);
      if (i !== -1) return t[SOURCE].at(i);
      if (named && typeof k === 'string' && !(k in t)) {
        const v = t[SOURCE].named(k);
        return v === null ? undefined : v;
      }
      return Reflect.get(t, k, r);
    },
    has(t, k) {
      const i = indexOf(k);
      if (i !== -1) return i < t[SOURCE].length;
      if (named && typeof k === 'string' && !(k in t) && t[SOURCE].named(k) !== null) return true;
      return Reflect.has(t, k);
    },
    ownKeys(t) {
      const keys = [];
      const n = t[SOURCE].length;
      for (let i = 0; i < n; i++) keys.push(String(i));
      if (named) for (const name of t[SOURCE].names()) if (!keys.includes(name)) keys.push(name);
      return keys.concat(Reflect.ownKeys(t));
    },
    getOwnPropertyDescriptor(t, k) {
      const i = indexOf(k);
      if (i !== -1) {
        const v = t[SOURCE].at(i);
        return v === undefined ? undefined : { value: v, writable: false, enumerable: true, configurable: true };
      }
      if (named && typeof k === 'string' && !Object.prototype.hasOwnProperty.call(t, k) && !(k in t)) {
        const v = t[SOURCE].named(k);
        if (v !== null) return { value: v, writable: false, enumerable: false, configurable: true };
      }
      return Reflect.getOwnPropertyDescriptor(t, k);
    },
    set(t, k, v, r) {
      if (indexOf(k) !== -1) return false;
      if (named && typeof k === 'string' && !(k in t) && t[SOURCE].named(k) !== null) return false;
      return Reflect.set(t, k, v, r === undefined ? t : t);
    },
    defineProperty(t, k, desc) {
      if (indexOf(k) !== -1) return false;
      if (named && typeof k === 'string' && !(k in t) && t[SOURCE].named(k) !== null) return false;
      return Reflect.defineProperty(t, k, desc);
    },
    deleteProperty(t, k) {
      const i = indexOf(k);
      if (i !== -1) return !(i < t[SOURCE].length);
      if (named && typeof k === 'string' && !(k in t) && t[SOURCE].named(k) !== null) return false;
      return Reflect.deleteProperty(t, k);
    },
  };
}
const LIST_HANDLER = handler(false);
const NAMED_HANDLER = handler(true);

class NodeList {
  constructor(key, source) {
    if (key !== KEY) throw typeError('Illegal constructor');
    Object.defineProperty(this, SOURCE, { value: source });
  }

  get length() {
    return sourceOf(this, NodeList).length;
  }

  item(index) {
    needArgs(arguments.length, 1, "Failed to execute 'item' on 'NodeList'");
    const v = sourceOf(this, NodeList).at(index >>> 0);
    return v === undefined ? null : v;
  }

  // A static list of node objects.
  static of(items) {
    const list = new NodeList(KEY, new StaticSource(items));
    for (let i = 0; i < items.length; i++) list[i] = items[i];
    return list;
  }

  // The live childNodes list of a node: one object per node.
  static childNodesOf(node) {
    let list = childNodesLists.get(node);
    if (list === undefined) {
      list = new Proxy(new NodeList(KEY, new LiveSource(node, (nd, n) => nd.childNodes(n))), LIST_HANDLER);
      childNodesLists.set(node, list);
    }
    return list;
  }
}
const childNodesLists = new WeakMap();
NodeList.prototype.forEach = Array.prototype.forEach;
NodeList.prototype.entries = Array.prototype.entries;
NodeList.prototype.keys = Array.prototype.keys;
NodeList.prototype.values = Array.prototype.values;
NodeList.prototype[Symbol.iterator] = Array.prototype.values;
Object.defineProperty(NodeList.prototype, Symbol.toStringTag, { value: 'NodeList', configurable: true });

// Elements with an id or name attribute of `name`, the first in list order.
class ElementSource extends LiveSource {
  named(name) {
    if (name === '') return null;
    const l = this.list();
    const nd = this.d.nd;
    for (const n of l) if (nd.getAttribute(n, 'id') === name) return this.d.node(n);
    for (const n of l) if (nd.getAttribute(n, 'name') === name) return this.d.node(n);
    return null;
  }

  names() {
    const out = [];
    const l = this.list();
    const nd = this.d.nd;
    for (const n of l) {
      const id = nd.getAttribute(n, 'id');
      if (id !== null && id !== '' && !out.includes(id)) out.push(id);
      const name = nd.getAttribute(n, 'name');
      if (name !== null && name !== '' && !out.includes(name)) out.push(name);
    }
    return out;
  }
}

class HTMLCollection {
  constructor(key, source) {
    if (key !== KEY) throw typeError('Illegal constructor');
    Object.defineProperty(this, SOURCE, { value: source });
  }

  get length() {
    return sourceOf(this, HTMLCollection).length;
  }

  item(index) {
    needArgs(arguments.length, 1, "Failed to execute 'item' on 'HTMLCollection'");
    const v = sourceOf(this, HTMLCollection).at(index >>> 0);
    return v === undefined ? null : v;
  }

  namedItem(name) {
    needArgs(arguments.length, 1, "Failed to execute 'namedItem' on 'HTMLCollection'");
    return sourceOf(this, HTMLCollection).named(str(name));
  }

  // A live collection of the elements compute(nd, n) gives for owner.
  static live(owner, compute) {
    return new Proxy(new HTMLCollection(KEY, new ElementSource(owner, compute)), NAMED_HANDLER);
  }
}
HTMLCollection.prototype[Symbol.iterator] = Array.prototype.values;
Object.defineProperty(HTMLCollection.prototype, Symbol.toStringTag, { value: 'HTMLCollection', configurable: true });

// An attribute as an item of an element's attribute map: name, value and
// the owner element, read from the store at every use. The store has no
// Attr nodes, so these are no Nodes; one item per attribute while it lasts.
class Attr {
  #owner;
  #name;
  #value;

  constructor(key, owner, name) {
    if (key !== KEY) throw typeError('Illegal constructor');
    this.#owner = owner;
    this.#name = name;
    this.#value = '';
  }

  get name() {
    return this.#name;
  }

  get nodeName() {
    return this.#name;
  }

  get localName() {
    return this.#name;
  }

  get namespaceURI() {
    return null;
  }

  get prefix() {
    return null;
  }

  get specified() {
    return true;
  }

  get ownerElement() {
    return this.#owner;
  }

  get value() {
    if (this.#owner === null) return this.#value;
    const v = stateOf(this.#owner).nd.getAttribute(numberOf(this.#owner), this.#name);
    return v === null ? this.#value : v;
  }

  set value(v) {
    if (this.#owner === null) this.#value = str(v);
    else this.#owner.setAttribute(this.#name, v);
  }

  get nodeValue() {
    return this.value;
  }

  set nodeValue(v) {
    this.value = v === null ? '' : v;
  }

  get textContent() {
    return this.value;
  }

  set textContent(v) {
    this.value = v === null ? '' : v;
  }

  // The element's item for a stored attribute name, made on first use.
  static of(element, name) {
    let items = attributeItems.get(element);
    if (items === undefined) {
      items = new Map();
      attributeItems.set(element, items);
    }
    let item = items.get(name);
    if (item === undefined) {
      item = new Attr(KEY, element, name);
      items.set(name, item);
    }
    return item;
  }

  // The attribute went: its item keeps the last value and loses its owner.
  static removed(element, name) {
    const items = attributeItems.get(element);
    const item = items === undefined ? undefined : items.get(name);
    if (item !== undefined) {
      item.#value = stateOf(element).nd.getAttribute(numberOf(element), name) ?? '';
      item.#owner = null;
      items.delete(name);
    }
  }
}
const attributeItems = new WeakMap();
Object.defineProperty(Attr.prototype, Symbol.toStringTag, { value: 'Attr', configurable: true });

class AttributeSource {
  constructor(element) {
    this.element = element;
  }

  get length() {
    return stateOf(this.element).nd.attributeNames(numberOf(this.element)).length;
  }

  at(i) {
    const nd = stateOf(this.element).nd;
    const n = numberOf(this.element);
    const names = nd.attributeNames(n);
    return i < names.length ? Attr.of(this.element, names[i]) : undefined;
  }

  named(name) {
    const nd = stateOf(this.element).nd;
    const n = numberOf(this.element);
    const lower = asciiLower(name);
    if (nd.getAttribute(n, lower) !== null) return Attr.of(this.element, lower);
    return lower !== name && inForeignContent(nd, n) && nd.getAttribute(n, name) !== null ? Attr.of(this.element, name) : null;
  }

  names() {
    return stateOf(this.element).nd.attributeNames(numberOf(this.element));
  }
}

class NamedNodeMap {
  constructor(key, source) {
    if (key !== KEY) throw typeError('Illegal constructor');
    Object.defineProperty(this, SOURCE, { value: source });
  }

  get length() {
    return sourceOf(this, NamedNodeMap).length;
  }

  item(index) {
    needArgs(arguments.length, 1, "Failed to execute 'item' on 'NamedNodeMap'");
    const v = sourceOf(this, NamedNodeMap).at(index >>> 0);
    return v === undefined ? null : v;
  }

  getNamedItem(name) {
    needArgs(arguments.length, 1, "Failed to execute 'getNamedItem' on 'NamedNodeMap'");
    return sourceOf(this, NamedNodeMap).named(str(name));
  }

  removeNamedItem(name) {
    needArgs(arguments.length, 1, "Failed to execute 'removeNamedItem' on 'NamedNodeMap'");
    const s = sourceOf(this, NamedNodeMap);
    const item = s.named(str(name));
    if (item === null) throw domException(`Failed to execute 'removeNamedItem' on 'NamedNodeMap': No item with name '${name}' was found.`, 'NotFoundError');
    s.element.removeAttribute(item.name);
    return item;
  }

  static of(element) {
    let map = attributeMaps.get(element);
    if (map === undefined) {
      map = new Proxy(new NamedNodeMap(KEY, new AttributeSource(element)), NAMED_HANDLER);
      attributeMaps.set(element, map);
    }
    return map;
  }
}
const attributeMaps = new WeakMap();
NamedNodeMap.prototype[Symbol.iterator] = Array.prototype.values;
Object.defineProperty(NamedNodeMap.prototype, Symbol.toStringTag, { value: 'NamedNodeMap', configurable: true });

// dataset: data-* attributes by their camel-cased names.
function datasetName(attribute) {
  // data- followed by no ASCII upper-case letter; a '-' then a lower-case
  // letter becomes that letter upper-cased.
  if (!attribute.startsWith('data-') || /[A-Z]/.test(attribute)) return null;
  return attribute.slice(5).replace(/-([a-z])/g, (m, c) => c.toUpperCase());
}

function attributeName(property, what) {
  if (/-[a-z]/.test(property)) {
    throw domException(`${what}: '${property}' is not a valid property name.`, 'SyntaxError');
  }
  return `data-${property.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
}

const DATASET_HANDLER = {
  get(t, k, r) {
    if (typeof k === 'string' && !(k in t)) {
      const e = t[SOURCE];
      if (/-[a-z]/.test(k)) return undefined;
      const v = e.getAttribute(attributeName(k, ''));
      return v === null ? undefined : v;
    }
    return Reflect.get(t, k, r);
  },
  has(t, k) {
    if (typeof k === 'string' && !(k in t) && !/-[a-z]/.test(k)) {
      return t[SOURCE].hasAttribute(attributeName(k, ''));
    }
    return Reflect.has(t, k);
  },
  set(t, k, v) {
    if (typeof k !== 'string') return Reflect.set(t, k, v);
    t[SOURCE].setAttribute(attributeName(k, "Failed to set a named property on 'DOMStringMap'"), str(v));
    return true;
  },
  defineProperty(t, k, desc) {
    if (typeof k !== 'string') return Reflect.defineProperty(t, k, desc);
    if (!('value' in desc)) return false;
    t[SOURCE].setAttribute(attributeName(k, "Failed to set a named property on 'DOMStringMap'"), str(desc.value));
    return true;
  },
  deleteProperty(t, k) {
    if (typeof k !== 'string' || /-[a-z]/.test(k)) return Reflect.deleteProperty(t, k);
    t[SOURCE].removeAttribute(attributeName(k, ''));
    return true;
  },
  ownKeys(t) {
    const e = t[SOURCE];
    const keys = [];
    for (const name of e.getAttributeNames()) {
      const p = datasetName(name);
      if (p !== null) keys.push(p);
    }
    return keys.concat(Reflect.ownKeys(t));
  },
  getOwnPropertyDescriptor(t, k) {
    if (typeof k === 'string' && !/-[a-z]/.test(k)) {
      const v = t[SOURCE].getAttribute(attributeName(k, ''));
      if (v !== null) return { value: v, writable: true, enumerable: true, configurable: true };
    }
    return Reflect.getOwnPropertyDescriptor(t, k);
  },
};

class DOMStringMap {
  constructor(key, element) {
    if (key !== KEY) throw typeError('Illegal constructor');
    Object.defineProperty(this, SOURCE, { value: element });
  }

  static of(element) {
    let map = datasets.get(element);
    if (map === undefined) {
      map = new Proxy(new DOMStringMap(KEY, element), DATASET_HANDLER);
      datasets.set(element, map);
    }
    return map;
  }
}
const datasets = new WeakMap();
Object.defineProperty(DOMStringMap.prototype, Symbol.toStringTag, { value: 'DOMStringMap', configurable: true });

module.exports = { NodeList, HTMLCollection, NamedNodeMap, DOMStringMap, Attr, SOURCE, LIST_HANDLER };
