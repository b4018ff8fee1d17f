'use strict';
// Parsing documents given as bytes: the HTML standard's encoding sniffing,
// then decoding and parsing, again with another encoding when a meta
// element the parser meets asks for one while the first was only a guess.
// UTF-8 and the single-byte and UTF-16 encodings are decoded by the addon;
// the legacy CJK encodings by TextDecoder, whose text is handed over as
// UTF-8.

// Encodings the addon leaves to TextDecoder.
const DECODED_HERE = new Set(['GBK', 'gb18030', 'Big5', 'EUC-JP', 'ISO-2022-JP', 'Shift_JIS', 'EUC-KR']);

const OPTIONS = ['encoding', 'contentType', 'defaultEncoding'];

function fail(code, message) {
  const err = new Error(message);
  err.code = code;
  return err;
}

// The options as the addon's arguments, checked: each absent, null or a
// string.
function readOptions(options) {
  if (options === undefined || options === null) return [undefined, undefined, undefined];
  if (typeof options !== 'object') throw fail('ObjectExpected', 'expected an object for the options');
  return OPTIONS.map((name) => {
    const value = options[name];
    if (value === undefined || value === null || typeof value === 'string') return value;
    throw fail('StringExpected', `expected a string for the option \`${name}\``);
  });
}

function decodeText(bytes, encoding) {
  let decoder;
  try {
    decoder = new TextDecoder(encoding);
  } catch (err) {
    throw fail('GenericFailure', `this Node.js has no decoder for ${encoding} (${err.message})`);
  }
  return Buffer.from(decoder.decode(bytes), 'utf8');
}

module.exports = function bytes(addon) {
  // { document, encoding, source }.
  function parseHtmlBytesWithEncoding(input, options) {
    const [override, contentType, fallback] = readOptions(options);
    let [encoding, source, tentative] = addon.sniffEncodingOfBytes(input, override, contentType, fallback);
    for (;;) {
      const watched = tentative ? encoding : null;
      const result = DECODED_HERE.has(encoding)
        ? addon.parseBytesDecodedAs(decodeText(input, encoding), null, watched)
        : addon.parseBytesDecodedAs(input, encoding, watched);
      if (typeof result !== 'string') return { document: result, encoding, source };
      // A meta element named another encoding: read the bytes again with it,
      // and this time for certain.
      encoding = result;
      source = 'meta';
      tentative = false;
    }
  }

  function parseHtmlBytes(input, options) {
    return parseHtmlBytesWithEncoding(input, options).document;
  }

  return { parseHtmlBytes, parseHtmlBytesWithEncoding };
};
