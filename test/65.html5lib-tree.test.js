'use strict';
// html5lib tree-construction conformance through the public API: documents
// through parseHtmlDocumentNative, fragments (HTML-namespace contexts)
// through createHtmlFragment. Each expected tree is first brought to what the
// store keeps (test/support/tree.js: local names, lowercased element names,
// attribute prefixes dropped, quote-named attributes dropped, missing and
// empty doctype identifiers alike) and then given the table repair that
// every parse ends with. Scripting is enabled, so #script-off tests are
// skipped.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { NativeDocument, parseHtmlDocumentNative } = require('..');
const tree = require('./support/tree');
const { treeConstructionDir, readDat } = require('./support/html5lib');

// Tests whose result through the store differs from the expected tree for a
// reason of the store's own, not a parser fault. Keyed "<file>:<index>".
const STORE_DIFFERENCES = new Map([
  // (none so far)
]);

// The parser's own list of tests it is known to fail (shared with its C++
// runner), so that both runners agree on what passes.
function parserKnownFailures() {
  const file = path.join(__dirname, 'html5lib-tree-known-failures.txt');
  const known = new Map();
  if (!fs.existsSync(file)) return known;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([^#\s][^:\s]*:\d+)\s*(.*)$/.exec(line);
    if (m) known.set(m[1], m[2]);
  }
  return known;
}

function actualDump(t) {
  if (t.fragment === null) {
    const doc = parseHtmlDocumentNative(t.data);
    return tree.dump(tree.fromNative(doc, doc.documentNode()));
  }
  const doc = new NativeDocument();
  const fragment = doc.createHtmlFragment(t.data, t.fragment);
  return tree.dump(tree.fromNative(doc, fragment));
}

function expectedDump(t) {
  const expected = tree.fromHtml5libDump(t.document, t.fragment === null ? 'document' : 'fragment');
  return tree.dump(tree.repairTables(tree.toStoreForm(expected)));
}

const dir = treeConstructionDir();

test('html5lib tree-construction tests', { skip: !dir && process.env.CI !== 'true' && 'html5lib data not found (set HTML5LIB_TESTS)' }, (t) => {
  assert.ok(dir, 'html5lib tree-construction data is required when CI=true');
  const known = new Map([...parserKnownFailures(), ...STORE_DIFFERENCES]);
  const totals = { passed: 0, known: 0, skipped: 0 };
  const unexpected = [];
  const nowPassing = [];
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.dat')).sort();
  for (const file of files) {
    for (const c of readDat(path.join(dir, file))) {
      const key = `${file}:${c.index}`;
      // Foreign contexts ("svg path") are outside what createHtmlFragment takes.
      if (c.scripting === 'off' || (c.fragment !== null && c.fragment.includes(' '))) {
        totals.skipped++;
        continue;
      }
      let actual;
      try {
        actual = actualDump(c);
      } catch (e) {
        actual = `threw ${e && e.message}`;
      }
      const ok = actual === expectedDump(c);
      if (ok && known.has(key)) nowPassing.push(key);
      if (ok) totals.passed++;
      else if (known.has(key)) totals.known++;
      else unexpected.push({ key, data: c.data, context: c.fragment, actual, expected: expectedDump(c) });
    }
  }
  t.diagnostic(`passed ${totals.passed}, known differences ${totals.known}, skipped ${totals.skipped}, unexpected failures ${unexpected.length}`);
  if (nowPassing.length) t.diagnostic(`known differences that now pass: ${nowPassing.join(', ')}`);
  const report = unexpected.slice(0, 10).map((u) =>
    `${u.key}${u.context ? ` (context ${u.context})` : ''}\n#data\n${u.data}\n#actual\n${u.actual}\n#expected\n${u.expected}`);
  assert.equal(unexpected.length, 0, `unexpected failures:\n${unexpected.map((u) => u.key).join(' ')}\n\n${report.join('\n\n')}`);
});
