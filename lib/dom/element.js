'use strict';
// Element, HTMLElement and HTMLTemplateElement. Every element is an HTML
// element here: the store keeps no namespaces.
const {
  BASE, KEY, domException, translate, selectorError, needArgs, asciiLower, str, strOrEmpty, checkName, checkQualifiedName, inForeignContent,
  ELEMENT_NODE, DOCUMENT_NODE, HTML_NAMESPACE, typeError,
} = require('./internal.js');
const { Node, stateOf, numberOf, isNode, preInsert } = require('./node.js');
const { HTMLCollection, NamedNodeMap, DOMStringMap, Attr } = require('./collections.js');
const { DOMTokenList } = require('./token-list.js');
const { ParentNode, ChildNode, NonDocumentTypeChildNode, mix } = require('./mixins.js');

// Lower-case names by upper-case tag name.
const localNames = new Map();
function localNameOf(tagName) {
  let l = localNames.get(tagName);
  if (l === undefined) {
    l = asciiLower(tagName);
    localNames.set(tagName, l);
  }
  return l;
}

// A name that reads as a CSS type selector, so that the tag index answers
// getElementsByTagName.
const TYPE_SELECTOR = /^[a-zA-Z][a-zA-Z0-9_-]*$/;

// getElementsByTagName's list below root (root excluded).
function byTagName(qualifiedName) {
  const name = str(qualifiedName);
  if (name === '*') return (nd, n) => nd.documentOrderIdsByFilter(n, 1).slice(1);
  const lower = asciiLower(name);
  if (TYPE_SELECTOR.test(name)) return (nd, n) => nd.querySelectorAll(n, lower);
  const upper = lower.replace(/[a-z]+/g, (m) => m.toUpperCase());
  return (nd, n) => nd.documentOrderIdsByFilter(n, 1).slice(1).filter((e) => nd.nodeName(e) === upper);
}

function byClassName(classNames) {
  const names = str(classNames);
  return (nd, n) => nd.elementsByClassName(n, names);
}

// The context element name a fragment parse takes for a parent.
function contextName(d, n) {
  const t = d.nd.nodeType(n);
  if (t !== ELEMENT_NODE) return 'body';
  const name = localNameOf(d.nd.nodeName(n));
  return name === 'html' ? 'body' : name;
}

class Element extends Node {
  constructor(key, d, n) {
    if (key !== KEY) throw typeError('Illegal constructor');
    super(key, d, n);
  }

  get namespaceURI() {
    return HTML_NAMESPACE;
  }

  get prefix() {
    return null;
  }

  get localName() {
    return localNameOf(stateOf(this).nd.nodeName(numberOf(this)));
  }

  get tagName() {
    return stateOf(this).nd.nodeName(numberOf(this));
  }

  get id() {
    // Walks read every element's id: the values are kept by slot until the
    // next change made through the DOM.
    const d = stateOf(this);
    const n = numberOf(this);
    let ids = d.ids;
    if (d.idsVersion !== d.version) {
      ids = d.ids = [];
      d.idsVersion = d.version;
    }
    let v = ids[n - BASE];
    if (v === undefined) {
      v = d.nd.getAttribute(n, 'id');
      if (v === null) v = '';
      ids[n - BASE] = v;
    }
    return v;
  }

  set id(value) {
    setStored(this, 'id', str(value));
  }

  get className() {
    const v = stateOf(this).nd.getAttribute(numberOf(this), 'class');
    return v === null ? '' : v;
  }

  set className(value) {
    setStored(this, 'class', str(value));
  }

  get classList() {
    return DOMTokenList.classListOf(this);
  }

  set classList(value) {
    setStored(this, 'class', str(value));
  }

  get attributes() {
    return NamedNodeMap.of(this);
  }

  hasAttributes() {
    return stateOf(this).nd.attributeNames(numberOf(this)).length > 0;
  }

  getAttributeNames() {
    return stateOf(this).nd.attributeNames(numberOf(this));
  }

  getAttribute(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'getAttribute' on 'Element'");
    const nd = stateOf(this).nd;
    const n = numberOf(this);
    const name = str(qualifiedName);
    const lower = asciiLower(name);
    const v = nd.getAttribute(n, lower);
    // SVG and MathML elements keep names in mixed case (viewBox): there the
    // name is looked up as written, as on a browser's foreign elements.
    return v === null && lower !== name && inForeignContent(nd, n) ? nd.getAttribute(n, name) : v;
  }

  getAttributeNS(namespace, localName) {
    needArgs(arguments.length, 2, "Failed to execute 'getAttributeNS' on 'Element'");
    if (namespace !== null && namespace !== undefined && namespace !== '') return null;
    return stateOf(this).nd.getAttribute(numberOf(this), str(localName));
  }

  hasAttribute(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'hasAttribute' on 'Element'");
    return this.getAttribute(qualifiedName) !== null;
  }

  hasAttributeNS(namespace, localName) {
    needArgs(arguments.length, 2, "Failed to execute 'hasAttributeNS' on 'Element'");
    return this.getAttributeNS(namespace, localName) !== null;
  }

  setAttribute(qualifiedName, value) {
    needArgs(arguments.length, 2, "Failed to execute 'setAttribute' on 'Element'");
    const name = str(qualifiedName);
    checkName(name, "Failed to execute 'setAttribute' on 'Element'");
    const d = stateOf(this);
    d.nd.setAttribute(numberOf(this), asciiLower(name), str(value));
    d.version++;
  }

  removeAttribute(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'removeAttribute' on 'Element'");
    const nd = stateOf(this).nd;
    const n = numberOf(this);
    const name = str(qualifiedName);
    const lower = asciiLower(name);
    if (nd.getAttribute(n, lower) !== null) removeStored(this, lower);
    else if (lower !== name && inForeignContent(nd, n) && nd.getAttribute(n, name) !== null) removeStored(this, name);
  }

  removeAttributeNS(namespace, localName) {
    needArgs(arguments.length, 2, "Failed to execute 'removeAttributeNS' on 'Element'");
    if (namespace !== null && namespace !== undefined && namespace !== '') return;
    const name = str(localName);
    if (stateOf(this).nd.getAttribute(numberOf(this), name) !== null) removeStored(this, name);
  }

  setAttributeNS(namespace, qualifiedName, value) {
    needArgs(arguments.length, 3, "Failed to execute 'setAttributeNS' on 'Element'");
    const what = "Failed to execute 'setAttributeNS' on 'Element'";
    const name = str(qualifiedName);
    const ns = namespace === null || namespace === undefined || namespace === '' ? null : str(namespace);
    validateAndExtract(ns, name, what);
    if (ns !== null) {
      throw domException(`${what}: attributes in a namespace are not supported (the store keeps no namespaces).`, 'NotSupportedError');
    }
    const d = stateOf(this);
    d.nd.setAttribute(numberOf(this), name, str(value));
    d.version++;
  }

  getAttributeNode(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'getAttributeNode' on 'Element'");
    return NamedNodeMap.of(this).getNamedItem(qualifiedName);
  }

  removeAttributeNode(attr) {
    needArgs(arguments.length, 1, "Failed to execute 'removeAttributeNode' on 'Element'");
    if (!(attr instanceof Attr)) {
      throw typeError("Failed to execute 'removeAttributeNode' on 'Element': parameter 1 is not of type 'Attr'.");
    }
    if (attr.ownerElement !== this || Attr.of(this, attr.name) !== attr) {
      throw domException("Failed to execute 'removeAttributeNode' on 'Element': The node provided is owned by another element.",
        'NotFoundError');
    }
    removeStored(this, attr.name);
    return attr;
  }

  getAttributeNodeNS(namespace, localName) {
    needArgs(arguments.length, 2, "Failed to execute 'getAttributeNodeNS' on 'Element'");
    if (namespace !== null && namespace !== undefined && namespace !== '') return null;
    const name = str(localName);
    return stateOf(this).nd.getAttribute(numberOf(this), name) === null ? null : Attr.of(this, name);
  }

  toggleAttribute(qualifiedName, force) {
    needArgs(arguments.length, 1, "Failed to execute 'toggleAttribute' on 'Element'");
    const name = str(qualifiedName);
    checkName(name, "Failed to execute 'toggleAttribute' on 'Element'");
    const lower = asciiLower(name);
    const has = this.getAttribute(lower) !== null;
    if (!has) {
      if (force === undefined || force) {
        this.setAttribute(lower, '');
        return true;
      }
      return false;
    }
    if (force === undefined || !force) {
      this.removeAttribute(lower);
      return false;
    }
    return true;
  }

  matches(selectors) {
    needArgs(arguments.length, 1, "Failed to execute 'matches' on 'Element'");
    const s = str(selectors);
    try {
      return stateOf(this).nd.matchesSelector(numberOf(this), s);
    } catch (e) {
      throw selectorError(e, s, "Failed to execute 'matches' on 'Element'");
    }
  }

  webkitMatchesSelector(selectors) {
    needArgs(arguments.length, 1, "Failed to execute 'webkitMatchesSelector' on 'Element'");
    return this.matches(selectors);
  }

  closest(selectors) {
    needArgs(arguments.length, 1, "Failed to execute 'closest' on 'Element'");
    const s = str(selectors);
    const d = stateOf(this);
    try {
      return d.nodeOrNull(d.nd.closest(numberOf(this), s));
    } catch (e) {
      throw selectorError(e, s, "Failed to execute 'closest' on 'Element'");
    }
  }

  getElementsByTagName(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementsByTagName' on 'Element'");
    return HTMLCollection.live(this, byTagName(qualifiedName));
  }

  getElementsByClassName(classNames) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementsByClassName' on 'Element'");
    return HTMLCollection.live(this, byClassName(classNames));
  }

  get innerHTML() {
    const nd = stateOf(this).nd;
    const n = numberOf(this);
    const content = nd.templateContent(n);
    return nd.serializeChildren(content === null ? n : content);
  }

  set innerHTML(value) {
    const d = stateOf(this);
    const n = numberOf(this);
    const html = strOrEmpty(value);
    const content = d.nd.templateContent(n);
    if (content === null) d.nd.setInnerHtml(n, html);
    else d.nd.setInnerHtmlWithContext(content, html, 'template');
    d.version++;
  }

  get outerHTML() {
    return stateOf(this).nd.serializeNode(numberOf(this));
  }

  set outerHTML(value) {
    const d = stateOf(this);
    const n = numberOf(this);
    const parent = d.nd.parentNode(n);
    if (parent === null) return;
    if (d.nd.nodeType(parent) === DOCUMENT_NODE) {
      throw domException("Failed to set the 'outerHTML' property on 'Element': This element's parent is of type '#document'.",
        'NoModificationAllowedError');
    }
    d.nd.replaceWithHtmlFragment(n, strOrEmpty(value), contextName(d, parent));
    d.version++;
  }

  insertAdjacentHTML(position, text) {
    needArgs(arguments.length, 2, "Failed to execute 'insertAdjacentHTML' on 'Element'");
    const where = asciiLower(str(position));
    const html = str(text);
    const d = stateOf(this);
    const nd = d.nd;
    const n = numberOf(this);
    let parent;
    let ref;
    if (where === 'beforebegin' || where === 'afterend') {
      parent = nd.parentNode(n);
      if (parent === null || nd.nodeType(parent) === DOCUMENT_NODE) {
        throw domException("Failed to execute 'insertAdjacentHTML' on 'Element': The element has no parent.",
          'NoModificationAllowedError');
      }
      ref = where === 'beforebegin' ? n : nd.nextSibling(n);
    } else if (where === 'afterbegin' || where === 'beforeend') {
      parent = n;
      ref = where === 'afterbegin' ? nd.firstChild(n) : null;
    } else {
      throw domException(`Failed to execute 'insertAdjacentHTML' on 'Element': The value provided ('${position}') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.`,
        'SyntaxError');
    }
    try {
      nd.insertHtmlFragment(parent, ref, html, contextName(d, parent));
    } catch (e) {
      throw translate(e, "Failed to execute 'insertAdjacentHTML' on 'Element'");
    }
    d.version++;
  }

  insertAdjacentElement(where, element) {
    needArgs(arguments.length, 2, "Failed to execute 'insertAdjacentElement' on 'Element'");
    if (!isNode(element) || element.nodeType !== ELEMENT_NODE) {
      throw typeError("Failed to execute 'insertAdjacentElement' on 'Element': parameter 2 is not of type 'Element'.");
    }
    return adjacent(this, where, element, 'insertAdjacentElement');
  }

  insertAdjacentText(where, data) {
    needArgs(arguments.length, 2, "Failed to execute 'insertAdjacentText' on 'Element'");
    const d = stateOf(this);
    const text = d.make(d.nd.createTextNode(str(data)));
    adjacent(this, where, text, 'insertAdjacentText');
  }
}

// Sets the attribute of stored name `name` (valid and lowercase already).
function setStored(element, name, value) {
  const d = stateOf(element);
  d.nd.setAttribute(numberOf(element), name, value);
  d.version++;
}

// Removes the stored attribute `name`; its item, if one was handed out,
// keeps the value and loses its owner.
function removeStored(element, name) {
  const d = stateOf(element);
  Attr.removed(element, name);
  d.nd.removeAttribute(numberOf(element), name);
  d.version++;
}

// The DOM's "validate and extract" for a namespace (null for none) and a
// qualified name: the name's checks and the namespace rules of prefixes.
function validateAndExtract(namespace, qualifiedName, what) {
  checkQualifiedName(qualifiedName, what);
  const colon = qualifiedName.indexOf(':');
  const prefix = colon === -1 ? null : qualifiedName.slice(0, colon);
  const XML = 'http://www.w3.org/XML/1998/namespace';
  const XMLNS = 'http://www.w3.org/2000/xmlns/';
  if ((prefix !== null && namespace === null) || (prefix === 'xml' && namespace !== XML) ||
    ((qualifiedName === 'xmlns' || prefix === 'xmlns') !== (namespace === XMLNS))) {
    throw domException(`${what}: '${qualifiedName}' does not fit the namespace '${namespace}'.`, 'NamespaceError');
  }
}

// The DOM's "insert adjacent".
function adjacent(element, where, node, method) {
  const what = `Failed to execute '${method}' on 'Element'`;
  switch (asciiLower(str(where))) {
    case 'beforebegin': {
      const parent = element.parentNode;
      if (parent === null) return null;
      return preInsert(node, parent, element, what);
    }
    case 'afterbegin':
      return preInsert(node, element, element.firstChild, what);
    case 'beforeend':
      return preInsert(node, element, null, what);
    case 'afterend': {
      const parent = element.parentNode;
      if (parent === null) return null;
      return preInsert(node, parent, element.nextSibling, what);
    }
    default:
      throw domException(`${what}: The value provided ('${where}') is not one of 'beforeBegin', 'afterBegin', 'beforeEnd', or 'afterEnd'.`,
        'SyntaxError');
  }
}

mix(Element.prototype, ParentNode);
mix(Element.prototype, ChildNode);
mix(Element.prototype, NonDocumentTypeChildNode);

// The attributes HTMLElement reflects as strings.
function reflectString(proto, property, attribute) {
  Object.defineProperty(proto, property, {
    get() {
      const v = stateOf(this).nd.getAttribute(numberOf(this), attribute);
      return v === null ? '' : v;
    },
    set(value) {
      this.setAttribute(attribute, str(value));
    },
    enumerable: true,
    configurable: true,
  });
}

class HTMLElement extends Element {
  get hidden() {
    return stateOf(this).nd.getAttribute(numberOf(this), 'hidden') !== null;
  }

  set hidden(value) {
    if (value) this.setAttribute('hidden', '');
    else this.removeAttribute('hidden');
  }

  get dir() {
    const v = stateOf(this).nd.getAttribute(numberOf(this), 'dir');
    if (v === null) return '';
    const l = asciiLower(v);
    return l === 'ltr' || l === 'rtl' || l === 'auto' ? l : '';
  }

  set dir(value) {
    this.setAttribute('dir', str(value));
  }

  get dataset() {
    return DOMStringMap.of(this);
  }
}
reflectString(HTMLElement.prototype, 'title', 'title');
reflectString(HTMLElement.prototype, 'lang', 'lang');

class HTMLTemplateElement extends HTMLElement {
  get content() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.templateContent(numberOf(this)));
  }
}

for (const C of [Element, HTMLTemplateElement]) {
  Object.defineProperty(C.prototype, Symbol.toStringTag, { value: C.name, configurable: true });
}


module.exports = { Element, HTMLElement, HTMLTemplateElement, byTagName, byClassName, localNameOf };
