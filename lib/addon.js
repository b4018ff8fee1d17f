'use strict';
// Loads the compiled addon.
module.exports = require('../build/Release/native_core.node');
