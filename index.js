'use strict';
const addon = require('./lib/addon.js');
require('./lib/install.js')(addon);

// One assignment per export, so that Node's ESM loader can find the names.
exports.NativeDocument = addon.NativeDocument;
exports.parseHtmlDocumentNative = addon.parseHtmlDocumentNative;
