'use strict';
// Conformance report, not a test: the Web Platform Tests pages of the DOM
// (the set test/75.dom-wpt.test.js runs) against the DOM module, linkedom,
// happy-dom and jsdom, each in a child process of its own (a page that hangs
// one of them costs that one only), each parsing the pages with its own
// parser. Prints the subtests passed per page and the totals.
//   node bench/dom-wpt-report.js [--markdown]
// A DOM that gives up on a page early reports fewer subtests than one that
// runs it through, so the totals compare passes; "of" is the largest count
// of subtests that any of the four reported for the page.
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { wptDomDir } = require('../test/support/wpt-runner');
const { table } = require('./common');

const DOMS = ['ours', 'linkedom', 'happy-dom', 'jsdom'];
const LABEL = { ours: 'native-core/dom', linkedom: 'linkedom', 'happy-dom': 'happy-dom', jsdom: 'jsdom' };
const RUNNER = path.join(__dirname, '..', 'test', 'support', 'wpt-runner.js');

const root = wptDomDir();
if (!root) {
  console.error('no WPT DOM data: set WPT_DOM or provide ../shared/conformance/wpt/dom');
  process.exit(1);
}

const results = new Map();
for (const dom of DOMS) {
  const r = spawnSync(process.execPath, [RUNNER, '--dom', dom, '--json'],
    { encoding: 'utf8', maxBuffer: 256 << 20, timeout: 15 * 60 * 1000, env: { ...process.env, WPT_DOM: root } });
  if (r.status !== 0) {
    console.error(`${dom}: not run (${(r.stderr || String(r.error || r.signal)).trim().split('\n')[0]})`);
    continue;
  }
  results.set(dom, new Map(JSON.parse(r.stdout).map((p) => [p.page, p])));
}

const run = DOMS.filter((d) => results.has(d));
const pages = [...new Set(run.flatMap((d) => [...results.get(d).keys()]))];
const totals = new Map(run.map((d) => [d, 0]));
let of = 0;
const rows = pages.map((page) => {
  const per = run.map((d) => results.get(d).get(page));
  const most = Math.max(...per.map((p) => (p ? p.tests.length : 0)));
  of += most;
  return [page, String(most), ...per.map((p, i) => {
    if (!p) return '–';
    const pass = p.tests.filter((t) => t.status === 'PASS').length;
    totals.set(run[i], totals.get(run[i]) + pass);
    return p.harness.status === 'OK' ? String(pass) : `${pass} (${p.harness.status})`;
  })];
});
const header = ['page', 'of', ...run.map((d) => LABEL[d])];
const totalRow = ['total', String(of), ...run.map((d) => String(totals.get(d)))];
if (process.argv.includes('--markdown')) {
  console.log(table(header, [...rows, totalRow]));
} else {
  const width = header.map((h, i) => Math.max(h.length, ...[...rows, totalRow].map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(width[i]) : c.padStart(width[i]))).join('  ');
  console.log(line(header));
  for (const r of rows) console.log(line(r));
  console.log(line(totalRow));
}
console.log(`\nSubtests passed over ${pages.length} pages (of ${of} reported at most): ${run.map((d) => `${LABEL[d]} ${totals.get(d)}`).join(', ')}.`);
