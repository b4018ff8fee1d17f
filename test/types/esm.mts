// Compiled with `tsc --noEmit -p test/types/tsconfig.esm.json` by
// test/86.typings.test.js: an ES module that imports the package by its name,
// so the typings are found through the exports map as a user's are.
import { NativeDocument, parseHtmlDocumentNative } from 'native-core';
import nativeCore from 'native-core';
import * as namespace from 'native-core';

const doc: NativeDocument = parseHtmlDocumentNative('<p>t</p>');
const fresh: NativeDocument = new nativeCore.NativeDocument();
const again: NativeDocument = namespace.parseHtmlDocumentNative('<p>u</p>');
const found: number | null = doc.querySelector(doc.documentNode(), 'p');
const text: string = fresh.textContent(fresh.body()) + again.textContent(again.body());
// @ts-expect-error the module has no export of that name
import('native-core').then((m) => m.parseHtml);
void found;
void text;
