'use strict';
// The HTML Standard's element interfaces, by tag name: each one an
// HTMLElement subclass with the standard's name and chain of interfaces
// (the members particular to each, such as HTMLAnchorElement's href, are
// not reflected: read them with getAttribute). Names the standard does not
// define give HTMLUnknownElement, or HTMLElement for a custom element name.
//
// Element objects are all made as HTMLElement (HTMLTemplateElement for a
// template), so that the getters every walk reads see one shape of object
// and stay fast; an interface answers instanceof by the element's tag name
// (Symbol.hasInstance), and Object.prototype.toString names it.
const { classes } = require('./internal.js');
const { HTMLElement, HTMLTemplateElement } = require('./element.js');

// Interface name, its parent's (HTMLElement when none), and its tag names.
const TABLE = [
  ['HTMLAnchorElement', null, 'a'],
  ['HTMLAreaElement', null, 'area'],
  ['HTMLMediaElement', null, ''],
  ['HTMLAudioElement', 'HTMLMediaElement', 'audio'],
  ['HTMLVideoElement', 'HTMLMediaElement', 'video'],
  ['HTMLBaseElement', null, 'base'],
  ['HTMLBodyElement', null, 'body'],
  ['HTMLBRElement', null, 'br'],
  ['HTMLButtonElement', null, 'button'],
  ['HTMLCanvasElement', null, 'canvas'],
  ['HTMLTableCaptionElement', null, 'caption'],
  ['HTMLTableColElement', null, 'col colgroup'],
  ['HTMLDataElement', null, 'data'],
  ['HTMLDataListElement', null, 'datalist'],
  ['HTMLDetailsElement', null, 'details'],
  ['HTMLDialogElement', null, 'dialog'],
  ['HTMLModElement', null, 'del ins'],
  ['HTMLDirectoryElement', null, 'dir'],
  ['HTMLDivElement', null, 'div'],
  ['HTMLDListElement', null, 'dl'],
  ['HTMLEmbedElement', null, 'embed'],
  ['HTMLFieldSetElement', null, 'fieldset'],
  ['HTMLFontElement', null, 'font'],
  ['HTMLFormElement', null, 'form'],
  ['HTMLFrameElement', null, 'frame'],
  ['HTMLFrameSetElement', null, 'frameset'],
  ['HTMLHeadingElement', null, 'h1 h2 h3 h4 h5 h6'],
  ['HTMLHeadElement', null, 'head'],
  ['HTMLHRElement', null, 'hr'],
  ['HTMLHtmlElement', null, 'html'],
  ['HTMLIFrameElement', null, 'iframe'],
  ['HTMLImageElement', null, 'img'],
  ['HTMLInputElement', null, 'input'],
  ['HTMLLabelElement', null, 'label'],
  ['HTMLLegendElement', null, 'legend'],
  ['HTMLLIElement', null, 'li'],
  ['HTMLLinkElement', null, 'link'],
  ['HTMLMapElement', null, 'map'],
  ['HTMLMarqueeElement', null, 'marquee'],
  ['HTMLMenuElement', null, 'menu'],
  ['HTMLMetaElement', null, 'meta'],
  ['HTMLMeterElement', null, 'meter'],
  ['HTMLObjectElement', null, 'object'],
  ['HTMLOListElement', null, 'ol'],
  ['HTMLOptGroupElement', null, 'optgroup'],
  ['HTMLOptionElement', null, 'option'],
  ['HTMLOutputElement', null, 'output'],
  ['HTMLParagraphElement', null, 'p'],
  ['HTMLParamElement', null, 'param'],
  ['HTMLPictureElement', null, 'picture'],
  ['HTMLPreElement', null, 'pre listing xmp'],
  ['HTMLProgressElement', null, 'progress'],
  ['HTMLQuoteElement', null, 'q blockquote'],
  ['HTMLScriptElement', null, 'script'],
  ['HTMLSelectElement', null, 'select'],
  ['HTMLSlotElement', null, 'slot'],
  ['HTMLSourceElement', null, 'source'],
  ['HTMLSpanElement', null, 'span'],
  ['HTMLStyleElement', null, 'style'],
  ['HTMLTableElement', null, 'table'],
  ['HTMLTableSectionElement', null, 'tbody thead tfoot'],
  ['HTMLTableCellElement', null, 'td th'],
  ['HTMLTableRowElement', null, 'tr'],
  ['HTMLTextAreaElement', null, 'textarea'],
  ['HTMLTimeElement', null, 'time'],
  ['HTMLTitleElement', null, 'title'],
  ['HTMLTrackElement', null, 'track'],
  ['HTMLUListElement', null, 'ul'],
  ['HTMLUnknownElement', null, 'applet bgsound blink isindex keygen multicol nextid spacer'],
];

// Names that are HTMLElement itself.
const PLAIN = ('abbr acronym address article aside b basefont bdi bdo big center cite code dd dfn dt em figcaption figure ' +
  'footer header hgroup i kbd main mark nav nobr noembed noframes noscript plaintext rb rp rt rtc ruby s samp search ' +
  'section small strike strong sub summary sup tt u var wbr').split(' ');

const interfaces = { HTMLTemplateElement };
// Whether x is an element whose interface is C or one derived from it.
function hasInstance(C, x) {
  if (!(x instanceof HTMLElement)) return false;
  const own = interfaceOf(x.tagName);
  return own === C || C.prototype.isPrototypeOf(own.prototype);
}
// By upper-case tag name (the store's nodeName).
const byTagName = new Map([['TEMPLATE', HTMLTemplateElement]]);
for (const name of PLAIN) byTagName.set(name.toUpperCase(), HTMLElement);
for (const [name, parent, tags] of TABLE) {
  const Base = parent === null ? HTMLElement : interfaces[parent];
  // A class expression named by the computed key takes that name.
  const C = {
    [name]: class extends Base {
      static [Symbol.hasInstance](x) {
        return hasInstance(this, x);
      }
    },
  }[name];
  Object.defineProperty(C.prototype, Symbol.toStringTag, { value: name, configurable: true });
  interfaces[name] = C;
  if (tags !== '') for (const tag of tags.split(' ')) byTagName.set(tag.toUpperCase(), C);
}
const HTMLUnknownElement = interfaces.HTMLUnknownElement;

const RESERVED = new Set(['ANNOTATION-XML', 'COLOR-PROFILE', 'FONT-FACE', 'FONT-FACE-SRC', 'FONT-FACE-URI',
  'FONT-FACE-FORMAT', 'FONT-FACE-NAME', 'MISSING-GLYPH']);

// The interface of an element by its upper-case tag name.
function interfaceOf(tagName) {
  const C = byTagName.get(tagName);
  if (C !== undefined) return C;
  // A valid custom element name (a lower-case letter first, a hyphen, not
  // a reserved name) is an HTMLElement; any other is unknown.
  const c = tagName.charCodeAt(0);
  return tagName.indexOf('-') > 0 && c >= 65 && c <= 90 && !RESERVED.has(tagName) ? HTMLElement : HTMLUnknownElement;
}
// The class element objects are made of.
classes.elementClass = (tagName) => (tagName === 'TEMPLATE' ? HTMLTemplateElement : HTMLElement);

// Every element names its own interface.
Object.defineProperty(HTMLElement.prototype, Symbol.toStringTag, {
  get() {
    return interfaceOf(this.tagName).name;
  },
  configurable: true,
});

delete interfaces.HTMLTemplateElement;
module.exports = { elementInterfaces: interfaces, interfaceOf };
