'use strict';
// `npm run bench`: runs every bench/*.bench.js file in a child process of
// its own (so that no two benchmarks share a heap or a warmed-up JIT), one
// after the other, with --expose-gc. Arguments name a subset:
//   node bench/run.js parse serialize
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const only = process.argv.slice(2);
const files = fs.readdirSync(__dirname)
  .filter((f) => f.endsWith('.bench.js'))
  .filter((f) => only.length === 0 || only.includes(f.slice(0, -'.bench.js'.length)))
  // The parse benchmark prints the scaling rows itself.
  .filter((f) => f !== 'scaling.bench.js' || only.includes('scaling'))
  .sort();
let failed = false;
for (const f of files) {
  console.log(`\n## ${f.slice(0, -'.bench.js'.length)}\n`);
  const r = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, f)], { stdio: 'inherit' });
  if (r.status !== 0) {
    console.error(`${f} failed (status ${r.status}, signal ${r.signal})`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
