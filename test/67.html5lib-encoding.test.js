'use strict';
// html5lib encoding-sniffing conformance through parseHtmlBytesWithEncoding:
// each test's bytes are parsed with no override, transport charset or
// default, and the encoding used must be the expected one (names and labels
// compared case-blind, both resolved through TextDecoder's label table).
// The tests under scripted/ need a script to run document.write and are
// skipped: this parser runs no scripts.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { parseHtmlBytesWithEncoding } = require('..');
const { encodingDir, readEncodingDat } = require('./support/html5lib');

// The canonical name for a label, so that "Windows-1252" and "iso-8859-1"
// compare equal as the encoding standard makes them.
function canonical(label) {
  try {
    return new TextDecoder(label).encoding;
  } catch {
    return label.toLowerCase();
  }
}

const dir = encodingDir();

test('html5lib encoding tests', { skip: !dir && process.env.CI !== 'true' && 'html5lib data not found (set HTML5LIB_TESTS)' }, (t) => {
  assert.ok(dir, 'html5lib encoding data is required when CI=true');
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.dat')).sort();
  assert.ok(files.length > 0, `no .dat files in ${dir}`);
  const failures = [];
  let passed = 0;
  for (const file of files) {
    for (const c of readEncodingDat(path.join(dir, file))) {
      const { encoding, source } = parseHtmlBytesWithEncoding(c.data);
      if (canonical(encoding) === canonical(c.encoding)) {
        passed++;
      } else {
        failures.push(`${file}:${c.index}: expected ${c.encoding}, got ${encoding} (${source})`);
      }
    }
  }
  const scripted = path.join(dir, 'scripted');
  const skipped = fs.existsSync(scripted)
    ? fs.readdirSync(scripted).filter((f) => f.endsWith('.dat'))
      .reduce((n, f) => n + readEncodingDat(path.join(scripted, f)).length, 0)
    : 0;
  t.diagnostic(`${passed} of ${passed + failures.length} passed; ${skipped} scripted tests skipped`);
  assert.deepEqual(failures, []);
  assert.ok(passed > 0);
});
