'use strict';
// DOMTokenList: an element's class attribute (classList) as an ordered set
// of tokens, read from the attribute at every use.
const { KEY, domException, needArgs, str, typeError } = require('./internal.js');
const { SOURCE, LIST_HANDLER } = require('./collections.js');

const WHITESPACE = /[\t\n\f\r ]+/;

function tokensOf(value) {
  if (value === null || value === '') return [];
  const out = [];
  for (const t of value.split(WHITESPACE)) if (t !== '' && !out.includes(t)) out.push(t);
  return out;
}

function checkToken(token, what) {
  if (token === '') throw domException(`${what}: The token provided must not be empty.`, 'SyntaxError');
  if (/[\t\n\f\r ]/.test(token)) {
    throw domException(`${what}: The token provided ('${token}') contains HTML space characters, which are not valid in tokens.`,
      'InvalidCharacterError');
  }
}

class TokenSource {
  constructor(element, attribute) {
    this.element = element;
    this.attribute = attribute;
  }

  tokens() {
    return tokensOf(this.element.getAttribute(this.attribute));
  }

  get length() {
    return this.tokens().length;
  }

  at(i) {
    return this.tokens()[i];
  }

  write(tokens) {
    if (!this.element.hasAttribute(this.attribute) && tokens.length === 0) return;
    this.element.setAttribute(this.attribute, tokens.join(' '));
  }
}

function sourceOf(list) {
  const s = list !== null && typeof list === 'object' ? list[SOURCE] : undefined;
  if (!(s instanceof TokenSource)) throw typeError('Illegal invocation');
  return s;
}

class DOMTokenList {
  constructor(key, source) {
    if (key !== KEY) throw typeError('Illegal constructor');
    Object.defineProperty(this, SOURCE, { value: source });
  }

  get length() {
    return sourceOf(this).length;
  }

  get value() {
    const s = sourceOf(this);
    const v = s.element.getAttribute(s.attribute);
    return v === null ? '' : v;
  }

  set value(v) {
    const s = sourceOf(this);
    s.element.setAttribute(s.attribute, str(v));
  }

  toString() {
    return this.value;
  }

  item(index) {
    needArgs(arguments.length, 1, "Failed to execute 'item' on 'DOMTokenList'");
    const v = sourceOf(this).at(index >>> 0);
    return v === undefined ? null : v;
  }

  contains(token) {
    needArgs(arguments.length, 1, "Failed to execute 'contains' on 'DOMTokenList'");
    return sourceOf(this).tokens().includes(str(token));
  }

  add(...tokens) {
    const s = sourceOf(this);
    const list = tokens.map(str);
    for (const t of list) checkToken(t, "Failed to execute 'add' on 'DOMTokenList'");
    const set = s.tokens();
    for (const t of list) if (!set.includes(t)) set.push(t);
    s.write(set);
  }

  remove(...tokens) {
    const s = sourceOf(this);
    const list = tokens.map(str);
    for (const t of list) checkToken(t, "Failed to execute 'remove' on 'DOMTokenList'");
    s.write(s.tokens().filter((t) => !list.includes(t)));
  }

  toggle(token, force) {
    needArgs(arguments.length, 1, "Failed to execute 'toggle' on 'DOMTokenList'");
    const s = sourceOf(this);
    const t = str(token);
    checkToken(t, "Failed to execute 'toggle' on 'DOMTokenList'");
    const set = s.tokens();
    if (set.includes(t)) {
      if (force === undefined || !force) {
        s.write(set.filter((x) => x !== t));
        return false;
      }
      return true;
    }
    if (force === undefined || force) {
      set.push(t);
      s.write(set);
      return true;
    }
    return false;
  }

  replace(token, newToken) {
    needArgs(arguments.length, 2, "Failed to execute 'replace' on 'DOMTokenList'");
    const s = sourceOf(this);
    const a = str(token);
    const b = str(newToken);
    checkToken(a, "Failed to execute 'replace' on 'DOMTokenList'");
    checkToken(b, "Failed to execute 'replace' on 'DOMTokenList'");
    const set = s.tokens();
    const i = set.indexOf(a);
    if (i === -1) return false;
    if (set.includes(b)) set.splice(i, 1);
    else set[i] = b;
    const out = [];
    for (const x of set) if (!out.includes(x)) out.push(x);
    s.write(out);
    return true;
  }

  supports() {
    throw typeError("Failed to execute 'supports' on 'DOMTokenList': DOMTokenList has no supported tokens.");
  }

  // The live class list of an element, one object per element.
  static classListOf(element) {
    let list = classLists.get(element);
    if (list === undefined) {
      list = new Proxy(new DOMTokenList(KEY, new TokenSource(element, 'class')), LIST_HANDLER);
      classLists.set(element, list);
    }
    return list;
  }
}
const classLists = new WeakMap();
DOMTokenList.prototype.forEach = Array.prototype.forEach;
DOMTokenList.prototype.entries = Array.prototype.entries;
DOMTokenList.prototype.keys = Array.prototype.keys;
DOMTokenList.prototype.values = Array.prototype.values;
DOMTokenList.prototype[Symbol.iterator] = Array.prototype.values;
Object.defineProperty(DOMTokenList.prototype, Symbol.toStringTag, { value: 'DOMTokenList', configurable: true });

module.exports = { DOMTokenList };
