'use strict';
// The type declarations: they compile, with the usage files (CommonJS and an
// ES module), under strict TypeScript, and they declare exactly what the
// addon exports.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const native = require('..');

const ROOT = path.join(__dirname, '..');
const TSC = path.join(ROOT, 'node_modules', '.bin', 'tsc');
const DECLARATIONS = fs.readFileSync(path.join(ROOT, 'index.d.ts'), 'utf8');
const USAGE = fs.readFileSync(path.join(__dirname, 'types', 'usage.ts'), 'utf8');

// Method names declared in the NativeDocument class, in declaration order.
function declaredMethods() {
  const body = DECLARATIONS.slice(DECLARATIONS.indexOf('export declare class NativeDocument {'));
  const end = body.indexOf('\n}');
  return [...body.slice(0, end).matchAll(/^ {2}(\w+)\(/gm)].map((m) => m[1]);
}

test('the usage file compiles against index.d.ts under strict settings', () => {
  const r = spawnSync(TSC, ['--noEmit', '-p', path.join(__dirname, 'types')], { cwd: ROOT, encoding: 'utf8' });
  assert.equal(r.error, undefined, `cannot run ${TSC}: npm install provides it`);
  assert.equal(r.stdout + r.stderr, '');
  assert.equal(r.status, 0);
});

test('an ES module importing the package by name compiles under module nodenext', () => {
  const r = spawnSync(TSC, ['--noEmit', '-p', path.join(__dirname, 'types', 'tsconfig.esm.json')], { cwd: ROOT, encoding: 'utf8' });
  assert.equal(r.error, undefined, `cannot run ${TSC}: npm install provides it`);
  assert.equal(r.stdout + r.stderr, '');
  assert.equal(r.status, 0);
});

test('the DOM entry point\'s typings compile with a usage file importing native-core/dom', () => {
  const r = spawnSync(TSC, ['--noEmit', '-p', path.join(__dirname, 'types', 'tsconfig.dom.json')], { cwd: ROOT, encoding: 'utf8' });
  assert.equal(r.error, undefined, `cannot run ${TSC}: npm install provides it`);
  assert.equal(r.stdout + r.stderr, '');
  assert.equal(r.status, 0);
});

test('dom.d.ts declares exactly the exports of native-core/dom', () => {
  const text = fs.readFileSync(path.join(ROOT, 'dom.d.ts'), 'utf8');
  const declared = [...text.matchAll(/^export declare (?:class|function|const) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual(declared.sort(), Object.keys(require('../dom.js')).sort());
});

test('index.d.ts declares exactly the exports and methods of the addon', () => {
  const declaredExports = [...DECLARATIONS.matchAll(/^export declare (?:class|function) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual(declaredExports.sort(), Object.keys(native).sort());
  const methods = declaredMethods();
  assert.deepEqual(methods.filter((n, i) => methods.indexOf(n) !== i), [], 'declared twice');
  const runtime = Object.getOwnPropertyNames(native.NativeDocument.prototype);
  assert.deepEqual(runtime.filter((n) => !methods.includes(n)), [], 'methods of the addon that index.d.ts lacks');
  assert.deepEqual(methods.filter((n) => !runtime.includes(n)), [], 'declared methods that the addon lacks');
});

test('every declared method has a doc comment and appears in the usage file', () => {
  const lines = DECLARATIONS.split('\n');
  for (const name of declaredMethods()) {
    const at = lines.findIndex((l) => l.startsWith(`  ${name}(`));
    assert.match(lines[at - 1], /^ {2}\/\*\* .+ \*\/$/, `doc comment of ${name}`);
    if (name === 'constructor') {
      assert.ok(USAGE.includes('new NativeDocument()'), 'constructor');
    } else {
      assert.ok(new RegExp(`\\.${name}\\(`).test(USAGE), `${name} in usage.ts`);
    }
  }
});
