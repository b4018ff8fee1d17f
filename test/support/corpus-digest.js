'use strict';
// Prints one line per page: the page's name and a SHA-256 digest of what the
// package makes of it, for comparing two builds (the arm64 addon under
// emulation against the x64 one). Each page goes in both as a string and as
// bytes, and each document contributes its serialization, a dump of every
// node (number, parent, type, name, attributes, value) and the results of a
// selector mix. Usage: node corpus-digest.js PACKAGE_DIR PAGE...
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const [pkg, ...files] = process.argv.slice(2);
const nc = require(path.resolve(pkg));

const SELECTORS = ['div', '#main', '.content', 'a[href]', 'div p', 'ul > li', 'li:nth-child(2n+1)',
  'a:not([href^="http"])', 'h1, h2, h3', 'table tr td', 'div > div > a', 'p + p', 'li ~ li',
  '[class*=nav] a', 'div:has(> img)', 'body *', 'script, style', '[id]', 'input[type=hidden i]'];

function digestOf(doc, hash) {
  const root = doc.documentNode();
  hash.update(doc.serializeNode(root));
  for (const n of doc.documentOrderIds(root)) {
    const type = doc.nodeType(n);
    let line = `\n${n} ${doc.parentNode(n)} ${type} ${doc.nodeName(n)}`;
    if (type === 1) {
      for (const a of doc.attributeNames(n)) line += ` ${a}=${JSON.stringify(doc.getAttribute(n, a))}`;
      const content = doc.templateContent(n);
      if (content !== null) line += ` content ${doc.serializeChildren(content).length}`;
    } else {
      line += ` ${JSON.stringify(doc.nodeValue(n))}`;
    }
    hash.update(line);
  }
  for (const s of SELECTORS) hash.update(`\n${s}: ${doc.querySelectorAll(root, s).join(',')}`);
  hash.update(`\ntext ${doc.textContent(doc.documentElement())}`);
}

const out = [];
for (const file of files) {
  const bytes = fs.readFileSync(file);
  const hash = crypto.createHash('sha256');
  digestOf(nc.parseHtmlDocumentNative(bytes.toString('utf8')), hash);
  digestOf(nc.parseHtmlBytes(bytes), hash);
  out.push(`${path.basename(file)} ${hash.digest('hex')}`);
}
process.stdout.write(`${out.join('\n')}\n`);
