'use strict';
// Candidate lists for forms, labels, options, custom elements and the
// window's named properties.
const test = require('node:test');
const assert = require('node:assert/strict');
const { NativeDocument } = require('..');

const BASE = 4294967296;
const invalid = (n) => ({ code: 'GenericFailure', message: `invalid node id NodeId { index: ${n - BASE}, generation: 1 }` });

// el(parent, 'input', {type: 'hidden'}) creates, sets attributes, appends
// (parent null: detached).
function maker(d) {
  return (parent, name, attrs = {}) => {
    const e = d.createElement(name);
    for (const [k, v] of Object.entries(attrs)) d.setAttribute(e, k, v);
    if (parent !== null) d.appendChild(parent, e);
    return e;
  };
}

test('formControlIds: nested controls, then controls that name the form', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const before = el(d.body(), 'input', { form: 'f' }); // before the form, still associated
  const form = el(d.body(), 'form', { id: 'f' });
  const input = el(form, 'input');
  const fieldset = el(form, 'fieldset');
  const button = el(fieldset, 'button');
  const own = el(form, 'select', { form: 'f' }); // names its own form: second part
  el(form, 'textarea', { form: 'other' }); // belongs elsewhere
  const emptyForm = el(form, 'output', { form: '' }); // empty: nested
  el(form, 'img');
  el(form, 'label');
  const obj = el(form, 'object');
  const after = el(d.body(), 'input', { form: 'f' });
  el(d.body(), 'input', { form: 'F' }); // byte for byte
  el(d.body(), 'input');
  el(null, 'input', { form: 'f' }); // not in the document

  assert.deepEqual(d.formControlIds(form), [input, fieldset, button, emptyForm, obj, before, own, after]);

  // Without an id only nested controls count, whatever they name.
  const plain = el(d.body(), 'form');
  const p1 = el(plain, 'input');
  const plainNamed = el(plain, 'input', { form: 'f' });
  assert.deepEqual(d.formControlIds(plain), [p1]);

  // A detached form still lists its nested controls.
  const loose = el(null, 'form', { id: 'f' });
  const l1 = el(loose, 'button');
  assert.deepEqual(d.formControlIds(loose), [l1, before, own, after, plainNamed]);
});

test('labelControlId: the for target, else the first labelable descendant', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const div = el(d.body(), 'div', { id: 'x' });
  el(d.body(), 'input', { id: 'x' }); // a later duplicate does not win

  const cases = [
    // [label children builder, for attribute, expected (function of created nodes)]
    ['for names a div', (l) => el(l, 'input'), 'x', () => div],
    ['for names nothing', (l) => el(l, 'input'), 'missing', () => null],
    ['empty for: descendant', (l) => el(el(l, 'span'), 'input'), '', (made) => made],
    ['no for: descendant', (l) => el(l, 'meter'), undefined, (made) => made],
    ['no labelable descendant', (l) => el(l, 'span'), undefined, () => null],
    ['hidden input skipped', (l) => { el(l, 'input', { type: 'HIDDEN' }); return el(l, 'textarea'); }, undefined, (made) => made],
    ['"hidden " is not hidden', (l) => el(l, 'input', { type: 'hidden ' }), undefined, (made) => made],
    ['input without type', (l) => el(l, 'input'), undefined, (made) => made],
  ];
  for (const [what, fill, forValue, expected] of cases) {
    const attrs = forValue === undefined ? {} : { for: forValue };
    const label = el(d.body(), 'label', attrs);
    const made = fill(label);
    assert.equal(d.labelControlId(label), expected(made), what);
  }
  // A detached label with for still looks in the document.
  const loose = el(null, 'label', { for: 'x' });
  assert.equal(d.labelControlId(loose), div);
});

test('labelIdsForControl: labels by for and by first labelable descendant', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const l1 = el(d.body(), 'label', { for: 'a' });
  const wrap = el(d.body(), 'label');
  const input = el(wrap, 'input', { id: 'a' });
  const wrapEmptyFor = el(d.body(), 'label', { for: '' });
  el(wrapEmptyFor, 'span');
  const l3 = el(d.body(), 'label', { for: 'a' });
  el(d.body(), 'label', { for: 'A' }); // byte for byte
  const other = el(d.body(), 'label', { for: 'b' });
  el(other, 'span');
  el(d.body(), 'label'); // empty

  assert.deepEqual(d.labelIdsForControl(input), [l1, wrap, l3]);

  // A wrapping label whose first labelable descendant is another control.
  const wrap2 = el(d.body(), 'label');
  const first = el(wrap2, 'button');
  const second = el(wrap2, 'select');
  assert.deepEqual(d.labelIdsForControl(first), [wrap2]);
  assert.deepEqual(d.labelIdsForControl(second), []);

  // A for label counts only when the control is the first element with
  // that id in the document.
  const dupe = el(d.body(), 'textarea', { id: 'a' });
  assert.deepEqual(d.labelIdsForControl(dupe), []);

  // A control out of the document has no labels, even inside a label.
  const loose = el(null, 'label');
  const looseInput = el(loose, 'input', { id: 'z' });
  el(d.body(), 'label', { for: 'z' });
  assert.deepEqual(d.labelIdsForControl(looseInput), []);

  // Nested labels: each wrapping label counts until a labelable element
  // comes between it and the control.
  const outer = el(d.body(), 'label');
  const inner = el(outer, 'label');
  const deepInput = el(el(inner, 'span'), 'input');
  assert.deepEqual(d.labelIdsForControl(deepInput), [outer, inner]);
  const outer2 = el(d.body(), 'label');
  el(outer2, 'progress');
  const inner2 = el(outer2, 'label');
  const deep2 = el(inner2, 'input');
  assert.deepEqual(d.labelIdsForControl(deep2), [inner2]);
});

test('optionElementIds: every option below the node', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const select = el(d.body(), 'select');
  const o1 = el(select, 'option');
  const group = el(select, 'optgroup');
  const o2 = el(group, 'option');
  const o3 = el(el(group, 'div'), 'option');
  const o4 = el(o3, 'option'); // inside another option
  assert.deepEqual(d.optionElementIds(select), [o1, o2, o3, o4]);
  assert.deepEqual(d.optionElementIds(o3), [o4]); // the node itself excluded
  assert.deepEqual(d.optionElementIds(d.documentNode()), [o1, o2, o3, o4]);
  const t = d.createTextNode('x');
  assert.deepEqual(d.optionElementIds(t), []);
});

test('customElementCandidateIds: names holding a hyphen, the root included', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const widget = el(d.body(), 'my-widget');
  const x = el(widget, 'x-');
  el(widget, 'widget');
  const dash = el(d.body(), '-');
  el(d.body(), 'ab_c');
  assert.deepEqual(d.customElementCandidateIds(widget), [widget, x]);
  assert.deepEqual(d.customElementCandidateIds(d.documentNode()), [widget, x, dash]);
  assert.deepEqual(d.customElementCandidateIds(d.createTextNode('a-b')), []);
});

test('windowNamedPropertyCandidateIds: forms and non-empty ids, the root included', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const root = el(d.body(), 'div', { id: 'r' });
  const form = el(root, 'form');
  const named = el(root, 'img', { name: 'n' });
  const withId = el(named, 'span', { id: 'i' });
  el(root, 'p', { id: '' });
  el(root, 'embed', { name: 'e' });
  const formWithName = el(root, 'form', { name: 'f', id: '' });
  assert.deepEqual(d.windowNamedPropertyCandidateIds(root), [root, form, withId, formWithName]);
  assert.deepEqual(d.windowNamedPropertyCandidateIds(d.documentNode()), [root, form, withId, formWithName]);
});

test('errors: wrong kinds and dead ids', () => {
  const d = new NativeDocument();
  const el = maker(d);
  const div = el(d.body(), 'div');
  const hidden = el(d.body(), 'input', { type: 'hidden' });
  const label = el(d.body(), 'label');
  const text = d.createTextNode('t');
  const dead = BASE + 5000;
  const cases = [
    [() => d.formControlIds(div), invalid(div)],
    [() => d.formControlIds(text), invalid(text)],
    [() => d.formControlIds(dead), invalid(dead)],
    [() => d.labelControlId(div), invalid(div)],
    [() => d.labelControlId(dead), invalid(dead)],
    [() => d.labelIdsForControl(hidden), invalid(hidden)],
    [() => d.labelIdsForControl(label), invalid(label)],
    [() => d.labelIdsForControl(div), invalid(div)],
    [() => d.labelIdsForControl(dead), invalid(dead)],
    [() => d.optionElementIds(dead), invalid(dead)],
    [() => d.customElementCandidateIds(dead), invalid(dead)],
    [() => d.windowNamedPropertyCandidateIds(dead), invalid(dead)],
    [() => d.formControlIds(-1), { code: 'InvalidArg', message: 'node id must be non-negative' }],
    [() => d.labelControlId('x'), { code: 'NumberExpected' }],
  ];
  for (const [call, want] of cases) assert.throws(call, want);
});

test('form and label walks on a chain of a million nested elements', () => {
  const d = new NativeDocument();
  const depth = 1_000_000;
  const form = d.createElement('form');
  d.setAttribute(form, 'id', 'f');
  d.appendChild(d.body(), form);
  const input = d.createElement('input');
  d.setAttribute(input, 'id', 'deep');
  const select = d.createElement('select');
  d.appendChild(input, select); // a select below the input
  const option = d.createElement('option');
  d.appendChild(select, option);
  // Labels all the way down, with custom names now and then; built from
  // the leaf up, so that every append goes to a detached parent.
  let top = input;
  let leafLabel = null;
  for (let i = depth - 1; i >= 0; i--) {
    const e = d.createElement(i % 100_000 === 0 ? 'x-label' : 'label');
    d.appendChild(e, top);
    if (leafLabel === null) leafLabel = e;
    top = e;
  }
  d.appendChild(form, top);

  assert.deepEqual(d.formControlIds(form), [input, select]);
  assert.equal(d.labelControlId(leafLabel), input);
  const labels = d.labelIdsForControl(input);
  assert.equal(labels.length, depth - 10);
  assert.equal(labels[labels.length - 1], leafLabel);
  assert.deepEqual(d.labelIdsForControl(select), []); // the input comes first
  assert.deepEqual(d.optionElementIds(d.documentNode()), [option]);
  assert.equal(d.customElementCandidateIds(d.documentNode()).length, 10);
  assert.deepEqual(d.customElementCandidateIds(d.documentNode())[0], top);
  assert.deepEqual(d.windowNamedPropertyCandidateIds(d.documentNode()), [form, input]);
});
