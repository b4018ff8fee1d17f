// Type declarations for native-core/dom: a standard DOM over the document
// store. Every node object is a handle on a node of a NativeDocument; one
// object per node while user code holds it.
//
// DOM methods throw DOMException (HierarchyRequestError, NotFoundError,
// InvalidCharacterError, SyntaxError, IndexSizeError, NotSupportedError,
// NoModificationAllowedError) or TypeError, as browsers do.

import type { NativeDocument, HtmlBytes, ParseHtmlBytesOptions } from './index.js';

/** Node's global DOMException: `name`, `message`, `code` and the legacy constants; an Error. */
export declare class DOMException extends Error {
  constructor(message?: string, name?: string);
  readonly name: string;
  readonly message: string;
  readonly code: number;
  static readonly INDEX_SIZE_ERR: 1;
  static readonly DOMSTRING_SIZE_ERR: 2;
  static readonly HIERARCHY_REQUEST_ERR: 3;
  static readonly WRONG_DOCUMENT_ERR: 4;
  static readonly INVALID_CHARACTER_ERR: 5;
  static readonly NO_DATA_ALLOWED_ERR: 6;
  static readonly NO_MODIFICATION_ALLOWED_ERR: 7;
  static readonly NOT_FOUND_ERR: 8;
  static readonly NOT_SUPPORTED_ERR: 9;
  static readonly INUSE_ATTRIBUTE_ERR: 10;
  static readonly INVALID_STATE_ERR: 11;
  static readonly SYNTAX_ERR: 12;
  static readonly INVALID_MODIFICATION_ERR: 13;
  static readonly NAMESPACE_ERR: 14;
  static readonly INVALID_ACCESS_ERR: 15;
  static readonly VALIDATION_ERR: 16;
  static readonly TYPE_MISMATCH_ERR: 17;
  static readonly SECURITY_ERR: 18;
  static readonly NETWORK_ERR: 19;
  static readonly ABORT_ERR: 20;
  static readonly URL_MISMATCH_ERR: 21;
  static readonly QUOTA_EXCEEDED_ERR: 22;
  static readonly TIMEOUT_ERR: 23;
  static readonly INVALID_NODE_TYPE_ERR: 24;
  static readonly DATA_CLONE_ERR: 25;
}

export declare class Node {
  protected constructor();
  static readonly ELEMENT_NODE: 1;
  static readonly ATTRIBUTE_NODE: 2;
  static readonly TEXT_NODE: 3;
  static readonly CDATA_SECTION_NODE: 4;
  static readonly ENTITY_REFERENCE_NODE: 5;
  static readonly ENTITY_NODE: 6;
  static readonly PROCESSING_INSTRUCTION_NODE: 7;
  static readonly COMMENT_NODE: 8;
  static readonly DOCUMENT_NODE: 9;
  static readonly DOCUMENT_TYPE_NODE: 10;
  static readonly DOCUMENT_FRAGMENT_NODE: 11;
  static readonly NOTATION_NODE: 12;
  static readonly DOCUMENT_POSITION_DISCONNECTED: 1;
  static readonly DOCUMENT_POSITION_PRECEDING: 2;
  static readonly DOCUMENT_POSITION_FOLLOWING: 4;
  static readonly DOCUMENT_POSITION_CONTAINS: 8;
  static readonly DOCUMENT_POSITION_CONTAINED_BY: 16;
  static readonly DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC: 32;
  readonly ELEMENT_NODE: 1;
  readonly TEXT_NODE: 3;
  readonly COMMENT_NODE: 8;
  readonly DOCUMENT_NODE: 9;
  readonly DOCUMENT_TYPE_NODE: 10;
  readonly DOCUMENT_FRAGMENT_NODE: 11;
  readonly DOCUMENT_POSITION_DISCONNECTED: 1;
  readonly DOCUMENT_POSITION_PRECEDING: 2;
  readonly DOCUMENT_POSITION_FOLLOWING: 4;
  readonly DOCUMENT_POSITION_CONTAINS: 8;
  readonly DOCUMENT_POSITION_CONTAINED_BY: 16;
  readonly DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC: 32;

  readonly nodeType: number;
  readonly nodeName: string;
  readonly baseURI: string;
  readonly isConnected: boolean;
  readonly ownerDocument: Document | null;
  readonly parentNode: ParentNode | null;
  readonly parentElement: Element | null;
  /** Live: reflects later changes. */
  readonly childNodes: NodeList<ChildNode>;
  readonly firstChild: ChildNode | null;
  readonly lastChild: ChildNode | null;
  readonly previousSibling: ChildNode | null;
  readonly nextSibling: ChildNode | null;
  nodeValue: string | null;
  /** null for a Document or a doctype (setting it then does nothing). */
  textContent: string | null;
  getRootNode(options?: { composed?: boolean }): Node;
  hasChildNodes(): boolean;
  /** Drops empty Text nodes and merges each run of Text nodes into its first one. */
  normalize(): void;
  /** A copy within this node's document. */
  cloneNode(deep?: boolean): this;
  isEqualNode(other: Node | null): boolean;
  isSameNode(other: Node | null): boolean;
  compareDocumentPosition(other: Node): number;
  contains(other: Node | null): boolean;
  lookupPrefix(namespace: string | null): string | null;
  lookupNamespaceURI(prefix: string | null): string | null;
  isDefaultNamespace(namespace: string | null): boolean;
  insertBefore<T extends Node>(node: T, child: Node | null): T;
  appendChild<T extends Node>(node: T): T;
  replaceChild<T extends Node>(node: Node, child: T): T;
  removeChild<T extends Node>(child: T): T;
}

/** Document, DocumentFragment and Element. */
export interface ParentNode extends Node {
  /** Live. */
  readonly children: HTMLCollection;
  readonly firstElementChild: Element | null;
  readonly lastElementChild: Element | null;
  readonly childElementCount: number;
  prepend(...nodes: (Node | string)[]): void;
  append(...nodes: (Node | string)[]): void;
  replaceChildren(...nodes: (Node | string)[]): void;
  querySelector(selectors: string): Element | null;
  /** A static list. */
  querySelectorAll(selectors: string): NodeList<Element>;
}

/** DocumentType, Element and CharacterData. */
export interface ChildNode extends Node {
  before(...nodes: (Node | string)[]): void;
  after(...nodes: (Node | string)[]): void;
  replaceWith(...nodes: (Node | string)[]): void;
  remove(): void;
}

export declare class CharacterData extends Node implements ChildNode {
  data: string;
  readonly length: number;
  readonly previousElementSibling: Element | null;
  readonly nextElementSibling: Element | null;
  substringData(offset: number, count: number): string;
  appendData(data: string): void;
  insertData(offset: number, data: string): void;
  deleteData(offset: number, count: number): void;
  replaceData(offset: number, count: number, data: string): void;
  before(...nodes: (Node | string)[]): void;
  after(...nodes: (Node | string)[]): void;
  replaceWith(...nodes: (Node | string)[]): void;
  remove(): void;
}

export declare class Text extends CharacterData {
  /** A Text node of the document of the window made last by createWindow (else of a document of the module's own). */
  constructor(data?: string);
  splitText(offset: number): Text;
  readonly wholeText: string;
}

export declare class Comment extends CharacterData {
  constructor(data?: string);
}

export declare class DocumentType extends Node implements ChildNode {
  readonly name: string;
  readonly publicId: string;
  readonly systemId: string;
  before(...nodes: (Node | string)[]): void;
  after(...nodes: (Node | string)[]): void;
  replaceWith(...nodes: (Node | string)[]): void;
  remove(): void;
}

export declare class DocumentFragment extends Node implements ParentNode {
  constructor();
  readonly children: HTMLCollection;
  readonly firstElementChild: Element | null;
  readonly lastElementChild: Element | null;
  readonly childElementCount: number;
  prepend(...nodes: (Node | string)[]): void;
  append(...nodes: (Node | string)[]): void;
  replaceChildren(...nodes: (Node | string)[]): void;
  querySelector(selectors: string): Element | null;
  querySelectorAll(selectors: string): NodeList<Element>;
  getElementById(elementId: string): Element | null;
}

export declare class DOMImplementation {
  private constructor();
  createDocumentType(qualifiedName: string, publicId: string, systemId: string): DocumentType;
  /** A document with a doctype, html, head (with a title when given) and body. */
  createHTMLDocument(title?: string): Document;
  /** XML documents are not supported: throws NotSupportedError. */
  createDocument(namespace: string | null, qualifiedName: string | null, doctype?: DocumentType | null): never;
  hasFeature(): true;
}

export declare class Document extends Node implements ParentNode {
  /** An empty document (no doctype, no element). */
  constructor();
  readonly URL: string;
  readonly documentURI: string;
  readonly compatMode: string;
  readonly characterSet: string;
  readonly charset: string;
  readonly inputEncoding: string;
  readonly contentType: string;
  readonly implementation: DOMImplementation;
  readonly doctype: DocumentType | null;
  readonly documentElement: Element | null;
  readonly head: HTMLElement | null;
  readonly body: HTMLElement | null;
  title: string;
  readonly children: HTMLCollection;
  readonly firstElementChild: Element | null;
  readonly lastElementChild: Element | null;
  readonly childElementCount: number;
  prepend(...nodes: (Node | string)[]): void;
  append(...nodes: (Node | string)[]): void;
  replaceChildren(...nodes: (Node | string)[]): void;
  querySelector(selectors: string): Element | null;
  querySelectorAll(selectors: string): NodeList<Element>;
  getElementById(elementId: string): Element | null;
  getElementsByTagName(qualifiedName: string): HTMLCollection;
  getElementsByClassName(classNames: string): HTMLCollection;
  getElementsByName(elementName: string): HTMLCollection;
  createElement(localName: string): HTMLElement;
  /** The HTML namespace only; any other throws NotSupportedError. */
  createElementNS(namespace: string | null, qualifiedName: string): HTMLElement;
  createDocumentFragment(): DocumentFragment;
  createTextNode(data: string): Text;
  createComment(data: string): Comment;
  /** A copy of the node (with deep, of its subtree) in this document. */
  importNode<T extends Node>(node: T, deep?: boolean): T;
  /** A node of this document is removed from its parent; one of another document throws NotSupportedError (the store cannot move nodes between documents). */
  adoptNode<T extends Node>(node: T): T;
}

export declare class Element extends Node implements ParentNode, ChildNode {
  /** Always the HTML namespace: the store keeps no namespaces. */
  readonly namespaceURI: string;
  readonly prefix: null;
  readonly localName: string;
  readonly tagName: string;
  id: string;
  className: string;
  readonly classList: DOMTokenList;
  readonly attributes: NamedNodeMap;
  innerHTML: string;
  outerHTML: string;
  readonly children: HTMLCollection;
  readonly firstElementChild: Element | null;
  readonly lastElementChild: Element | null;
  readonly childElementCount: number;
  readonly previousElementSibling: Element | null;
  readonly nextElementSibling: Element | null;
  prepend(...nodes: (Node | string)[]): void;
  append(...nodes: (Node | string)[]): void;
  replaceChildren(...nodes: (Node | string)[]): void;
  querySelector(selectors: string): Element | null;
  querySelectorAll(selectors: string): NodeList<Element>;
  before(...nodes: (Node | string)[]): void;
  after(...nodes: (Node | string)[]): void;
  replaceWith(...nodes: (Node | string)[]): void;
  remove(): void;
  hasAttributes(): boolean;
  getAttributeNames(): string[];
  getAttribute(qualifiedName: string): string | null;
  getAttributeNS(namespace: string | null, localName: string): string | null;
  hasAttribute(qualifiedName: string): boolean;
  hasAttributeNS(namespace: string | null, localName: string): boolean;
  setAttribute(qualifiedName: string, value: string): void;
  removeAttribute(qualifiedName: string): void;
  removeAttributeNS(namespace: string | null, localName: string): void;
  /** Attributes in no namespace only: another namespace throws NotSupportedError. */
  setAttributeNS(namespace: string | null, qualifiedName: string, value: string): void;
  getAttributeNode(qualifiedName: string): AttributeItem | null;
  getAttributeNodeNS(namespace: string | null, localName: string): AttributeItem | null;
  removeAttributeNode(attr: AttributeItem): AttributeItem;
  toggleAttribute(qualifiedName: string, force?: boolean): boolean;
  matches(selectors: string): boolean;
  webkitMatchesSelector(selectors: string): boolean;
  closest(selectors: string): Element | null;
  getElementsByTagName(qualifiedName: string): HTMLCollection;
  getElementsByClassName(classNames: string): HTMLCollection;
  insertAdjacentHTML(position: InsertPosition, text: string): void;
  insertAdjacentElement(where: InsertPosition, element: Element): Element | null;
  insertAdjacentText(where: InsertPosition, data: string): void;
}

export type InsertPosition = 'beforebegin' | 'afterbegin' | 'beforeend' | 'afterend';

export declare class HTMLElement extends Element {
  hidden: boolean;
  title: string;
  lang: string;
  dir: string;
  readonly dataset: DOMStringMap;
}

export declare class HTMLTemplateElement extends HTMLElement {
  readonly content: DocumentFragment;
}

// The HTML Standard's element interfaces (their own members are not reflected:
// read the attributes with getAttribute).
/** <a> */
export declare class HTMLAnchorElement extends HTMLElement {}
/** <area> */
export declare class HTMLAreaElement extends HTMLElement {}
export declare class HTMLMediaElement extends HTMLElement {}
/** <audio> */
export declare class HTMLAudioElement extends HTMLMediaElement {}
/** <video> */
export declare class HTMLVideoElement extends HTMLMediaElement {}
/** <base> */
export declare class HTMLBaseElement extends HTMLElement {}
/** <body> */
export declare class HTMLBodyElement extends HTMLElement {}
/** <br> */
export declare class HTMLBRElement extends HTMLElement {}
/** <button> */
export declare class HTMLButtonElement extends HTMLElement {}
/** <canvas> */
export declare class HTMLCanvasElement extends HTMLElement {}
/** <caption> */
export declare class HTMLTableCaptionElement extends HTMLElement {}
/** <col>, <colgroup> */
export declare class HTMLTableColElement extends HTMLElement {}
/** <data> */
export declare class HTMLDataElement extends HTMLElement {}
/** <datalist> */
export declare class HTMLDataListElement extends HTMLElement {}
/** <details> */
export declare class HTMLDetailsElement extends HTMLElement {}
/** <dialog> */
export declare class HTMLDialogElement extends HTMLElement {}
/** <del>, <ins> */
export declare class HTMLModElement extends HTMLElement {}
/** <dir> */
export declare class HTMLDirectoryElement extends HTMLElement {}
/** <div> */
export declare class HTMLDivElement extends HTMLElement {}
/** <dl> */
export declare class HTMLDListElement extends HTMLElement {}
/** <embed> */
export declare class HTMLEmbedElement extends HTMLElement {}
/** <fieldset> */
export declare class HTMLFieldSetElement extends HTMLElement {}
/** <font> */
export declare class HTMLFontElement extends HTMLElement {}
/** <form> */
export declare class HTMLFormElement extends HTMLElement {}
/** <frame> */
export declare class HTMLFrameElement extends HTMLElement {}
/** <frameset> */
export declare class HTMLFrameSetElement extends HTMLElement {}
/** <h1>, <h2>, <h3>, <h4>, <h5>, <h6> */
export declare class HTMLHeadingElement extends HTMLElement {}
/** <head> */
export declare class HTMLHeadElement extends HTMLElement {}
/** <hr> */
export declare class HTMLHRElement extends HTMLElement {}
/** <html> */
export declare class HTMLHtmlElement extends HTMLElement {}
/** <iframe> */
export declare class HTMLIFrameElement extends HTMLElement {}
/** <img> */
export declare class HTMLImageElement extends HTMLElement {}
/** <input> */
export declare class HTMLInputElement extends HTMLElement {}
/** <label> */
export declare class HTMLLabelElement extends HTMLElement {}
/** <legend> */
export declare class HTMLLegendElement extends HTMLElement {}
/** <li> */
export declare class HTMLLIElement extends HTMLElement {}
/** <link> */
export declare class HTMLLinkElement extends HTMLElement {}
/** <map> */
export declare class HTMLMapElement extends HTMLElement {}
/** <marquee> */
export declare class HTMLMarqueeElement extends HTMLElement {}
/** <menu> */
export declare class HTMLMenuElement extends HTMLElement {}
/** <meta> */
export declare class HTMLMetaElement extends HTMLElement {}
/** <meter> */
export declare class HTMLMeterElement extends HTMLElement {}
/** <object> */
export declare class HTMLObjectElement extends HTMLElement {}
/** <ol> */
export declare class HTMLOListElement extends HTMLElement {}
/** <optgroup> */
export declare class HTMLOptGroupElement extends HTMLElement {}
/** <option> */
export declare class HTMLOptionElement extends HTMLElement {}
/** <output> */
export declare class HTMLOutputElement extends HTMLElement {}
/** <p> */
export declare class HTMLParagraphElement extends HTMLElement {}
/** <param> */
export declare class HTMLParamElement extends HTMLElement {}
/** <picture> */
export declare class HTMLPictureElement extends HTMLElement {}
/** <pre>, <listing>, <xmp> */
export declare class HTMLPreElement extends HTMLElement {}
/** <progress> */
export declare class HTMLProgressElement extends HTMLElement {}
/** <q>, <blockquote> */
export declare class HTMLQuoteElement extends HTMLElement {}
/** <script> */
export declare class HTMLScriptElement extends HTMLElement {}
/** <select> */
export declare class HTMLSelectElement extends HTMLElement {}
/** <slot> */
export declare class HTMLSlotElement extends HTMLElement {}
/** <source> */
export declare class HTMLSourceElement extends HTMLElement {}
/** <span> */
export declare class HTMLSpanElement extends HTMLElement {}
/** <style> */
export declare class HTMLStyleElement extends HTMLElement {}
/** <table> */
export declare class HTMLTableElement extends HTMLElement {}
/** <tbody>, <thead>, <tfoot> */
export declare class HTMLTableSectionElement extends HTMLElement {}
/** <td>, <th> */
export declare class HTMLTableCellElement extends HTMLElement {}
/** <tr> */
export declare class HTMLTableRowElement extends HTMLElement {}
/** <textarea> */
export declare class HTMLTextAreaElement extends HTMLElement {}
/** <time> */
export declare class HTMLTimeElement extends HTMLElement {}
/** <title> */
export declare class HTMLTitleElement extends HTMLElement {}
/** <track> */
export declare class HTMLTrackElement extends HTMLElement {}
/** <ul> */
export declare class HTMLUListElement extends HTMLElement {}
/** <applet>, <bgsound>, <blink>, <isindex>, <keygen>, <multicol>, <nextid>, <spacer> */
export declare class HTMLUnknownElement extends HTMLElement {}

export declare class NodeList<T extends Node = Node> implements Iterable<T> {
  private constructor();
  readonly length: number;
  item(index: number): T | null;
  readonly [index: number]: T;
  forEach(callback: (value: T, key: number, parent: NodeList<T>) => void, thisArg?: unknown): void;
  entries(): IterableIterator<[number, T]>;
  keys(): IterableIterator<number>;
  values(): IterableIterator<T>;
  [Symbol.iterator](): IterableIterator<T>;
}

export declare class HTMLCollection implements Iterable<Element> {
  private constructor();
  readonly length: number;
  item(index: number): Element | null;
  /** The first element whose id, else whose name attribute, is name. */
  namedItem(name: string): Element | null;
  readonly [index: number]: Element;
  [Symbol.iterator](): IterableIterator<Element>;
}

/** An attribute as read from a NamedNodeMap: one object per attribute while it lasts (there are no Attr nodes). */
export interface AttributeItem {
  readonly name: string;
  readonly localName: string;
  readonly nodeName: string;
  /** Read from the element at every use; setting it sets the attribute. */
  value: string;
  nodeValue: string;
  textContent: string;
  readonly namespaceURI: null;
  readonly prefix: null;
  /** null once the attribute was removed. */
  readonly ownerElement: Element | null;
  readonly specified: true;
}

export declare class NamedNodeMap implements Iterable<AttributeItem> {
  private constructor();
  readonly length: number;
  item(index: number): AttributeItem | null;
  getNamedItem(qualifiedName: string): AttributeItem | null;
  removeNamedItem(qualifiedName: string): AttributeItem;
  readonly [index: number]: AttributeItem;
  [Symbol.iterator](): IterableIterator<AttributeItem>;
}

export declare class DOMTokenList implements Iterable<string> {
  private constructor();
  readonly length: number;
  value: string;
  item(index: number): string | null;
  contains(token: string): boolean;
  add(...tokens: string[]): void;
  remove(...tokens: string[]): void;
  toggle(token: string, force?: boolean): boolean;
  replace(token: string, newToken: string): boolean;
  supports(token: string): never;
  readonly [index: number]: string;
  forEach(callback: (value: string, key: number, parent: DOMTokenList) => void, thisArg?: unknown): void;
  entries(): IterableIterator<[number, string]>;
  keys(): IterableIterator<number>;
  values(): IterableIterator<string>;
  [Symbol.iterator](): IterableIterator<string>;
}

export declare class DOMStringMap {
  private constructor();
  [name: string]: string | undefined;
}

export declare class DOMParser {
  /** 'text/html' only; the XML types throw NotSupportedError. */
  parseFromString(string: string, type: 'text/html'): Document;
}

/** A Document for a string of HTML, or for bytes decoded as parseHtmlBytes decodes them (with its options). */
export declare function parseHTML(input: string | HtmlBytes, options?: ParseHtmlBytesOptions | null): Document;

/** A new HTML document: <!DOCTYPE html>, html, head and body. */
export declare function createDocument(): Document;

/** The window-like global object of a document, for a vm context: window, self, document, DOMException and the interfaces. */
export interface DomWindow {
  window: DomWindow;
  self: DomWindow;
  document: Document;
  DOMException: typeof DOMException;
  Node: typeof Node;
  CharacterData: typeof CharacterData;
  Text: typeof Text;
  Comment: typeof Comment;
  DocumentType: typeof DocumentType;
  DocumentFragment: typeof DocumentFragment;
  Document: typeof Document;
  Element: typeof Element;
  HTMLElement: typeof HTMLElement;
  HTMLTemplateElement: typeof HTMLTemplateElement;
  NodeList: typeof NodeList;
  HTMLCollection: typeof HTMLCollection;
  NamedNodeMap: typeof NamedNodeMap;
  DOMTokenList: typeof DOMTokenList;
  DOMStringMap: typeof DOMStringMap;
  DOMImplementation: typeof DOMImplementation;
  DOMParser: typeof DOMParser;
  HTMLAnchorElement: typeof HTMLAnchorElement;
  HTMLAreaElement: typeof HTMLAreaElement;
  HTMLMediaElement: typeof HTMLMediaElement;
  HTMLAudioElement: typeof HTMLAudioElement;
  HTMLVideoElement: typeof HTMLVideoElement;
  HTMLBaseElement: typeof HTMLBaseElement;
  HTMLBodyElement: typeof HTMLBodyElement;
  HTMLBRElement: typeof HTMLBRElement;
  HTMLButtonElement: typeof HTMLButtonElement;
  HTMLCanvasElement: typeof HTMLCanvasElement;
  HTMLTableCaptionElement: typeof HTMLTableCaptionElement;
  HTMLTableColElement: typeof HTMLTableColElement;
  HTMLDataElement: typeof HTMLDataElement;
  HTMLDataListElement: typeof HTMLDataListElement;
  HTMLDetailsElement: typeof HTMLDetailsElement;
  HTMLDialogElement: typeof HTMLDialogElement;
  HTMLModElement: typeof HTMLModElement;
  HTMLDirectoryElement: typeof HTMLDirectoryElement;
  HTMLDivElement: typeof HTMLDivElement;
  HTMLDListElement: typeof HTMLDListElement;
  HTMLEmbedElement: typeof HTMLEmbedElement;
  HTMLFieldSetElement: typeof HTMLFieldSetElement;
  HTMLFontElement: typeof HTMLFontElement;
  HTMLFormElement: typeof HTMLFormElement;
  HTMLFrameElement: typeof HTMLFrameElement;
  HTMLFrameSetElement: typeof HTMLFrameSetElement;
  HTMLHeadingElement: typeof HTMLHeadingElement;
  HTMLHeadElement: typeof HTMLHeadElement;
  HTMLHRElement: typeof HTMLHRElement;
  HTMLHtmlElement: typeof HTMLHtmlElement;
  HTMLIFrameElement: typeof HTMLIFrameElement;
  HTMLImageElement: typeof HTMLImageElement;
  HTMLInputElement: typeof HTMLInputElement;
  HTMLLabelElement: typeof HTMLLabelElement;
  HTMLLegendElement: typeof HTMLLegendElement;
  HTMLLIElement: typeof HTMLLIElement;
  HTMLLinkElement: typeof HTMLLinkElement;
  HTMLMapElement: typeof HTMLMapElement;
  HTMLMarqueeElement: typeof HTMLMarqueeElement;
  HTMLMenuElement: typeof HTMLMenuElement;
  HTMLMetaElement: typeof HTMLMetaElement;
  HTMLMeterElement: typeof HTMLMeterElement;
  HTMLObjectElement: typeof HTMLObjectElement;
  HTMLOListElement: typeof HTMLOListElement;
  HTMLOptGroupElement: typeof HTMLOptGroupElement;
  HTMLOptionElement: typeof HTMLOptionElement;
  HTMLOutputElement: typeof HTMLOutputElement;
  HTMLParagraphElement: typeof HTMLParagraphElement;
  HTMLParamElement: typeof HTMLParamElement;
  HTMLPictureElement: typeof HTMLPictureElement;
  HTMLPreElement: typeof HTMLPreElement;
  HTMLProgressElement: typeof HTMLProgressElement;
  HTMLQuoteElement: typeof HTMLQuoteElement;
  HTMLScriptElement: typeof HTMLScriptElement;
  HTMLSelectElement: typeof HTMLSelectElement;
  HTMLSlotElement: typeof HTMLSlotElement;
  HTMLSourceElement: typeof HTMLSourceElement;
  HTMLSpanElement: typeof HTMLSpanElement;
  HTMLStyleElement: typeof HTMLStyleElement;
  HTMLTableElement: typeof HTMLTableElement;
  HTMLTableSectionElement: typeof HTMLTableSectionElement;
  HTMLTableCellElement: typeof HTMLTableCellElement;
  HTMLTableRowElement: typeof HTMLTableRowElement;
  HTMLTextAreaElement: typeof HTMLTextAreaElement;
  HTMLTimeElement: typeof HTMLTimeElement;
  HTMLTitleElement: typeof HTMLTitleElement;
  HTMLTrackElement: typeof HTMLTrackElement;
  HTMLUListElement: typeof HTMLUListElement;
  HTMLUnknownElement: typeof HTMLUnknownElement;
}

/** A window for the document (a new one from createDocument when none is given); `new Text()` and the other argument-free constructors then make their nodes in it. With { context: true } the window is made a vm context (run code in it with vm.runInContext), and the TypeErrors the DOM throws are that context's own. */
export declare function createWindow(document?: Document, options?: { context?: boolean }): DomWindow;

/** The Document of a NativeDocument: the same object every time. */
export declare function documentOf(nativeDocument: NativeDocument): Document;

/** The NativeDocument that holds a node (for a Document, its store). */
export declare function nativeDocumentOf(node: Node): NativeDocument;

/** A node's number in its NativeDocument. */
export declare function nodeNumberOf(node: Node): number;

/** The DOM object of a node number of a NativeDocument (the same object that every other path gives). Throws the store's error for a number that names no node. */
export declare function nodeOf(nativeDocument: NativeDocument, number: number): Node;
