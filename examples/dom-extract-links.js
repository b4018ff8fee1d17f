#!/usr/bin/env node
'use strict';
// extract-links.js written against the DOM: lists the links of an HTML
// page, one line per <a href>: the address, a tab, and the link's text with
// its white space collapsed (an image link falls back to the image's alt
// text).
//
//   node examples/dom-extract-links.js page.html
//   curl -s https://example.org/ | node examples/dom-extract-links.js - https://example.org/
//
// With a base URL, addresses are resolved the way a browser resolves them:
// against the page's first <base href>, itself resolved against the URL.
const fs = require('node:fs');
const { isUtf8 } = require('node:buffer');
// In an application this is require('native-core/dom').
const { parseHTML } = require('../dom.js');

// A page given as bytes (a file, a response body) is decoded as a browser
// decodes it: by its byte order mark or <meta charset>, else as UTF-8 when
// the bytes are valid UTF-8 and as windows-1252 when they are not. Text is
// parsed as it is.
function parsePage(page) {
  if (typeof page === 'string') return parseHTML(page);
  return parseHTML(page, { defaultEncoding: isUtf8(page) ? 'utf-8' : null });
}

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
function extractLinks(page, baseUrl) {
  const document = parsePage(page);
  let base = baseUrl;
  const baseElement = document.querySelector('base[href]');
  if (baseElement !== null) base = resolve(baseElement.getAttribute('href'), baseUrl);
  return [...document.querySelectorAll('a[href]')].map((a) => {
    let text = collapse(a.textContent);
    if (text === '') {
      const img = a.querySelector('img[alt]');
      if (img !== null) text = collapse(img.getAttribute('alt'));
    }
    return { href: resolve(a.getAttribute('href'), base), text };
  });
}

if (require.main === module) {
  const [file = '-', baseUrl] = process.argv.slice(2);
  // A reader that goes away early (`| head -3`) ends the output; that is
  // no error.
  process.stdout.on('error', (err) => {
    if (err.code !== 'EPIPE') throw err;
    process.exit(0);
  });
  const bytes = fs.readFileSync(file === '-' ? 0 : file);
  for (const { href, text } of extractLinks(bytes, baseUrl)) {
    process.stdout.write(`${href}\t${text}\n`);
  }
}

module.exports = { extractLinks };
