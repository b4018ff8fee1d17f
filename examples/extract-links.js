#!/usr/bin/env node
'use strict';
// Lists the links of an HTML page, one line per <a href>: the address, a
// tab, and the link's text with its white space collapsed (an image link
// falls back to the image's alt text).
//
//   node examples/extract-links.js page.html
//   curl -s https://example.org/ | node examples/extract-links.js - https://example.org/
//
// With a base URL, addresses are resolved the way a browser resolves them:
// against the page's first <base href>, itself resolved against the URL.
const fs = require('node:fs');
// In an application this is require('native-core').
const { parseHtmlDocumentNative } = require('..');

function resolve(href, base) {
  if (base === undefined) return href;
  try {
    return new URL(href, base).href;
  } catch {
    return href;
  }
}

function collapse(text) {
  return text.replace(/[\t\n\f\r ]+/g, ' ').trim();
}

// Returns [{ href, text }] in document order.
function extractLinks(html, baseUrl) {
  const doc = parseHtmlDocumentNative(html);
  const root = doc.documentNode();
  let base = baseUrl;
  const baseElement = doc.querySelector(root, 'base[href]');
  if (baseElement !== null) base = resolve(doc.getAttribute(baseElement, 'href'), baseUrl);
  return doc.querySelectorAll(root, 'a[href]').map((a) => {
    let text = collapse(doc.textContent(a));
    if (text === '') {
      const img = doc.querySelector(a, 'img[alt]');
      if (img !== null) text = collapse(doc.getAttribute(img, 'alt'));
    }
    return { href: resolve(doc.getAttribute(a, 'href'), base), text };
  });
}

if (require.main === module) {
  const [file = '-', baseUrl] = process.argv.slice(2);
  const html = fs.readFileSync(file === '-' ? 0 : file, 'utf8');
  for (const { href, text } of extractLinks(html, baseUrl)) {
    process.stdout.write(`${href}\t${text}\n`);
  }
}

module.exports = { extractLinks };
