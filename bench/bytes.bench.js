'use strict';
// Pages from file bytes: parseHtmlBytes (sniffing, then the bytes straight
// to the tokenizer for UTF-8) against decoding the bytes to a string and
// parsing that with parseHtmlDocumentNative, on the same Buffers. The
// UTF-8 pages are the corpus pages whose sniffing finds UTF-8 (a BOM or a
// meta charset); "all pages, utf-8 given" passes { encoding: 'utf-8' } for
// every page, as a caller who knows its input is UTF-8 would.
const fs = require('node:fs');
const path = require('node:path');
const { interleaved, table, fmt } = require('./common');
const { parseHtmlBytes, parseHtmlBytesWithEncoding, parseHtmlDocumentNative } = require('..');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort()
  .map((f) => fs.readFileSync(path.join(dir, f)));
const utf8Pages = files.filter((b) => parseHtmlBytesWithEncoding(b).encoding === 'UTF-8');
const rounds = Number(process.env.BENCH_ROUNDS || 9);
const UTF8 = { encoding: 'utf-8' };

let sink = 0;
const each = (pages, f) => () => { for (const b of pages) sink ^= f(b) ? 1 : 0; };
const sets = [
  { label: 'UTF-8 pages (sniffed)', pages: utf8Pages, bytes: (b) => parseHtmlBytes(b) },
  { label: 'all pages, utf-8 given', pages: files, bytes: (b) => parseHtmlBytes(b, UTF8) },
];
const contenders = [];
for (const s of sets) {
  contenders.push({ name: `${s.label}: parseHtmlBytes`, run: each(s.pages, s.bytes) });
  contenders.push({ name: `${s.label}: toString + parseHtmlDocumentNative`, run: each(s.pages, (b) => parseHtmlDocumentNative(b.toString())) });
}

(async () => {
  const medians = await interleaved(contenders, { rounds });
  const size = (pages) => pages.reduce((n, b) => n + b.length, 0);
  console.log(`Corpus: ${files.length} pages, ${fmt(size(files) / 1048576)} MiB, of which ${utf8Pages.length} sniff as UTF-8 (${fmt(size(utf8Pages) / 1048576)} MiB); median of ${rounds} interleaved rounds.\n`);
  console.log(table(['pages', 'parseHtmlBytes ms', 'toString + parse ms', 'MB/s (bytes)', 'speed-up'],
    sets.map((s) => {
      const a = medians.get(`${s.label}: parseHtmlBytes`);
      const b = medians.get(`${s.label}: toString + parseHtmlDocumentNative`);
      return [s.label, fmt(a), fmt(b), fmt(size(s.pages) / 1e6 / (a / 1000)), `${fmt(b / a, 2)}×`];
    })));
  if (sink === 2) console.log('');
})();
