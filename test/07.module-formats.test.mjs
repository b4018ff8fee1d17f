// The package as an ES module: named imports, the default import and
// require() all reach the same objects, through the package's own name so
// that the exports map is what resolves it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import * as namespace from 'native-core';
import nativeCore, { NativeDocument, parseHtmlDocumentNative } from 'native-core';

const require = createRequire(import.meta.url);
const cjs = require('native-core');

test('every CommonJS export is a named ES export of the same value', () => {
  assert.equal(nativeCore, cjs);
  const named = Object.keys(namespace).filter((k) => k !== 'default');
  assert.deepEqual(named.sort(), Object.keys(cjs).sort());
  for (const k of named) assert.equal(namespace[k], cjs[k], k);
  assert.equal(NativeDocument, cjs.NativeDocument);
});

test('a parse, a query and a serialization through the named imports', () => {
  const doc = parseHtmlDocumentNative('<ul><li class="a">x</li><li class="a">y</li></ul>');
  assert.ok(doc instanceof NativeDocument);
  const items = doc.querySelectorAll(doc.documentNode(), 'li.a');
  assert.deepEqual(items.map((n) => doc.textContent(n)), ['x', 'y']);
  const fresh = new NativeDocument();
  fresh.appendChild(fresh.body(), fresh.createTextNode('hi'));
  assert.equal(fresh.serializeNode(fresh.body()), '<body>hi</body>');
});

test('the package resolves only through its exports map', () => {
  assert.equal(require.resolve('native-core/package.json').endsWith('package.json'), true);
  assert.throws(() => require.resolve('native-core/lib/addon.js'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
});
