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
    { status: 0, stdout: 'page.html:3\n(standard input):1\n', stderr: '' });
});

// Each line of the output with a prefix.
const prefixed = (name, text) => text.split('\n').slice(0, -1).map((l) => `${name}:${l}\n`).join('');

test('select goes through several inputs in order, each line naming its file', () => {
  assert.deepEqual(run(['select', 'li', '-', 'page.html'], '<li>zero'),
    { status: 0, stdout: '(standard input):<li>zero</li>\n' + prefixed('page.html', LIS), stderr: '' });
  // One count per file; --first is the first match of each file.
  assert.deepEqual(run(['select', 'li', '--count', 'page.html', 'rows.html', 'page.html']),
    { status: 0, stdout: 'page.html:3\nrows.html:0\npage.html:3\n', stderr: '' });
  assert.deepEqual(run(['select', 'li', '--first', 'rows.html', 'page.html', 'page.html']),
    { status: 0, stdout: 'page.html:<li>one</li>\npage.html:<li>one</li>\n', stderr: '' });
  assert.deepEqual(run(['select', 'td', '--first', '--text', '--fragment', 'tbody', 'rows.html', 'rows.html']),
    { status: 0, stdout: 'rows.html:a\nrows.html:a\n', stderr: '' });
  // -h drops the names, -H forces them for one file.
  assert.deepEqual(run(['select', 'li', '-h', '--count', 'page.html', 'page.html']),
    { status: 0, stdout: '3\n3\n', stderr: '' });
  assert.deepEqual(run(['select', 'li', '--no-filename', '--first', 'page.html', 'page.html']),
    { status: 0, stdout: '<li>one</li>\n<li>one</li>\n', stderr: '' });
  assert.deepEqual(run(['select', 'li', '-H', '--first', 'page.html']),
    { status: 0, stdout: 'page.html:<li>one</li>\n', stderr: '' });
  assert.deepEqual(run(['select', 'li', '--with-filename', '--count'], '<li>'),
    { status: 0, stdout: '(standard input):1\n', stderr: '' });
  // Nothing matched in any file.
  assert.deepEqual(run(['select', 'video', '--count', 'page.html', 'rows.html']),
    { status: 1, stdout: 'page.html:0\nrows.html:0\n', stderr: '' });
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

test('input is decoded as UTF-8 without its byte order mark, or as it declares', () => {
  const input = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('<p>é€</p>')]);
  assert.deepEqual(run(['select', 'body', '--text'], input), { status: 0, stdout: 'é€\n', stderr: '' });
  // Undeclared bytes that are not UTF-8 are windows-1252; declared ones
  // follow the declaration, malformed sequences becoming U+FFFD.
  const broken = Buffer.from('<p>a\xffb', 'latin1');
  assert.deepEqual(run(['select', 'p', '--text'], broken), { status: 0, stdout: 'a\u00ffb\n', stderr: '' });
  const declared = Buffer.from('<meta charset=utf-8><p>a\xffb', 'latin1');
  assert.deepEqual(run(['select', 'p', '--text'], declared), { status: 0, stdout: 'a\ufffdb\n', stderr: '' });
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
    [['--no-filename'], /unknown option '--no-filename' \(a command must come first\)/],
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
    [['format', '-h', 'page.html'], /unknown option '-h' for format/],
    [['select', 'li', '--jobs', '0', 'page.html'], /'--jobs' needs a whole number above 0, not '0'/],
    [['select', 'li', '-j', 'many', 'page.html'], /'--jobs' needs a whole number above 0, not 'many'/],
    [['select', 'li', '-j0', 'page.html'], /'--jobs' needs a whole number above 0, not '0'/],
    [['select', 'li', '--jobs=', 'page.html'], /'--jobs' needs a whole number above 0, not ''/],
    [['select', 'li', 'page.html', '-j'], /option '--jobs' needs a value/],
    [['select', 'li', 'page.html', '-Hj'], /option '--jobs' needs a value/],
    [['select', 'li', '-Hx', 'page.html'], /unknown option '-x' for select/],
    [['format', '-r', 'page.html'], /unknown option '-r' for format/],
    // The input where the context element belongs: refused, not taken as
    // an element name while standard input is read instead.
    [['select', 'li', '--fragment', 'page.html'], /'--fragment' takes the name of the context element \(e\.g\. tbody, div\), not a file: 'page\.html'; the FILE comes after it \(--fragment div page\.html\)/],
    [['select', 'li', '--fragment=../x.HTM', 'page.html'], /not a file: '\.\.\/x\.HTM'/],
    [['format', '--fragment', 'rows.html'], /'--fragment' takes the name of the context element/],
    [['select', 'li', '--encoding', 'utf-7', 'page.html'], /unknown encoding label `utf-7`/],
    [['format', '--encoding=bogus'], /unknown encoding label `bogus`/],
    [['select', 'li', '-H', '-h', 'page.html'], /'--with-filename' and '--no-filename' cannot be used together/],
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
    { status: 2, stdout: 'page.html:3\n', stderr: 'native-core: cannot read missing.html: no such file or directory\n' });
  assert.deepEqual(run(['select', 'li', 'page.html', '.']),
    { status: 2, stdout: prefixed('page.html', LIS), stderr: 'native-core: cannot read .: is a directory (use -r to search it)\n' });
  assert.deepEqual(run(['format', 'missing.html']),
    { status: 2, stdout: '', stderr: 'native-core: cannot read missing.html: no such file or directory\n' });
  // format has no -r to point to.
  assert.deepEqual(run(['format', '.']),
    { status: 2, stdout: '', stderr: 'native-core: cannot read .: is a directory (format reads one file, or standard input)\n' });
});

test('no arguments print the usage on standard error', () => {
  const r = run([]);
  assert.equal(r.status, 2);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, run(['--help']).stdout);
});

test('short options go together, and values follow them or an equals sign, as in grep', () => {
  const two = prefixed('page.html', '<li>one</li>\n').repeat(2);
  for (const jobs of [['-j4'], ['-j', '4'], ['--jobs=4'], ['--jobs', '4'], ['-j1'], ['-Hj2']]) {
    assert.deepEqual(run(['select', 'li', '--first', ...jobs, 'page.html', 'page.html']),
      { status: 0, stdout: two, stderr: '' }, jobs.join(' '));
  }
  assert.deepEqual(run(['select', 'li', '-Hhj', '1', 'page.html'], ''),
    { status: 2, stdout: '', stderr: "native-core: options '--with-filename' and '--no-filename' cannot be used together (see native-core --help)\n" });
  assert.deepEqual(run(['select', 'li', '-hj1', '--count', 'page.html', 'page.html']), { status: 0, stdout: '3\n3\n', stderr: '' });
});

test('--help and -h print the usage', () => {
  for (const args of [['--help'], ['-h'], ['select', '--help'], ['format', '--help'], ['select', 'li', 'missing.html', '--help']]) {
    const r = run(args);
    assert.equal(r.status, 0, args.join(' '));
    assert.equal(r.stderr, '', args.join(' '));
    assert.match(r.stdout, /^Usage:\n {2}native-core select SELECTOR/, args.join(' '));
    for (const option of ['--text', '--attr NAME', '--count', '--first', '--fragment CONTEXT', '--json', '--jobs N',
      '--encoding LABEL', '-H, --with-filename', '-h, --no-filename', '-r, --recursive', '--version']) {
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

// Files made for one test in a directory of their own; names map to
// contents (Buffers or strings).
function tempFiles(files) {
  const os = require('node:os');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-cli-'));
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}
function runIn(dir, args, input = '', env = process.env) {
  const r = spawnSync(process.execPath, [BIN, ...args], { cwd: dir, input, encoding: 'utf8', env });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}
// A batch gets only the threads its bytes pay for; with this, small files
// get one each too, so that they go through the workers.
const ON_WORKERS = { ...process.env, NATIVE_CORE_BYTES_PER_JOB: '1' };

const ENCODED = {
  // windows-1252, declared, and undeclared (its bytes are not UTF-8).
  'cp1252.html': Buffer.from('<meta charset="windows-1252"><p>caf\xe9 \x80 \x93q\x94</p>', 'latin1'),
  'latin.html': Buffer.from('<p>na\xefve</p>', 'latin1'),
  // Shift_JIS, declared through http-equiv.
  'sjis.html': Buffer.concat([Buffer.from('<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS"><p>'),
    Buffer.from([0x93, 0xfa, 0x96, 0x7b, 0x8c, 0xea]), Buffer.from('</p>')]),
  // UTF-16LE with its byte order mark, and UTF-8 without any declaration.
  'utf16.html': Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('<p>Grüße ✓</p>', 'utf16le')]),
  'utf8.html': Buffer.from('<p>Grüße ✓</p>'),
};

test('each file is read in its own encoding and printed as UTF-8', () => {
  const dir = tempFiles(ENCODED);
  const cases = [
    ['cp1252.html', 'café € “q”'],
    ['latin.html', 'naïve'],
    ['sjis.html', '日本語'],
    ['utf16.html', 'Grüße ✓'],
    ['utf8.html', 'Grüße ✓'],
  ];
  for (const [file, text] of cases) {
    assert.deepEqual(runIn(dir, ['select', 'p', '--text', file]), { status: 0, stdout: `${text}\n`, stderr: '' }, file);
    assert.deepEqual(runIn(dir, ['select', 'p', '--text'], fs.readFileSync(path.join(dir, file))),
      { status: 0, stdout: `${text}\n`, stderr: '' }, `${file} on standard input`);
  }
  // All at once, in order, on worker threads or not.
  const all = cases.map(([file, text]) => `${file}:${text}\n`).join('');
  for (const jobs of ['1', '3']) {
    assert.deepEqual(runIn(dir, ['select', 'p', '--text', '--jobs', jobs, ...cases.map((c) => c[0])], '', ON_WORKERS),
      { status: 0, stdout: all, stderr: '' }, `--jobs ${jobs}`);
  }
  // --encoding overrides a declaration, but not a byte order mark.
  assert.deepEqual(runIn(dir, ['select', 'p', '--text', '--encoding', 'latin1', 'sjis.html']),
    { status: 0, stdout: '\u201cú\u2013{\u0152\u00ea\n', stderr: '' });
  assert.deepEqual(runIn(dir, ['select', 'p', '--text', '--encoding=koi8-r', 'utf16.html']),
    { status: 0, stdout: 'Grüße ✓\n', stderr: '' });
});

test('format writes UTF-8 and says so', () => {
  const dir = tempFiles(ENCODED);
  const cases = [
    // A declaration of another encoding is rewritten.
    ['cp1252.html', '<html><head><meta charset="utf-8"></head><body><p>café € “q”</p></body></html>'],
    ['sjis.html', '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head><body><p>日本語</p></body></html>'],
    // Text beyond ASCII with nothing declared gets a declaration.
    ['utf16.html', '<html><head><meta charset="utf-8"></head><body><p>Grüße ✓</p></body></html>'],
    ['latin.html', '<html><head><meta charset="utf-8"></head><body><p>naïve</p></body></html>'],
  ];
  for (const [file, out] of cases) {
    assert.deepEqual(runIn(dir, ['format', file]), { status: 0, stdout: `${out}\n`, stderr: '' }, file);
  }
  // What is written reads back the same, as a browser would read it.
  for (const [file] of cases) {
    const again = runIn(dir, ['format'], Buffer.from(runIn(dir, ['format', file]).stdout.slice(0, -1)));
    assert.equal(again.stdout, runIn(dir, ['format', file]).stdout, file);
  }
  // ASCII needs no declaration; a fragment has no head to put one in.
  assert.deepEqual(run(['format'], '<p>&eacute;'), { status: 0, stdout: '<html><head><meta charset="utf-8"></head><body><p>é</p></body></html>\n', stderr: '' });
  assert.deepEqual(run(['format'], '<p>x'), { status: 0, stdout: '<html><head></head><body><p>x</p></body></html>\n', stderr: '' });
  assert.deepEqual(run(['format', '--fragment', 'tbody', 'rows.html']),
    { status: 0, stdout: '<tr><td>a</td><td>b</td></tr>\n<tr><td>c</td></tr>\n\n', stderr: '' });
  assert.deepEqual(run(['format', '--fragment=select'], '<option>é<option>x'),
    { status: 0, stdout: '<option>é</option><option>x</option>\n', stderr: '' });
});

test('--json prints one object per match per line', () => {
  const page = '<ul><li id="a">one\ntwo</li><li>three</li><li id="c">four</li></ul>';
  const lines = (r) => r.stdout.split('\n').slice(0, -1).map((l) => JSON.parse(l));
  const html = runIn(FIXTURES, ['select', 'li', '--json'], page);
  assert.equal(html.status, 0);
  // Outer HTML with a newline stays on its line.
  assert.equal(html.stdout.split('\n').length, 4);
  assert.deepEqual(lines(html), [
    { file: '(standard input)', index: 0, html: '<li id="a">one\ntwo</li>' },
    { file: '(standard input)', index: 1, html: '<li>three</li>' },
    { file: '(standard input)', index: 2, html: '<li id="c">four</li>' },
  ]);
  // The index is the match's place among all matches, also where --attr
  // skips elements.
  assert.deepEqual(lines(runIn(FIXTURES, ['select', 'li', '--json', '--attr', 'id'], page)),
    [{ file: '(standard input)', index: 0, attr: 'a' }, { file: '(standard input)', index: 2, attr: 'c' }]);
  assert.deepEqual(lines(runIn(FIXTURES, ['select', 'li', '--json', '--text', '--first', 'page.html', '-'], page)),
    [{ file: 'page.html', index: 0, text: 'one' }, { file: '(standard input)', index: 0, text: 'one\ntwo' }]);
  assert.deepEqual(lines(runIn(FIXTURES, ['select', 'li', '--json', '--count', 'page.html', 'rows.html'])),
    [{ file: 'page.html', count: 3 }, { file: 'rows.html', count: 0 }]);
  assert.deepEqual(runIn(FIXTURES, ['select', 'video', '--json', 'page.html']), { status: 1, stdout: '', stderr: '' });
});

test('-r searches the HTML files under a directory, in name order', () => {
  const dir = tempFiles({
    'site/b.html': '<title>b</title>',
    'site/a/index.htm': '<title>a</title>',
    'site/a/notes.txt': '<title>not html</title>',
    'site/c.HTML': '<title>c</title>',
    'top.html': '<title>top</title>',
  });
  const expected = `${path.join('site', 'a', 'index.htm')}:a\n${path.join('site', 'b.html')}:b\n${path.join('site', 'c.HTML')}:c\n`;
  assert.deepEqual(runIn(dir, ['select', 'title', '--text', '-r', 'site']), { status: 0, stdout: expected, stderr: '' });
  assert.deepEqual(runIn(dir, ['select', 'title', '--text', '--recursive', '--jobs', '2', 'top.html', 'site']),
    { status: 0, stdout: `top.html:top\n${expected}`, stderr: '' });
  assert.deepEqual(runIn(dir, ['select', 'title', '--text', 'site']),
    { status: 2, stdout: '', stderr: 'native-core: cannot read site: is a directory (use -r to search it)\n' });
});

test('-r says so when a directory holds no HTML file, and exits as grep does', () => {
  const dir = tempFiles({ 'empty/notes.txt': 'x', 'top.html': '<title>top</title>' });
  fs.mkdirSync(path.join(dir, 'none'));
  // Nothing was searched, so nothing matched (1); it is no failure to read.
  assert.deepEqual(runIn(dir, ['select', 'title', '-r', 'none']),
    { status: 1, stdout: '', stderr: 'native-core: no .html or .htm files under none\n' });
  assert.deepEqual(runIn(dir, ['select', 'title', '--count', '-r', 'empty', 'none']), {
    status: 1, stdout: '',
    stderr: 'native-core: no .html or .htm files under empty\nnative-core: no .html or .htm files under none\n',
  });
  // Standard input is not read in their place.
  assert.deepEqual(runIn(dir, ['select', 'title', '-r', 'none'], '<title>stdin</title>').stdout, '');
  assert.deepEqual(runIn(dir, ['select', 'title', '--text', '-rj2', 'none', 'top.html']),
    { status: 0, stdout: 'top.html:top\n', stderr: 'native-core: no .html or .htm files under none\n' });
});

// Runs the tool with a terminal as its standard input (and output), through
// script(1); the terminal's input ends at once.
function runOnTerminal(dir, args) {
  const quote = (s) => `'${s.replace(/'/g, "'\\''")}'`;
  const command = [process.execPath, BIN, ...args].map(quote).join(' ');
  const r = spawnSync('script', ['-qec', command, '/dev/null'], { cwd: dir, input: '', encoding: 'utf8', timeout: 20000 });
  if (r.error) return null;
  return { status: r.status, output: r.stdout.replace(/\r\n/g, '\n') };
}

test('standard input that is a terminal is not read silently', (t) => {
  const dir = tempFiles({ 'tbody': '<tr><td>x', 'page.html': PAGE });
  const notice = 'native-core: reading HTML from standard input, a terminal; end it with Ctrl-D (or give a FILE)\n';
  const plain = runOnTerminal(dir, ['select', 'li']);
  if (plain === null) {
    t.skip('script(1) is not installed');
    return;
  }
  assert.deepEqual(plain, { status: 1, output: notice });
  assert.deepEqual(runOnTerminal(dir, ['format']), { status: 0, output: `${notice}<html><head></head><body></body></html>\n` });
  assert.deepEqual(runOnTerminal(dir, ['select', 'li', '--count', 'page.html']), { status: 0, output: '3\n' });
  // A context that names a file while the terminal would be read: the file
  // was meant as the input.
  assert.deepEqual(runOnTerminal(dir, ['select', 'td', '--fragment', 'tbody']), {
    status: 2,
    output: "native-core: option '--fragment' takes the name of the context element (e.g. tbody, div), not a file: "
      + "'tbody'; the FILE comes after it (--fragment div tbody) (see native-core --help)\n",
  });
  assert.deepEqual(runOnTerminal(dir, ['select', 'td', '--text', '--fragment', 'tbody', 'tbody']), { status: 0, output: 'x\n' });
});

test('--jobs gives the output of one job, in the order of the files', () => {
  const files = {};
  for (let i = 0; i < 24; i++) files[`p${String(i).padStart(2, '0')}.html`] = `<p>${i}</p>`.repeat(1 + (i * 7) % 50);
  files['bad.html'] = Buffer.from([0x3c, 0x70, 0x3e, 0xe9]);
  const dir = tempFiles(files);
  const names = Object.keys(files).sort();
  const order = [...names.slice(12), 'missing.html', ...names.slice(0, 12)];
  const one = runIn(dir, ['select', 'p', '--text', '--jobs', '1', ...order]);
  assert.equal(one.status, 2);
  assert.equal(one.stderr, 'native-core: cannot read missing.html: no such file or directory\n');
  assert.ok(one.stdout.startsWith('p11.html:11\n'), one.stdout.slice(0, 40));
  for (const jobs of ['2', '8', '64']) {
    assert.deepEqual(runIn(dir, ['select', 'p', '--text', '-j', jobs, ...order], '', ON_WORKERS), one, `--jobs ${jobs}`);
  }
  // Small files on one thread, as their bytes pay for.
  assert.deepEqual(runIn(dir, ['select', 'p', '--text', '-j', '8', ...order]), one);
  // The default is the CPUs available; --count and --first per file too.
  assert.deepEqual(runIn(dir, ['select', 'p', '--text', ...order], '', ON_WORKERS), one);
  const counts = runIn(dir, ['select', 'p', '--count', '--jobs', '4', ...names], '', ON_WORKERS);
  assert.deepEqual(counts.stdout.split('\n').slice(0, 3), ['bad.html:1', 'p00.html:1', 'p01.html:8']);
  // A failure on the main thread while workers run ends the process.
  const stopped = spawnSync(process.execPath, [BIN, 'select', 'p', '--fragment', 'div', '--encoding', 'x-user-defined',
    '-j', '2', ...names.slice(0, 3), '-', ...names.slice(3)], { cwd: dir, input: '<p>', encoding: 'utf8', timeout: 20000, env: ON_WORKERS });
  assert.equal(stopped.status, 2);
  assert.match(stopped.stderr, /cannot decode a fragment as x-user-defined/);
  const firsts = runIn(dir, ['select', 'p', '--first', '--jobs', '4', ...names], '', ON_WORKERS);
  assert.deepEqual(firsts.stdout.split('\n').slice(0, 3), ['bad.html:<p>é</p>', 'p00.html:<p>0</p>', 'p01.html:<p>1</p>']);
});

test('--count and --first make no text of the matches they do not print', { timeout: 120000 }, () => {
  // A paragraph whose outer HTML is longer than a JavaScript string can be
  // (each "&" is written "&amp;"), after a small one; the file is 108 MB.
  const dir = tempFiles({ 'small.html': '<p>x</p>' });
  const big = path.join(dir, 'big.html');
  fs.writeFileSync(big, Buffer.concat([Buffer.from('<p>small</p><p id=big>'), Buffer.alloc(108e6, '&')]));
  const tooLong = 'the result is longer than a JavaScript string can hold: 540000016 characters, at most 536870888';
  const cases = [
    [['--count'], 0, 'big.html:2\nsmall.html:1\n', ''],
    [['--first'], 0, 'big.html:<p>small</p>\nsmall.html:<p>x</p>\n', ''],
    // A match too long to print is said for its file, and the batch goes on.
    [[], 2, 'big.html:<p>small</p>\nsmall.html:<p>x</p>\n', `native-core: cannot print match 1 of big.html: ${tooLong}\n`],
    [['--json', '-j2'], 2, '{"file":"big.html","index":0,"html":"<p>small</p>"}\n{"file":"small.html","index":0,"html":"<p>x</p>"}\n',
      `native-core: cannot print match 1 of big.html: ${tooLong}\n`],
    // The first match that has the attribute: the long one, whose attribute is short.
    [['--first', '--attr', 'id'], 0, 'big.html:big\n', ''],
  ];
  for (const [options, status, stdout, stderr] of cases) {
    assert.deepEqual(runIn(dir, ['select', 'p', ...options, 'big.html', 'small.html']), { status, stdout, stderr }, options.join(' '));
  }
  fs.rmSync(dir, { recursive: true });
});

test('--version prints the version', () => {
  const { version } = require('../package.json');
  for (const args of [['--version'], ['select', '--version']]) {
    assert.deepEqual(run(args), { status: 0, stdout: `native-core ${version}\n`, stderr: '' });
  }
});

test('a reader that stops early ends the output of many files on many workers quietly', { timeout: 60000 }, async () => {
  const dir = tempFiles({ 'big.html': bigList(100000) });
  const args = [BIN, 'select', 'li', '--jobs', '4', ...Array(12).fill('big.html')];
  const child = spawn(process.execPath, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.once('data', () => child.stdout.destroy());
  const [status, signal] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
  assert.equal(stderr, '');
  assert.equal(signal, null);
  assert.equal(status, 0);
});
