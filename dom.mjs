// native-core/dom as an ES module: the named exports of the CommonJS
// module, and the module itself as the default export.
import dom from './lib/dom/index.js';

export const {
  DOMParser, parseHTML, createDocument, createWindow, documentOf, nativeDocumentOf, nodeNumberOf, nodeOf, DOMException,
  Node, CharacterData, Text, Comment, DocumentType, DocumentFragment, Document, Element, HTMLElement,
  HTMLTemplateElement, NodeList, HTMLCollection, NamedNodeMap, DOMTokenList, DOMStringMap, DOMImplementation,
} = dom;
export default dom;
