'use strict';
// Puts the methods that run in JavaScript in front of the addon onto the
// addon's class before anyone sees it. Each area's file exports one
// function that takes the addon.
module.exports = function install(addon) {
  const arrays = require('./arrays.js')(addon);
  require('./navigation.js')(addon);
  // Last: it wraps whatever the others left on the prototype.
  require('./values.js')(addon, arrays);
};
