'use strict';
// Document, DocumentType, DocumentFragment, DOMImplementation and
// DOMParser, and the module's ways to get a document: parseHTML,
// createDocument, and the document of a NativeDocument.
const {
  store, BASE, KEY, classes, documentOf, register, domException, needArgs, asciiLower, str, checkName,
  checkQualifiedName, currentDocument, HTML_NAMESPACE, typeError,
} = require('./internal.js');
const { Node, stateOf, numberOf, copyInto, remove, checkNode } = require('./node.js');
const { HTMLCollection } = require('./collections.js');
const { ParentNode, ChildNode, NonElementParentNode, mix } = require('./mixins.js');
const { byTagName, byClassName } = require('./element.js');

// A lowercase name that needs no check and no lowercasing.
const PLAIN_NAME = /^[a-z][a-z0-9]*$/;

// A store holding nothing but the document node.
function emptyStore() {
  const nd = new store.NativeDocument();
  nd.clearChildren(nd.documentNode());
  return nd;
}

// The first child of n whose tag name is one of names.
function childNamed(nd, n, names) {
  for (let c = nd.firstElementChild(n); c !== null; c = nd.nextElementSibling(c)) {
    if (names.includes(nd.nodeName(c))) return c;
  }
  return null;
}

class Document extends Node {
  constructor(key, d, n) {
    if (key === KEY) {
      super(key, d, n);
    } else {
      const s = register(emptyStore());
      super(KEY, s, BASE);
      s.document = this;
      s.put(BASE, this);
    }
  }

  get URL() {
    return 'about:blank';
  }

  get documentURI() {
    return 'about:blank';
  }

  get compatMode() {
    return 'CSS1Compat';
  }

  get characterSet() {
    return 'UTF-8';
  }

  get charset() {
    return 'UTF-8';
  }

  get inputEncoding() {
    return 'UTF-8';
  }

  get contentType() {
    return 'text/html';
  }

  get implementation() {
    const d = stateOf(this);
    if (d.implementation === undefined) d.implementation = new DOMImplementation(KEY, this);
    return d.implementation;
  }

  get doctype() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.documentType());
  }

  get documentElement() {
    const d = stateOf(this);
    return d.nodeOrNull(d.nd.firstElementChild(BASE));
  }

  get head() {
    const d = stateOf(this);
    const nd = d.nd;
    const root = nd.firstElementChild(BASE);
    if (root === null || nd.nodeName(root) !== 'HTML') return null;
    return d.nodeOrNull(childNamed(nd, root, ['HEAD']));
  }

  get body() {
    const d = stateOf(this);
    const nd = d.nd;
    const root = nd.firstElementChild(BASE);
    if (root === null || nd.nodeName(root) !== 'HTML') return null;
    return d.nodeOrNull(childNamed(nd, root, ['BODY', 'FRAMESET']));
  }

  get title() {
    const d = stateOf(this);
    const t = d.nd.querySelector(BASE, 'title');
    if (t === null) return '';
    return d.nd.textContent(t).replace(/[\t\n\f\r ]+/g, ' ').replace(/^ | $/g, '');
  }

  set title(value) {
    const d = stateOf(this);
    const nd = d.nd;
    let t = nd.querySelector(BASE, 'title');
    if (t === null) {
      const head = this.head;
      if (head === null) return;
      t = nd.createElement('title');
      nd.appendChild(numberOf(head), t);
    }
    nd.setTextContent(t, str(value));
    d.version++;
  }

  getElementsByTagName(qualifiedName) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementsByTagName' on 'Document'");
    return HTMLCollection.live(this, byTagName(qualifiedName));
  }

  getElementsByClassName(classNames) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementsByClassName' on 'Document'");
    return HTMLCollection.live(this, byClassName(classNames));
  }

  getElementsByName(elementName) {
    needArgs(arguments.length, 1, "Failed to execute 'getElementsByName' on 'Document'");
    const name = str(elementName);
    return HTMLCollection.live(this, (nd, n) => nd.elementsByName(n, name));
  }

  createElement(localName) {
    needArgs(arguments.length, 1, "Failed to execute 'createElement' on 'Document'");
    const name = str(localName);
    const d = stateOf(this);
    if (PLAIN_NAME.test(name)) return d.make(d.nd.createElement(name));
    checkName(name, "Failed to execute 'createElement' on 'Document'");
    return d.make(d.nd.createElement(asciiLower(name)));
  }

  createElementNS(namespace, qualifiedName) {
    needArgs(arguments.length, 2, "Failed to execute 'createElementNS' on 'Document'");
    const name = str(qualifiedName);
    checkQualifiedName(name, "Failed to execute 'createElementNS' on 'Document'");
    if (namespace !== HTML_NAMESPACE) {
      throw domException("Failed to execute 'createElementNS' on 'Document': only HTML elements are supported (the store keeps no namespaces).",
        'NotSupportedError');
    }
    const d = stateOf(this);
    return d.make(d.nd.createElement(name));
  }

  createDocumentFragment() {
    const d = stateOf(this);
    return d.make(d.nd.createDocumentFragment());
  }

  createTextNode(data) {
    needArgs(arguments.length, 1, "Failed to execute 'createTextNode' on 'Document'");
    const d = stateOf(this);
    return d.make(d.nd.createTextNode(str(data)));
  }

  createComment(data) {
    needArgs(arguments.length, 1, "Failed to execute 'createComment' on 'Document'");
    const d = stateOf(this);
    return d.make(d.nd.createComment(str(data)));
  }

  importNode(node, deep = false) {
    needArgs(arguments.length, 1, "Failed to execute 'importNode' on 'Document'");
    checkNode(node, 'importNode', 1);
    if (numberOf(node) === BASE) {
      throw domException("Failed to execute 'importNode' on 'Document': The node provided is a document, which may not be imported.",
        'NotSupportedError');
    }
    const d = stateOf(this);
    const from = stateOf(node);
    if (from === d) return d.make(d.nd.cloneNode(numberOf(node), !!deep));
    return d.make(copyInto(from.nd, numberOf(node), d, !!deep));
  }

  adoptNode(node) {
    needArgs(arguments.length, 1, "Failed to execute 'adoptNode' on 'Document'");
    checkNode(node, 'adoptNode', 1);
    if (numberOf(node) === BASE) {
      throw domException("Failed to execute 'adoptNode' on 'Document': The node provided is a document, which may not be adopted.",
        'NotSupportedError');
    }
    if (stateOf(node) !== stateOf(this)) {
      throw domException("Failed to execute 'adoptNode' on 'Document': the store cannot move a node between documents; use importNode to copy it.",
        'NotSupportedError');
    }
    remove(node);
    return node;
  }
}
mix(Document.prototype, ParentNode);
mix(Document.prototype, NonElementParentNode);

class DocumentType extends Node {
  constructor(key, d, n) {
    if (key !== KEY) throw typeError('Illegal constructor');
    super(key, d, n);
  }

  get name() {
    return stateOf(this).nd.documentTypeName(numberOf(this));
  }

  get publicId() {
    return stateOf(this).nd.documentTypePublicId(numberOf(this));
  }

  get systemId() {
    return stateOf(this).nd.documentTypeSystemId(numberOf(this));
  }
}
mix(DocumentType.prototype, ChildNode);

class DocumentFragment extends Node {
  constructor(key, d, n) {
    if (key === KEY) {
      super(key, d, n);
    } else {
      const s = stateOf(currentDocument());
      const num = s.nd.createDocumentFragment();
      super(KEY, s, num);
      s.put(num, this);
    }
  }
}
mix(DocumentFragment.prototype, ParentNode);
mix(DocumentFragment.prototype, NonElementParentNode);

class DOMImplementation {
  #document;

  constructor(key, document) {
    if (key !== KEY) throw typeError('Illegal constructor');
    this.#document = document;
  }

  createDocumentType(qualifiedName, publicId, systemId) {
    needArgs(arguments.length, 3, "Failed to execute 'createDocumentType' on 'DOMImplementation'");
    const name = str(qualifiedName);
    checkQualifiedName(name, "Failed to execute 'createDocumentType' on 'DOMImplementation'");
    const d = stateOf(this.#document);
    return d.make(d.nd.createDocumentType(name, str(publicId), str(systemId)));
  }

  createHTMLDocument(title) {
    const doc = documentOf(store.parseHtmlDocumentNative('<!DOCTYPE html>'));
    if (title !== undefined) {
      const nd = stateOf(doc).nd;
      const t = nd.createElement('title');
      nd.appendChild(t, nd.createTextNode(str(title)));
      nd.appendChild(numberOf(doc.head), t);
    }
    return doc;
  }

  createDocument() {
    throw domException("Failed to execute 'createDocument' on 'DOMImplementation': XML documents are not supported.",
      'NotSupportedError');
  }

  hasFeature() {
    return true;
  }
}

class DOMParser {
  parseFromString(string, type) {
    needArgs(arguments.length, 2, "Failed to execute 'parseFromString' on 'DOMParser'");
    const t = str(type);
    if (t === 'text/html') return documentOf(store.parseHtmlDocumentNative(str(string)));
    if (['text/xml', 'application/xml', 'application/xhtml+xml', 'image/svg+xml'].includes(t)) {
      throw domException(`Failed to execute 'parseFromString' on 'DOMParser': ${t} (XML) is not supported.`, 'NotSupportedError');
    }
    throw typeError(`Failed to execute 'parseFromString' on 'DOMParser': The provided value '${t}' is not a valid enum value of type DOMParserSupportedType.`);
  }
}

// A copy of a document (Node.cloneNode on a Document).
function cloneDocument(doc, deep) {
  const s = register(emptyStore());
  const copy = new Document(KEY, s, BASE);
  s.document = copy;
  s.put(BASE, copy);
  if (deep) {
    const from = stateOf(doc).nd;
    for (let c = from.firstChild(BASE); c !== null; c = from.nextSibling(c)) s.nd.appendChild(BASE, copyInto(from, c, s, true));
  }
  return copy;
}

// A Document for a string of HTML, or for bytes (decoded as parseHtmlBytes
// decodes them, with its options).
function parseHTML(input, options) {
  if (typeof input === 'string') return documentOf(store.parseHtmlDocumentNative(input));
  if (ArrayBuffer.isView(input) || input instanceof ArrayBuffer) return documentOf(store.parseHtmlBytes(input, options));
  return documentOf(store.parseHtmlDocumentNative(str(input)));
}

// An empty HTML document: the doctype, html, head and body.
function createDocument() {
  return documentOf(store.parseHtmlDocumentNative('<!DOCTYPE html>'));
}

for (const C of [Document, DocumentType, DocumentFragment, DOMImplementation, DOMParser]) {
  Object.defineProperty(C.prototype, Symbol.toStringTag, { value: C.name, configurable: true });
}
classes.Document = Document;
classes.DocumentType = DocumentType;
classes.DocumentFragment = DocumentFragment;

module.exports = {
  Document, DocumentType, DocumentFragment, DOMImplementation, DOMParser, cloneDocument, parseHTML, createDocument,
};
