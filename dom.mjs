// native-core/dom as an ES module: the named exports of the CommonJS
// module, and the module itself as the default export.
import dom from './lib/dom/index.js';

export const {
  DOMParser, parseHTML, createDocument, createWindow, documentOf, nativeDocumentOf, nodeNumberOf, nodeOf, DOMException,
  Node, CharacterData, Text, Comment, DocumentType, DocumentFragment, Document, Element, HTMLElement,
  HTMLTemplateElement, NodeList, HTMLCollection, NamedNodeMap, DOMTokenList, DOMStringMap, DOMImplementation,
  HTMLAnchorElement, HTMLAreaElement, HTMLMediaElement, HTMLAudioElement, HTMLVideoElement, HTMLBaseElement,
  HTMLBodyElement, HTMLBRElement, HTMLButtonElement, HTMLCanvasElement, HTMLTableCaptionElement, HTMLTableColElement,
  HTMLDataElement, HTMLDataListElement, HTMLDetailsElement, HTMLDialogElement, HTMLModElement, HTMLDirectoryElement,
  HTMLDivElement, HTMLDListElement, HTMLEmbedElement, HTMLFieldSetElement, HTMLFontElement, HTMLFormElement,
  HTMLFrameElement, HTMLFrameSetElement, HTMLHeadingElement, HTMLHeadElement, HTMLHRElement, HTMLHtmlElement,
  HTMLIFrameElement, HTMLImageElement, HTMLInputElement, HTMLLabelElement, HTMLLegendElement, HTMLLIElement,
  HTMLLinkElement, HTMLMapElement, HTMLMarqueeElement, HTMLMenuElement, HTMLMetaElement, HTMLMeterElement,
  HTMLObjectElement, HTMLOListElement, HTMLOptGroupElement, HTMLOptionElement, HTMLOutputElement,
  HTMLParagraphElement, HTMLParamElement, HTMLPictureElement, HTMLPreElement, HTMLProgressElement, HTMLQuoteElement,
  HTMLScriptElement, HTMLSelectElement, HTMLSlotElement, HTMLSourceElement, HTMLSpanElement, HTMLStyleElement,
  HTMLTableElement, HTMLTableSectionElement, HTMLTableCellElement, HTMLTableRowElement, HTMLTextAreaElement,
  HTMLTimeElement, HTMLTitleElement, HTMLTrackElement, HTMLUListElement, HTMLUnknownElement,
} = dom;
export default dom;
