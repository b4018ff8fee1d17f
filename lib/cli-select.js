'use strict';
// One input of `native-core select`: parsed, queried, and turned into the
// text to print. The command's main thread and its worker threads share it.

const fs = require('node:fs');
const { isUtf8 } = require('node:buffer');
const { NativeDocument, parseHtmlBytes } = require('..');

// Input the command cannot work with (an unreadable file, a selector the
// engine refuses): reported as it is.
class InputError extends Error {}

// Short forms of the commonest reasons a file cannot be read.
const READ_ERRORS = {
  ENOENT: 'no such file or directory',
  EACCES: 'permission denied',
  EISDIR: 'is a directory',
};

// One buffer per thread that every file of a select is read into, grown
// as needed: a new buffer per file costs fresh pages from the kernel each
// time, and threads that all do so wait on one another.
let scratch = null;

function readIntoScratch(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const size = fs.fstatSync(fd).size;
    if (scratch === null || scratch.length <= size) scratch = Buffer.allocUnsafe(Math.max(size + 1, 1 << 20, scratch ? 2 * scratch.length : 0));
    let length = 0;
    // Up to the size fstat gave, as readFileSync reads; a file whose size
    // the system does not know (0) is read to its end.
    while (size === 0 || length < size) {
      const n = fs.readSync(fd, scratch, length, scratch.length - length, null);
      if (n === 0) break;
      length += n;
      if (length === scratch.length) {
        const larger = Buffer.allocUnsafe(2 * scratch.length);
        scratch.copy(larger);
        scratch = larger;
      }
    }
    return scratch.subarray(0, length);
  } finally {
    fs.closeSync(fd);
  }
}

// The bytes of a file, or an InputError; `directoryHint` follows the
// message when the file is a directory. With `reuse`, the bytes are only
// good until the next call.
function readFileBytes(file, directoryHint = ' (use -r to search it)', reuse = false) {
  try {
    return reuse ? readIntoScratch(file) : fs.readFileSync(file);
  } catch (err) {
    const hint = err.code === 'EISDIR' ? directoryHint : '';
    throw new InputError(`cannot read ${file}: ${READ_ERRORS[err.code] || err.message}${hint}`);
  }
}

// The text of a fragment: its byte order mark, else the encoding asked
// for, else UTF-8 (a fragment has no head to declare one in).
function decodeFragment(bytes, encoding) {
  let label = encoding || 'utf-8';
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) label = 'utf-8';
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) label = 'utf-16le';
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) label = 'utf-16be';
  let decoder;
  try {
    decoder = new TextDecoder(label);
  } catch {
    throw new InputError(`cannot decode a fragment as ${label}`);
  }
  return decoder.decode(bytes);
}

// Parses one input: the document (or a fragment) and the node to query or
// print from.
function parseInput(bytes, options) {
  if (options.fragment !== undefined) {
    const doc = new NativeDocument();
    return { doc, root: doc.createHtmlFragment(decodeFragment(bytes, options.encoding), options.fragment) };
  }
  // Nothing declared: UTF-8 for bytes that are valid UTF-8, as browsers
  // detect for files; windows-1252, the standard's default, otherwise.
  const doc = parseHtmlBytes(bytes, { encoding: options.encoding, defaultEncoding: isUtf8(bytes) ? 'utf-8' : null });
  return { doc, root: doc.documentNode() };
}

// The attribute as the DOM's getAttribute finds it on an HTML element: the
// exact name first (foreign elements keep names such as viewBox), then the
// ASCII-lowercased name, which is how the parser stores HTML attributes.
function attributeOf(doc, node, name) {
  const value = doc.getAttribute(node, name);
  if (value !== null) return value;
  const lower = name.replace(/[A-Z]+/g, (s) => s.toLowerCase());
  return lower === name ? null : doc.getAttribute(node, lower);
}

// A string the engine or JavaScript could not make: longer than the
// runtime's limit for one string.
function isTooLong(err) {
  if (err instanceof RangeError) return /string length/i.test(err.message);
  return err instanceof Error && err.code === 'GenericFailure'
    && err.message.startsWith('the result is longer than a JavaScript string can hold');
}

// Output is kept as pieces of about this many characters, a longer value
// as a piece of its own, so that no concatenation nears the string limit.
const PIECE = 1 << 16;

// What select prints for one input: { out (pieces of text), found (the
// matches counted), error (a message, when some match could not be
// printed) }. `name` is the input's name in the output; o.prefix says
// whether lines start with it.
function selectIn(bytes, name, o) {
  const { doc, root } = parseInput(bytes, o);
  const prefix = o.prefix ? `${name}:` : '';
  const has = (node) => {
    try {
      return attributeOf(doc, node, o.attr) !== null;
    } catch (err) {
      if (isTooLong(err)) return true;
      throw err;
    }
  };

  if (o.count) {
    // The query and nothing more: no match is turned into text.
    let found;
    if (o.attr === undefined && o.first) {
      found = doc.querySelector(root, o.selector) === null ? 0 : 1;
    } else if (o.attr === undefined) {
      found = doc.querySelectorAll(root, o.selector).length;
    } else {
      found = 0;
      for (const node of doc.querySelectorAll(root, o.selector)) {
        if (!has(node)) continue;
        found++;
        if (o.first) break;
      }
    }
    const line = o.json ? JSON.stringify({ file: name, count: found }) : `${prefix}${found}`;
    return { out: [`${line}\n`], found };
  }

  const out = [];
  let buffered = '';
  const emit = (text) => {
    if (text.length >= PIECE) {
      if (buffered) out.push(buffered);
      buffered = '';
      out.push(text);
      return;
    }
    buffered += text;
    if (buffered.length >= PIECE) {
      out.push(buffered);
      buffered = '';
    }
  };
  const key = o.attr !== undefined ? 'attr' : o.text ? 'text' : 'html';
  let found = 0;
  let tooLong = 0;
  let firstTooLong = null;
  // Prints one match; false when it has no such attribute.
  const print = (node, index) => {
    let value;
    let line;
    try {
      if (o.attr !== undefined) {
        value = attributeOf(doc, node, o.attr);
        if (value === null) return false;
      } else {
        value = o.text ? doc.textContent(node) : doc.serializeNode(node);
      }
      if (o.json) line = JSON.stringify({ file: name, index, [key]: value });
    } catch (err) {
      if (!isTooLong(err)) throw err;
      found++;
      if (tooLong++ === 0) firstTooLong = { index, message: err.message };
      return true;
    }
    found++;
    if (o.json) {
      emit(line);
      emit('\n');
    } else if (value.length < PIECE) {
      emit(`${prefix}${value}\n`);
    } else {
      emit(prefix);
      emit(value);
      emit('\n');
    }
    return true;
  };

  if (o.first) {
    // The first match, unless it lacks the attribute asked for: then the
    // first one that has it.
    const node = doc.querySelector(root, o.selector);
    if (node !== null && !print(node, 0)) {
      const nodes = doc.querySelectorAll(root, o.selector);
      for (let index = 1; index < nodes.length; index++) if (print(nodes[index], index)) break;
    }
  } else {
    const nodes = doc.querySelectorAll(root, o.selector);
    for (let index = 0; index < nodes.length; index++) print(nodes[index], index);
  }
  if (buffered) out.push(buffered);
  const result = { out, found };
  if (tooLong) {
    const what = tooLong === 1 ? `match ${firstTooLong.index}` : `${tooLong} matches (the first: match ${firstTooLong.index})`;
    result.error = `cannot print ${what} of ${name}: ${firstTooLong.message}`;
  }
  return result;
}

// One file of a select, for the main thread or a worker: its output, or
// the message saying why it could not be read.
function selectFile(file, o) {
  try {
    return selectIn(readFileBytes(file, undefined, true), file, o);
  } catch (err) {
    if (err instanceof InputError) return { out: [], found: 0, error: err.message };
    throw err;
  }
}

module.exports = { InputError, readFileBytes, parseInput, selectIn, selectFile };
