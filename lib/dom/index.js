'use strict';
// native-core/dom: a standard DOM over the document store. Node objects are
// handles (a document's state and a node number); the tree, its names,
// attributes and text live in the store.
const vm = require('node:vm');
const internal = require('./internal.js');
const { typeError } = internal;
const { Node, stateOf, numberOf, isNode } = require('./node.js');
const { CharacterData, Text, Comment } = require('./character-data.js');
const { Element, HTMLElement, HTMLTemplateElement } = require('./element.js');
const { Document, DocumentType, DocumentFragment, DOMImplementation, DOMParser, parseHTML, createDocument } = require('./document.js');
const { NodeList, HTMLCollection, NamedNodeMap, DOMStringMap } = require('./collections.js');
const { DOMTokenList } = require('./token-list.js');
const { elementInterfaces } = require('./html-elements.js');

// The Document object of a NativeDocument (the same object every time).
function documentOf(nativeDocument) {
  return internal.documentOf(nativeDocument);
}

// The NativeDocument that holds a node (or is a document's store).
function nativeDocumentOf(node) {
  if (!isNode(node)) throw typeError('nativeDocumentOf: expected a DOM node');
  return stateOf(node).nd;
}

// A node's number in its NativeDocument.
function nodeNumberOf(node) {
  if (!isNode(node)) throw typeError('nodeNumberOf: expected a DOM node');
  return numberOf(node);
}

// The DOM object of a node number of a NativeDocument.
function nodeOf(nativeDocument, number) {
  const doc = internal.documentOf(nativeDocument);
  if (typeof number !== 'number') throw typeError('nodeOf: expected a node number');
  // The store says whether the number names a node (and throws if not).
  nativeDocument.nodeType(number);
  return stateOf(doc).node(number);
}

const interfaces = {
  Node, CharacterData, Text, Comment, DocumentType, DocumentFragment, Document, Element, HTMLElement, HTMLTemplateElement,
  NodeList, HTMLCollection, NamedNodeMap, DOMTokenList, DOMStringMap, DOMImplementation, DOMParser, ...elementInterfaces,
};

// A window-like global object for a document: `window`, `self`, `document`,
// the interfaces and DOMException. With { context: true } it is made a vm
// context (vm.runInContext(code, window) runs code with it as the global),
// and the TypeErrors and RangeErrors the DOM throws are that context's own.
// The constructors that take no document (new Text(), new Comment(), new
// DocumentFragment()) make their nodes in the document of the window made
// last.
function createWindow(document = createDocument(), options = {}) {
  if (!(document instanceof Document)) throw typeError('createWindow: expected a Document');
  const window = { ...interfaces, DOMException, document };
  window.window = window;
  window.self = window;
  internal.setCurrentDocument(document);
  if (options !== null && typeof options === 'object' && options.context) {
    vm.createContext(window);
    internal.setRealm(vm.runInContext('({ TypeError, RangeError })', window));
  } else {
    internal.setRealm({ TypeError, RangeError });
  }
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
// The element interfaces of the HTML Standard.
exports.HTMLAnchorElement = elementInterfaces.HTMLAnchorElement;
exports.HTMLAreaElement = elementInterfaces.HTMLAreaElement;
exports.HTMLMediaElement = elementInterfaces.HTMLMediaElement;
exports.HTMLAudioElement = elementInterfaces.HTMLAudioElement;
exports.HTMLVideoElement = elementInterfaces.HTMLVideoElement;
exports.HTMLBaseElement = elementInterfaces.HTMLBaseElement;
exports.HTMLBodyElement = elementInterfaces.HTMLBodyElement;
exports.HTMLBRElement = elementInterfaces.HTMLBRElement;
exports.HTMLButtonElement = elementInterfaces.HTMLButtonElement;
exports.HTMLCanvasElement = elementInterfaces.HTMLCanvasElement;
exports.HTMLTableCaptionElement = elementInterfaces.HTMLTableCaptionElement;
exports.HTMLTableColElement = elementInterfaces.HTMLTableColElement;
exports.HTMLDataElement = elementInterfaces.HTMLDataElement;
exports.HTMLDataListElement = elementInterfaces.HTMLDataListElement;
exports.HTMLDetailsElement = elementInterfaces.HTMLDetailsElement;
exports.HTMLDialogElement = elementInterfaces.HTMLDialogElement;
exports.HTMLModElement = elementInterfaces.HTMLModElement;
exports.HTMLDirectoryElement = elementInterfaces.HTMLDirectoryElement;
exports.HTMLDivElement = elementInterfaces.HTMLDivElement;
exports.HTMLDListElement = elementInterfaces.HTMLDListElement;
exports.HTMLEmbedElement = elementInterfaces.HTMLEmbedElement;
exports.HTMLFieldSetElement = elementInterfaces.HTMLFieldSetElement;
exports.HTMLFontElement = elementInterfaces.HTMLFontElement;
exports.HTMLFormElement = elementInterfaces.HTMLFormElement;
exports.HTMLFrameElement = elementInterfaces.HTMLFrameElement;
exports.HTMLFrameSetElement = elementInterfaces.HTMLFrameSetElement;
exports.HTMLHeadingElement = elementInterfaces.HTMLHeadingElement;
exports.HTMLHeadElement = elementInterfaces.HTMLHeadElement;
exports.HTMLHRElement = elementInterfaces.HTMLHRElement;
exports.HTMLHtmlElement = elementInterfaces.HTMLHtmlElement;
exports.HTMLIFrameElement = elementInterfaces.HTMLIFrameElement;
exports.HTMLImageElement = elementInterfaces.HTMLImageElement;
exports.HTMLInputElement = elementInterfaces.HTMLInputElement;
exports.HTMLLabelElement = elementInterfaces.HTMLLabelElement;
exports.HTMLLegendElement = elementInterfaces.HTMLLegendElement;
exports.HTMLLIElement = elementInterfaces.HTMLLIElement;
exports.HTMLLinkElement = elementInterfaces.HTMLLinkElement;
exports.HTMLMapElement = elementInterfaces.HTMLMapElement;
exports.HTMLMarqueeElement = elementInterfaces.HTMLMarqueeElement;
exports.HTMLMenuElement = elementInterfaces.HTMLMenuElement;
exports.HTMLMetaElement = elementInterfaces.HTMLMetaElement;
exports.HTMLMeterElement = elementInterfaces.HTMLMeterElement;
exports.HTMLObjectElement = elementInterfaces.HTMLObjectElement;
exports.HTMLOListElement = elementInterfaces.HTMLOListElement;
exports.HTMLOptGroupElement = elementInterfaces.HTMLOptGroupElement;
exports.HTMLOptionElement = elementInterfaces.HTMLOptionElement;
exports.HTMLOutputElement = elementInterfaces.HTMLOutputElement;
exports.HTMLParagraphElement = elementInterfaces.HTMLParagraphElement;
exports.HTMLParamElement = elementInterfaces.HTMLParamElement;
exports.HTMLPictureElement = elementInterfaces.HTMLPictureElement;
exports.HTMLPreElement = elementInterfaces.HTMLPreElement;
exports.HTMLProgressElement = elementInterfaces.HTMLProgressElement;
exports.HTMLQuoteElement = elementInterfaces.HTMLQuoteElement;
exports.HTMLScriptElement = elementInterfaces.HTMLScriptElement;
exports.HTMLSelectElement = elementInterfaces.HTMLSelectElement;
exports.HTMLSlotElement = elementInterfaces.HTMLSlotElement;
exports.HTMLSourceElement = elementInterfaces.HTMLSourceElement;
exports.HTMLSpanElement = elementInterfaces.HTMLSpanElement;
exports.HTMLStyleElement = elementInterfaces.HTMLStyleElement;
exports.HTMLTableElement = elementInterfaces.HTMLTableElement;
exports.HTMLTableSectionElement = elementInterfaces.HTMLTableSectionElement;
exports.HTMLTableCellElement = elementInterfaces.HTMLTableCellElement;
exports.HTMLTableRowElement = elementInterfaces.HTMLTableRowElement;
exports.HTMLTextAreaElement = elementInterfaces.HTMLTextAreaElement;
exports.HTMLTimeElement = elementInterfaces.HTMLTimeElement;
exports.HTMLTitleElement = elementInterfaces.HTMLTitleElement;
exports.HTMLTrackElement = elementInterfaces.HTMLTrackElement;
exports.HTMLUListElement = elementInterfaces.HTMLUListElement;
exports.HTMLUnknownElement = elementInterfaces.HTMLUnknownElement;
