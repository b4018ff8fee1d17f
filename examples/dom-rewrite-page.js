#!/usr/bin/env node
'use strict';
// rewrite-page.js written against the DOM: rewrites an HTML page for
// publishing and prints the result:
//   - scripts in <head> move to the end of <body>, so the page shows first;
//   - links to other sites (http:, https:) open in a new tab without
//     giving the new page a handle on this one (target, rel);
//   - images without a loading attribute load lazily;
//   - every <h2> gets an id made from its text, and a table of contents
//     linking to them goes in front of the first <h2>;
//   - a declared encoding becomes UTF-8, the encoding of the output.
//
//   node examples/dom-rewrite-page.js page.html > page.out.html
const fs = require('node:fs');
const { isUtf8 } = require('node:buffer');
// In an application this is require('native-core/dom').
const { parseHTML, nativeDocumentOf } = require('../dom.js');

// A page given as bytes (a file, a response body) is decoded as a browser
// decodes it: by its byte order mark or <meta charset>, else as UTF-8 when
// the bytes are valid UTF-8 and as windows-1252 when they are not. Text is
// parsed as it is.
function parsePage(page) {
  if (typeof page === 'string') return parseHTML(page);
  return parseHTML(page, { defaultEncoding: isUtf8(page) ? 'utf-8' : null });
}

function slug(text) {
  return text.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'section';
}

function rewritePage(page) {
  const document = parsePage(page);

  for (const meta of document.querySelectorAll('meta[charset]')) meta.setAttribute('charset', 'utf-8');
  for (const meta of document.querySelectorAll('meta[http-equiv="content-type" i][content*="charset" i]')) {
    meta.setAttribute('content', 'text/html; charset=utf-8');
  }

  // append moves a node that is already in the tree.
  document.body.append(...document.querySelectorAll('head script'));

  for (const a of document.querySelectorAll('a[href^="http:"], a[href^="https:"]')) {
    a.setAttribute('target', '_blank');
    const rel = (a.getAttribute('rel') || '').split(/[\t\n\f\r ]+/).filter(Boolean);
    for (const token of ['noopener', 'noreferrer']) if (!rel.includes(token)) rel.push(token);
    a.setAttribute('rel', rel.join(' '));
  }

  for (const img of document.querySelectorAll('img:not([loading])')) img.setAttribute('loading', 'lazy');

  const headings = document.querySelectorAll('h2');
  if (headings.length) {
    const nav = document.createElement('nav');
    nav.className = 'toc';
    const list = nav.appendChild(document.createElement('ul'));
    for (const h2 of headings) {
      const title = h2.textContent.replace(/[\t\n\f\r ]+/g, ' ').trim();
      if (!h2.id) {
        const stem = slug(title);
        let id = stem;
        for (let n = 2; document.getElementById(id) !== null; n++) id = `${stem}-${n}`;
        h2.id = id;
      }
      const link = document.createElement('a');
      link.setAttribute('href', `#${h2.id}`);
      link.textContent = title;
      list.appendChild(document.createElement('li')).appendChild(link);
    }
    headings[0].before(nav);
  }

  // The whole document, doctype and all (outerHTML gives one element): the
  // store behind the DOM serializes its document node.
  const store = nativeDocumentOf(document);
  return store.serializeNode(store.documentNode());
}

if (require.main === module) {
  const [file = '-'] = process.argv.slice(2);
  // A reader that goes away early (`| head -3`) ends the output; that is
  // no error.
  process.stdout.on('error', (err) => {
    if (err.code !== 'EPIPE') throw err;
    process.exit(0);
  });
  const bytes = fs.readFileSync(file === '-' ? 0 : file);
  process.stdout.write(rewritePage(bytes) + '\n');
}

module.exports = { rewritePage };
