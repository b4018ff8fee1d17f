#!/usr/bin/env node
'use strict';
// Rewrites an HTML page for publishing and prints the result:
//   - scripts in <head> move to the end of <body>, so the page shows first;
//   - links to other sites (http:, https:) open in a new tab without
//     giving the new page a handle on this one (target, rel);
//   - images without a loading attribute load lazily;
//   - every <h2> gets an id made from its text, and a table of contents
//     linking to them goes in front of the first <h2>;
//   - a declared encoding becomes UTF-8, the encoding of the output.
//
//   node examples/rewrite-page.js page.html > page.out.html
const fs = require('node:fs');
const { isUtf8 } = require('node:buffer');
// In an application this is require('native-core').
const { parseHtmlBytes, parseHtmlDocumentNative } = require('..');

// A page given as bytes (a file, a response body) is decoded as a browser
// decodes it: by its byte order mark or <meta charset>, else as UTF-8 when
// the bytes are valid UTF-8 and as windows-1252 when they are not. Text is
// parsed as it is.
function parsePage(page) {
  if (typeof page === 'string') return parseHtmlDocumentNative(page);
  return parseHtmlBytes(page, { defaultEncoding: isUtf8(page) ? 'utf-8' : null });
}

function slug(text) {
  return text.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'section';
}

function rewritePage(page) {
  const doc = parsePage(page);
  const root = doc.documentNode();

  for (const meta of doc.querySelectorAll(root, 'meta[charset]')) doc.setAttribute(meta, 'charset', 'utf-8');
  for (const meta of doc.querySelectorAll(root, 'meta[http-equiv="content-type" i][content*="charset" i]')) {
    doc.setAttribute(meta, 'content', 'text/html; charset=utf-8');
  }

  // appendChild moves a node that is already in the tree.
  for (const script of doc.querySelectorAll(root, 'head script')) {
    doc.appendChild(doc.body(), script);
  }

  for (const a of doc.querySelectorAll(root, 'a[href^="http:"], a[href^="https:"]')) {
    doc.setAttribute(a, 'target', '_blank');
    const rel = (doc.getAttribute(a, 'rel') || '').split(/[\t\n\f\r ]+/).filter(Boolean);
    for (const token of ['noopener', 'noreferrer']) if (!rel.includes(token)) rel.push(token);
    doc.setAttribute(a, 'rel', rel.join(' '));
  }

  for (const img of doc.querySelectorAll(root, 'img:not([loading])')) {
    doc.setAttribute(img, 'loading', 'lazy');
  }

  const headings = doc.querySelectorAll(root, 'h2');
  if (headings.length) {
    const nav = doc.createElement('nav');
    doc.setAttribute(nav, 'class', 'toc');
    const list = doc.createElement('ul');
    doc.appendChild(nav, list);
    for (const h2 of headings) {
      const title = doc.textContent(h2).replace(/[\t\n\f\r ]+/g, ' ').trim();
      let id = doc.getAttribute(h2, 'id');
      if (id === null) {
        const stem = slug(title);
        id = stem;
        for (let n = 2; doc.elementById(root, id) !== null; n++) id = `${stem}-${n}`;
        doc.setAttribute(h2, 'id', id);
      }
      const item = doc.createElement('li');
      doc.appendChildWithAttributeAndTextInit(item, doc.createElement('a'), 'href', `#${id}`, title);
      doc.appendChild(list, item);
    }
    doc.insertBefore(doc.parentNode(headings[0]), nav, headings[0]);
  }

  return doc.serializeNode(root);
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
