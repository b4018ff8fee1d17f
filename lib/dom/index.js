'use strict';
// native-core/dom: a standard DOM over the document store. Node objects are
// handles (a document's state and a node number); the tree, its names,
// attributes and text live in the store.
const internal = require('./internal.js');
const { Node, stateOf, numberOf, isNode } = require('./node.js');
const { CharacterData, Text, Comment } = require('./character-data.js');
const { Element, HTMLElement, HTMLTemplateElement } = require('./element.js');
const { Document, DocumentType, DocumentFragment, DOMImplementation, DOMParser, parseHTML, createDocument } = require('./document.js');
const { NodeList, HTMLCollection, NamedNodeMap, DOMStringMap } = require('./collections.js');
const { DOMTokenList } = require('./token-list.js');

// The Document object of a NativeDocument (the same object every time).
function documentOf(nativeDocument) {
  return internal.documentOf(nativeDocument);
}

// The NativeDocument that holds a node (or is a document's store).
function nativeDocumentOf(node) {
  if (!isNode(node)) throw new TypeError('nativeDocumentOf: expected a DOM node');
  return stateOf(node).nd;
}

// A node's number in its NativeDocument.
function nodeNumberOf(node) {
  if (!isNode(node)) throw new TypeError('nodeNumberOf: expected a DOM node');
  return numberOf(node);
}

// The DOM object of a node number of a NativeDocument.
function nodeOf(nativeDocument, number) {
  const doc = internal.documentOf(nativeDocument);
  if (typeof number !== 'number') throw new TypeError('nodeOf: expected a node number');
  // The store says whether the number names a node (and throws if not).
  nativeDocument.nodeType(number);
  return stateOf(doc).node(number);
}

const interfaces = {
  Node, CharacterData, Text, Comment, DocumentType, DocumentFragment, Document, Element, HTMLElement, HTMLTemplateElement,
  NodeList, HTMLCollection, NamedNodeMap, DOMTokenList, DOMStringMap, DOMImplementation, DOMParser,
};

// A window-like global object for a document: `window`, `self`, `document`,
// the interfaces and DOMException, ready to be a vm context's global. The
// constructors that take no document (new Text(), new Comment(), new
// DocumentFragment()) make their nodes in the document of the window made
// last.
function createWindow(document = createDocument()) {
  if (!(document instanceof Document)) throw new TypeError('createWindow: expected a Document');
  const window = { ...interfaces, DOMException, document };
  window.window = window;
  window.self = window;
  internal.setCurrentDocument(document);
  return window;
}

// One assignment per export, so that Node's ESM loader finds the names.
exports.DOMParser = DOMParser;
exports.parseHTML = parseHTML;
exports.createDocument = createDocument;
exports.createWindow = createWindow;
exports.documentOf = documentOf;
exports.nativeDocumentOf = nativeDocumentOf;
exports.nodeNumberOf = nodeNumberOf;
exports.nodeOf = nodeOf;
exports.DOMException = DOMException;
exports.Node = Node;
exports.CharacterData = CharacterData;
exports.Text = Text;
exports.Comment = Comment;
exports.DocumentType = DocumentType;
exports.DocumentFragment = DocumentFragment;
exports.Document = Document;
exports.Element = Element;
exports.HTMLElement = HTMLElement;
exports.HTMLTemplateElement = HTMLTemplateElement;
exports.NodeList = NodeList;
exports.HTMLCollection = HTMLCollection;
exports.NamedNodeMap = NamedNodeMap;
exports.DOMTokenList = DOMTokenList;
exports.DOMStringMap = DOMStringMap;
exports.DOMImplementation = DOMImplementation;
