'use strict';
// The pseudo-classes that HTML defines from attributes and the tree:
// :empty, :link / :any-link / :visited, :enabled, :lang(), :target,
// :required / :optional, :read-only / :read-write, :placeholder-shown,
// :indeterminate and :default, each with its edge cases; and the ones that
// stay refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

function fixture(html) {
  const d = parseHtmlDocumentNative(html);
  const label = (n) => d.getAttribute(n, 'id') ?? d.nodeName(n).toLowerCase();
  return {
    d,
    byId: (id) => d.elementById(d.documentNode(), id),
    all: (sel, root = d.body()) => d.querySelectorAll(root, sel).map(label),
  };
}

function expectAll(f, cases) {
  for (const [sel, want] of cases) assert.deepEqual(f.all(sel), want, sel);
}

test(':empty: no element child and no text with data; comments and empty text do not count', () => {
  const f = fixture(`<p id="e1"></p><p id="e2"><!--c--></p><p id="e3"> </p><p id="e4"><span id="e5"></span></p>
    <p id="e6">x</p><br id="e7">`);
  // An empty Text node made through the API.
  f.d.appendTextChild(f.byId('e1'), '');
  expectAll(f, [
    ['p:empty', ['e1', 'e2']],
    [':empty', ['e1', 'e2', 'e5', 'e7']],
    [':not(:empty)', ['e3', 'e4', 'e6']],
  ]);
  f.d.appendTextChild(f.byId('e2'), 'now');
  assert.equal(f.d.matchesSelector(f.byId('e2'), ':empty'), false);
});

test(':link and :any-link match a and area elements with href; :visited and :target match nothing', () => {
  const f = fixture(`<a id="l1" href="">x</a><a id="l2">y</a><map><area id="l3" href="z"><area id="l4"></map>
    <link id="l5" href="s.css"><div id="l6" href="x"></div><p id="target"></p>`);
  expectAll(f, [
    [':link', ['l1', 'l3']],
    [':any-link', ['l1', 'l3']],
    ['a:link', ['l1']],
    [':visited', []],
    [':link:visited', []],
    [':link, :visited', ['l1', 'l3']],
    [':target', []],
    ['#target:target', []],
    ['p:not(:target)', ['target']],
  ]);
});

test(':enabled: the elements that can be disabled, without a disabled attribute', () => {
  const f = fixture(`<form><fieldset id="fs1"><input id="i1"><input id="i2" disabled></fieldset>
    <fieldset id="fs2" disabled><input id="i3"></fieldset>
    <button id="b1"></button><select id="s1"><optgroup id="g1" disabled><option id="o1"></option></optgroup></select>
    <textarea id="t1" disabled></textarea><div id="d1"></div><a id="a1" href="x"></a></form>`);
  expectAll(f, [
    [':enabled', ['fs1', 'i1', 'i3', 'b1', 's1', 'o1']], // nothing is inherited, as for :disabled
    [':disabled', ['i2', 'fs2', 'g1', 't1']],
    ['input:not(:enabled)', ['i2']],
  ]);
});

test(':lang() matches the nearest lang attribute by extended filtering, case-blind', () => {
  const f = fixture(`<div id="g1" lang="en-US"><p id="g2"></p><p id="g3" lang="fr-CA"></p><p id="g4" lang=""></p>
    <p id="g5" lang="de-Latn-DE"></p><p id="g6" lang="de-x-DE"></p></div><p id="g7"></p>`);
  expectAll(f, [
    [':lang(en)', ['g1', 'g2']],
    [':lang(EN-us)', ['g1', 'g2']],
    [':lang(en-GB)', []],
    [':lang(e)', []], // whole subtags only
    [':lang(fr, de)', ['g3', 'g5', 'g6']],
    [':lang("fr")', ['g3']],
    [':lang("*-US")', ['g1', 'g2']],
    [':lang(*-CA)', ['g3']],
    [':lang(\\*)', ['g1', 'g2', 'g3', 'g5', 'g6']], // every element with a language
    [':lang(de-DE)', ['g5']], // skips Latn, not the singleton x
    [':lang("")', ['g4']],
    ['p:not(:lang(en))', ['g3', 'g4', 'g5', 'g6', 'g7']],
  ]);
  // Outside the document, nothing above supplies a language.
  const copy = f.d.cloneNode(f.byId('g2'), false);
  assert.equal(f.d.matchesSelector(copy, ':lang(en)'), false);
  for (const bad of [':lang()', ':lang(en,)', ':lang(1.5)', ':lang("en)']) {
    assert.throws(() => f.all(bad), { message: `unsupported selector \`${bad}\`` }, bad);
  }
});

test(':required and :optional by element and input type', () => {
  const f = fixture(`<input id="r1" required><input id="r2" type="hidden" required><input id="r3" type="CHECKBOX" required>
    <input id="r4" type="submit" required><input id="r5"><select id="r6" required></select><textarea id="r7"></textarea>
    <button id="r8" required></button><input id="r9" type="bogus" required>`);
  expectAll(f, [
    [':required', ['r1', 'r3', 'r6', 'r9']],
    [':optional', ['r2', 'r4', 'r5', 'r7']],
  ]);
});

test(':read-write and :read-only: text controls without readonly or disabled, and editable content', () => {
  const f = fixture(`<input id="w1"><input id="w2" readonly><input id="w3" disabled><input id="w4" type="checkbox">
    <input id="w5" type="number"><textarea id="w6"></textarea><textarea id="w7" readonly></textarea>
    <div id="w8" contenteditable><p id="w9"></p><span id="w10" contenteditable="false"><b id="w11"></b></span>
    <input id="w12" readonly></div><div id="w13" contenteditable="bogus"></div><div id="w14" contenteditable="PLAINTEXT-ONLY"></div>`);
  expectAll(f, [
    [':read-write', ['w1', 'w5', 'w6', 'w8', 'w9', 'w14']],
    ['input:read-only, textarea:read-only, span:read-only, b:read-only, #w13:read-only', ['w2', 'w3', 'w4', 'w7', 'w10', 'w11', 'w12', 'w13']],
  ]);
  assert.equal(f.d.matchesSelector(f.d.body(), ':read-only'), true);
});

test(':placeholder-shown: a placeholder and an empty value', () => {
  const f = fixture(`<input id="p1" placeholder="x"><input id="p2" placeholder="x" value="v">
    <input id="p3" placeholder="x" value=""><input id="p4" type="number" placeholder="x" value="abc">
    <input id="p5" type="number" placeholder="x" value="1e3"><input id="p6" type="checkbox" placeholder="x">
    <textarea id="p7" placeholder="x"></textarea><textarea id="p8" placeholder="x">t</textarea><input id="p9">
    <input id="p10" type="email" placeholder="x" value="  "><input id="p11" placeholder="x" value="  ">
    <input id="p12" placeholder="x" value="&#10;">`);
  expectAll(f, [[':placeholder-shown', ['p1', 'p3', 'p4', 'p7', 'p10', 'p12']]]);
});

test(':indeterminate: progress without value, radio buttons whose group has none checked', () => {
  const f = fixture(`<progress id="n1"></progress><progress id="n2" value="1"></progress>
    <form><input type="radio" id="n3" name="a"><input type="radio" id="n4" name="a" checked>
    <input type="radio" id="n5" name="b"><input type="radio" id="n6" name="A"></form>
    <input type="radio" id="n7" name="a"><input type="radio" id="n8"><input type="checkbox" id="n9">`);
  expectAll(f, [[':indeterminate', ['n1', 'n5', 'n6', 'n7', 'n8']]]);
  // A form attribute moves a button into that form's group.
  f.d.setAttribute(f.byId('n7'), 'form', 'f');
  f.d.setAttribute(f.d.querySelector(f.d.body(), 'form'), 'id', 'f');
  assert.equal(f.d.matchesSelector(f.byId('n7'), ':indeterminate'), false);
  // Detached, a radio button is in a group of its own tree only.
  const copy = f.d.cloneNode(f.byId('n3'), false);
  assert.equal(f.d.matchesSelector(copy, ':indeterminate'), true);
});

test(':default: selected options, checked boxes and the first submit button of each form', () => {
  const f = fixture(`<input type="submit" id="f0" form="other">
    <form id="main"><input id="f1"><button id="f2" type="button"></button><button id="f3">go</button>
    <input id="f4" type="submit"><input id="f5" type="image"></form>
    <form id="other"><input type="submit" id="f6"></form><button id="f7"></button>
    <select><option id="f8" selected></option><option id="f9"></option></select>
    <input type="checkbox" id="f10" checked><input type="radio" id="f11" checked><input type="radio" id="f12">`);
  expectAll(f, [[':default', ['f0', 'f3', 'f8', 'f10', 'f11']]]);
  // The earlier button of the form stops being a submit button.
  f.d.setAttribute(f.byId('f3'), 'type', 'reset');
  assert.deepEqual(f.all('form :default'), ['f4']);
});

test('pseudo-elements and interactive pseudo-classes stay refused', () => {
  const d = new NativeDocument();
  for (const sel of ['a:hover', ':focus', ':active', ':focus-within', ':focus-visible', 'p::before', 'p:before',
    '::first-line', ':first-letter', ':enabledx', ':Empty', ':LINK']) {
    assert.throws(() => d.querySelectorAll(d.body(), sel), { message: `unsupported selector \`${sel}\`` }, sel);
  }
});
