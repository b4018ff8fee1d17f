'use strict';
// The native-core command line tool, run as a child process on the fixtures.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { spawn, spawnSync } = require('node:child_process');
const { parseHtmlDocumentNative } = require('..');

const BIN = path.join(__dirname, '..', 'bin', 'native-core.js');
const FIXTURES = path.join(__dirname, 'fixtures');
const PAGE = fs.readFileSync(path.join(FIXTURES, 'page.html'), 'utf8');

// Runs the tool in the fixtures directory, so that messages name the files
// as the tests give them.
function run(args, input = '') {
  const r = spawnSync(process.execPath, [BIN, ...args], { cwd: FIXTURES, input, encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

const LIS = '<li>one</li>\n<li class="odd">two &lt;2&gt;</li>\n<li>three</li>\n';
const HREFS = '/\ndocs/\nhttps://example.org/a?x=1&y=2\nhttp://example.com/pic\n';

test('select prints each match in the chosen form', () => {
  const cases = [
    [['select', 'li', 'page.html'], LIS],
    [['select', 'ul > li.odd', 'page.html'], '<li class="odd">two &lt;2&gt;</li>\n'],
    [['select', '--text', 'li', 'page.html'], 'one\ntwo <2>\nthree\n'],
    [['select', 'li', 'page.html', '--text'], 'one\ntwo <2>\nthree\n'],
    [['select', 'title', '--text', 'page.html'], 'Fixture page\n'],
    // Elements without the attribute are skipped, not printed as blank lines.
    [['select', 'a', '--attr', 'href', 'page.html'], HREFS],
    [['select', 'a', '--attr=href', 'page.html'], HREFS],
    // HTML attribute names are stored lowercased; the tool finds them as
    // getAttribute does.
    [['select', 'a', '--attr', 'HREF', 'page.html'], HREFS],
    [['select', 'h2', '--attr', 'id', 'page.html'], 'faq\n'],
    [['select', 'li', '--count', 'page.html'], '3\n'],
    [['select', 'a', '--count', 'page.html'], '5\n'],
    [['select', 'a', '--count', '--attr', 'href', 'page.html'], '4\n'],
    [['select', 'li', '--first', 'page.html'], '<li>one</li>\n'],
    [['select', 'li', '--first', '--text', 'page.html'], 'one\n'],
    [['select', 'li', '--first', '--count', 'page.html'], '1\n'],
    // --first takes the first match that has the attribute.
    [['select', 'nav a', '--first', '--attr', 'href', 'page.html'], '/\n'],
    [['select', 'a[name]', '--first', '--attr', 'class', 'page.html'], null],
    // A selector that looks like an option after "--".
    [['select', '--text', '--', 'li.odd', 'page.html'], 'two <2>\n'],
  ];
  for (const [args, stdout] of cases) {
    const r = run(args);
    assert.deepEqual(r, { status: stdout === null ? 1 : 0, stdout: stdout ?? '', stderr: '' }, args.join(' '));
  }
});

test('select exits with 1 when nothing matches', () => {
  assert.deepEqual(run(['select', 'video', 'page.html']), { status: 1, stdout: '', stderr: '' });
  assert.deepEqual(run(['select', 'video', '--count', 'page.html']), { status: 1, stdout: '0\n', stderr: '' });
  assert.deepEqual(run(['select', 'li', '--attr', 'title', 'page.html']), { status: 1, stdout: '', stderr: '' });
});

test('select reads standard input when no file is given or for "-"', () => {
  assert.deepEqual(run(['select', 'li'], PAGE), { status: 0, stdout: LIS, stderr: '' });
  assert.deepEqual(run(['select', 'li', '-'], PAGE), { status: 0, stdout: LIS, stderr: '' });
  assert.deepEqual(run(['select', '--count', 'li', 'page.html', '-'], '<li>x'),
    { status: 0, stdout: '4\n', stderr: '' });
});

test('select goes through several inputs in order', () => {
  assert.deepEqual(run(['select', 'li', '-', 'page.html'], '<li>zero'),
    { status: 0, stdout: '<li>zero</li>\n' + LIS, stderr: '' });
  assert.deepEqual(run(['select', 'li', '--count', 'page.html', 'page.html']),
    { status: 0, stdout: '6\n', stderr: '' });
  // --first stops at the first match of all inputs.
  assert.deepEqual(run(['select', 'li', '--first', 'rows.html', 'page.html']),
    { status: 0, stdout: '<li>one</li>\n', stderr: '' });
});

test('select --fragment parses the input in the given context', () => {
  // As a document, table rows outside a table lose their tags.
  assert.deepEqual(run(['select', 'td', 'rows.html']), { status: 1, stdout: '', stderr: '' });
  assert.deepEqual(run(['select', 'tr', '--fragment', 'tbody', 'rows.html']),
    { status: 0, stdout: '<tr><td>a</td><td>b</td></tr>\n<tr><td>c</td></tr>\n', stderr: '' });
  assert.deepEqual(run(['select', 'td', '--fragment=tbody', '--text', 'rows.html']),
    { status: 0, stdout: 'a\nb\nc\n', stderr: '' });
  assert.deepEqual(run(['select', 'tr:first-child > td', '--count', '--fragment', 'tbody'],
    fs.readFileSync(path.join(FIXTURES, 'rows.html'))), { status: 0, stdout: '2\n', stderr: '' });
  // The fragment holds no html, head or body elements.
  assert.deepEqual(run(['select', 'body', '--fragment', 'div'], '<p>x</p>'), { status: 1, stdout: '', stderr: '' });
  assert.deepEqual(run(['select', 'option', '--text', '--fragment', 'select'], '<option>a<option>b'),
    { status: 0, stdout: 'a\nb\n', stderr: '' });
});

test('input is decoded as UTF-8 without its byte order mark', () => {
  const input = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('<p>é€</p>')]);
  assert.deepEqual(run(['select', 'body', '--text'], input), { status: 0, stdout: 'é€\n', stderr: '' });
  const broken = Buffer.from([0x3c, 0x70, 0x3e, 0x61, 0xff, 0x62]); // <p>a\xffb
  assert.deepEqual(run(['select', 'p', '--text'], broken), { status: 0, stdout: 'a\ufffdb\n', stderr: '' });
});

test('format prints the serialized document', () => {
  const doc = parseHtmlDocumentNative(PAGE);
  assert.deepEqual(run(['format', 'page.html']),
    { status: 0, stdout: doc.serializeNode(doc.documentNode()) + '\n', stderr: '' });
  const cases = [
    ['<p>x', '<html><head></head><body><p>x</p></body></html>'],
    ['', '<html><head></head><body></body></html>'],
    ['<!doctype html><html lang=en><body class="a&quot;b"><br><p>1 < 2',
      '<!DOCTYPE html><html lang="en"><head></head><body class="a&quot;b"><br><p>1 &lt; 2</p></body></html>'],
    ['<!-- c --><title>t</title><template><b>x</b></template>x',
      '<!-- c --><html><head><title>t</title><template><b>x</b></template></head><body>x</body></html>'],
    ['<frameset><frame></frameset>', '<html><head></head><frameset><frame></frame></frameset></html>'],
  ];
  for (const [input, out] of cases) {
    assert.deepEqual(run(['format'], input), { status: 0, stdout: out + '\n', stderr: '' }, input);
    assert.deepEqual(run(['format', '-'], input), { status: 0, stdout: out + '\n', stderr: '' }, input);
  }
});

test('usage errors exit with 2 and one line on standard error', () => {
  const cases = [
    [[], /no command given/],
    [['frob'], /unknown command 'frob'/],
    [['--text'], /unknown option '--text'/],
    [['select'], /select needs a SELECTOR/],
    [['select', 'li', '--bogus', 'page.html'], /unknown option '--bogus' for select/],
    [['select', 'li', '-x', 'page.html'], /unknown option '-x' for select/],
    [['select', 'li', '--text=yes', 'page.html'], /unknown option '--text=yes' for select/],
    [['select', 'li', 'page.html', '--attr'], /option '--attr' needs a value/],
    [['select', 'li', 'page.html', '--fragment'], /option '--fragment' needs a value/],
    [['select', 'li', '--text', '--attr', 'id', 'page.html'], /'--text' and '--attr' cannot be used together/],
    [['select', 'li', '--text', '--count', 'page.html'], /'--count' and '--text' cannot be used together/],
    [['format', '--text', 'page.html'], /unknown option '--text' for format/],
    [['format', 'page.html', 'rows.html'], /format takes at most one FILE/],
  ];
  for (const [args, message] of cases) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stdout, '', args.join(' '));
    assert.match(r.stderr, message, args.join(' '));
    assert.match(r.stderr, /^native-core: [^\n]*\(see native-core --help\)\n$/, args.join(' '));
  }
});

test('an invalid selector exits with 2 and the engine\'s message', () => {
  const cases = [
    ['a:hover', 'unsupported selector `a:hover`'],
    ['a,,b', 'unsupported selector `a,,b`'],
    ['div#a#b', 'unsupported selector `div#a#b`'],
    // A path given where the selector belongs is no selector either.
    ['/tmp/page.html', 'unsupported selector `/tmp/page.html`'],
    ['', 'selector cannot be empty'],
    ['   ', 'selector cannot be empty'],
  ];
  for (const [selector, message] of cases) {
    assert.deepEqual(run(['select', selector, 'page.html']),
      { status: 2, stdout: '', stderr: `native-core: ${message}\n` }, selector);
  }
});

test('an invalid selector is refused before standard input is read', { timeout: 20000 }, async () => {
  // Standard input stays open: the tool must not wait for it.
  const child = spawn(process.execPath, [BIN, 'select', 'a:hover'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const [status] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
  child.stdin.destroy();
  assert.equal(status, 2);
  assert.equal(stderr, 'native-core: unsupported selector `a:hover`\n');
});

test('an unreadable file exits with 2, after the other inputs are done', () => {
  assert.deepEqual(run(['select', 'li', 'missing.html']),
    { status: 2, stdout: '', stderr: 'native-core: cannot read missing.html: no such file or directory\n' });
  assert.deepEqual(run(['select', 'li', '--count', 'missing.html', 'page.html']),
    { status: 2, stdout: '3\n', stderr: 'native-core: cannot read missing.html: no such file or directory\n' });
  assert.deepEqual(run(['select', 'li', 'page.html', '.']),
    { status: 2, stdout: LIS, stderr: 'native-core: cannot read .: is a directory\n' });
  assert.deepEqual(run(['format', 'missing.html']),
    { status: 2, stdout: '', stderr: 'native-core: cannot read missing.html: no such file or directory\n' });
});

test('--help and -h print the usage', () => {
  for (const args of [['--help'], ['-h'], ['select', '--help'], ['format', '-h'], ['select', 'li', 'missing.html', '-h']]) {
    const r = run(args);
    assert.equal(r.status, 0, args.join(' '));
    assert.equal(r.stderr, '', args.join(' '));
    assert.match(r.stdout, /^Usage:\n {2}native-core select SELECTOR/, args.join(' '));
    for (const option of ['--text', '--attr NAME', '--count', '--first', '--fragment CONTEXT']) {
      assert.ok(r.stdout.includes(option), option);
    }
  }
});

// A list of n items with distinct text.
function bigList(n) {
  let html = '<ul>';
  for (let i = 0; i < n; i++) html += `<li>item ${i}</li>`;
  return html + '</ul>';
}

test('many matches reach a slow reader whole and in order', { timeout: 60000 }, async () => {
  const n = 50000;
  const child = spawn(process.execPath, [BIN, 'select', '--text', 'li'], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdin.end(bigList(n));
  // Hold the pipe full for a while so that the writer has to wait for it.
  child.stdout.pause();
  await new Promise((resolve) => setTimeout(resolve, 300));
  const chunks = [];
  child.stdout.on('data', (d) => chunks.push(d));
  child.stdout.resume();
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const [status] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
  assert.equal(stderr, '');
  assert.equal(status, 0);
  const lines = Buffer.concat(chunks).toString('utf8').split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, n);
  lines.forEach((line, i) => { if (line !== `item ${i}`) assert.fail(`line ${i}: ${line}`); });
});

test('a reader that stops early ends the output quietly', { timeout: 60000 }, async () => {
  const child = spawn(process.execPath, [BIN, 'select', 'li'], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdin.end(bigList(200000));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.once('data', () => child.stdout.destroy());
  const [status, signal] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
  assert.equal(stderr, '');
  assert.equal(signal, null);
  assert.equal(status, 0);
});
