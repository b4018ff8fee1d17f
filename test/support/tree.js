'use strict';
// Trees for the parse tests: a plain model built from a NativeDocument, from
// an html5lib tree dump or from a parse5 tree; the normalization that turns
// a full DOM tree into what the document store keeps; the table repair the
// parse applies; and the html5lib dump format to compare them in.
//
// Model node: { type, name, attrs: [[name, value]], children, content,
// data, publicId, systemId, parent }; type is one of 'document', 'fragment',
// 'doctype', 'element', 'text', 'comment'. `content` is a template's
// contents (a 'fragment' node) or null.

const ELEMENT = 1;
const TEXT = 3;
const COMMENT = 8;
const DOCUMENT = 9;
const DOCTYPE = 10;
const FRAGMENT = 11;

function node(type, fields = {}) {
  return { type, name: '', attrs: [], children: [], content: null, data: '', publicId: '', systemId: '', parent: null, ...fields };
}

function appendChild(parent, child) {
  child.parent = parent;
  parent.children.push(child);
  return child;
}

// ASCII-only case changes, as the store does.
const asciiLower = (s) => s.replace(/[A-Z]+/g, (m) => m.toLowerCase());

// ---------------------------------------------------------------------------
// From a NativeDocument, through the public API only. Iterative: trees can be
// deep.

function fromNative(doc, rootId) {
  const hasTemplateContent = typeof doc.templateContent === 'function';
  const make = (id) => {
    switch (doc.nodeType(id)) {
      case DOCUMENT: return node('document');
      case FRAGMENT: return node('fragment');
      case DOCTYPE:
        return node('doctype', {
          name: doc.documentTypeName(id),
          publicId: doc.documentTypePublicId(id),
          systemId: doc.documentTypeSystemId(id),
        });
      case ELEMENT: {
        const names = doc.attributeNames(id);
        return node('element', {
          name: asciiLower(doc.nodeName(id)),
          attrs: names.map((n) => [n, doc.getAttribute(id, n)]),
        });
      }
      case TEXT: return node('text', { data: doc.nodeValue(id) });
      case COMMENT: return node('comment', { data: doc.nodeValue(id) });
      default: throw new Error(`unexpected node type ${doc.nodeType(id)}`);
    }
  };
  const root = make(rootId);
  const work = [[rootId, root]];
  while (work.length) {
    const [id, m] = work.pop();
    if (m.type === 'element' && m.name === 'template' && hasTemplateContent) {
      const c = doc.templateContent(id);
      if (c !== null && c !== undefined) {
        m.content = make(c);
        work.push([c, m.content]);
      }
    }
    for (let c = doc.firstChild(id); c !== null; c = doc.nextSibling(c)) {
      const cm = appendChild(m, make(c));
      work.push([c, cm]);
    }
  }
  return root;
}

// ---------------------------------------------------------------------------
// From the html5lib tree-construction dump ("| " lines). Element names keep
// their namespace word ("svg path"), attributes their prefix ("xlink href").

function fromHtml5libDump(lines, rootType = 'document') {
  const root = node(rootType);
  // stack[d] is the node at depth d; a template's "content" counts as a level.
  const stack = [root];
  let open = null; // a text or comment whose closing quote or --> is still to come
  for (const raw of lines) {
    if (open) {
      open.buf += '\n' + raw;
      if (finishOpen(open)) open = null;
      continue;
    }
    if (!raw.startsWith('| ')) throw new Error(`bad dump line ${JSON.stringify(raw)}`);
    const body = raw.slice(2);
    const indent = body.length - body.trimStart().length;
    const depth = indent / 2;
    const item = body.slice(indent);
    const parent = stack[depth];
    if (!parent) throw new Error(`bad indentation in ${JSON.stringify(raw)}`);
    stack.length = depth + 1;
    if (item.startsWith('"')) {
      const t = appendChild(parent, node('text'));
      open = { node: t, buf: item, kind: 'text' };
      if (finishOpen(open)) open = null;
    } else if (item.startsWith('<!-- ')) {
      const c = appendChild(parent, node('comment'));
      open = { node: c, buf: item, kind: 'comment' };
      if (finishOpen(open)) open = null;
    } else if (item.startsWith('<!DOCTYPE ')) {
      const m = /^<!DOCTYPE ([^ >]*)(?: "(.*)" "(.*)")?>$/.exec(item);
      if (!m) throw new Error(`bad doctype ${item}`);
      appendChild(parent, node('doctype', { name: m[1], publicId: m[2] || '', systemId: m[3] || '' }));
    } else if (item === 'content') {
      parent.content = node('fragment');
      stack.push(parent.content);
    } else if (item.endsWith('"') && item.includes('="')) {
      // An attribute of the element one level up: name="value" (the name
      // may itself start with "<").
      const eq = item.indexOf('="');
      parent.attrs.push([item.slice(0, eq), item.slice(eq + 2, -1)]);
    } else if (item.startsWith('<') && item.endsWith('>')) {
      const e = appendChild(parent, node('element', { name: item.slice(1, -1) }));
      stack.push(e);
    } else {
      throw new Error(`bad dump line ${JSON.stringify(raw)}`);
    }
  }
  if (open) throw new Error('unterminated text in dump');
  return root;
}

function finishOpen(open) {
  if (open.kind === 'text') {
    if (open.buf.length >= 2 && open.buf.endsWith('"')) {
      open.node.data = open.buf.slice(1, -1);
      return true;
    }
    return false;
  }
  if (open.buf.endsWith(' -->')) {
    open.node.data = open.buf.slice(5, -4);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// From a parse5 tree (default tree adapter).

const PARSE5_NS_PREFIX = {
  'http://www.w3.org/2000/svg': 'svg ',
  'http://www.w3.org/1998/Math/MathML': 'math ',
};

function fromParse5(p5root) {
  const make = (n) => {
    switch (n.nodeName) {
      case '#document': return node('document');
      case '#document-fragment': return node('fragment');
      case '#documentType': return node('doctype', { name: n.name, publicId: n.publicId || '', systemId: n.systemId || '' });
      case '#text': return node('text', { data: n.value });
      case '#comment': return node('comment', { data: n.data });
      default:
        return node('element', {
          name: (PARSE5_NS_PREFIX[n.namespaceURI] || '') + n.tagName,
          attrs: n.attrs.map((a) => [a.prefix ? `${a.prefix} ${a.name}` : a.name, a.value]),
        });
    }
  };
  const root = make(p5root);
  const work = [[p5root, root]];
  while (work.length) {
    const [n, m] = work.pop();
    if (n.content) {
      m.content = make(n.content);
      work.push([n.content, m.content]);
    }
    for (const c of n.childNodes || []) work.push([c, appendChild(m, make(c))]);
  }
  return root;
}

// ---------------------------------------------------------------------------
// What the store keeps of a full DOM tree: element names without namespace,
// ASCII-lowercased; attributes by local name only (the prefix is dropped),
// names holding a quote character dropped, and a name that then repeats
// replacing the earlier value in the earlier position. A doctype keeps
// empty identifiers as empty strings, so "missing" and "empty" are one.
//
// Every element named "template" has contents in the store, whatever its
// namespace (an SVG template too), so one without gets an empty one.
//
// Attribute order is kept as given; dumps sort attributes by name.

function toStoreForm(root) {
  forEachNode(root, (n) => {
    if (n.type !== 'element') return;
    const space = n.name.indexOf(' ');
    n.name = asciiLower(space >= 0 ? n.name.slice(space + 1) : n.name);
    const out = [];
    for (const [full, value] of n.attrs) {
      const sp = full.indexOf(' ');
      const local = sp >= 0 ? full.slice(sp + 1) : full;
      if (local.includes('"') || local.includes("'")) continue;
      const at = out.findIndex(([name]) => name === local);
      if (at >= 0) out[at][1] = value;
      else out.push([local, value]);
    }
    n.attrs = out;
    if (n.name === 'template' && !n.content) n.content = node('fragment');
  });
  return root;
}

// Calls f for every node under (and including) root, template contents too.
function forEachNode(root, f) {
  const work = [root];
  while (work.length) {
    const n = work.pop();
    f(n);
    if (n.content) work.push(n.content);
    for (let i = n.children.length - 1; i >= 0; i--) work.push(n.children[i]);
  }
}

// ---------------------------------------------------------------------------
// The table repair of the parse: over the descendants of root (collected
// first; template contents not entered), a p loses its first table child and
// everything after it to the p's parent, right after the p; each table child
// of a caption moves to stand right after the caption.

function repairTables(root) {
  const list = [];
  const work = root.children.slice().reverse();
  while (work.length) {
    const n = work.pop();
    list.push(n);
    for (let i = n.children.length - 1; i >= 0; i--) work.push(n.children[i]);
  }
  const isTable = (n) => n.type === 'element' && n.name === 'table';
  const moveAfter = (anchor, moved) => {
    const siblings = anchor.parent.children;
    siblings.splice(siblings.indexOf(anchor) + 1, 0, ...moved);
    for (const m of moved) m.parent = anchor.parent;
  };
  for (const n of list) {
    if (n.type !== 'element' || !n.parent || n.children.length === 0) continue;
    if (n.name === 'p') {
      const at = n.children.findIndex(isTable);
      if (at >= 0) moveAfter(n, n.children.splice(at));
    } else if (n.name === 'caption') {
      for (const c of n.children.slice()) {
        if (!isTable(c)) continue;
        n.children.splice(n.children.indexOf(c), 1);
        moveAfter(n, [c]);
      }
    }
  }
  return root;
}

// ---------------------------------------------------------------------------
// The html5lib dump of the root's children (store form: no namespaces).

function dump(root) {
  const out = [];
  const work = [];
  const pushChildren = (n, depth) => {
    for (let i = n.children.length - 1; i >= 0; i--) work.push([n.children[i], depth]);
  };
  pushChildren(root, 0);
  while (work.length) {
    const [n, depth] = work.pop();
    const pad = '| ' + '  '.repeat(depth);
    switch (n.type) {
      case 'doctype':
        out.push(n.publicId || n.systemId
          ? `${pad}<!DOCTYPE ${n.name} "${n.publicId}" "${n.systemId}">`
          : `${pad}<!DOCTYPE ${n.name}>`);
        break;
      case 'text': out.push(`${pad}"${n.data}"`); break;
      case 'comment': out.push(`${pad}<!-- ${n.data} -->`); break;
      case 'element': {
        out.push(`${pad}<${n.name}>`);
        const attrs = n.attrs.slice().sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
        for (const [k, v] of attrs) out.push(`${pad}  ${k}="${v}"`);
        if (n.content) {
          out.push(`${pad}  content`);
          pushChildren(n.content, depth + 2);
        }
        pushChildren(n, depth + 1);
        break;
      }
      default: out.push(`${pad}<?${n.type}>`);
    }
  }
  return out.join('\n');
}

module.exports = {
  fromNative, fromHtml5libDump, fromParse5, toStoreForm, repairTables, dump, forEachNode, asciiLower,
};
