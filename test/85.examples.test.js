'use strict';
// The scripts in examples/, run as a user runs them.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { parseHtmlDocumentNative } = require('..');

const EXAMPLES = path.join(__dirname, '..', 'examples');
const PAGE = path.join(__dirname, 'fixtures', 'page.html');

function run(script, args, input = '') {
  const r = spawnSync(process.execPath, [path.join(EXAMPLES, script), ...args], { input, encoding: 'utf8' });
  assert.equal(r.stderr, '', `${script} ${args.join(' ')}`);
  assert.equal(r.status, 0, `${script} ${args.join(' ')}`);
  return r.stdout;
}

test('extract-links lists each link with its text', () => {
  assert.equal(run('extract-links.js', [PAGE]), [
    '/\tHome',
    'docs/\tDocs & guides',
    'https://example.org/a?x=1&y=2\texternal link',
    'http://example.com/pic\tA picture',
    '',
  ].join('\n'));
  assert.equal(run('extract-links.js', [PAGE, 'https://site.test/x/index.html']), [
    'https://site.test/\tHome',
    'https://site.test/x/docs/\tDocs & guides',
    'https://example.org/a?x=1&y=2\texternal link',
    'http://example.com/pic\tA picture',
    '',
  ].join('\n'));
});

test('extract-links resolves against the page\'s own base', () => {
  const page = '<base href="/root/"><base href="/second/"><a href="b">B</a><a href="//cdn.test/c"> C\n </a>';
  assert.equal(run('extract-links.js', ['-', 'https://h.test/x/y'], page),
    'https://h.test/root/b\tB\nhttps://cdn.test/c\tC\n');
  assert.equal(run('extract-links.js', ['-'], '<base href="https://abs.test/d/"><a href=e>E</a>'),
    'https://abs.test/d/e\tE\n');
  assert.equal(run('extract-links.js', ['-'], '<p>no links</p>'), '');
});

test('rewrite-page moves scripts, marks external links and images, and adds a contents list', () => {
  const out = run('rewrite-page.js', [PAGE]);
  const doc = parseHtmlDocumentNative(out);
  const root = doc.documentNode();
  const attr = (selector, name) => doc.querySelectorAll(root, selector).map((n) => doc.getAttribute(n, name));

  assert.deepEqual(doc.querySelectorAll(root, 'head script'), []);
  assert.deepEqual(attr('body > script:last-child', 'src'), ['app.js']);

  assert.deepEqual(attr('a[target="_blank"]', 'href'), ['https://example.org/a?x=1&y=2', 'http://example.com/pic']);
  assert.deepEqual(attr('a[target="_blank"]', 'rel'), ['author noopener noreferrer', 'noopener noreferrer']);
  assert.deepEqual(attr('a:not([target])', 'href'), ['/', 'docs/', null, '#first-section', '#second-section', '#faq',
    '#second-section-2']);

  assert.deepEqual(attr('img', 'loading'), ['lazy', 'eager']);

  // Headings keep an id they had; a repeated title gets a numbered id.
  assert.deepEqual(attr('h2', 'id'), ['first-section', 'second-section', 'faq', 'second-section-2']);
  const nav = doc.querySelector(root, 'nav.toc');
  assert.notEqual(nav, null);
  assert.equal(doc.nextElementSibling(nav), doc.querySelector(root, 'h2'));
  assert.equal(doc.serializeNode(nav), '<nav class="toc"><ul>' +
    '<li><a href="#first-section">First section</a></li>' +
    '<li><a href="#second-section">Second section</a></li>' +
    '<li><a href="#faq">Questions</a></li>' +
    '<li><a href="#second-section-2">Second section</a></li></ul></nav>');

  // The rest of the page is untouched: same text once the contents list is
  // taken out.
  doc.removeChild(doc.parentNode(nav), nav);
  const original = parseHtmlDocumentNative(require('node:fs').readFileSync(PAGE, 'utf8'));
  const words = (d) => d.textContent(d.documentNode()).split(/\s+/).filter(Boolean).join(' ');
  assert.equal(words(doc), words(original));
});

test('rewrite-page leaves a page without headings, links or scripts as it parsed', () => {
  const input = '<!DOCTYPE html><title>t</title><p class=a>x &amp; y</p>';
  const doc = parseHtmlDocumentNative(input);
  assert.equal(run('rewrite-page.js', ['-'], input), doc.serializeNode(doc.documentNode()) + '\n');
});

// The same jobs written against the DOM (native-core/dom) print exactly what
// the store versions print.
test('the DOM versions of the examples print what the store versions print', () => {
  const fs = require('node:fs');
  const pages = [
    [PAGE, []],
    [PAGE, ['https://site.test/x/index.html']],
    ['-', ['https://h.test/x/y'], '<base href="/root/"><a href="b">B</a><a href="//cdn.test/c"> C\n </a><a href=x><img alt=" pic "></a>'],
    ['-', [], '<!DOCTYPE html><title>t</title><p class=a>x &amp; y</p>'],
    ['-', [], fs.readFileSync(PAGE, 'utf8').replace('<h2 id="faq">', '<h2>')],
  ];
  for (const [file, args, input = ''] of pages) {
    for (const job of ['extract-links.js', 'rewrite-page.js']) {
      const jobArgs = job === 'rewrite-page.js' ? [file] : [file, ...args];
      assert.equal(run(`dom-${job}`, jobArgs, input), run(job, jobArgs, input), `dom-${job} ${jobArgs.join(' ')}`);
    }
  }
});

test('the examples read a file as bytes, in the encoding the page has', () => {
  const os = require('node:os');
  const fs = require('node:fs');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-examples-'));
  const pages = {
    // Declared, undeclared but not UTF-8, and undeclared UTF-8.
    'declared.html': Buffer.from('<meta charset="windows-1252"><h2>Caf\xe9</h2><a href="/caf\xe9">Caf\xe9 \x80</a>', 'latin1'),
    'guessed.html': Buffer.from('<h2>Caf\xe9</h2><a href="/caf\xe9">Caf\xe9 \x80</a>', 'latin1'),
    'utf8.html': Buffer.from('<h2>Café</h2><a href="/café">Café €</a>'),
  };
  // The store versions and the DOM versions alike.
  for (const prefix of ['', 'dom-']) {
    const links = `${prefix}extract-links.js`;
    const rewrite = `${prefix}rewrite-page.js`;
    for (const [name, bytes] of Object.entries(pages)) {
      const file = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      assert.equal(run(links, [file]), '/café\tCafé €\n', `${links} ${name}`);
      assert.equal(run(links, ['-'], bytes), '/café\tCafé €\n', `${links} ${name} on standard input`);
      assert.equal(run(links, [file, 'https://h.test/']), 'https://h.test/caf%C3%A9\tCafé €\n', `${links} ${name}`);
      const out = run(rewrite, [file]);
      assert.match(out, /<h2 id="cafe">Café<\/h2><a href="\/café">Café €<\/a>/, `${rewrite} ${name}`);
    }
    // The output is UTF-8, and says so where the page declared another.
    assert.match(run(rewrite, [path.join(dir, 'declared.html')]), /^<html><head><meta charset="utf-8">/, rewrite);
    const httpEquiv = Buffer.from('<meta http-equiv="Content-Type" content="text/html; charset=windows-1252"><p>\xe9', 'latin1');
    assert.equal(run(rewrite, ['-'], httpEquiv),
      '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head><body><p>é</p></body></html>\n',
      rewrite);
  }
  fs.rmSync(dir, { recursive: true });
});

test('the examples end quietly when the reader stops early', { timeout: 60000 }, async () => {
  const { spawn } = require('node:child_process');
  let page = '';
  for (let i = 0; i < 100000; i++) page += `<h2>h${i}</h2><a href="/l${i}">link ${i}</a>`;
  for (const script of ['extract-links.js', 'rewrite-page.js', 'dom-extract-links.js', 'dom-rewrite-page.js']) {
    const child = spawn(process.execPath, [path.join(EXAMPLES, script), '-'], { stdio: ['pipe', 'pipe', 'pipe'] });
    child.stdin.end(page);
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    // As `| head -3` does: read a little, then close the pipe.
    child.stdout.once('data', () => child.stdout.destroy());
    const [status, signal] = await new Promise((resolve) => child.on('close', (...a) => resolve(a)));
    assert.equal(stderr, '', script);
    assert.deepEqual([status, signal], [0, null], script);
  }
});
