'use strict';
// The training run of the profile-guided prebuilt binaries: loads the
// instrumented addon named on the command line behind a copy of the
// package's JavaScript and runs the work the package is used for over the
// corpus: parsing (strings and bytes, documents and fragments), selector
// queries, serialization, text content, and the DOM module's walks and
// changes. The addon's profile runtime writes the counts when the process
// exits (LLVM_PROFILE_FILE names the file). Code this leaves unrun is
// compiled as cold, so each public path should get at least some use here.
// --pages N runs the same work over N of the pages (a pass under an
// emulated CPU, for the loops chosen at run time on other machines).
//   node scripts/pgo-train.js <native_core.node> [--pages N]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const addonFile = path.resolve(process.argv[2] || '');
if (!process.argv[2] || !fs.existsSync(addonFile)) {
  console.error('usage: node scripts/pgo-train.js <native_core.node>');
  process.exit(2);
}

// The package's loader takes build/Release/native_core.node over anything
// else, so a copy of the JavaScript with the addon there loads only it.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-train-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
for (const f of ['index.js', 'dom.js', 'package.json', 'lib']) fs.cpSync(path.join(root, f), path.join(tmp, f), { recursive: true });
fs.symlinkSync(path.join(root, 'node_modules'), path.join(tmp, 'node_modules'));
fs.mkdirSync(path.join(tmp, 'build', 'Release'), { recursive: true });
fs.copyFileSync(addonFile, path.join(tmp, 'build', 'Release', 'native_core.node'));
const nc = require(tmp);
const dom = require(path.join(tmp, 'dom.js'));

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json', { paths: [root] })), 'files');
const pagesArg = process.argv.indexOf('--pages');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort();
const count = pagesArg > 0 ? Math.min(files.length, Number(process.argv[pagesArg + 1])) : files.length;
const pages = Array.from({ length: count }, (_, i) => files[Math.floor((i * files.length) / count)])
  .map((f) => fs.readFileSync(path.join(dir, f), 'utf8'));

// The selectors of the query benchmarks: every kind of compound and
// combinator the engine has a path for.
const SELECTORS = ['div', '#main', '.content', 'a[href]', 'div p', 'ul > li', 'li:nth-child(2n+1)',
  'a:not([href^="http"])', 'h1, h2, h3', 'table tr td', 'div > div > a', 'p + p', 'li ~ li',
  '[class*=nav] a', 'div:has(> img)', 'body *', 'input[type=text i]', ':is(h1, h2) + p',
  'li:last-child', 'p:first-of-type', ':root > body', 'a[href$=".html"]', 'td:empty'];

let sink = 0;
// The store's API, over every page.
for (const page of pages) {
  const doc = nc.parseHtmlDocumentNative(page);
  const top = doc.documentNode();
  for (const s of SELECTORS) sink += doc.querySelectorAll(top, s).length;
  sink += doc.serializeNode(top).length;
}
// Bytes with their encoding found, a part of the pages.
for (let i = 0; i < pages.length; i += 4) sink += nc.parseHtmlBytes(Buffer.from(pages[i])) ? 1 : 0;

// The DOM module: scraping, a full walk, a rewrite, fragments and building,
// on a part of the pages.
function walk(node) {
  for (let c = node.firstChild; c !== null; c = c.nextSibling) {
    sink += c.nodeType;
    if (c.nodeType === 1) sink += c.tagName.length + c.id.length + c.className.length;
    walk(c);
  }
}
for (let i = 0; i < pages.length; i += 3) {
  const doc = dom.parseHTML(pages[i]);
  for (const a of doc.querySelectorAll('a[href]')) sink += a.getAttribute('href').length + a.textContent.length;
  sink += doc.title.length + (doc.getElementById('main') ? 1 : 0) + doc.getElementsByTagName('div').length;
  walk(doc);
  for (const s of doc.querySelectorAll('script')) s.remove();
  for (const a of doc.querySelectorAll('a')) a.setAttribute('rel', 'nofollow');
  const body = doc.body;
  if (body) {
    const div = doc.createElement('div');
    div.innerHTML = '<p class="x">one <b>two</b> &amp; three</p><table><tr><td>cell</table>';
    body.insertBefore(div, body.firstChild);
    for (const p of body.querySelectorAll('p')) sink += p.closest('div') ? 1 : 0;
    sink += body.innerHTML.length + body.textContent.length;
    div.remove();
  }
  sink += doc.documentElement.outerHTML.length;
}
{
  const doc = dom.createDocument();
  const root2 = doc.createElement('div');
  for (let i = 0; i < 5000; i++) {
    const e = doc.createElement('span');
    e.className = 'item';
    e.appendChild(doc.createTextNode(`item ${i}`));
    root2.appendChild(e);
  }
  doc.body.appendChild(root2);
  sink += root2.innerHTML.length + doc.querySelectorAll('span.item').length;
}
if (sink === 0.5) console.log(sink);
