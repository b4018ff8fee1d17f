'use strict';
// The strings that serializeNode, serializeChildren and textContent return:
// exact characters for every width (ASCII, Latin-1, wider, astral, lone
// surrogates) and length, short results and long ones (which are handed
// over without a copy and hold memory of the addon's until collected).
// Long results must keep their characters while later results are made
// and collected, must outlive their document and their worker, and must not
// let memory grow without bound when made in a loop. The lifetime cases
// run in child processes of their own with --expose-gc.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { NativeDocument } = require('..');

const root = path.resolve(__dirname, '..');
const sanitized = /libasan/.test(process.env.LD_PRELOAD || '');

const escapeText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
const escapeAttr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
// What a string becomes on its way in: a lone surrogate is replaced.
const stored = (s) => s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');

test('results of every width and length hold exactly their characters', () => {
  const specials = ['a', '\u00e9', '\u00a0', '&<>"', '\u20ac', '\ud83d\ude00', '\ud800', '\u00ff\u0100'];
  const lengths = [5, 300, 40000, 150000];
  const d = new NativeDocument();
  for (const special of specials) {
    for (const length of lengths) {
      for (const where of ['start', 'middle', 'end']) {
        const filler = 'x'.repeat(length);
        const at = where === 'start' ? 0 : where === 'middle' ? length >> 1 : length;
        const s = filler.slice(0, at) + special + filler.slice(at);
        const p = d.createElement('p');
        d.setAttribute(p, 'title', s);
        d.appendChild(p, d.createTextNode(s));
        const text = stored(s);
        const label = `${JSON.stringify(special)} at the ${where} of ${length}`;
        assert.equal(d.serializeNode(p), `<p title="${escapeAttr(text)}">${escapeText(text)}</p>`, label);
        assert.equal(d.serializeChildren(p), escapeText(text), label);
        assert.equal(d.textContent(p), text, label);
      }
    }
  }
});

test('whole documents of one-byte and two-byte text, short and long', () => {
  for (const unit of ['ab', 'a\u00e9', 'a\u20ac', 'a\ud83d\ude00']) {
    for (const repeat of [3, 30000]) {
      const body = `<p class="${unit}">${unit.repeat(repeat)}</p>`;
      const html = `<!DOCTYPE html><html><head></head><body>${body}</body></html>`;
      const d = new NativeDocument();
      const p = d.createElement('p');
      d.setAttribute(p, 'class', unit);
      d.appendChild(p, d.createTextNode(unit.repeat(repeat)));
      d.appendChild(d.body(), p);
      d.insertBefore(d.documentNode(), d.createDocumentType('html', '', ''), d.documentElement());
      assert.equal(d.serializeNode(d.documentNode()), html);
      assert.equal(d.serializeNode(d.documentElement()), html.slice('<!DOCTYPE html>'.length));
      assert.equal(d.textContent(d.documentNode()), unit.repeat(repeat));
    }
  }
});

function runChild(code, args = []) {
  return spawnSync(process.execPath, ['--expose-gc', ...args, '-e', code], {
    cwd: root,
    encoding: 'utf8',
    timeout: 240000,
    maxBuffer: 1 << 24,
  });
}

function expectClean(r) {
  assert.equal(r.signal, null, `child killed by ${r.signal}\n${r.stderr}`);
  assert.equal(r.status, 0, `child exited with ${r.status}\n${r.stderr}`);
  assert.equal(r.stderr, '', 'the child wrote to stderr');
}

// A document with one long text of the given unit, and its expected
// serialization (a copy the addon never saw).
const MAKE = `
const { NativeDocument } = require('.');
function make(unit, repeat) {
  const d = new NativeDocument();
  const p = d.createElement('p');
  d.appendChild(p, d.createTextNode(unit.repeat(repeat)));
  return { d, p, want: '<p>' + unit.repeat(repeat) + '</p>' };
}
const settle = async () => { for (let k = 0; k < 3; k++) { gc(); await new Promise(setImmediate); } };
`;

test('long results keep their characters while later ones are made and collected', () => {
  const code = `${MAKE}
(async () => {
  const kept = [];
  for (const unit of ['a', '\\u00e9', '\\u20ac', '\\ud83d\\ude00']) {
    const { d, p, want } = make(unit, 60000 + kept.length);
    kept.push({ s: d.serializeNode(p), want });
  }
  // Results of every size, dropped and collected, whose memory is reused.
  for (let round = 0; round < 6; round++) {
    for (const unit of ['b', '\\u00e8', '\\u2030']) {
      const { d, p } = make(unit, 40000 + round * 10000);
      for (let i = 0; i < 20; i++) d.serializeNode(p);
    }
    await settle();
    for (const k of kept) if (k.s !== k.want) throw new Error('a kept result changed in round ' + round);
  }
  // A kept result outlives its document.
  let r = make('\\u20ac', 70000);
  const alone = { s: r.d.serializeNode(r.p), want: r.want };
  r = null;
  await settle();
  for (let i = 0; i < 20; i++) { const m = make('z', 70000 + i); m.d.serializeNode(m.p); }
  await settle();
  if (alone.s !== alone.want) throw new Error('a result changed after its document was collected');
})();
`;
  expectClean(runChild(code));
});

test('long results made in a loop and dropped keep the memory bounded', (t) => {
  const total = sanitized ? 300 : 3000;
  const code = `${MAKE}
(async () => {
  const { d, p } = make('\\u20ac', 500000);  // a megabyte of UTF-16 each
  await settle();
  const before = process.memoryUsage().rss;
  let peak = before;
  for (let i = 0; i < ${total}; i++) {
    d.serializeNode(p);
    if (i % 100 === 0) peak = Math.max(peak, process.memoryUsage().rss);
  }
  await settle();
  process.stdout.write(JSON.stringify({ before, peak }));
})();
`;
  const r = runChild(code);
  expectClean(r);
  const { before, peak } = JSON.parse(r.stdout);
  const mb = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`rss before ${mb(before)} MB, peak over ${total} results of 1 MB ${mb(peak)} MB`);
  if (!sanitized) {
    // Kept until some unrelated collection, the results would come to
    // gigabytes: the collector has to hear of them to free them in time.
    assert.ok(peak - before < 512 * 1048576, `rss grew by ${mb(peak - before)} MB`);
  }
});

test('long results alive when a worker ends or the process exits are freed without a crash', () => {
  const worker = `
const { Worker } = require('node:worker_threads');
const body = ${JSON.stringify(MAKE)} + \`
globalThis.kept = [];
for (const unit of ['a', '\\\\u00e9', '\\\\u20ac']) { const { d, p } = make(unit, 80000); kept.push(d.serializeNode(p)); }
require('node:worker_threads').parentPort.postMessage(kept);
\`;
const run = (mode) => new Promise((resolve, reject) => {
  const w = new Worker(body, { eval: true });
  w.once('error', reject);
  w.once('message', (m) => {
    if (m[2] !== '<p>' + '\\u20ac'.repeat(80000) + '</p>') reject(new Error('the posted copy differs'));
    if (mode === 'terminate') w.terminate();
  });
  w.once('exit', resolve);
});
(async () => { for (let i = 0; i < 6; i++) await run(i % 2 ? 'terminate' : 'end'); })();
`;
  expectClean(runChild(worker));
  const atExit = `${MAKE}
globalThis.kept = [];
for (const unit of ['a', '\\u00e9', '\\u20ac']) { const { d, p } = make(unit, 80000); kept.push(d.serializeNode(p)); }
`;
  expectClean(runChild(atExit));
  expectClean(runChild(`${atExit}\nsetImmediate(() => process.exit(0));`));
});

test('a result longer than a JavaScript string can hold fails with a message that says so, before it is written', { skip: sanitized && 'needs over a gigabyte under the sanitizer' }, () => {
  // 90 Mi quotes in an attribute value are written as &quot;, six
  // characters each: more than the runtime's longest string. The length is
  // told from the document before anything is written: the process's peak
  // memory does not grow by the half gigabyte the result would take.
  const units = 90 * 1048576 * 6 + '<p a=""></p>'.length;
  const message = `the result is longer than a JavaScript string can hold: ${units} characters, at most 536870888`;
  const r = runChild(`
const { NativeDocument } = require('.');
const d = new NativeDocument();
const p = d.createElement('p');
d.setAttribute(p, 'a', '"'.repeat(90 * 1048576));
d.appendChild(d.body(), p);
global.gc();
const before = process.resourceUsage().maxRSS;
const failures = ['serializeNode', 'serializeChildren'].map((call) => {
  try { d[call](call === 'serializeNode' ? p : d.body()); return null; } catch (e) { return [e.code, e.message]; }
});
const grownKiB = process.resourceUsage().maxRSS - before;
// The document is unchanged and still answers.
const length = d.getAttribute(p, 'a').length;
d.removeAttribute(p, 'a');
console.log(JSON.stringify({ failures, grownKiB, length, after: d.serializeNode(d.body()) }));
`);
  expectClean(r);
  const got = JSON.parse(r.stdout);
  for (const f of got.failures) assert.deepEqual(f, ['GenericFailure', message]);
  assert.ok(got.grownKiB < 128 * 1024, `peak memory grew by ${got.grownKiB} KiB`);
  assert.equal(got.length, 90 * 1048576);
  assert.equal(got.after, '<body><p></p></body>');
});
