'use strict';
// native-core/dom: a standard DOM over the document store (lib/dom/).
module.exports = require('./lib/dom/index.js');
