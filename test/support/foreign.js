'use strict';
// The second addon the tests build beside ours (test/addon/foreign_wrap.cpp),
// which wraps objects of its own. Found next to the addon that was actually
// loaded (the sanitizer run loads its own build of both); null when absent,
// except under CI=true, where that is a failure.
const path = require('node:path');
const fs = require('node:fs');

function foreignAddon() {
  require('../../lib/addon.js');
  const loaded = Object.keys(require.cache).find((f) => path.basename(f) === 'native_core.node');
  const file = loaded && path.join(path.dirname(loaded), '..', 'foreign_wrap.node');
  if (file && fs.existsSync(file)) return { addon: require(file), file };
  if (process.env.CI === 'true') throw new Error(`the test addon foreign_wrap.node is missing beside ${loaded}`);
  return { addon: null, file, why: `foreign_wrap.node is not built beside ${loaded} (npm test builds it)` };
}

module.exports = { foreignAddon };
