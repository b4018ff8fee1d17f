'use strict';
// The repair of tables that the parse leaves inside a p (quirks mode) or a
// caption: they are moved out to stand right after it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');
const tree = require('./support/tree');

const dumpOf = (doc, id) => tree.dump(tree.fromNative(doc, id));
const lines = (...l) => l.join('\n');

test('documents', () => {
  const cases = [
    // [markup, expected dump of the body]
    ['<p>a<table></table>b<i>c</i>', ['| <p>', '|   "a"', '| <table>', '| "b"', '| <i>', '|   "c"']],
    // With a doctype the parser closes the p itself: nothing to repair.
    ['<!DOCTYPE html><p>a<table></table>b<i>c</i>', ['| <p>', '|   "a"', '| <table>', '| "b"', '| <i>', '|   "c"']],
    // Nodes of every kind follow the table out, in their order, before the
    // p's next sibling.
    ['<div><p><table></table><!--c-->b</p><span></span></div>',
      ['| <div>', '|   <p>', '|   <table>', '|   <!-- c -->', '|   "b"', '|   <span>']],
    // Only the first table starts the move; what follows goes with it.
    ['<p>a<table></table>b<table id="t2"></table></p>x',
      ['| <p>', '|   "a"', '| <table>', '| "b"', '| <table>', '|   id="t2"', '| "x"']],
    // Only direct children count.
    ['<p><b><table></table></b></p>', ['| <p>', '|   <b>', '|     <table>']],
    // Caption: every table moves, each right after the caption, so they end
    // up in reverse order; other children stay.
    ['<table><caption>x<table id="a"></table><table id="b"></table>y</caption></table>',
      ['| <table>', '|   <caption>', '|     "x"', '|     "y"', '|   <table>', '|     id="b"', '|   <table>', '|     id="a"']],
    ['<table><caption><table></table></caption></table>', ['| <table>', '|   <caption>', '|   <table>']],
  ];
  for (const [html, expected] of cases) {
    const doc = parseHtmlDocumentNative(html);
    assert.equal(dumpOf(doc, doc.body()), expected.join('\n'), html);
  }
});

test('template contents are not repaired', () => {
  const doc = parseHtmlDocumentNative('<template><p><table></table></p></template>');
  const template = doc.firstChild(doc.head());
  assert.equal(doc.serializeNode(template), '<template><p><table></table></p></template>');
});

test('fragments: the container is the root of the pass, and is not itself treated', () => {
  const doc = new NativeDocument();
  const p = doc.createElement('p');
  doc.setInnerHtml(p, '<table></table>');
  assert.equal(dumpOf(doc, p), '| <table>');
  const f = doc.createHtmlFragment('<caption>c<table></table></caption>', 'table');
  assert.equal(dumpOf(doc, f), lines('| <caption>', '|   "c"', '| <table>'));
  const body = doc.body();
  doc.insertHtmlFragment(body, null, '<caption><table id="t"></table></caption>', 'table');
  assert.equal(dumpOf(doc, body), lines('| <caption>', '| <table>', '|   id="t"'));
});
