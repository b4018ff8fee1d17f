'use strict';
// The Web Platform Tests' Selectors API suite through the public API: the
// tables of valid and invalid selectors (selectors.js) over the suite's
// content page, in the four contexts its harness builds (the document, a
// detached copy of #root, a fragment holding a copy, #root in the document
// with a marked copy of itself appended to body), with the harness's own
// additions made the same way (the special elements, the div each static
// list check appends). querySelectorAll must return the expected ids in
// order, querySelector the first of them, matchesSelector must hold for each
// expected element (the matches() baseline), and every invalid selector
// must be refused by all four selector methods.
//
// Selectors outside the supported grammar (pseudo-elements, namespaces,
// interactive pseudo-classes) are counted and listed apart. The few cases
// where the engine's own definition differs are listed with their reason;
// anything else that differs fails.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { parseHtmlDocumentNative } = require('..');
const { wptDir } = require('./support/wpt');

const dir = wptDir();

// Selector text outside the grammar, as the engine refuses it.
const OUT_OF_GRAMMAR = [
  [/::|:(first-line|first-letter|before|after)\b/, 'pseudo-element'],
  [/(^|[\s,>+~(])(\*|[\w-]*)\|(?!=)/, 'namespace'],
  [/:(hover|focus|active|focus-within|focus-visible)\b/, 'interactive pseudo-class'],
];

// Cases whose result here differs by the engine's own definition, keyed by
// "<context> <selector>" (valid) or "invalid <selector>".
const DIFFERENCES = new Map([
  ['document #head :link, #head :visited',
    'the HTML standard counts a and area elements with href as links, link elements no longer'],
  ['document :target', 'a document here has no URL, so :target matches nothing'],
  ['element :target', 'a document here has no URL, so :target matches nothing'],
  ['invalid [class= space unquoted ]', 'attribute values need no quotes: a bare value runs to the closing bracket'],
]);

function loadTables() {
  const sandbox = {};
  const code = fs.readFileSync(path.join(dir, 'selectors.js'), 'utf8');
  vm.runInNewContext(`${code}\nthis.valid = validSelectors; this.invalid = invalidSelectors;
    this.QSA = TEST_QSA; this.MATCH = TEST_MATCH_BASELINE;`, sandbox);
  return sandbox;
}

// The content page and the four contexts, built as the suite's harness
// builds them.
function contexts() {
  const d = parseHtmlDocumentNative(fs.readFileSync(path.join(dir, 'ParentNode-querySelector-All-content.html'), 'utf8'));
  const doc = d.documentNode();
  const root = d.elementById(doc, 'root');
  const make = (name, id) => {
    const e = d.createElement(name);
    if (id) d.setAttribute(e, 'id', id);
    return e;
  };
  // The special elements: null and undefined, and the namespace test
  // parents (their namespaced children are plain divs here).
  d.appendChild(root, make('null'));
  d.appendChild(root, make('undefined'));
  for (const prefix of ['any-namespace', 'no-namespace']) {
    const parent = make('div', prefix);
    for (let i = 1; i <= 4; i++) d.appendChild(parent, make('div', `${prefix}-div${i}`));
    d.appendChild(root, parent);
  }
  const outOfScope = d.cloneNode(root, true);
  for (const n of d.documentOrderIdsByFilter(outOfScope, 1)) d.setAttribute(n, 'data-clone', '');
  const detached = d.cloneNode(root, true);
  const fragment = d.createDocumentFragment();
  d.appendChild(fragment, d.cloneNode(root, true));
  // Each static-list check appends a div (to body for the document).
  d.appendChild(d.body(), d.createElement('div'));
  for (const r of [detached, fragment, root]) d.appendChild(r, d.createElement('div'));
  return {
    d,
    list: [
      { type: 'document', root: doc },
      { type: 'detached', root: detached },
      { type: 'fragment', root: fragment },
      // Appended before the in-document element runs: none of it may match.
      { type: 'element', root, before: () => d.appendChild(d.body(), outOfScope) },
    ],
  };
}

function outOfGrammar(selector) {
  const hit = OUT_OF_GRAMMAR.find(([re]) => re.test(selector));
  return hit ? hit[1] : null;
}

test('the Selectors API suite', { skip: !dir && process.env.CI !== 'true' && 'WPT data not found (set WPT_TESTS)' }, (t) => {
  assert.ok(dir, 'the WPT data is required when CI=true');
  const tables = loadTables();
  const { d, list } = contexts();
  const ids = (nodes) => nodes.map((n) => d.getAttribute(n, 'id'));
  const totals = { passed: 0, cases: 0 };
  const apart = [];
  const differences = [];
  const failures = [];
  const seen = new Set();

  // base: the key of DIFFERENCES (the case without the method or context
  // it was tried with).
  const run = (key, base, selector, check) => {
    totals.cases++;
    let problem;
    try {
      problem = check();
    } catch (e) {
      const kind = outOfGrammar(selector);
      if (kind && /^unsupported selector/.test(e.message)) {
        apart.push(`${key} (${kind})`);
        return;
      }
      problem = `threw ${e.message}`;
    }
    if (!problem) {
      totals.passed++;
    } else if (DIFFERENCES.has(base)) {
      differences.push(`${key}: ${DIFFERENCES.get(base)}`);
      seen.add(base);
    } else {
      failures.push(`${key}: ${problem}`);
    }
  };

  for (const ctx of list) {
    if (ctx.before) ctx.before();
    for (const s of tables.valid) {
      if (s.exclude && (s.exclude.includes(ctx.type) || s.exclude.includes('html'))) continue;
      const key = `${ctx.type} ${s.selector}`;
      if (s.testType & tables.QSA) {
        run(key, key, s.selector, () => {
          const all = ids(d.querySelectorAll(ctx.root, s.selector));
          if (JSON.stringify(all) !== JSON.stringify(s.expect)) return `querySelectorAll gave ${JSON.stringify(all)}, want ${JSON.stringify(s.expect)}`;
          const first = d.querySelector(ctx.root, s.selector);
          const want = s.expect.length ? s.expect[0] : null;
          if ((first === null ? null : d.getAttribute(first, 'id')) !== want) return `querySelector gave ${first}`;
          return null;
        });
      }
      if (s.testType & tables.MATCH) {
        run(`${key} (matches)`, key, s.selector, () => {
          for (const id of s.expect) {
            const el = d.querySelector(ctx.root, `#${id}`);
            if (el === null || !d.matchesSelector(el, s.selector)) return `#${id} does not match`;
          }
          return null;
        });
      }
    }
    for (const s of tables.invalid) {
      const key = `invalid ${s.selector}`;
      for (const method of ['querySelector', 'querySelectorAll', 'matchesSelector', 'closest']) {
        const node = method === 'matchesSelector' || method === 'closest' ? d.elementById(d.documentNode(), 'root') : ctx.root;
        // Each invalid selector is reported once, for the document.
        if (ctx.type !== 'document' && method !== 'querySelector') continue;
        run(ctx.type === 'document' ? `${key} (${method})` : `${key} (${ctx.type})`, key, s.selector, () => {
          try {
            d[method](node, s.selector);
          } catch (e) {
            return /^(unsupported selector|selector cannot be empty)/.test(e.message) ? null : `${method} threw ${e.message}`;
          }
          return `${method} accepted it`;
        });
      }
    }
  }

  t.diagnostic(`passed ${totals.passed} of ${totals.cases - apart.length} cases in the grammar; ` +
    `${apart.length} outside it; ${differences.length} differences by definition; ${failures.length} failures`);
  for (const line of differences) t.diagnostic(`difference: ${line}`);
  t.diagnostic(`outside the grammar: ${apart.join('; ')}`);
  assert.deepEqual(failures, []);
  // A listed difference that no longer shows is taken off the list.
  for (const key of DIFFERENCES.keys()) assert.ok(seen.has(key), `listed difference no longer seen: ${key}`);
});
