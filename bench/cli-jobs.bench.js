'use strict';
// The command line over the 258 corpus pages as files, with 1, 2, 4 and 8
// worker threads: `native-core select 'a[href]' --attr href FILE...`, its
// output to /dev/null, wall-clock time of the whole process (start-up and
// the workers' own start-up included).
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { interleaved, table, fmt } = require('./common');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort().map((f) => path.join(dir, f));
const BIN = path.join(__dirname, '..', 'bin', 'native-core.js');
const rounds = Number(process.env.BENCH_ROUNDS || 5);
const JOBS = [1, 2, 4, 8];

const contenders = JOBS.map((jobs) => ({
  name: String(jobs),
  run: () => {
    const r = spawnSync(process.execPath, [BIN, 'select', 'a[href]', '--attr', 'href', '--jobs', String(jobs), ...files],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    if (r.status !== 0) throw new Error(`native-core exited with ${r.status}: ${r.stderr}`);
  },
}));

(async () => {
  const medians = await interleaved(contenders, { rounds, warmup: 1 });
  const one = medians.get('1');
  const size = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  console.log(`${files.length} files, ${fmt(size / 1048576)} MiB; ${require('node:os').availableParallelism()} CPUs available; median of ${rounds} interleaved rounds.\n`);
  console.log(table(['--jobs', 'ms', 'speed-up vs 1 job'],
    JOBS.map((j) => [String(j), fmt(medians.get(String(j))), `${fmt(one / medians.get(String(j)), 2)}×`])));
})();
