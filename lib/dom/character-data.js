'use strict';
// CharacterData, Text and Comment. Offsets and lengths count UTF-16 code
// units, as JavaScript strings do.
const { KEY, classes, domException, needArgs, str, currentDocument, TEXT_NODE, typeError } = require('./internal.js');
const { Node, stateOf, numberOf, insert } = require('./node.js');
const { ChildNode, NonDocumentTypeChildNode, mix } = require('./mixins.js');

function indexError(what, offset, length) {
  return domException(`${what}: The offset ${offset} is greater than the node's length (${length}).`, 'IndexSizeError');
}

class CharacterData extends Node {
  constructor(key, d, n) {
    if (key !== KEY) throw typeError('Illegal constructor');
    super(key, d, n);
  }

  get data() {
    return stateOf(this).nd.nodeValue(numberOf(this));
  }

  set data(value) {
    const d = stateOf(this);
    d.nd.setNodeValue(numberOf(this), value === null ? '' : str(value));
    d.version++;
  }

  get length() {
    return stateOf(this).nd.nodeValue(numberOf(this)).length;
  }

  substringData(offset, count) {
    needArgs(arguments.length, 2, "Failed to execute 'substringData' on 'CharacterData'");
    const data = this.data;
    const o = offset >>> 0;
    const c = count >>> 0;
    if (o > data.length) throw indexError("Failed to execute 'substringData' on 'CharacterData'", o, data.length);
    return data.substring(o, o + c);
  }

  appendData(data) {
    needArgs(arguments.length, 1, "Failed to execute 'appendData' on 'CharacterData'");
    this.data = this.data + str(data);
  }

  insertData(offset, data) {
    needArgs(arguments.length, 2, "Failed to execute 'insertData' on 'CharacterData'");
    this.replaceData(offset, 0, data);
  }

  deleteData(offset, count) {
    needArgs(arguments.length, 2, "Failed to execute 'deleteData' on 'CharacterData'");
    this.replaceData(offset, count, '');
  }

  replaceData(offset, count, data) {
    needArgs(arguments.length, 3, "Failed to execute 'replaceData' on 'CharacterData'");
    const old = this.data;
    const o = offset >>> 0;
    let c = count >>> 0;
    const add = str(data);
    if (o > old.length) throw indexError("Failed to execute 'replaceData' on 'CharacterData'", o, old.length);
    if (o + c > old.length) c = old.length - o;
    this.data = old.slice(0, o) + add + old.slice(o + c);
  }
}
mix(CharacterData.prototype, ChildNode);
mix(CharacterData.prototype, NonDocumentTypeChildNode);

// What `new Text(data)` and `new Comment(data)` make: a node of the current
// document, its state and number.
function made(create, data) {
  const s = stateOf(currentDocument());
  return [s, s.nd[create](data === undefined ? '' : str(data))];
}

class Text extends CharacterData {
  constructor(key, d, n) {
    const [s, num] = key === KEY ? [d, n] : made('createTextNode', key);
    super(KEY, s, num);
    if (key !== KEY) s.put(num, this);
  }

  splitText(offset) {
    needArgs(arguments.length, 1, "Failed to execute 'splitText' on 'Text'");
    const d = stateOf(this);
    const n = numberOf(this);
    const data = d.nd.nodeValue(n);
    const o = offset >>> 0;
    if (o > data.length) throw indexError("Failed to execute 'splitText' on 'Text'", o, data.length);
    const node = d.make(d.nd.createTextNode(data.slice(o)));
    const parent = this.parentNode;
    if (parent !== null) insert(node, parent, this.nextSibling);
    d.nd.setNodeValue(n, data.slice(0, o));
    d.version++;
    return node;
  }

  get wholeText() {
    const nd = stateOf(this).nd;
    let first = numberOf(this);
    for (let p = nd.previousSibling(first); p !== null && nd.nodeType(p) === TEXT_NODE; p = nd.previousSibling(p)) first = p;
    let out = '';
    for (let c = first; c !== null && nd.nodeType(c) === TEXT_NODE; c = nd.nextSibling(c)) out += nd.nodeValue(c);
    return out;
  }
}

class Comment extends CharacterData {
  constructor(key, d, n) {
    const [s, num] = key === KEY ? [d, n] : made('createComment', key);
    super(KEY, s, num);
    if (key !== KEY) s.put(num, this);
  }
}

for (const C of [CharacterData, Text, Comment]) {
  Object.defineProperty(C.prototype, Symbol.toStringTag, { value: C.name, configurable: true });
}
classes.Text = Text;
classes.Comment = Comment;

module.exports = { CharacterData, Text, Comment };
