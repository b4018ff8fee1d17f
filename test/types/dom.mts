// Compiled by test/86.typings.test.js: the DOM entry point imported by its
// name, through the exports map, as a user imports it.
import {
  parseHTML, createDocument, createWindow, DOMParser, documentOf, nativeDocumentOf, nodeNumberOf, nodeOf,
  Document, Element, HTMLElement, HTMLTemplateElement, Text, Comment, DocumentFragment, DOMException, Node, NodeList,
} from 'native-core/dom';
import dom from 'native-core/dom';
import { parseHtmlDocumentNative, type NativeDocument } from 'native-core';

const doc: Document = parseHTML('<ul><li class="a">x</li></ul>');
const fromBytes: Document = parseHTML(new Uint8Array([60, 112, 62]), { encoding: 'utf-8' });
const items: NodeList<Element> = doc.querySelectorAll('li');
const first: Element | null = items[0] ?? null;
const href: string | null = first === null ? null : first.getAttribute('href');
for (const li of items) li.classList.add('seen');
const ul = doc.querySelector('ul');
if (ul !== null) {
  ul.append('text', doc.createElement('li'));
  const kids: number = ul.children.length + ul.childNodes.length;
  void kids;
}
const fresh: Document = createDocument();
const p: HTMLElement = fresh.createElement('p');
p.dataset.x = '1';
p.hidden = true;
fresh.body?.appendChild(p);
const t: Text = fresh.createTextNode('t');
const c: Comment = new Comment('c');
const f: DocumentFragment = new DocumentFragment();
const tpl = fresh.createElement('template') as HTMLTemplateElement;
const content: DocumentFragment = tpl.content;
const parsed: Document = new DOMParser().parseFromString('<p>x</p>', 'text/html');
const w = createWindow(parsed);
const same: boolean = w.document === parsed && w.Node === Node && dom.Node === Node;
const store: NativeDocument = nativeDocumentOf(doc);
const n: number = nodeNumberOf(p);
const back: Node = nodeOf(store, store.documentNode());
const again: Document = documentOf(parseHtmlDocumentNative('<p>y</p>'));
let e: unknown;
try {
  doc.appendChild(doc.createElement('x'));
} catch (err) {
  e = err;
}
const isDom: boolean = e instanceof DOMException && e.code === DOMException.HIERARCHY_REQUEST_ERR && t.nodeType === Node.TEXT_NODE;
void [fromBytes, href, c, f, content, same, n, back, again, isDom];
