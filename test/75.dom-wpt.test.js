'use strict';
// The Web Platform Tests pages of the DOM (dom/nodes, the template element,
// domparsing, the attribute-case selectors, the form pseudo-classes) run
// with the real testharness.js against the DOM module (through
// test/support/wpt-runner.js). Every subtest that fails must be listed with
// its reason in test/dom-wpt-known-failures.txt; a failure not listed fails
// the page, and so does a listed subtest that no longer fails (the file is
// then stale: rewrite it with
//   node test/support/wpt-runner.js --write-known-failures).
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  HARNESS, KNOWN_FAILURES_FILE, wptDomDir, listPages, loadDom, runPage, failures, passes, readKnownFailures, key,
} = require('./support/wpt-runner');
const fs = require('node:fs');
const path = require('node:path');
const pkg = require('../package.json');

const root = wptDomDir();
const hasModule = Boolean(pkg.exports && pkg.exports['./dom']);

test('WPT DOM pages against the DOM module', { skip: !hasModule && 'the package has no ./dom entry yet' }, async (t) => {
  if (!root) {
    if (process.env.CI === 'true') assert.fail('WPT DOM data missing: set WPT_DOM or provide ../shared/conformance/wpt/dom');
    t.skip('WPT DOM data not found (set WPT_DOM or provide ../shared/conformance/wpt/dom)');
    return;
  }
  const { lib, error } = loadDom('ours');
  assert.ok(lib, `native-core/dom does not load: ${error && error.message}`);

  if (!fs.existsSync(KNOWN_FAILURES_FILE)) {
    t.skip('no test/dom-wpt-known-failures.txt yet: write it with node test/support/wpt-runner.js --write-known-failures');
    return;
  }
  const known = readKnownFailures();
  const pages = listPages(root);
  assert.ok(pages.length > 90, `only ${pages.length} test pages found under ${root}`);
  const listedPages = new Set([...known.keys()].map((k) => k.split('\t')[0]));
  let pass = 0;
  let total = 0;
  for (const page of pages) {
    await t.test(page, async (tp) => {
      const r = await runPage('ours', root, page, { timeLimitMs: 5000 });
      pass += passes(r);
      total += r.tests.length;
      tp.diagnostic(`${passes(r)} / ${r.tests.length} subtests pass${r.harness.status === 'OK' ? '' : `, harness ${r.harness.status}`}`);
      const failing = failures(r);
      const failingKeys = new Set(failing.map((f) => key(f.page, f.name)));
      const unexpected = failing.filter((f) => !known.has(key(f.page, f.name)))
        .map((f) => `${f.status} ${f.name}: ${f.message}`);
      const stale = [...known.keys()].filter((k) => k.startsWith(`${page}\t`) && !failingKeys.has(k))
        .map((k) => {
          const name = k.slice(page.length + 1);
          const now = name === HARNESS ? 'OK' : (r.tests.find((x) => x.name === name) || { status: 'not reported' }).status;
          return `${name} (${now})`;
        });
      assert.deepEqual({ unexpected, stale }, { unexpected: [], stale: [] },
        'failures missing from test/dom-wpt-known-failures.txt (unexpected) or listed there but not failing (stale)');
    });
  }
  t.diagnostic(`${pass} / ${total} subtests pass over ${pages.length} pages`);
  const gone = [...listedPages].filter((p) => !pages.includes(p));
  assert.deepEqual(gone, [], 'known failures of pages that are not in the run');
});

// The runner itself, on two small pages against jsdom (a complete DOM): the
// page is the document, scripts run in order, timers and promise tests
// complete, a test nothing completes ends as TIMEOUT as soon as nothing is
// left to wait for, the load event fires, errors thrown by the DOM compare
// with the harness's constructors, and a top-level error ends the page.
test('the WPT runner', async (t) => {
  if (!root) {
    if (process.env.CI === 'true') assert.fail('WPT DOM data missing: set WPT_DOM or provide ../shared/conformance/wpt/dom');
    t.skip('WPT DOM data not found (set WPT_DOM or provide ../shared/conformance/wpt/dom)');
    return;
  }
  const pageRoot = path.join(__dirname, 'fixtures', 'wpt-runner');
  const t0 = Date.now();
  // A limit far above what the page takes even on a slow, loaded machine
  // (or under the sanitizers), so that ending well before it shows that the
  // runner did not wait for it.
  const r = await runPage('jsdom', root, 'page.html', { pageRoot, timeLimitMs: 120000 });
  assert.ok(Date.now() - t0 < 60000, 'a stalled page ends without waiting for the time limit');
  assert.deepEqual(Object.fromEntries(r.tests.map((x) => [x.name, x.status])), {
    'the page is the document': 'PASS',
    'a relative script src ran before': 'PASS',
    'a failing test': 'FAIL',
    'an async test done from a timer': 'PASS',
    'a promise test': 'PASS',
    'an async test nothing completes': 'TIMEOUT',
    'the load event': 'PASS',
    "the DOM's TypeError": 'PASS',
    "the DOM's DOMException": 'PASS',
  });
  assert.equal(r.harness.status, 'TIMEOUT');

  const e = await runPage('jsdom', root, 'throws.html', { pageRoot });
  assert.deepEqual(e.tests[0], { name: 'before the error', status: 'PASS', message: null });
  assert.equal(e.harness.status, 'ERROR');
  assert.match(e.harness.message, /undefinedFunction/);
});
