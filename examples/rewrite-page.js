#!/usr/bin/env node
'use strict';
// Rewrites an HTML page for publishing and prints the result:
//   - scripts in <head> move to the end of <body>, so the page shows first;
//   - links to other sites (http:, https:) open in a new tab without
//     giving the new page a handle on this one (target, rel);
//   - images without a loading attribute load lazily;
//   - every <h2> gets an id made from its text, and a table of contents
//     linking to them goes in front of the first <h2>.
//
//   node examples/rewrite-page.js page.html > page.out.html
const fs = require('node:fs');
// In an application this is require('native-core').
const { parseHtmlDocumentNative } = require('..');

function slug(text) {
  return text.toLowerCase().normalize('NFKD').replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'section';
}

function rewritePage(html) {
  const doc = parseHtmlDocumentNative(html);
  const root = doc.documentNode();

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
  const html = fs.readFileSync(file === '-' ? 0 : file, 'utf8');
  process.stdout.write(rewritePage(html) + '\n');
}

module.exports = { rewritePage };
