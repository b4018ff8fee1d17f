'use strict';
const addon = require('./lib/addon.js');
require('./lib/install.js')(addon);
const bytes = require('./lib/bytes.js')(addon);

// One assignment per export, so that Node's ESM loader can find the names.
exports.NativeDocument = addon.NativeDocument;
exports.parseHtmlDocumentNative = addon.parseHtmlDocumentNative;
exports.parseHtmlBytes = bytes.parseHtmlBytes;
exports.parseHtmlBytesWithEncoding = bytes.parseHtmlBytesWithEncoding;
