'use strict';
// The 258 real-world pages of htmlparser-benchmark, parsed by
// parseHtmlDocumentNative and by parse5 (scripting enabled, like ours), must
// give the same tree once parse5's tree is brought to what the store keeps
// (test/support/tree.js) and given the table repair every parse ends with.
// One more deliberate rule: a leading U+FEFF (byte-order mark) is dropped
// before parsing, as the standard's decoding step does, while parse5 given
// a string takes it for text (two pages start with one); parse5 gets the
// page without it. There is no list of excused pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const parse5 = require('parse5');
const { parseHtmlDocumentNative } = require('..');
const tree = require('./support/tree');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');

function firstDifference(a, b) {
  const x = a.split('\n');
  const y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if (x[i] !== y[i]) return `line ${i + 1}:\n  ours:   ${JSON.stringify(x[i])}\n  parse5: ${JSON.stringify(y[i])}`;
  }
  return '';
}

test('every corpus page gives the same tree as parse5', () => {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort();
  assert.equal(files.length, 258);
  const different = [];
  for (const f of files) {
    const html = fs.readFileSync(path.join(dir, f), 'utf8');
    const doc = parseHtmlDocumentNative(html);
    const ours = tree.dump(tree.fromNative(doc, doc.documentNode()));
    const withoutBom = html.charCodeAt(0) === 0xfeff ? html.slice(1) : html;
    const theirs = tree.dump(tree.repairTables(tree.toStoreForm(tree.fromParse5(parse5.parse(withoutBom)))));
    if (ours !== theirs) different.push(`${f}: ${firstDifference(ours, theirs)}`);
  }
  assert.equal(different.length, 0, `pages that differ:\n${different.slice(0, 10).join('\n')}`);
});
