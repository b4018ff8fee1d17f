'use strict';
// Documents given as bytes: parseHtmlBytes and parseHtmlBytesWithEncoding,
// the encoding they pick and why, decoding, and their argument errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseHtmlBytes, parseHtmlBytesWithEncoding, parseHtmlDocumentNative, NativeDocument } = require('..');
const { loadCorpus } = require('../bench/common.js');

const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));
const utf8 = (s) => Buffer.from(s, 'utf8');
const bodyText = (doc) => doc.textContent(doc.body());

function parsed(input, options) {
  const { document, encoding, source } = parseHtmlBytesWithEncoding(input, options);
  assert.ok(document instanceof NativeDocument);
  return { encoding, source, text: bodyText(document) };
}

test('the encoding comes from the BOM, the caller, the transport, a meta element or the default', () => {
  const meta = '<meta charset="windows-1251"><p>\xcf\xf0\xe8</p>'; // "При" in windows-1251
  const cases = [
    // A byte order mark beats everything, and is not part of the text.
    [bytes('\xef\xbb\xbf', utf8('<p>é')), undefined, ['UTF-8', 'bom', 'é']],
    [bytes('\xef\xbb\xbf', utf8('<p>é')), { encoding: 'windows-1252', contentType: 'text/html; charset=gbk' }, ['UTF-8', 'bom', 'é']],
    [bytes('\xff\xfe', Buffer.from('<p>é€', 'utf16le')), undefined, ['UTF-16LE', 'bom', 'é€']],
    [bytes('\xfe\xff', Buffer.from('<p>é€', 'utf16le').swap16()), undefined, ['UTF-16BE', 'bom', 'é€']],
    // The caller's encoding beats the transport and the document.
    [bytes(meta), { encoding: 'koi8-r', contentType: 'text/html; charset=gbk' }, ['KOI8-R', 'override', 'оПХ']],
    [bytes(meta), { contentType: 'text/html; charset=KOI8-R' }, ['KOI8-R', 'transport', 'оПХ']],
    [bytes(meta), { contentType: 'text/html;charset="koi8-r"', defaultEncoding: 'utf-8' }, ['KOI8-R', 'transport', 'оПХ']],
    // A transport charset that names nothing is no charset.
    [bytes(meta), { contentType: 'text/html; charset=bogus' }, ['windows-1251', 'meta', 'При']],
    [bytes(meta), { contentType: 'text/html' }, ['windows-1251', 'meta', 'При']],
    [bytes(meta), undefined, ['windows-1251', 'meta', 'При']],
    [bytes(meta), { defaultEncoding: 'utf-8' }, ['windows-1251', 'meta', 'При']],
    [bytes('<p>caf\xe9'), undefined, ['windows-1252', 'default', 'café']],
    [bytes('<p>caf\xe9'), {}, ['windows-1252', 'default', 'café']],
    [bytes('<p>caf\xe9'), null, ['windows-1252', 'default', 'café']],
    [utf8('<p>café'), { defaultEncoding: 'UTF-8' }, ['UTF-8', 'default', 'café']],
    [utf8('<p>café'), { encoding: ' utf8 ' }, ['UTF-8', 'override', 'café']],
    // Labels resolve to the standard's names.
    [bytes('<p>\xe9'), { encoding: 'latin1' }, ['windows-1252', 'override', 'é']],
    [bytes('<p>\xfd'), { encoding: 'iso-8859-9' }, ['windows-1254', 'override', 'ı']],
  ];
  for (const [input, options, expected] of cases) {
    const r = parsed(input, options);
    assert.deepEqual([r.encoding, r.source, r.text], expected, `${input.toString('latin1')} ${JSON.stringify(options)}`);
  }
});

test('a meta element past the prescan changes a guessed encoding, and the page is read again', () => {
  const late = (charset, body) => bytes(`<title>${'x'.repeat(1100)}</title><meta charset="${charset}">`, body);
  // Without a declaration in the first 1024 bytes the default is a guess.
  assert.deepEqual(parsed(late('utf-8', utf8('<p>café'))), { encoding: 'UTF-8', source: 'meta', text: 'café' });
  assert.deepEqual(parsed(late('koi8-r', '<p>\xcf')), { encoding: 'KOI8-R', source: 'meta', text: 'о' });
  // http-equiv content too, the first declaring meta only, in any case.
  const pragma = bytes(`<title>${'x'.repeat(1100)}</title><meta name=a content=b>`,
    '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=KOI8-R"><meta charset=utf-8><p>\xcf');
  assert.deepEqual(parsed(pragma), { encoding: 'KOI8-R', source: 'meta', text: 'о' });
  // A meta in the body is still seen; one inside an attribute is not.
  assert.equal(parsed(bytes('x'.repeat(1100), '<p><meta charset=koi8-r>\xcf')).encoding, 'KOI8-R');
  assert.equal(parsed(bytes('x'.repeat(1100), '<p title="<meta charset=koi8-r>">\xcf')).encoding, 'windows-1252');
  // A meta naming the encoding already in use confirms it: later ones count
  // for nothing.
  assert.deepEqual(parsed(late('windows-1252', '<meta charset=koi8-r><p>\xcf')),
    { encoding: 'windows-1252', source: 'default', text: 'Ï' });
  // A prescan answer is a guess too: a meta hidden from it in a script is
  // not, but the parser's first meta decides.
  const hidden = bytes('<script>"<meta charset=koi8-r>"</script><meta charset=utf-8>', utf8('<p>é'));
  assert.deepEqual(parsed(hidden), { encoding: 'UTF-8', source: 'meta', text: 'é' });
  // The caller's choice is certain: no meta changes it.
  assert.deepEqual(parsed(late('utf-8', '<p>\xe9'), { encoding: 'windows-1252' }),
    { encoding: 'windows-1252', source: 'override', text: 'é' });
  // A UTF-16 document stays UTF-16.
  const wide = bytes('\xff\xfe', Buffer.from(`<title>${'x'.repeat(600)}</title><meta charset=koi8-r><p>é`, 'utf16le'));
  assert.deepEqual(parsed(wide), { encoding: 'UTF-16LE', source: 'bom', text: 'é' });
});

test('UTF-8 bytes keep what the string path keeps, with the decoder\'s own BOM rule', () => {
  // Malformed sequences become U+FFFD; CR and CR LF become LF.
  assert.equal(parsed(bytes('<p>a\xffb\xe2\x82c'), { encoding: 'utf-8' }).text, 'a\ufffdb\ufffdc');
  assert.equal(parsed(bytes('<pre>\r\na\r\nb\rc'), { encoding: 'utf-8' }).text, 'a\nb\nc');
  assert.equal(parsed(bytes('<pre>\r\na\r\nb\rc\xe9'), { encoding: 'windows-1252' }).text, 'a\nb\nc\u00e9');
  // One BOM is the decoder's; a second U+FEFF is text.
  assert.equal(parsed(bytes('\xef\xbb\xbf\xef\xbb\xbfx')).text, '\ufeffx');
  // The same trees as the string entry for real pages.
  for (const html of loadCorpus().slice(0, 40)) {
    const a = parseHtmlBytes(utf8(html), { encoding: 'utf-8' });
    const b = parseHtmlDocumentNative(html);
    assert.equal(a.serializeNode(a.documentNode()), b.serializeNode(b.documentNode()));
  }
});

test('UTF-16 decodes as TextDecoder does, unpaired surrogates and an odd last byte included', () => {
  // The bytes follow "<plaintext>", so the tokenizer keeps every character
  // as text except that CR and CR LF become LF and U+0000 becomes U+FFFD.
  let seed = 0x5eed16;
  const rnd = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  // Code units biased toward surrogates, line breaks and NUL.
  const unit = () => {
    switch (rnd(8)) {
      case 0: return 0xd800 + rnd(0x400);
      case 1: return 0xdc00 + rnd(0x400);
      case 2: return [0x0d, 0x0a, 0x00, 0x41][rnd(4)];
      case 3: return 0xdbff - rnd(2);
      default: return rnd(0x10000);
    }
  };
  const normalize = (t) => t.replace(/\r\n?/g, '\n').replace(/\0/g, '\ufffd');
  for (const encoding of ['utf-16le', 'utf-16be']) {
    const big = encoding === 'utf-16be';
    const prefix = Buffer.from('<plaintext>', 'utf16le');
    if (big) prefix.swap16();
    const decoder = new TextDecoder(encoding, { ignoreBOM: true });
    for (let i = 0; i < 3000; i++) {
      const units = rnd(12);
      const body = [];
      if (i % 4 === 0) {
        for (let k = 0; k < 2 * units; k++) body.push(rnd(256));
      } else {
        for (let k = 0; k < units; k++) {
          const u = unit();
          body.push(...(big ? [u >> 8, u & 0xff] : [u & 0xff, u >> 8]));
        }
      }
      if (rnd(2)) body.push(rnd(256));
      const input = Buffer.concat([prefix, Buffer.from(body)]);
      const want = normalize(decoder.decode(input).slice('<plaintext>'.length));
      const doc = parseHtmlBytes(input, { encoding });
      assert.equal(doc.textContent(doc.body()), want, `${encoding} ${Buffer.from(body).toString('hex')}`);
    }
  }
  // The case that differed: a lead surrogate and one more byte at the end.
  for (const [input, encoding] of [[bytes('<\0p\0>\0', [0x3d, 0xd8, 0x41]), 'utf-16le'],
    [bytes('\0<\0p\0>', [0xd8, 0x3d, 0x41]), 'utf-16be']]) {
    assert.equal(parsed(input, { encoding }).text, '\ufffd', encoding);
  }
});

test('legacy multi-byte encodings, the replacement encoding and x-user-defined', () => {
  const cases = [
    [bytes('<meta charset=shift_jis><p>\x93\xfa\x96\x7b'), ['Shift_JIS', '日本']],
    [bytes('<meta charset=sjis><p>\x93\xfa\x96'), ['Shift_JIS', '日\ufffd']],
    [bytes('<meta charset=euc-jp><p>\xc6\xfc\xcb\xdc'), ['EUC-JP', '日本']],
    [bytes('<meta charset=iso-2022-jp><p>\x1b$BF|K\\\x1b(B!'), ['ISO-2022-JP', '日本!']],
    [bytes('<meta charset=gb2312><p>\xc8\xd5\xb1\xbe'), ['GBK', '日本']],
    [bytes('<meta charset=gb18030><p>\x81\x30\x81\x30'), ['gb18030', '\u0080']],
    [bytes('<meta charset=big5><p>\xa4\xe9\xa5\xbb'), ['Big5', '日本']],
    [bytes('<meta charset=euc-kr><p>\xc7\xd1'), ['EUC-KR', '한']],
    // CR LF in a decoded page too.
    [bytes('<meta charset=shift_jis><pre>\r\na\r\nb'), ['Shift_JIS', 'a\nb']],
    // A meta naming a replacement label: the whole page is one error.
    [bytes('<meta charset=iso-2022-kr><p>x'), ['replacement', '\ufffd']],
    [bytes('<p>\x80'), ['x-user-defined', '\uf780'], { encoding: 'x-user-defined' }],
    // x-user-defined in a meta means windows-1252.
    [bytes('<meta charset=x-user-defined><p>\x80'), ['windows-1252', '€']],
  ];
  for (const [input, expected, options] of cases) {
    const r = parsed(input, options);
    assert.deepEqual([r.encoding, r.text], expected, input.toString('latin1'));
  }
  // The replacement encoding keeps no markup at all.
  const doc = parseHtmlBytes(bytes('<meta charset=hz-gb-2312><p>x'));
  assert.equal(doc.serializeNode(doc.documentNode()), '<html><head></head><body>\ufffd</body></html>');
});

test('any view of bytes is read from its own offset, and the document owns its text', () => {
  const page = utf8('<p>é</p><p>x</p>');
  const inside = Buffer.concat([utf8('junk'), page, utf8('more')]);
  const view = new Uint8Array(inside.buffer, inside.byteOffset + 4, page.length);
  const u16 = new Uint16Array(page.buffer.slice(page.byteOffset, page.byteOffset + page.length - (page.length % 2)));
  for (const input of [page, new Uint8Array(page), view, page.buffer.slice(page.byteOffset, page.byteOffset + page.length),
    new DataView(inside.buffer, inside.byteOffset + 4, page.length)]) {
    assert.equal(bodyText(parseHtmlBytes(input, { encoding: 'utf-8' })), 'éx');
  }
  assert.equal(bodyText(parseHtmlBytes(u16, { encoding: 'utf-8' })), 'éx');
  // Changing the bytes afterwards changes nothing in the document.
  const mutable = Buffer.from(page);
  const doc = parseHtmlBytes(mutable, { encoding: 'utf-8' });
  mutable.fill(0x41);
  assert.equal(bodyText(doc), 'éx');
  // Empty input is an empty document.
  for (const empty of [Buffer.alloc(0), new ArrayBuffer(0)]) {
    const d = parseHtmlBytes(empty);
    assert.equal(d.serializeNode(d.documentNode()), '<html><head></head><body></body></html>');
  }
});

test('arguments that are not bytes or not options fail with a code and a message', () => {
  const notBytes = { code: 'ArrayBufferExpected', message: 'expected a Uint8Array, Buffer or ArrayBuffer for the document bytes' };
  for (const input of ['<p>x', undefined, null, 42, {}, [60, 112], new Blob(['x'])]) {
    assert.throws(() => parseHtmlBytes(input), (e) => e instanceof Error && e.code === notBytes.code && e.message === notBytes.message, String(input));
    assert.throws(() => parseHtmlBytesWithEncoding(input), (e) => e.code === notBytes.code);
  }
  const page = utf8('<p>x');
  const cases = [
    ['utf-8', 'ObjectExpected', 'expected an object for the options'],
    [{ encoding: 8 }, 'StringExpected', 'expected a string for the option `encoding`'],
    [{ contentType: true }, 'StringExpected', 'expected a string for the option `contentType`'],
    [{ defaultEncoding: {} }, 'StringExpected', 'expected a string for the option `defaultEncoding`'],
    [{ encoding: 'utf-7' }, 'InvalidArg', 'unknown encoding label `utf-7`'],
    [{ defaultEncoding: 'bogus' }, 'InvalidArg', 'unknown encoding label `bogus`'],
    [{ encoding: '' }, 'InvalidArg', 'unknown encoding label ``'],
  ];
  for (const [options, code, message] of cases) {
    assert.throws(() => parseHtmlBytes(page, options), (e) => e instanceof Error && e.code === code && e.message === message, JSON.stringify(options));
  }
  // Bytes come before options.
  assert.throws(() => parseHtmlBytes('x', { encoding: 'bogus' }), (e) => e.code === 'ArrayBufferExpected');
});
