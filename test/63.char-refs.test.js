'use strict';
// Character references, decoded by the tokenizer: numeric ranges and their
// replacements, the windows-1252 table for 0x80 to 0x9F, named references
// with their longest-match and missing-semicolon rules, and the stricter
// rule for attribute values. Independent of the html5lib data, so these
// paths are covered whether or not it is present.
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseHtmlDocumentNative } = require('..');

// What text content and an attribute value hold after parsing src.
function inText(src) {
  const doc = parseHtmlDocumentNative(`<body><p>${src}</p>`);
  return doc.textContent(doc.querySelector(doc.documentNode(), 'p'));
}
function inAttribute(src, quote) {
  const doc = parseHtmlDocumentNative(`<body><p title=${quote}${src}${quote}>`);
  return doc.getAttribute(doc.querySelector(doc.documentNode(), 'p'), 'title');
}
function check(src, text, attribute = text) {
  assert.equal(inText(src), text, `${JSON.stringify(src)} in text`);
  for (const q of ['"', "'"]) assert.equal(inAttribute(src, q), attribute, `${JSON.stringify(src)} in a ${q}-quoted value`);
  if (!/[\s"'<>=`]/.test(src)) assert.equal(inAttribute(src, ''), attribute, `${JSON.stringify(src)} in an unquoted value`);
}

// 0x80 to 0x9F: the windows-1252 character each number stands for; the five
// numbers the table leaves out stand for themselves.
const WINDOWS_1252 = {
  0x80: 0x20AC, 0x81: 0x81, 0x82: 0x201A, 0x83: 0x0192, 0x84: 0x201E, 0x85: 0x2026, 0x86: 0x2020, 0x87: 0x2021,
  0x88: 0x02C6, 0x89: 0x2030, 0x8A: 0x0160, 0x8B: 0x2039, 0x8C: 0x0152, 0x8D: 0x8D, 0x8E: 0x017D, 0x8F: 0x8F,
  0x90: 0x90, 0x91: 0x2018, 0x92: 0x2019, 0x93: 0x201C, 0x94: 0x201D, 0x95: 0x2022, 0x96: 0x2013, 0x97: 0x2014,
  0x98: 0x02DC, 0x99: 0x2122, 0x9A: 0x0161, 0x9B: 0x203A, 0x9C: 0x0153, 0x9D: 0x9D, 0x9E: 0x017E, 0x9F: 0x0178,
};

test('numeric references: the windows-1252 replacements for 0x80 to 0x9F', () => {
  for (let n = 0x80; n <= 0x9F; n++) {
    const want = String.fromCodePoint(WINDOWS_1252[n]);
    check(`&#x${n.toString(16)};`, want);
    check(`&#${n};`, want);
    check(`&#X${n.toString(16).toUpperCase()}`, want);  // no semicolon
  }
  // The neighbours are not replaced.
  check('&#x7F;', '\u007F');
  check('&#xA0;', '\u00A0');
});

test('numeric references: zero, surrogates and values past U+10FFFF give U+FFFD; the rest stand for themselves', () => {
  const cases = [
    ['&#0;', '\uFFFD'],
    ['&#x0;', '\uFFFD'],
    ['&#xD800;', '\uFFFD'],
    ['&#xDBFF;&#xDC00;', '\uFFFD\uFFFD'],  // a pair written as two references is not joined
    ['&#xDFFF;', '\uFFFD'],
    ['&#55296;', '\uFFFD'],
    ['&#x110000;', '\uFFFD'],
    ['&#1114112;', '\uFFFD'],
    ['&#xFFFFFFFF;', '\uFFFD'],
    ['&#x100000000000041;', '\uFFFD'],  // no wrap-around to a small number
    ['&#99999999999999999999;', '\uFFFD'],
    ['&#x10FFFF;', '\u{10FFFF}'],
    ['&#1114111;', '\u{10FFFF}'],
    // Noncharacters and controls are errors that keep their character.
    ['&#xFDD0;', '\uFDD0'],
    ['&#xFDEF;', '\uFDEF'],
    ['&#xFFFE;', '\uFFFE'],
    ['&#xFFFF;', '\uFFFF'],
    ['&#x1FFFE;', '\u{1FFFE}'],
    ['&#x10FFFE;', '\u{10FFFE}'],
    ['&#x1;', '\u0001'],
    ['&#x0D;', '\r'],  // not turned into a line feed: normalization is over by then
    ['&#9;&#10;&#12;&#32;', '\t\n\f '],
    ['&#xD7FF;&#xE000;', '\uD7FF\uE000'],
    ['&#x20AC;&#x1F600;', '\u20AC\u{1F600}'],
    ['&#65;&#x41;&#X41;&#x0000000041;&#00000065;', 'AAAAA'],
    ['&#x41;&#x61;&#xaBc;', 'Aa\u0ABC'],
  ];
  for (const [src, want] of cases) check(src, want);
});

test('numeric references: a missing semicolon ends the number; no digits leave the text as it was', () => {
  const cases = [
    ['&#65', 'A'],
    ['&#65x', 'Ax'],
    ['&#x41g', 'Ag'],
    ['&#x41-', 'A-'],
    ['&#65=', 'A='],  // unlike named references, also in attribute values
    ['&#128x', '\u20ACx'],
    ['&#x', '&#x'],
    ['&#x;', '&#x;'],
    ['&#X;', '&#X;'],
    ['&#xg;', '&#xg;'],
    ['&#', '&#'],
    ['&#;', '&#;'],
    ['&#a;', '&#a;'],
    ['&# 65;', '&# 65;'],
  ];
  for (const [src, want] of cases) check(src, want);
});

test('named references: exact names, case, multi-character values', () => {
  const cases = [
    ['&amp;', '&'],
    ['&AMP;', '&'],
    ['&lt;&gt;&quot;&apos;', '<>"\''],
    ['&nbsp;', '\u00A0'],
    ['&Aacute;&aacute;', '\u00C1\u00E1'],
    ['&copysr;', '\u2117'],
    ['&NotEqualTilde;', '\u2242\u0338'],
    ['&acE;', '\u223E\u0333'],
    ['&fjlig;', 'fj'],
    ['&Amp;', '&Amp;'],  // names are case-sensitive
    ['&unknown;', '&unknown;'],
    ['&;', '&;'],
    ['& ', '& '],
    ['&', '&'],
    ['&&amp;', '&&'],
    ['&amp;amp;', '&amp;'],  // decoded once
  ];
  for (const [src, want] of cases) check(src, want);
});

test('named references: the longest name that matches, and the names that may lack a semicolon', () => {
  // [source, in text, in an attribute value]. In an attribute value a match
  // without its semicolon that is followed by "=" or an ASCII letter or
  // digit is left as written.
  const cases = [
    ['&amp', '&'],
    ['&AMP', '&'],
    ['&nbsp', '\u00A0'],
    ['&copy', '\u00A9'],
    ['&aacute', '\u00E1'],
    ['&ampx', '&x', '&ampx'],
    ['&amp1', '&1', '&amp1'],
    ['&ampX', '&X', '&ampX'],
    ['&amp=', '&=', '&amp='],
    ['&amp-', '&-'],
    ['&amp;x', '&x'],
    ['&amp;=', '&='],
    ['&amp\u00e9', '&\u00e9'],  // not an ASCII letter
    ['&notin;', '\u2209'],
    ['&notin', '\u00ACin', '&notin'],  // "notin" needs its semicolon; "not" does not
    ['&notit;', '\u00ACit;', '&notit;'],
    ['&noti', '\u00ACi', '&noti'],
    ['&not;', '\u00AC'],
    ['&not', '\u00AC'],
    ['&lta', '<a', '&lta'],
    ['&lt;a', '<a'],
    ['&Aacutex', '\u00C1x', '&Aacutex'],
    ['&apos', '&apos'],  // no form without a semicolon
    ['&hellip', '&hellip'],
    ['&xyz', '&xyz'],
    ['&ltxyz;', '<xyz;', '&ltxyz;'],
    ['&gt&lt', '><'],
  ];
  for (const [src, text, attribute] of cases) check(src, text, attribute);
});

test('references are decoded in RCDATA and left alone in raw text, script data and comments', () => {
  const doc = parseHtmlDocumentNative('<head><title>&amp;&#x80;&notin</title><style>&amp;</style>' +
    '<script>&lt;&#65;</script></head><body><textarea>&lt;b&gt;&#x9F;</textarea><xmp>&amp;</xmp><!--&amp;-->');
  const text = (sel) => doc.textContent(doc.querySelector(doc.documentNode(), sel));
  assert.equal(text('title'), '&\u20AC\u00ACin');
  assert.equal(text('textarea'), '<b>\u0178');
  assert.equal(text('style'), '&amp;');
  assert.equal(text('script'), '&lt;&#65;');
  assert.equal(text('xmp'), '&amp;');
  const body = doc.body();
  assert.equal(doc.nodeValue(doc.lastChild(body)), '&amp;');
});
