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
