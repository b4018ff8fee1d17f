'use strict';
const addon = require('./build/Release/native_core.node');

module.exports = {
  NativeDocument: addon.NativeDocument,
  parseHtmlDocumentNative: addon.parseHtmlDocumentNative,
};
