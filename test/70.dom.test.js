'use strict';
// native-core/dom through its public entry point: interfaces, identity,
// navigation, the DOM's insertion rules, attributes, live collections,
// markup in and out, and the way between DOM objects and the store.
const test = require('node:test');
const assert = require('node:assert/strict');
const dom = require('../dom.js');
const { parseHtmlDocumentNative, NativeDocument } = require('..');

const { parseHTML, createDocument, DOMParser, Node } = dom;

function page(html) {
  return parseHTML(html);
}

// The name of the DOMException fn throws.
function thrown(fn) {
  try {
    fn();
  } catch (e) {
    if (e instanceof DOMException) return e.name;
    if (e instanceof TypeError) return 'TypeError';
    throw e;
  }
  return 'nothing';
}

test('the interfaces and their prototype chain', () => {
  const doc = page('<!DOCTYPE html><p id=p>t<!--c--></p><template></template>');
  const p = doc.getElementById('p');
  const chains = [
    [doc, ['Document', 'Node']],
    [doc.doctype, ['DocumentType', 'Node']],
    [p, ['HTMLParagraphElement', 'HTMLElement', 'Element', 'Node']],
    [p.firstChild, ['Text', 'CharacterData', 'Node']],
    [p.lastChild, ['Comment', 'CharacterData', 'Node']],
    [doc.querySelector('template'), ['HTMLTemplateElement', 'HTMLElement', 'Element', 'Node']],
    [doc.createDocumentFragment(), ['DocumentFragment', 'Node']],
  ];
  for (const [node, names] of chains) {
    for (const name of names) assert.ok(node instanceof dom[name], `${node.nodeName} instanceof ${name}`);
    assert.equal(Object.prototype.toString.call(node), `[object ${names[0]}]`);
  }
  // Element interfaces by tag name.
  const byName = [
    ['a', 'HTMLAnchorElement'], ['td', 'HTMLTableCellElement'], ['h4', 'HTMLHeadingElement'], ['video', 'HTMLVideoElement'],
    ['blockquote', 'HTMLQuoteElement'], ['section', 'HTMLElement'], ['x-widget', 'HTMLElement'], ['foo', 'HTMLUnknownElement'],
    ['font-face', 'HTMLUnknownElement'], ['TEMPLATE', 'HTMLTemplateElement'],
  ];
  for (const [tag, name] of byName) {
    const e = doc.createElement(tag);
    assert.ok(e instanceof dom[name], tag);
    assert.equal(Object.prototype.toString.call(e), `[object ${name}]`, tag);
    assert.ok(e instanceof dom.HTMLElement);
  }
  const audio = doc.createElement('audio');
  assert.ok(audio instanceof dom.HTMLMediaElement && audio instanceof dom.HTMLAudioElement);
  assert.ok(!(audio instanceof dom.HTMLVideoElement) && !(audio instanceof dom.HTMLDivElement));
  assert.ok(!(doc.createTextNode('x') instanceof dom.HTMLDivElement));
  assert.ok(!(doc.createElement('section') instanceof dom.HTMLUnknownElement));
  assert.ok(p.childNodes instanceof dom.NodeList);
  assert.ok(p.children instanceof dom.HTMLCollection);
  assert.ok(p.classList instanceof dom.DOMTokenList);
  assert.ok(p.attributes instanceof dom.NamedNodeMap);
  assert.ok(p.dataset instanceof dom.DOMStringMap);
  assert.equal(Node.ELEMENT_NODE, 1);
  assert.equal(p.DOCUMENT_POSITION_CONTAINED_BY, 16);
  assert.equal(Node.DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC, 32);
  assert.equal(dom.DOMException, globalThis.DOMException);
  assert.equal(thrown(() => new dom.Element()), 'TypeError');
  assert.equal(thrown(() => new dom.Node()), 'TypeError');
  assert.equal(thrown(() => Object.getOwnPropertyDescriptor(Node.prototype, 'firstChild').get.call({})), 'TypeError');
});

test('one object per node, whichever way it is reached', () => {
  const doc = page('<ul><li id=a>1</li><li class=b>2</li></ul>');
  const ul = doc.querySelector('ul');
  const a = doc.getElementById('a');
  assert.equal(ul.firstChild, a);
  assert.equal(ul.firstChild, ul.firstChild);
  assert.equal(a.parentNode, ul);
  assert.equal(ul.childNodes[0], a);
  assert.equal(ul.children.item(1), doc.querySelector('.b'));
  assert.equal(doc.querySelectorAll('li')[1], a.nextSibling);
  assert.equal(a.ownerDocument, doc);
  assert.equal(doc.body.parentNode, doc.documentElement);
  assert.equal(doc.documentElement.parentNode, doc);
  // The store's way in gives the same objects.
  const nd = dom.nativeDocumentOf(doc);
  assert.equal(dom.documentOf(nd), doc);
  assert.equal(dom.nodeOf(nd, dom.nodeNumberOf(a)), a);
  assert.equal(nd.getAttribute(dom.nodeNumberOf(a), 'id'), 'a');
});

test('console.log shows a node\'s interface and a short form of it', () => {
  const { inspect } = require('node:util');
  const doc = page('<!DOCTYPE html><p id=x class="a &quot;b">hi <b>there</b></p><!--c-->');
  const p = doc.getElementById('x');
  assert.equal(inspect(p), 'HTMLParagraphElement <p id="x" class="a &quot;b">');
  assert.equal(inspect(p.firstChild), 'Text "hi "');
  assert.equal(inspect(doc.body.lastChild), 'Comment "c"');
  assert.equal(inspect([doc, doc.doctype]), '[ Document #document, DocumentType html ]');
});

test('node model: types, names, values, text content', () => {
  const doc = page('<!DOCTYPE html><div id=d>a<b>b</b><!--c--></div>');
  const d = doc.getElementById('d');
  const rows = [
    [doc, 9, '#document', null, null],
    [doc.doctype, 10, 'html', null, null],
    [d, 1, 'DIV', null, 'ab'],
    [d.firstChild, 3, '#text', 'a', 'a'],
    [d.lastChild, 8, '#comment', 'c', 'c'],
    [doc.createDocumentFragment(), 11, '#document-fragment', null, ''],
  ];
  for (const [node, type, name, value, text] of rows) {
    assert.equal(node.nodeType, type, name);
    assert.equal(node.nodeName, name);
    assert.equal(node.nodeValue, value, name);
    assert.equal(node.textContent, text, name);
  }
  assert.equal(d.localName, 'div');
  assert.equal(d.tagName, 'DIV');
  assert.equal(d.namespaceURI, 'http://www.w3.org/1999/xhtml');
  // Setting textContent of a document or doctype does nothing.
  doc.textContent = 'x';
  doc.doctype.textContent = 'x';
  assert.equal(doc.body.textContent, 'ab');
  d.textContent = 'new';
  assert.equal(d.innerHTML, 'new');
  d.textContent = null;
  assert.equal(d.childNodes.length, 0);
  d.firstChild?.remove();
  const t = doc.createTextNode('v');
  t.nodeValue = null;
  assert.equal(t.data, '');
  d.nodeValue = 'ignored';
  assert.equal(d.textContent, '');
});

test('document members: documentElement, head, body, title, doctype', () => {
  const doc = page('<!DOCTYPE html><title>\n A  title\t</title><body><p>x');
  assert.equal(doc.title, 'A title');
  assert.equal(doc.head.localName, 'head');
  assert.equal(doc.body.localName, 'body');
  assert.equal(doc.documentElement.localName, 'html');
  assert.equal(doc.doctype.name, 'html');
  doc.title = 'New';
  assert.equal(doc.querySelector('title').outerHTML, '<title>New</title>');
  const fresh = createDocument();
  assert.equal(dom.nativeDocumentOf(fresh).serializeNode(dom.nodeNumberOf(fresh)),
    '<!DOCTYPE html><html><head></head><body></body></html>');
  assert.equal(fresh.title, '');
  fresh.title = 'T';
  assert.equal(fresh.head.innerHTML, '<title>T</title>');
  const made = fresh.implementation.createHTMLDocument('Made');
  assert.equal(made.title, 'Made');
  assert.equal(made.doctype.name, 'html');
  assert.equal(made.implementation.createHTMLDocument().head.childNodes.length, 0);
  const empty = new dom.Document();
  assert.equal(empty.childNodes.length, 0);
  assert.equal(empty.documentElement, null);
  assert.equal(empty.head, null);
  assert.equal(empty.body, null);
  // documentElement follows tree changes.
  doc.documentElement.remove();
  assert.equal(doc.documentElement, null);
  assert.equal(doc.body, null);
  const parsed = new DOMParser().parseFromString('<p>x</p>', 'text/html');
  assert.equal(parsed.body.innerHTML, '<p>x</p>');
  assert.equal(thrown(() => new DOMParser().parseFromString('<a/>', 'text/xml')), 'NotSupportedError');
  assert.equal(thrown(() => new DOMParser().parseFromString('<a/>', 'text/plain')), 'TypeError');
});

test('parseHTML takes strings and bytes', () => {
  assert.equal(parseHTML('<p>é</p>').body.textContent, 'é');
  const latin1 = Buffer.from([0x3c, 0x70, 0x3e, 0xe9]);
  assert.equal(parseHTML(latin1, { encoding: 'latin1' }).body.textContent, 'é');
  assert.equal(parseHTML(Buffer.from('<meta charset=utf-8><p>é</p>')).body.textContent, 'é');
  assert.equal(parseHTML(Buffer.from('<p>é</p>'), { defaultEncoding: 'utf-8' }).body.textContent, 'é');
});

test('pre-insertion and replacement validity, in the standard\'s order', () => {
  const doc = page('<!DOCTYPE html><p id=p>t</p>');
  const p = doc.getElementById('p');
  const text = p.firstChild;
  const fragmentOf = (...nodes) => {
    const f = doc.createDocumentFragment();
    f.append(...nodes);
    return f;
  };
  const cases = [
    ['a text node takes no children', () => text.appendChild(doc.createElement('b')), 'HierarchyRequestError'],
    ['a node into itself', () => p.appendChild(p), 'HierarchyRequestError'],
    ['an ancestor into a descendant', () => p.appendChild(doc.body), 'HierarchyRequestError'],
    ['an ancestor before a child that is not there: the ancestor test first', () => p.insertBefore(doc.body, doc.head), 'HierarchyRequestError'],
    ['a reference that is not a child', () => p.insertBefore(doc.createElement('i'), doc.head), 'NotFoundError'],
    ['a document as a child', () => p.appendChild(createDocument()), 'HierarchyRequestError'],
    ['text into a document', () => doc.appendChild(doc.createTextNode('x')), 'HierarchyRequestError'],
    ['a doctype into an element', () => p.appendChild(doc.implementation.createDocumentType('html', '', '')), 'HierarchyRequestError'],
    ['a second element into a document', () => doc.appendChild(doc.createElement('x')), 'HierarchyRequestError'],
    ['a fragment with text into a document', () => doc.appendChild(fragmentOf('t')), 'HierarchyRequestError'],
    ['a fragment with two elements into a document', () => doc.appendChild(fragmentOf(doc.createElement('a'), doc.createElement('b'))), 'HierarchyRequestError'],
    ['a second doctype', () => doc.appendChild(doc.implementation.createDocumentType('x', '', '')), 'HierarchyRequestError'],
    ['a doctype after the element', () => doc.insertBefore(doc.implementation.createDocumentType('x', '', ''), null), 'HierarchyRequestError'],
    ['an element before the doctype', () => doc.insertBefore(doc.createElement('x'), doc.doctype), 'HierarchyRequestError'],
    ['replace a node that is not a child', () => p.replaceChild(doc.createElement('a'), doc.body), 'NotFoundError'],
    ['replace the doctype by an element while there is one', () => doc.replaceChild(doc.createElement('a'), doc.doctype), 'HierarchyRequestError'],
    ['remove a node that is not a child', () => p.removeChild(doc.body), 'NotFoundError'],
    ['a non-node argument', () => p.appendChild('x'), 'TypeError'],
    ['no argument', () => p.appendChild(), 'TypeError'],
  ];
  const before = dom.nativeDocumentOf(doc).serializeNode(dom.nodeNumberOf(doc));
  for (const [what, fn, name] of cases) assert.equal(thrown(fn), name, what);
  assert.equal(dom.nativeDocumentOf(doc).serializeNode(dom.nodeNumberOf(doc)), before, 'nothing changed');

  // What the rules allow in a document.
  const html = doc.documentElement;
  assert.equal(doc.replaceChild(doc.createElement('html'), html), html);
  const doctype = doc.doctype;
  doctype.remove();
  doc.prepend(doctype);
  assert.equal(doc.firstChild, doctype);
  doc.documentElement.remove();
  doc.append(doc.createComment('c'), doc.createElement('root'));
  assert.equal(doc.lastChild.localName, 'root');
  // A template's contents count as lying inside the template.
  const tpl = doc.createElement('template');
  doc.lastChild.append(tpl);
  const inner = doc.createElement('div');
  tpl.content.append(inner);
  assert.equal(thrown(() => inner.appendChild(tpl)), 'HierarchyRequestError');
});

test('mutation: insertBefore, replaceChild, the ParentNode and ChildNode methods', () => {
  const doc = page('<div id=d><a></a><b></b><c></c></div>');
  const d = doc.getElementById('d');
  const [a, b, c] = d.children;
  const html = () => d.innerHTML;
  assert.equal(d.insertBefore(c, a), c);
  assert.equal(html(), '<c></c><a></a><b></b>');
  d.insertBefore(a, a);
  assert.equal(html(), '<c></c><a></a><b></b>');
  assert.equal(d.replaceChild(a, c), c);
  assert.equal(html(), '<a></a><b></b>');
  assert.equal(c.parentNode, null);
  d.append('x', c);
  d.prepend(doc.createComment('first'));
  assert.equal(html(), '<!--first--><a></a><b></b>x<c></c>');
  b.before('1', '2');
  b.after(a);
  c.replaceWith('r', doc.createElement('s'));
  assert.equal(html(), '<!--first-->12<b></b><a></a>xr<s></s>');
  b.replaceWith(b);
  a.remove();
  assert.equal(html(), '<!--first-->12<b></b>xr<s></s>');
  d.replaceChildren(a, 'y');
  assert.equal(html(), '<a></a>y');
  d.replaceChildren();
  assert.equal(d.childNodes.length, 0);
  const f = doc.createDocumentFragment();
  f.append(a, b);
  d.appendChild(f);
  assert.equal(html(), '<a></a><b></b>');
  assert.equal(f.childNodes.length, 0);
  assert.equal(d.firstElementChild, a);
  assert.equal(d.lastElementChild, b);
  assert.equal(d.childElementCount, 2);
  assert.equal(a.nextElementSibling, b);
  assert.equal(b.previousElementSibling, a);
  assert.ok(d.hasChildNodes());
  assert.ok(d.contains(a) && !a.contains(d) && d.contains(d) && !d.contains(null));
  assert.equal(a.getRootNode(), doc);
  assert.equal(c.getRootNode(), c);
});

test('attributes: case, validation, the attribute map, classList and dataset', () => {
  const doc = page('<p id=p class="a b a" data-foo-bar="1" title=t>x</p><svg viewBox="0 0 1 1"></svg>');
  const p = doc.getElementById('p');
  assert.equal(p.getAttribute('ID'), 'p');
  p.setAttribute('DATA-X', 'y');
  assert.deepEqual(p.getAttributeNames(), ['id', 'class', 'data-foo-bar', 'title', 'data-x']);
  assert.equal(thrown(() => p.setAttribute('1a', 'x')), 'InvalidCharacterError');
  assert.equal(thrown(() => p.setAttribute('a b', 'x')), 'InvalidCharacterError');
  assert.equal(thrown(() => p.toggleAttribute('')), 'InvalidCharacterError');
  assert.equal(thrown(() => doc.createElement('a b')), 'InvalidCharacterError');
  assert.equal(doc.querySelector('svg').getAttribute('viewBox'), '0 0 1 1');
  assert.ok(p.hasAttribute('Title') && p.hasAttributes());
  p.removeAttribute('TITLE');
  assert.equal(p.getAttribute('title'), null);
  assert.equal(p.toggleAttribute('hidden'), true);
  assert.equal(p.hidden, true);
  assert.equal(p.toggleAttribute('hidden', true), true);
  assert.equal(p.toggleAttribute('hidden'), false);
  assert.equal(p.hidden, false);
  const attrs = p.attributes;
  assert.equal(attrs, p.attributes);
  assert.equal(attrs.length, 4);
  assert.deepEqual([attrs[0].name, attrs[0].value], ['id', 'p']);
  assert.equal(attrs.getNamedItem('class').value, 'a b a');
  assert.equal(attrs['data-x'].value, 'y');
  assert.deepEqual([...attrs].map((x) => x.name), ['id', 'class', 'data-foo-bar', 'data-x']);

  const list = p.classList;
  assert.equal(list, p.classList);
  assert.deepEqual([...list], ['a', 'b']);
  assert.equal(list.length, 2);
  assert.equal(list[1], 'b');
  assert.ok(list.contains('a'));
  list.add('c');
  list.remove('a');
  assert.equal(p.className, 'b c');
  assert.equal(list.toggle('b'), false);
  assert.ok(list.replace('c', 'd'));
  assert.equal(p.getAttribute('class'), 'd');
  assert.equal(thrown(() => list.add('')), 'SyntaxError');
  assert.equal(thrown(() => list.add('a b')), 'InvalidCharacterError');
  const q = doc.createElement('q');
  q.classList.remove('x');
  assert.equal(q.hasAttribute('class'), false, 'no attribute made for nothing');

  const data = p.dataset;
  assert.equal(data.fooBar, '1');
  data.newKey = 'v';
  assert.equal(p.getAttribute('data-new-key'), 'v');
  assert.deepEqual(Object.keys(data), ['fooBar', 'x', 'newKey']);
  delete data.fooBar;
  assert.equal(p.hasAttribute('data-foo-bar'), false);
  assert.equal(thrown(() => { data['a-b'] = 'x'; }), 'SyntaxError');
  p.id = 'q';
  assert.equal(doc.getElementById('q'), p);
  assert.equal(doc.getElementById(''), null);
  p.lang = 'en';
  p.dir = 'RTL';
  assert.deepEqual([p.lang, p.dir, p.title], ['en', 'rtl', '']);
});

test('attribute items: one per attribute, live values, the owner lost on removal', () => {
  const doc = page('<p id=p class=c>x</p><svg viewBox="0 0 1 1"><rect clipPathUnits="a"/></svg>');
  const p = doc.getElementById('p');
  const item = p.attributes[1];
  assert.equal(item, p.attributes.getNamedItem('class'));
  assert.equal(item, p.getAttributeNode('CLASS'));
  assert.equal(item, p.getAttributeNodeNS(null, 'class'));
  assert.deepEqual([item.name, item.localName, item.nodeName, item.namespaceURI, item.prefix, item.specified],
    ['class', 'class', 'class', null, null, true]);
  p.className = 'd';
  assert.deepEqual([item.value, item.nodeValue, item.textContent], ['d', 'd', 'd']);
  item.value = 'e';
  assert.equal(p.className, 'e');
  assert.equal(item.ownerElement, p);
  p.removeAttribute('class');
  assert.equal(item.ownerElement, null);
  assert.equal(item.value, 'e');
  p.setAttribute('class', 'f');
  assert.notEqual(p.getAttributeNode('class'), item);
  // Mixed-case names: as written in SVG and MathML, lowercased elsewhere.
  const svg = doc.querySelector('svg');
  assert.equal(svg.getAttribute('viewBox'), '0 0 1 1');
  assert.equal(svg.firstChild.getAttribute('clipPathUnits'), 'a');
  assert.equal(svg.attributes.getNamedItem('viewBox').value, '0 0 1 1');
  p.setAttributeNS(null, 'ALIGN', 'left');
  assert.deepEqual([p.getAttribute('ALIGN'), p.hasAttribute('align'), p.getAttributeNS(null, 'ALIGN')], [null, false, 'left']);
  p.removeAttributeNS('', 'ALIGN');
  assert.equal(p.getAttributeNS(null, 'ALIGN'), null);
  const ns = [
    ['http://example.com/', 'a', 'NotSupportedError'],
    [null, 'a:b', 'NamespaceError'],
    ['http://example.com/', 'xml:b', 'NamespaceError'],
    ['', 'xmlns', 'NamespaceError'],
    [null, ':a', 'InvalidCharacterError'],
    [null, '1a', 'InvalidCharacterError'],
  ];
  for (const [namespace, name, error] of ns) assert.equal(thrown(() => p.setAttributeNS(namespace, name, 'x')), error, name);
});

test('live collections follow changes; querySelectorAll is static', () => {
  const doc = page('<ul><li class=x>1</li><li>2</li></ul>');
  const ul = doc.querySelector('ul');
  const nodes = ul.childNodes;
  const children = ul.children;
  const byTag = doc.getElementsByTagName('LI');
  const byClass = doc.getElementsByClassName('x');
  const all = doc.querySelectorAll('li');
  assert.equal(nodes, ul.childNodes);
  assert.deepEqual([nodes.length, children.length, byTag.length, byClass.length, all.length], [2, 2, 2, 1, 2]);
  const li = doc.createElement('li');
  li.className = 'x';
  li.id = 'third';
  ul.append(li, 'text');
  assert.deepEqual([nodes.length, children.length, byTag.length, byClass.length, all.length], [4, 3, 3, 2, 2]);
  assert.equal(children.namedItem('third'), li);
  assert.equal(children.third, li);
  assert.equal(nodes[3].nodeValue, 'text');
  assert.equal(nodes[4], undefined);
  assert.equal(nodes.item(4), null);
  assert.deepEqual(Object.keys(nodes), ['0', '1', '2', '3']);
  assert.ok(1 in nodes && !(9 in nodes));
  const seen = [];
  nodes.forEach((n) => seen.push(n.nodeName));
  assert.deepEqual(seen, ['LI', 'LI', 'LI', '#text']);
  assert.deepEqual([...children].map((e) => e.textContent), ['1', '2', '']);
  li.classList.remove('x');
  assert.equal(byClass.length, 1);
  assert.equal(doc.getElementsByTagName('*').length, 7);
  assert.equal(ul.getElementsByTagName('*').length, 3);
  assert.equal(doc.getElementsByName('n').length, 0);
  li.setAttribute('name', 'n');
  assert.equal(doc.getElementsByName('n')[0], li);
  assert.throws(() => { nodes[0] = null; }, TypeError, 'index properties cannot be set');
  assert.equal(nodes[0].nodeName, 'LI');
});

test('selectors: querySelector, matches, closest, and SyntaxError', () => {
  const doc = page('<div class=a><p id=x><span>s</span></p></div>');
  const span = doc.querySelector('span');
  assert.equal(span.closest('.a'), doc.querySelector('div'));
  assert.equal(span.closest('span'), span);
  assert.equal(span.closest('table'), null);
  assert.ok(doc.getElementById('x').matches('div > p'));
  assert.equal(doc.querySelector('div').querySelector('span'), span);
  assert.equal(doc.querySelector('nope'), null);
  for (const bad of ['', 'a[', ':hover']) {
    assert.equal(thrown(() => doc.querySelector(bad)), 'SyntaxError', bad);
    assert.equal(thrown(() => span.matches(bad)), 'SyntaxError', bad);
    assert.equal(thrown(() => span.closest(bad)), 'SyntaxError', bad);
  }
});

test('markup in and out: innerHTML, outerHTML, insertAdjacent*', () => {
  const doc = page('<div id=d><p>x</p></div><table><tbody id=tb></tbody></table>');
  const d = doc.getElementById('d');
  const p = d.firstChild;
  d.innerHTML = '<b>1</b><i>2</i>';
  assert.equal(d.innerHTML, '<b>1</b><i>2</i>');
  assert.equal(p.parentNode, null);
  d.firstChild.outerHTML = '<u>3</u>4';
  assert.equal(d.innerHTML, '<u>3</u>4<i>2</i>');
  doc.getElementById('tb').innerHTML = '<tr><td>c</td></tr>';
  assert.equal(doc.getElementById('tb').outerHTML, '<tbody id="tb"><tr><td>c</td></tr></tbody>');
  d.insertAdjacentHTML('beforebegin', '<hr>');
  d.insertAdjacentHTML('afterbegin', '<a>');
  d.insertAdjacentHTML('BeforeEnd', 'end');
  d.insertAdjacentHTML('afterend', '<br>');
  assert.equal(doc.body.innerHTML.split('<table>')[0], '<hr><div id="d"><a></a><u>3</u>4<i>2</i>end</div><br>');
  assert.equal(thrown(() => d.insertAdjacentHTML('nowhere', 'x')), 'SyntaxError');
  assert.equal(thrown(() => doc.documentElement.insertAdjacentHTML('afterend', 'x')), 'NoModificationAllowedError');
  assert.equal(thrown(() => { doc.documentElement.outerHTML = 'x'; }), 'NoModificationAllowedError');
  const lone = doc.createElement('span');
  lone.outerHTML = '<b>';
  assert.equal(lone.insertAdjacentElement('beforebegin', doc.createElement('x')), null);
  assert.equal(d.insertAdjacentElement('afterbegin', lone), lone);
  d.insertAdjacentText('afterbegin', 'T');
  assert.ok(d.innerHTML.startsWith('T<span></span>'));
  d.innerHTML = null;
  assert.equal(d.innerHTML, '');
});

test('templates: contents, innerHTML into them, clones', () => {
  const doc = page('<template id=t><p>in</p></template>');
  const t = doc.getElementById('t');
  assert.equal(t.childNodes.length, 0);
  assert.ok(t.content instanceof dom.DocumentFragment);
  assert.equal(t.content, t.content);
  assert.equal(t.innerHTML, '<p>in</p>');
  t.innerHTML = '<td>cell</td>';
  assert.equal(t.content.firstChild.localName, 'td');
  assert.equal(t.outerHTML, '<template id="t"><td>cell</td></template>');
  const copy = t.cloneNode(true);
  assert.equal(copy.content.firstChild.outerHTML, '<td>cell</td>');
  assert.notEqual(copy.content, t.content);
  assert.equal(t.content.querySelector('td').textContent, 'cell');
});

test('CharacterData and Text: offsets in UTF-16 code units, splitText, wholeText', () => {
  const doc = createDocument();
  const t = doc.createTextNode('a😀b');
  doc.body.append(t);
  assert.equal(t.length, 4);
  assert.equal(t.substringData(1, 2), '😀');
  t.appendData('c');
  t.insertData(0, '>');
  t.deleteData(1, 1);
  t.replaceData(0, 1, '[');
  assert.equal(t.data, '[😀bc');
  t.replaceData(4, 100, '');
  assert.equal(t.data, '[😀b');
  for (const fn of [() => t.substringData(9, 1), () => t.insertData(9, 'x'), () => t.deleteData(9, 1), () => t.splitText(9)]) {
    assert.equal(thrown(fn), 'IndexSizeError');
  }
  const rest = t.splitText(1);
  assert.equal(t.data, '[');
  assert.equal(rest.data, '😀b');
  assert.equal(t.nextSibling, rest);
  assert.equal(rest.wholeText, '[😀b');
  const c = doc.createComment('x');
  c.data = 'y';
  assert.equal(c.textContent, 'y');
  assert.equal(new dom.Text('n').data, 'n');
  assert.equal(new dom.Comment().data, '');
});

test('normalize drops empty Text nodes and keeps the first non-empty one of a run', () => {
  const doc = createDocument();
  const div = doc.createElement('div');
  const empty = doc.createTextNode('');
  const a = doc.createTextNode('a');
  const b = doc.createTextNode('b');
  const inner = doc.createElement('i');
  inner.append(doc.createTextNode(''), doc.createTextNode('x'), doc.createTextNode('y'));
  div.append(empty, a, b, inner, doc.createTextNode(''));
  div.normalize();
  assert.equal(div.firstChild, a);
  assert.equal(a.data, 'ab');
  assert.equal(b.parentNode, null);
  assert.equal(div.childNodes.length, 2);
  assert.equal(inner.childNodes.length, 1);
  assert.equal(inner.firstChild.data, 'xy');
});

test('cloneNode, isEqualNode, compareDocumentPosition', () => {
  const doc = page('<!DOCTYPE html><div id=d class=c><p>x</p></div>');
  const d = doc.getElementById('d');
  const shallow = d.cloneNode();
  const deep = d.cloneNode(true);
  assert.equal(shallow.outerHTML, '<div id="d" class="c"></div>');
  assert.equal(deep.outerHTML, d.outerHTML);
  assert.ok(deep.isEqualNode(d) && !shallow.isEqualNode(d) && !d.isEqualNode(null));
  assert.ok(d.isSameNode(d) && !d.isSameNode(deep));
  assert.equal(deep.ownerDocument, doc);
  const docCopy = doc.cloneNode(true);
  assert.ok(docCopy instanceof dom.Document);
  assert.notEqual(docCopy, doc);
  assert.ok(docCopy.isEqualNode(doc));
  assert.equal(docCopy.getElementById('d').outerHTML, d.outerHTML);
  assert.equal(doc.cloneNode().childNodes.length, 0);

  const p = d.firstChild;
  assert.equal(d.compareDocumentPosition(p), 20);
  assert.equal(p.compareDocumentPosition(d), 10);
  assert.equal(doc.head.compareDocumentPosition(doc.body), 4);
  assert.equal(doc.body.compareDocumentPosition(doc.head), 2);
  assert.equal(d.compareDocumentPosition(d), 0);
  // Two trees: disconnected, in one order seen from both sides.
  for (const [x, y] of [[shallow, deep], [d, deep], [d, createDocument()]]) {
    const a = x.compareDocumentPosition(y);
    const b = y.compareDocumentPosition(x);
    assert.equal(a & 33, 33);
    assert.equal(b & 33, 33);
    assert.equal((a & 6) + (b & 6), 6, 'one precedes, the other follows');
  }
});

test('nodes of another document: importNode copies, insertion adopts, adoptNode refuses', () => {
  const doc = page('<div id=d></div>');
  const other = page('<template id=t><b>tb</b></template><section id=s class=k><p>p</p></section>');
  const s = other.getElementById('s');
  const p = s.firstChild;
  const imported = doc.importNode(s, true);
  assert.equal(imported.ownerDocument, doc);
  assert.equal(imported.outerHTML, s.outerHTML);
  assert.equal(s.parentNode, other.body, 'the original stays');
  assert.equal(doc.importNode(s).outerHTML, '<section id="s" class="k"></section>');
  const t = doc.importNode(other.getElementById('t'), true);
  assert.equal(t.content.firstChild.outerHTML, '<b>tb</b>');
  assert.equal(thrown(() => doc.importNode(other)), 'NotSupportedError');

  // Insertion moves the node into this document, objects and all.
  doc.getElementById('d').appendChild(s);
  assert.equal(s.ownerDocument, doc);
  assert.equal(s.parentNode, doc.getElementById('d'));
  assert.equal(s.firstChild, p);
  assert.equal(p.ownerDocument, doc);
  assert.equal(other.getElementById('s'), null);
  assert.equal(doc.getElementById('s'), s);
  assert.equal(doc.body.innerHTML, '<div id="d"><section id="s" class="k"><p>p</p></section></div>');

  assert.equal(thrown(() => doc.adoptNode(other.body)), 'NotSupportedError');
  assert.match(String((() => { try { doc.adoptNode(other.body); } catch (e) { return e.message; } })()), /cannot move a node between documents/);
  const mine = doc.createElement('x');
  doc.body.append(mine);
  assert.equal(doc.adoptNode(mine), mine);
  assert.equal(mine.parentNode, null);
  assert.equal(thrown(() => doc.adoptNode(other)), 'NotSupportedError');
});

test('the store behind the DOM: both ways', () => {
  const nd = parseHtmlDocumentNative('<p id=x>hi</p>');
  const doc = dom.documentOf(nd);
  assert.equal(dom.documentOf(nd), doc);
  assert.equal(dom.nativeDocumentOf(doc), nd);
  const x = doc.getElementById('x');
  assert.equal(dom.nativeDocumentOf(x), nd);
  const n = dom.nodeNumberOf(x);
  assert.equal(nd.elementById(nd.documentNode(), 'x'), n);
  assert.equal(dom.nodeOf(nd, nd.body()), doc.body);
  // Store changes show through the DOM objects; id (kept for walks) and the
  // live collections after the next change made through the DOM.
  nd.setAttribute(n, 'title', 't');
  assert.equal(x.getAttribute('title'), 't');
  assert.equal(x.id, 'x');
  nd.setAttribute(n, 'id', 'y');
  assert.equal(x.getAttribute('id'), 'y');
  doc.body.append('');
  assert.equal(x.id, 'y');
  x.id = 'z';
  assert.equal(x.id, 'z');
  x.removeAttribute('id');
  assert.equal(x.id, '');
  assert.throws(() => dom.nodeOf(nd, 4294967296 + 100000), /invalid node id/);
  assert.throws(() => dom.documentOf({}), TypeError);
  assert.throws(() => dom.nodeNumberOf({}), TypeError);
  assert.ok(dom.nativeDocumentOf(createDocument()) instanceof NativeDocument);
});

test('a window for a vm context', () => {
  const vm = require('node:vm');
  const doc = page('<p>x</p>');
  const window = dom.createWindow(doc);
  assert.equal(window.window, window);
  assert.equal(window.document, doc);
  const context = vm.createContext(window);
  const out = vm.runInContext(`
    const t = new Text('made');
    document.body.appendChild(t);
    [document.body.innerHTML, t instanceof Node, document instanceof Document, typeof DOMException, window === self]
  `, context);
  assert.deepEqual([...out], ['<p>x</p>made', true, true, 'function', true]);

  assert.ok(new window.DocumentFragment().ownerDocument === doc);
  // With a context of its own, its code sees the DOM's TypeErrors as its own.
  const own = dom.createWindow(page('<p>y</p>'), { context: true });
  assert.equal(vm.runInContext(`
    let e; try { document.body.appendChild(null); } catch (x) { e = x; }
    [e instanceof TypeError, e.constructor === TypeError, document.body.textContent, typeof HTMLDivElement].join()
  `, own), 'true,true,y,function');
  assert.ok(vm.isContext(own));
  // The window made last decides; a plain one gives back this realm's errors.
  dom.createWindow(doc);
  assert.throws(() => doc.body.appendChild(null), TypeError);
});

test('the ES module gives the same objects', async () => {
  const esm = await import('../dom.mjs');
  assert.equal(esm.Node, dom.Node);
  assert.equal(esm.default, dom);
  assert.deepEqual(Object.keys(esm).filter((k) => k !== 'default').sort(), Object.keys(dom).sort());
});

test('node objects nobody holds can be collected; held ones stay the same', async () => {
  require('node:v8').setFlagsFromString('--expose-gc');
  const gc = require('node:vm').runInNewContext('gc');
  const settle = async () => {
    for (let i = 0; i < 4; i++) {
      await new Promise((resolve) => setImmediate(resolve));
      gc();
    }
  };
  // More nodes than a document keeps strongly.
  const doc = parseHTML(`<div>${'<p class=x>t</p>'.repeat(20000)}</div>`);
  const div = doc.querySelector('div');
  const held = div.children[12345];
  const probes = [];
  let count = 0;
  for (let c = div.firstChild; c !== null; c = c.nextSibling) {
    if (count++ % 1000 === 7) probes.push(new WeakRef(c));
    c.firstChild.data;
  }
  const heldText = held.firstChild;
  await settle();
  assert.equal(probes.filter((r) => r.deref() !== undefined).length, 0, 'objects nobody holds were collected');
  assert.equal(div.children[12345], held);
  assert.equal(held.firstChild, heldText);
  assert.equal(doc.querySelectorAll('p')[12345], held);
  assert.equal(held.previousSibling.nextSibling, held);
  // A node object made again behaves as the first one did.
  const again = div.children[7];
  assert.equal(again.parentNode, div);
  assert.equal(again.textContent, 't');
});
