// Type declarations for native-core.
//
// Nodes are named by numbers: 4294967296 + the node's slot in its document.
// Every method throws an Error with `code` and `message` on failure: "InvalidArg"
// for a negative node number, "GenericFailure" for a node that is not live
// ("invalid node id ...") or a change the tree rules refuse; argument type
// errors carry the Node-API status ("NumberExpected", "StringExpected", ...).

export declare class NativeDocument {
  /** A new document holding html, head and body. */
  constructor();
  /** ancestor_path (the node first, the root last) */
  ancestorPathIds(node: number): number[];
  /** append_child; returns the child. */
  appendChild(parent: number, child: number): number;
  /** append_child_with_element_init with the one pair (name, value); returns the child. */
  appendChildWithAttributeAndTextInit(parent: number, child: number, name: string, value: string, text?: string | null): number;
  /** Pairs names and values by position and runs append_child_with_element_init; returns the child. */
  appendChildWithElementInit(parent: number, child: number, names: string[], values: string[], text?: string | null): number;
  /** append_child_with_text_init; returns the child. */
  appendChildWithTextInit(parent: number, child: number, text?: string | null): number;
  /** append_children. */
  appendChildren(parent: number, children: number[]): boolean;
  /** insert_document_fragment with no reference. */
  appendDocumentFragment(parent: number, fragment: number): boolean;
  /** append_text_child; returns the new Text node. */
  appendTextChild(parent: number, text: string): number;
  /** The names of the element's attributes in stored order; InvalidNode for a node that is not a live element. */
  attributeNames(node: number): string[];
  /** the cached body pointer, unchecked */
  body(): number;
  /** number of children of kind Element */
  childElementCount(node: number): number;
  /** children */
  childNodes(node: number): number[];
  /** clear_children. */
  clearChildren(node: number): void;
  /** clone_node. */
  cloneNode(node: number, deep: boolean): number;
  /** as above */
  closest(node: number, selector: string): number | null;
  /** compare_document_position */
  compareDocumentPosition(node: number, other: number): number;
  /** contains */
  contains(node: number, other: number): boolean;
  /** a new detached Comment node holding the string unchanged */
  createComment(data: string): number;
  /** a new detached DocumentFragment node */
  createDocumentFragment(): number;
  /** a new detached DocumentType node with the three strings unchanged */
  createDocumentType(name: string, publicId: string, systemId: string): number;
  /** create_element */
  createElement(name: string): number;
  /** create_html_fragment; returns the new detached DocumentFragment. */
  createHtmlFragment(html: string, context: string): number;
  /** a new detached Text node holding the string unchanged */
  createTextNode(data: string): number;
  /** custom_element_candidates */
  customElementCandidateIds(root: number): number[];
  /** the cached document element pointer, unchecked */
  documentElement(): number;
  /** the store's document pointer */
  documentNode(): number;
  /** document_order */
  documentOrderIds(root: number): number[];
  /** document_order_by_filter */
  documentOrderIdsByFilter(root: number, whatToShow: number): number[];
  /** the first child of the document node whose kind is DocumentType; null if there is none */
  documentType(): number | null;
  /** the name of a DocumentType node */
  documentTypeName(node: number): string;
  /** its public id */
  documentTypePublicId(node: number): string;
  /** its system id */
  documentTypeSystemId(node: number): string;
  /** element_by_id. */
  elementById(root: number, id: string): number | null;
  /** children, keeping only the children of kind Element */
  elementChildren(node: number): number[];
  /** elements_by_class_name. */
  elementsByClassName(root: number, classNames: string): number[];
  /** elements_by_id: the raw id index list, unscoped and unfiltered. */
  elementsById(id: string): number[];
  /** elements_by_name. */
  elementsByName(root: number, name: string): number[];
  /** the first-child link */
  firstChild(node: number): number | null;
  /** first child of kind Element, walking forward from the first child */
  firstElementChild(node: number): number | null;
  /** form_control_ids */
  formControlIds(form: number): number[];
  /** get_attribute; null when there is no attribute of that exact name. */
  getAttribute(node: number, name: string): string | null;
  /** the cached head pointer, unchecked */
  head(): number;
  /** insert_before; returns the child. */
  insertBefore(parent: number, child: number, reference?: number | null): number;
  /** insert_document_fragment. */
  insertDocumentFragment(parent: number, fragment: number, reference?: number | null): boolean;
  /** insert_html_fragment: the parsed nodes are placed before the reference child, or at the end of the parent when the reference is absent. Returns false when the markup produced no node. */
  insertHtmlFragment(parent: number, reference?: number | null, html: string, context: string): boolean;
  /** whether the root of the node's parent chain is the store's document node */
  isConnected(node: number): boolean;
  /** label_control_id */
  labelControlId(label: number): number | null;
  /** label_ids_for_control */
  labelIdsForControl(control: number): number[];
  /** the last-child link */
  lastChild(node: number): number | null;
  /** last child of kind Element, walking backward from the last child */
  lastElementChild(node: number): number | null;
  /** as above */
  matchesSelector(node: number, selector: string): boolean;
  /** nearest following sibling of kind Element */
  nextElementSibling(node: number): number | null;
  /** the next-sibling link */
  nextSibling(node: number): number | null;
  /** node_name */
  nodeName(node: number): string;
  /** the kind's number from the table above */
  nodeType(node: number): number;
  /** the data of a Text or Comment node; null for every other kind */
  nodeValue(node: number): string | null;
  /** normalize_children on the node; returns whether anything changed. */
  normalizeSubtree(node: number): boolean;
  /** option_element_ids */
  optionElementIds(node: number): number[];
  /** the parent link */
  parentNode(node: number): number | null;
  /** nearest preceding sibling of kind Element */
  previousElementSibling(node: number): number | null;
  /** the previous-sibling link */
  previousSibling(node: number): number | null;
  /** parses the selector on a cache miss; a SelectorError is thrown */
  querySelector(node: number, selector: string): number | null;
  /** as above */
  querySelectorAll(node: number, selector: string): number[];
  /** remove_attribute; no error when the attribute is absent. */
  removeAttribute(node: number, name: string): void;
  /** remove_child; returns the child. */
  removeChild(parent: number, child: number): number;
  /** replace_child; returns the old child. */
  replaceChild(parent: number, newChild: number, oldChild: number): number;
  /** replace_children. */
  replaceChildren(parent: number, children: number[]): boolean;
  /** replace_with_html_fragment. Returns false, doing nothing, when the node has no parent. */
  replaceWithHtmlFragment(node: number, html: string, context: string): boolean;
  /** Runs serialize_children on node (inner HTML). */
  serializeChildren(node: number): string;
  /** Starts with an empty string and runs serialize_node_into on node (outer HTML). */
  serializeNode(node: number): string;
  /** set_attribute. */
  setAttribute(node: number, name: string, value: string): void;
  /** Chooses the context name from the node (below) and runs set_html_fragment. */
  setInnerHtml(node: number, html: string): void;
  /** Checks the node (below) and runs set_html_fragment with the given context name. */
  setInnerHtmlWithContext(node: number, html: string, context: string): void;
  /** set_node_value */
  setNodeValue(node: number, value: string): void;
  /** set_text_content. */
  setTextContent(node: number, text: string): void;
  /** The element's template content link; null for an element without one. */
  templateContent(node: number): number | null;
  /** Starts with an empty string and runs text_content_into on node. */
  textContent(node: number): string;
  /** window_named_property_candidates */
  windowNamedPropertyCandidateIds(root: number): number[];
}

/** Parses a whole HTML document into a new NativeDocument. */
export declare function parseHtmlDocumentNative(html: string): NativeDocument;
