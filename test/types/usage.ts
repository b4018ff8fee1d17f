// Compiled with `tsc --noEmit -p test/types` by test/86.typings.test.js: every
// declared method used as a program would use it, and the misuses the
// declarations must refuse (each @ts-expect-error fails the compile when the
// line below it is accepted).
import { NativeDocument, parseHtmlDocumentNative, parseHtmlBytes, parseHtmlBytesWithEncoding } from 'native-core';
import type { HtmlEncodingSource } from 'native-core';

const doc: NativeDocument = parseHtmlDocumentNative('<!DOCTYPE html><p id="a" class="x">t</p>');
const fresh = new NativeDocument();

// Document pointers.
const root: number = doc.documentNode();
const html: number = doc.documentElement();
const head: number = doc.head();
const body: number = doc.body();
const doctype: number | null = doc.documentType();

// Node model.
const type: number = doc.nodeType(body);
const name: string = doc.nodeName(body);
const value: string | null = doc.nodeValue(body);
doc.setNodeValue(body, 'ignored');
const connected: boolean = doc.isConnected(body);
if (doctype !== null) {
  const parts: string[] = [
    doc.documentTypeName(doctype), doc.documentTypePublicId(doctype), doc.documentTypeSystemId(doctype),
  ];
}

// Links.
const links: (number | null)[] = [
  doc.parentNode(body), doc.firstChild(body), doc.lastChild(body), doc.nextSibling(body),
  doc.previousSibling(body), doc.firstElementChild(body), doc.lastElementChild(body),
  doc.nextElementSibling(head), doc.previousElementSibling(body),
];
const count: number = doc.childElementCount(body);

// Creation.
const div: number = fresh.createElement('div');
const text: number = fresh.createTextNode('t');
const comment: number = fresh.createComment('c');
const fragment: number = fresh.createDocumentFragment();
const dt: number = fresh.createDocumentType('html', '', '');

// Mutation.
const appended: number = fresh.appendChild(fresh.body(), div);
const inserted: number = fresh.insertBefore(div, text, null);
fresh.insertBefore(div, comment);
fresh.insertBefore(div, comment, undefined);
const removed: number = fresh.removeChild(div, comment);
const replaced: number = fresh.replaceChild(div, comment, text);
fresh.clearChildren(div);
const some: boolean = fresh.appendChildren(div, [text, comment]);
const again: boolean = fresh.replaceChildren(div, []);
const moved: boolean = fresh.appendDocumentFragment(div, fragment);
const movedBefore: boolean = fresh.insertDocumentFragment(div, fragment, null) || fresh.insertDocumentFragment(div, fragment);

// Content.
fresh.setTextContent(div, 'x');
const textChild: number = fresh.appendTextChild(div, 'y');
const changed: boolean = fresh.normalizeSubtree(div);
const copy: number = fresh.cloneNode(div, true);
const contents: number | null = fresh.templateContent(fresh.createElement('template'));
fresh.appendChildWithTextInit(div, fresh.createElement('b'), 'bold');
fresh.appendChildWithTextInit(div, fresh.createElement('b'), null);
fresh.appendChildWithTextInit(div, fresh.createElement('b'));
fresh.appendChildWithElementInit(div, fresh.createElement('a'), ['href'], ['#'], 'link');
fresh.appendChildWithElementInit(div, fresh.createElement('a'), [], []);
const withAttr: number = fresh.appendChildWithAttributeAndTextInit(div, fresh.createElement('i'), 'title', 't', null);

// Attributes and lookups.
const attr: string | null = doc.getAttribute(body, 'class');
doc.setAttribute(body, 'class', 'y');
doc.removeAttribute(body, 'class');
const attrNames: string[] = doc.attributeNames(body);
const byId: number | null = doc.elementById(root, 'a');
const allById: number[] = doc.elementsById('a');
const byName: number[] = doc.elementsByName(root, 'n');
const byClass: number[] = doc.elementsByClassName(root, 'x y');

// Traversal.
const lists: number[][] = [
  doc.childNodes(body), doc.elementChildren(body), doc.ancestorPathIds(body),
  doc.documentOrderIds(root), doc.documentOrderIdsByFilter(root, 1 | 4),
];
const inside: boolean = doc.contains(root, body);
const position: number = doc.compareDocumentPosition(head, body);

// Forms, labels and named elements.
const form: number = doc.createElement('form');
const controls: number[] = doc.formControlIds(form);
const control: number | null = doc.labelControlId(doc.createElement('label'));
const labels: number[] = doc.labelIdsForControl(doc.createElement('input'));
const options: number[] = doc.optionElementIds(body);
const customs: number[] = doc.customElementCandidateIds(root);
const named: number[] = doc.windowNamedPropertyCandidateIds(root);

// Fragments.
doc.setInnerHtml(body, '<p>x</p>');
doc.setInnerHtmlWithContext(body, '<tr><td>x', 'table');
const rows: number = doc.createHtmlFragment('<tr><td>x', 'tbody');
const placed: boolean = doc.insertHtmlFragment(body, null, '<i>a</i>', 'body');
doc.insertHtmlFragment(body, undefined, '<i>a</i>', 'body');
doc.insertHtmlFragment(body, doc.firstChild(body), '<i>a</i>', 'body');
const swapped: boolean = doc.replaceWithHtmlFragment(html, '<b>b</b>', 'body');

// Selectors.
const first: number | null = doc.querySelector(root, 'p.x');
const all: number[] = doc.querySelectorAll(root, 'p');
const matches: boolean = doc.matchesSelector(body, 'body');
const nearest: number | null = doc.closest(body, 'html');

// Serialization.
const outer: string = doc.serializeNode(root);
const inner: string = doc.serializeChildren(body);
const content: string = doc.textContent(root);

// Errors carry a code beside the message.
try {
  doc.nodeName(-1);
} catch (err) {
  const code: unknown = (err as { code?: unknown }).code;
}

// Documents from bytes.
const fromBytes: NativeDocument = parseHtmlBytes(new Uint8Array([60, 112, 62]), { encoding: 'utf-8' });
const fromBuffer: NativeDocument = parseHtmlBytes(new ArrayBuffer(0));
const withEncoding = parseHtmlBytesWithEncoding(new Uint8Array(0), { contentType: 'text/html; charset=sjis', defaultEncoding: null });
const used: string = withEncoding.encoding;
const why: HtmlEncodingSource = withEncoding.source;
const bytesDoc: NativeDocument = withEncoding.document;

// Misuse the declarations must refuse.
// @ts-expect-error parseHtmlBytes takes bytes, not text
parseHtmlBytes('<p>');
// @ts-expect-error options are named
parseHtmlBytes(new Uint8Array(0), 'utf-8');
// @ts-expect-error a node is a number
doc.nodeName('1');
// @ts-expect-error nullable results must be checked
const notNull: number = doc.firstChild(body);
// @ts-expect-error parseHtmlDocumentNative needs the markup
parseHtmlDocumentNative();
// @ts-expect-error the deep flag is required
doc.cloneNode(body);
// @ts-expect-error children are an array
doc.appendChildren(body, body);
// @ts-expect-error names and values are string arrays
doc.appendChildWithElementInit(body, div, ['a'], [1]);
// @ts-expect-error insertHtmlFragment takes the reference before the markup
doc.insertHtmlFragment(body, '<i>a</i>', 'body');
// @ts-expect-error setAttribute returns nothing
const notString: string = doc.setAttribute(body, 'a', 'b');
// @ts-expect-error the constructor takes no markup
new NativeDocument('<p>');
// @ts-expect-error there is no such method
doc.innerHTML(body);
