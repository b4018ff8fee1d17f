// Type declarations for native-core.
//
// Nodes are named by numbers: 4294967296 + the node's slot in its document.
// A number is only meaningful for the document that handed it out; removed
// nodes keep their numbers, detached, for the life of the document.
//
// Every method throws an Error with `code` and `message` on failure:
// - "InvalidArg" / "node id must be non-negative" for a negative node number
//   (scalar, array element or a given optional argument), before anything runs;
// - "GenericFailure" / "invalid node id NodeId { index: 7, generation: 1 }"
//   for a number that names no node of this document ("not a node" below), or
//   a node of a kind the method cannot take where the method says so;
// - "GenericFailure" / "invalid parent node id NodeId { ... }" where a node
//   that must take children cannot (a doctype, text or comment node);
// - "GenericFailure" / "operation would create an invalid DOM hierarchy" for
//   a tree change the tree rules refuse;
// - "GenericFailure" / "selector cannot be empty" or "unsupported selector `…`"
//   for selector text the engine does not accept;
// - the Node-API status ("NumberExpected", "StringExpected", "BooleanExpected",
//   "ArrayExpected") for an argument of the wrong type, and "InvalidArg" when
//   called on a receiver that is not a NativeDocument.
// "Or null" arguments may be null, undefined or left out.

export declare class NativeDocument {
  /** A new document holding html, with head and body as its children. */
  constructor();
  /** The node, its parent, its grandparent, ..., up to the node without parent. Throws when the node is not a node. */
  ancestorPathIds(node: number): number[];
  /** Appends the child (moving it from where it was) as the parent's last child; returns the child. Throws for a parent that cannot take children or a child that is the parent or one of its ancestors. */
  appendChild(parent: number, child: number): number;
  /** Sets the one attribute (name, value) on the element child, then, unless text is null, replaces its children by that text, then appends it; returns the child. Throws when the child is not an element; when the final append fails, the attribute and text stay set. */
  appendChildWithAttributeAndTextInit(parent: number, child: number, name: string, value: string, text?: string | null): number;
  /** Sets the attributes names[i] = values[i] on the element child, then, unless text is null, replaces its children by that text, then appends it; returns the child. Throws "attribute name/value arrays must have the same length" before anything else, or as appendChildWithAttributeAndTextInit. */
  appendChildWithElementInit(parent: number, child: number, names: string[], values: string[], text?: string | null): number;
  /** Unless text is null, replaces the element child's children by that text (none for ""), then appends it; returns the child. Throws when the child is not an element, or as appendChild. */
  appendChildWithTextInit(parent: number, child: number, text?: string | null): number;
  /** Appends the children in array order; false for an empty array (nothing is checked then), else true. Every entry is checked before anything moves. */
  appendChildren(parent: number, children: number[]): boolean;
  /** Moves the fragment's children to the end of the parent; false when the fragment was empty. Throws "invalid parent node id" when `fragment` is not a DocumentFragment. */
  appendDocumentFragment(parent: number, fragment: number): boolean;
  /** Appends a new Text node holding text (also when empty) and returns it. Throws for a parent that cannot take children. */
  appendTextChild(parent: number, text: string): number;
  /** The names of the element's attributes in stored order. Throws when the node is not an element. */
  attributeNames(node: number): string[];
  /** The cached body element: set with the document and recomputed after every parse (document or fragment), not by tree changes; the document element when there is no body. Never throws. */
  body(): number;
  /** The number of children that are elements; 0 for a node without children. */
  childElementCount(node: number): number;
  /** The node's children, first to last, of every kind. */
  childNodes(node: number): number[];
  /** Detaches every child of the node (each keeps its subtree). Throws for a node that cannot take children. */
  clearChildren(node: number): void;
  /** A new detached copy of the node with its attributes, and with deep all its descendants; a template copy gets its own contents. */
  cloneNode(node: number, deep: boolean): number;
  /** The node itself or its nearest ancestor element that matches the selector; null when none does. Throws for invalid selector text, or when the node is not a node. */
  closest(node: number, selector: string): number | null;
  /** The DOM position bit mask of other relative to node: 0, 2 (preceding), 4 (following), 10 (ancestor), 20 (descendant) or 37 (other tree). */
  compareDocumentPosition(node: number, other: number): number;
  /** Whether other is node or one of its descendants. */
  contains(node: number, other: number): boolean;
  /** A new detached Comment node holding data unchanged. */
  createComment(data: string): number;
  /** A new detached, empty DocumentFragment node. */
  createDocumentFragment(): number;
  /** A new detached DocumentType node holding the three strings unchanged. */
  createDocumentType(name: string, publicId: string, systemId: string): number;
  /** A new detached element; the name is ASCII-lowercased and not validated. A "template" gets its contents fragment (the next number). */
  createElement(name: string): number;
  /** Parses html as the children of a `context` element (ASCII-lowercased) into a new detached DocumentFragment and returns it. Malformed markup is never an error. */
  createHtmlFragment(html: string, context: string): number;
  /** A new detached Text node holding data unchanged. */
  createTextNode(data: string): number;
  /** The root and its descendant elements whose tag name contains "-", in document order. */
  customElementCandidateIds(root: number): number[];
  /** The cached html element of the document node: set with the document and recomputed after every parse, not by tree changes; the document node when there is none. Never throws. */
  documentElement(): number;
  /** The Document node (always 4294967296). Never throws. */
  documentNode(): number;
  /** The root and all its descendants in document order. */
  documentOrderIds(root: number): number[];
  /** The root, then the descendants whose kind passes the DOM NodeFilter whatToShow mask (1 element, 4 text, 128 comment, 256 document, 512 doctype, 1024 fragment), in document order. */
  documentOrderIdsByFilter(root: number, whatToShow: number): number[];
  /** The first DocumentType child of the document node; null when there is none. Never throws. */
  documentType(): number | null;
  /** The name of a DocumentType node. Throws for any other node. */
  documentTypeName(node: number): string;
  /** The public identifier of a DocumentType node. Throws for any other node. */
  documentTypePublicId(node: number): string;
  /** The system identifier of a DocumentType node. Throws for any other node. */
  documentTypeSystemId(node: number): string;
  /** The first element in document order, the root included, whose id attribute equals id; null when none. */
  elementById(root: number, id: string): number | null;
  /** The node's children that are elements, first to last. */
  elementChildren(node: number): number[];
  /** The descendant elements of the root (not the root) whose class attribute has every whitespace-separated token of classNames, in document order; [] for no tokens. */
  elementsByClassName(root: number, classNames: string): number[];
  /** Every element ever given this id, in or out of the tree, in the order they got it (no scope, no order). Never throws for an unknown id. */
  elementsById(id: string): number[];
  /** The descendant elements of the root (not the root) whose name attribute equals name, in document order. */
  elementsByName(root: number, name: string): number[];
  /** The node's first child, or null. */
  firstChild(node: number): number | null;
  /** The node's first child that is an element, or null. */
  firstElementChild(node: number): number | null;
  /** The form's controls (button, fieldset, input, object, output, select, textarea): those inside it without a form attribute naming another form, then those elsewhere whose form attribute is its id. Throws when the node is not a form element. */
  formControlIds(form: number): number[];
  /** The value of the attribute with exactly this name, or null. Throws when the node is not an element. */
  getAttribute(node: number, name: string): string | null;
  /** The cached head element: set with the document and recomputed after every parse, not by tree changes; the document element when there is no head. Never throws. */
  head(): number;
  /** Inserts the child before the reference child, or appends it when the reference is null; returns the child. Throws as appendChild, or when the reference is not a child of the parent. */
  insertBefore(parent: number, child: number, reference?: number | null): number;
  /** Moves the fragment's children before the reference child (at the end when null); false when the fragment was empty. Throws as appendDocumentFragment, or when the reference is not a child of the parent. */
  insertDocumentFragment(parent: number, fragment: number, reference?: number | null): boolean;
  /** Parses html in a `context` element and puts the nodes before the reference child, or at the end of the parent when the reference is null; false when the markup produced no node. Throws after parsing when the parent cannot take children or the reference is not its child. */
  insertHtmlFragment(parent: number, reference: number | null | undefined, html: string, context: string): boolean;
  /** Whether the node's topmost ancestor is the document node. */
  isConnected(node: number): boolean;
  /** The element that the label's for attribute names by id, else its first labelable descendant; null when none. Throws when the node is not a label element. */
  labelControlId(label: number): number | null;
  /** The labels in the document that label the control, in document order. Throws when the node is not a labelable element. */
  labelIdsForControl(control: number): number[];
  /** The node's last child, or null. */
  lastChild(node: number): number | null;
  /** The node's last child that is an element, or null. */
  lastElementChild(node: number): number | null;
  /** Whether the node itself matches the selector; false, not a throw, for a number that is not a node. Throws for invalid selector text. */
  matchesSelector(node: number, selector: string): boolean;
  /** The nearest following sibling that is an element, or null. */
  nextElementSibling(node: number): number | null;
  /** The node's next sibling, or null. */
  nextSibling(node: number): number | null;
  /** "#document", "#document-fragment", "#text", "#comment", the doctype's name, or the element's tag name with ASCII letters upper-cased. */
  nodeName(node: number): string;
  /** The DOM nodeType: 1 element, 3 text, 8 comment, 9 document, 10 doctype, 11 fragment. */
  nodeType(node: number): number;
  /** The data of a Text or Comment node; null for every other kind. */
  nodeValue(node: number): string | null;
  /** Merges each run of adjacent Text nodes below the node into its first node and removes empty ones; returns whether anything changed. */
  normalizeSubtree(node: number): boolean;
  /** Every option element below the node, in document order. */
  optionElementIds(node: number): number[];
  /** The node's parent, or null. */
  parentNode(node: number): number | null;
  /** The nearest preceding sibling that is an element, or null. */
  previousElementSibling(node: number): number | null;
  /** The node's previous sibling, or null. */
  previousSibling(node: number): number | null;
  /** The first descendant of the node (not the node) matching the selector, in document order; null when none. Throws for invalid selector text, or when the node is not a node. The grammar: type, universal, id, class and attribute selectors (with the flags i and s; a name matches stored names as written or lowercased), the four combinators, lists, and the pseudo-classes of the README's Limits; pseudo-elements, namespaces and interactive pseudo-classes (:hover, :focus, ...) throw "unsupported selector `…`". */
  querySelector(node: number, selector: string): number | null;
  /** Every descendant of the node (not the node) matching the selector, once each, in document order. Throws as querySelector. */
  querySelectorAll(node: number, selector: string): number[];
  /** Removes the attribute with exactly this name; nothing happens when it is absent. Throws when the node is not an element. */
  removeAttribute(node: number, name: string): void;
  /** Detaches the child (it keeps its subtree); returns the child. Throws when it is not a child of the parent. */
  removeChild(parent: number, child: number): number;
  /** Puts newChild in oldChild's place and detaches oldChild; returns oldChild. Throws when oldChild is not a child of the parent, or as insertBefore. */
  replaceChild(parent: number, newChild: number, oldChild: number): number;
  /** Detaches the parent's children and appends the given ones in array order; true when children were given, else whether the parent had any. Every entry is checked before anything moves. */
  replaceChildren(parent: number, children: number[]): boolean;
  /** Parses html in a `context` element and puts the nodes in the node's place, detaching it; false, doing nothing, when the node has no parent. */
  replaceWithHtmlFragment(node: number, html: string, context: string): boolean;
  /** The serialization of the node's own children (inner HTML); a template's contents are not included. */
  serializeChildren(node: number): string;
  /** The serialization of the node (outer HTML); for a document or fragment, that of its children. */
  serializeNode(node: number): string;
  /** Sets the attribute with exactly this name (an existing one keeps its place). Throws when the node is not an element. */
  setAttribute(node: number, name: string, value: string): void;
  /** Replaces the node's children by html parsed in its own context (its tag name; "html" for the document, "div" for a fragment). Throws "invalid parent node id" for a doctype, text or comment node. */
  setInnerHtml(node: number, html: string): void;
  /** Replaces the node's children by html parsed in a `context` element. Throws as setInnerHtml. */
  setInnerHtmlWithContext(node: number, html: string, context: string): void;
  /** Replaces the data of a Text or Comment node; does nothing for other kinds. */
  setNodeValue(node: number, value: string): void;
  /** Sets a Text node's data; for a container, replaces its children by one Text node (none for ""). Throws "invalid parent node id" for a doctype or comment node. */
  setTextContent(node: number, text: string): void;
  /** The contents fragment of a template element; null for other elements. Throws when the node is not an element. */
  templateContent(node: number): number | null;
  /** The data of every Text node below the node, in document order, joined; a Text node's own data; "" for a comment or doctype. Template contents are not included. */
  textContent(node: number): string;
  /** The root and its descendant elements that have a non-empty id, or are form elements, in document order. */
  windowNamedPropertyCandidateIds(root: number): number[];
}

/** Parses a whole HTML document (leading U+FEFF dropped) into a new NativeDocument. Malformed markup is never an error. */
export declare function parseHtmlDocumentNative(html: string): NativeDocument;

/** The bytes of a document: a Buffer, any typed array or DataView (its bytes), or an ArrayBuffer. */
export type HtmlBytes = ArrayBufferView | ArrayBuffer;

/** How parseHtmlBytes picks the encoding; every field is an Encoding standard label ("utf-8", "latin1", "sjis") or, for contentType, a MIME type. */
export interface ParseHtmlBytesOptions {
  /** Decode with this encoding whatever the document says (only a byte order mark beats it). */
  encoding?: string | null;
  /** The transport layer's Content-Type, e.g. an HTTP header "text/html; charset=Shift_JIS"; its charset is used when it names an encoding. */
  contentType?: string | null;
  /** The encoding when nothing else names one (else windows-1252, the HTML standard's default). */
  defaultEncoding?: string | null;
}

/** Why the encoding was used: a byte order mark, options.encoding, options.contentType, a meta element (found by the prescan or by the parser), or the default. */
export type HtmlEncodingSource = 'bom' | 'override' | 'transport' | 'meta' | 'default';

/** A document parsed from bytes with the encoding used (the Encoding standard's name: "UTF-8", "windows-1252", "Shift_JIS") and why. */
export interface ParsedHtmlBytes {
  document: NativeDocument;
  encoding: string;
  source: HtmlEncodingSource;
}

/** Parses a document given as bytes, decoded as the HTML standard says (byte order mark, options, a meta charset, then the default); malformed bytes become U+FFFD. Throws "ArrayBufferExpected" for input that is not bytes and "InvalidArg" / "unknown encoding label `…`" for a label that names no encoding. */
export declare function parseHtmlBytes(bytes: HtmlBytes, options?: ParseHtmlBytesOptions | null): NativeDocument;

/** parseHtmlBytes that also tells which encoding was used and why. */
export declare function parseHtmlBytesWithEncoding(bytes: HtmlBytes, options?: ParseHtmlBytesOptions | null): ParsedHtmlBytes;
