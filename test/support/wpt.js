'use strict';
// Locating the Web Platform Tests data: $WPT_TESTS or
// ../shared/conformance/wpt from the repository root; null when neither
// exists.
const fs = require('node:fs');
const path = require('node:path');

function wptDir() {
  const root = path.resolve(__dirname, '..', '..');
  const candidates = [];
  if (process.env.WPT_TESTS) candidates.push(process.env.WPT_TESTS);
  candidates.push(path.resolve(root, '..', 'shared', 'conformance', 'wpt'));
  return candidates.find((d) => fs.existsSync(path.join(d, 'selectors.js'))) || null;
}

module.exports = { wptDir };
