'use strict';
// Whole-document serialization of the parsed corpus (trees built before
// timing): serializeNode(documentNode) against parse5.serialize and
// dom-serializer over htmlparser2's tree.
const { loadCorpus, interleaved, table, fmt } = require('./common');
const { parseHtmlDocumentNative } = require('..');
const parse5 = require('parse5');
const htmlparser2 = require('htmlparser2');
const render = require('dom-serializer').default;

const pages = loadCorpus();
const rounds = Number(process.env.BENCH_ROUNDS || 9);
const nativeDocs = pages.map((p) => parseHtmlDocumentNative(p));
const parse5Docs = pages.map((p) => parse5.parse(p));
const h2Docs = pages.map((p) => htmlparser2.parseDocument(p));

let chars = 0;
const contenders = [
  { name: 'native-core', run: () => { for (const d of nativeDocs) chars += d.serializeNode(d.documentNode()).length; } },
  { name: 'parse5', run: () => { for (const d of parse5Docs) chars += parse5.serialize(d).length; } },
  { name: 'dom-serializer', run: () => { for (const d of h2Docs) chars += render(d).length; } },
];
(async () => {
  const medians = await interleaved(contenders, { rounds });
  const base = medians.get('native-core');
  console.log(`Corpus: ${pages.length} pages; median of ${rounds} interleaved rounds.\n`);
  console.log(table(['serializer', 'ms per corpus', 'time vs native-core'],
    contenders.map((c) => {
      const ms = medians.get(c.name);
      return [c.name, fmt(ms), c.name === 'native-core' ? '1.0×' : `${fmt(ms / base)}×`];
    })));
  if (chars < 0) console.log('');
})();
