'use strict';
// The command line over the 258 corpus pages as files, with 1, 2, 4 and 8
// jobs: `native-core select 'a[href]' --attr href FILE...`, its output to
// /dev/null, wall-clock time of the whole process (start-up and the
// workers' own start-up, about 50 ms each, included). A second series
// names every page four times, so that start-up weighs less.
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { interleaved, table, fmt } = require('./common');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort().map((f) => path.join(dir, f));
const BIN = path.join(__dirname, '..', 'bin', 'native-core.js');
const rounds = Number(process.env.BENCH_ROUNDS || 5);
const JOBS = [1, 2, 4, 8];

const SERIES = [['258 files', files], ['258 files × 4', [...files, ...files, ...files, ...files]]];
const contenders = SERIES.flatMap(([label, list]) => JOBS.map((jobs) => ({
  name: `${label}/${jobs}`,
  run: () => {
    const r = spawnSync(process.execPath, [BIN, 'select', 'a[href]', '--attr', 'href', '--jobs', String(jobs), ...list],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    if (r.status !== 0) throw new Error(`native-core exited with ${r.status}: ${r.stderr}`);
  },
})));

(async () => {
  const medians = await interleaved(contenders, { rounds, warmup: 1 });
  const size = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  const os = require('node:os');
  console.log(`${files.length} files, ${fmt(size / 1048576)} MiB; ${os.availableParallelism()} CPUs available, load average ${fmt(os.loadavg()[0])}; median of ${rounds} interleaved rounds.\n`);
  console.log(table(['--jobs', ...SERIES.map(([label]) => `${label}: ms`), ...SERIES.map(([label]) => `${label}: speed-up`)],
    JOBS.map((j) => [String(j),
      ...SERIES.map(([label]) => fmt(medians.get(`${label}/${j}`))),
      ...SERIES.map(([label]) => `${fmt(medians.get(`${label}/1`) / medians.get(`${label}/${j}`), 2)}×`)])));
})();
