'use strict';
// Reading the html5lib tree-construction test files (.dat).
const fs = require('node:fs');
const path = require('node:path');

// The tree-construction directory: $HTML5LIB_TESTS/tree-construction or
// ../shared/conformance/html5lib/tree-construction from the repository
// root; null when neither exists.
function treeConstructionDir() {
  const root = path.resolve(__dirname, '..', '..');
  const candidates = [];
  if (process.env.HTML5LIB_TESTS) candidates.push(path.join(process.env.HTML5LIB_TESTS, 'tree-construction'));
  candidates.push(path.resolve(root, '..', 'shared', 'conformance', 'html5lib', 'tree-construction'));
  return candidates.find((d) => fs.existsSync(d)) || null;
}

// The encoding-sniffing directory, found the same way; null when absent.
function encodingDir() {
  const root = path.resolve(__dirname, '..', '..');
  const candidates = [];
  if (process.env.HTML5LIB_TESTS) candidates.push(path.join(process.env.HTML5LIB_TESTS, 'encoding'));
  candidates.push(path.resolve(root, '..', 'shared', 'conformance', 'html5lib', 'encoding'));
  return candidates.find((d) => fs.existsSync(d)) || null;
}

// The tests of one encoding file: { index (1-based), data (a Buffer: the
// bytes between "#data" and "#encoding", without the newline before the
// latter), encoding (the expected name or label) }. The file is read as
// bytes, so that the data keeps them exactly.
function readEncodingDat(file) {
  const lines = fs.readFileSync(file, 'latin1').split('\n');
  const tests = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i] !== '#data') continue;
    const data = [];
    let j = i + 1;
    while (j < lines.length && lines[j] !== '#encoding') data.push(lines[j++]);
    if (j + 1 >= lines.length) break;
    tests.push({ index: tests.length + 1, data: Buffer.from(data.join('\n'), 'latin1'), encoding: lines[j + 1].trim() });
    i = j + 1;
  }
  return tests;
}

// The tests of one file: { index (1-based), data, fragment (context or
// null), scripting ('on', 'off' or null), document (dump lines) }.
function readDat(file) {
  const text = fs.readFileSync(file, 'utf8');
  const lines = text.split('\n');
  const tests = [];
  let cur = null;
  let section = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line === '#data' && (cur === null || section === 'document')) {
      if (cur) tests.push(finish(cur));
      cur = { data: [], fragment: null, scripting: null, document: [] };
      section = 'data';
      continue;
    }
    if (cur === null) continue;
    if (section !== 'data' || line.startsWith('#')) {
      if (line === '#errors' || line === '#new-errors') { section = 'errors'; continue; }
      if (line === '#document-fragment') { section = 'fragment'; continue; }
      if (line === '#script-off') { cur.scripting = 'off'; continue; }
      if (line === '#script-on') { cur.scripting = 'on'; continue; }
      if (line === '#document') { section = 'document'; continue; }
    }
    switch (section) {
      case 'data': cur.data.push(line); break;
      case 'fragment': cur.fragment = line; break;
      case 'document': cur.document.push(line); break;
      default: break;
    }
  }
  if (cur) tests.push(finish(cur));
  return tests.map((t, i) => ({ ...t, index: i + 1 }));
}

function finish(t) {
  // Tests are separated by one empty line; the document dump ends there.
  while (t.document.length && t.document[t.document.length - 1] === '') t.document.pop();
  return { data: t.data.join('\n'), fragment: t.fragment, scripting: t.scripting, document: t.document };
}

module.exports = { treeConstructionDir, readDat, encodingDir, readEncodingDat };
