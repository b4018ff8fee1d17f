'use strict';
// The command line over the 258 corpus pages as files, with 1, 2, 4 and 8
// jobs: `native-core select 'a[href]' --attr href FILE...`, its output to
// /dev/null, wall-clock time of the whole process (start-up and the
// workers' own start-up included). Further series name every page four
// times, and four copies of every page (distinct files), so that start-up
// weighs less. As a yardstick for what the machine gives at that moment,
// the four-fold list is also split between N separate one-job processes
// run at once: no design of one process can scale better than those.
//
// A second table times --count and --first on two pathological pages
// against --attr id, which prints next to nothing: 5,000 nested divs with
// 1 kB of text each, and 5 MiB of random bytes, with the selectors div and
// *. Counting should cost what the query costs.
//
// A third table says where the wall-clock time of the four-fold list goes:
// this file, preloaded into the command (`node -r`) with
// CLI_JOBS_TRACE=FILE, records when each thread started, the main thread
// loaded the addon and wrote its last output, and the threads opened
// their first input file and closed their last one; the medians of those
// instants, from the spawn of the process, follow.
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { spawn, spawnSync } = require('node:child_process');

const now = () => performance.timeOrigin + performance.now();

// Preloaded: records the instants in the trace file as they happen, one
// line each (a worker may be stopped before it could write anything at its
// end): "started", "addon", "opened" (the first file), "closed" (each
// file) and, at the end of the main thread, "written" (the last output).
if (require.main !== module && process.env.CLI_JOBS_TRACE) {
  const wt = require('node:worker_threads');
  const trace = fs.openSync(process.env.CLI_JOBS_TRACE, 'a');
  const mark = (what, at = now()) => fs.writeSync(trace, `${wt.isMainThread ? 'main' : 'worker'} ${what} ${at}\n`);
  mark('started');
  let written = NaN;
  if (wt.isMainThread) {
    const dlopen = process.dlopen;
    process.dlopen = function (...args) {
      const r = dlopen.apply(this, args);
      mark('addon');
      return r;
    };
    const write = process.stdout.write;
    process.stdout.write = function (...args) {
      written = now();
      return write.apply(this, args);
    };
    process.on('exit', () => mark('written', written));
  }
  const { openSync, closeSync } = fs;
  let opened = false;
  fs.openSync = function (...args) {
    if (!opened) mark('opened');
    opened = true;
    return openSync.apply(this, args);
  };
  fs.closeSync = function (...args) {
    const r = closeSync.apply(this, args);
    mark('closed');
    return r;
  };
  return;
}

const { interleaved, median, table, fmt } = require('./common');

const dir = path.join(path.dirname(require.resolve('htmlparser-benchmark/package.json')), 'files');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.html')).sort().map((f) => path.join(dir, f));
const BIN = path.join(__dirname, '..', 'bin', 'native-core.js');
const rounds = Number(process.env.BENCH_ROUNDS || 5);
const JOBS = [1, 2, 4, 8];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'native-core-cli-bench-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const copies = [];
for (let k = 0; k < 4; k++) {
  for (const f of files) {
    const copy = path.join(tmp, `${k}-${path.basename(f)}`);
    fs.copyFileSync(f, copy);
    copies.push(copy);
  }
}

function runSync(args) {
  const r = spawnSync(process.execPath, [BIN, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  if (r.status !== 0 && r.status !== 1) throw new Error(`native-core exited with ${r.status}: ${r.stderr}`);
}

// N processes at once, each with every N-th file.
function runSplit(list, n) {
  const parts = Array.from({ length: n }, (_, k) => list.filter((_, i) => i % n === k));
  return Promise.all(parts.map((part) => new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [BIN, 'select', 'a[href]', '--attr', 'href', '--jobs', '1', ...part],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('close', (status) => (status === 0 ? resolve() : reject(new Error(`native-core exited with ${status}`))));
  })));
}

const four = [...files, ...files, ...files, ...files];
const SERIES = [['258 files', files], ['258 files × 4', four], ['4 copies of the 258', copies]];
const contenders = SERIES.flatMap(([label, list]) => JOBS.map((jobs) => ({
  name: `${label}/${jobs}`,
  run: () => runSync(['select', 'a[href]', '--attr', 'href', '--jobs', String(jobs), ...list]),
}))).concat(JOBS.slice(1).map((n) => ({ name: `split/${n}`, run: () => runSplit(four, n) })));

// The pathological pages.
let nested = '';
for (let i = 0; i < 5000; i++) nested += `<div id=d${i}>${'x'.repeat(1000)}`;
fs.writeFileSync(path.join(tmp, 'nested.html'), nested);
const random = Buffer.alloc(5 << 20);
let seed = 12345;
for (let i = 0; i < random.length; i++) {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  random[i] = seed >>> 24;
}
fs.writeFileSync(path.join(tmp, 'random.html'), random);
const PAGES = [['5,000 nested divs (5 MB), div', 'div', 'nested.html'], ['5 MiB of random bytes, *', '*', 'random.html']];
const MODES = [['--count'], ['--first'], ['--attr', 'id']];
const modeName = (m) => m.join(' ');
const pathological = PAGES.flatMap(([label, selector, file]) => MODES.map((mode) => ({
  name: `${label}/${modeName(mode)}`,
  run: () => runSync(['select', selector, ...mode, path.join(tmp, file)]),
})));

(async () => {
  const before = os.loadavg()[0];
  const medians = await interleaved(contenders, { rounds, warmup: 1 });
  const size = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  console.log(`${files.length} files, ${fmt(size / 1048576)} MiB; ${os.availableParallelism()} CPUs available, `
    + `load average ${fmt(before)} before and ${fmt(os.loadavg()[0])} after; median of ${rounds} interleaved rounds.\n`);
  const header = ['--jobs', ...SERIES.map(([label]) => `${label}: ms`), ...SERIES.map(([label]) => `${label}: speed-up`),
    '× 4 split between N processes: speed-up'];
  console.log(table(header, JOBS.map((j) => [String(j),
    ...SERIES.map(([label]) => fmt(medians.get(`${label}/${j}`))),
    ...SERIES.map(([label]) => `${fmt(medians.get(`${label}/1`) / medians.get(`${label}/${j}`), 2)}×`),
    j === 1 ? '1.00×' : `${fmt(medians.get('258 files × 4/1') / medians.get(`split/${j}`), 2)}×`])));

  // Where the time of the four-fold list goes.
  const traceFile = path.join(tmp, 'trace.jsonl');
  const phases = new Map(JOBS.map((j) => [j, []]));
  for (let r = 0; r < rounds; r++) {
    for (const jobs of JOBS) {
      fs.writeFileSync(traceFile, '');
      const spawned = now();
      const args = ['-r', __filename, BIN, 'select', 'a[href]', '--attr', 'href', '--jobs', String(jobs), ...four];
      spawnSync(process.execPath, args, { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, CLI_JOBS_TRACE: traceFile } });
      const ended = now();
      const marks = fs.readFileSync(traceFile, 'utf8').trim().split('\n').map((l) => l.split(' '));
      const at = (who, what, pick = Math.max) => {
        const ts = marks.filter((m) => (who === null || m[0] === who) && m[1] === what).map((m) => Number(m[2]));
        return ts.length ? pick(...ts) - spawned : NaN;
      };
      phases.get(jobs).push([
        at('main', 'started'), at('main', 'addon'), at('worker', 'started'), at(null, 'opened', Math.min),
        at(null, 'closed'), at('main', 'written'), ended - spawned, marks.filter((m) => m[1] === 'opened').length,
      ]);
    }
  }
  const PHASES = ['node started', 'addon loaded', 'last worker started', 'first file opened', 'last file closed',
    'last output written', 'process ended', 'threads that parsed'];
  console.log(`\nwhere the time of 258 files × 4 goes (ms from the spawn, medians of ${rounds}; load average ${fmt(os.loadavg()[0])}):\n`);
  console.log(table(['--jobs', ...PHASES], JOBS.map((j) => [String(j),
    ...PHASES.map((_, k) => {
      const m = median(phases.get(j).map((p) => p[k]).filter((x) => !Number.isNaN(x)));
      return Number.isNaN(m) ? '—' : fmt(m, k === PHASES.length - 1 ? 0 : 1);
    })])));

  const times = await interleaved(pathological, { rounds, warmup: 1 });
  console.log(`\nselect on pathological pages (whole process, ms; load average ${fmt(os.loadavg()[0])}):\n`);
  console.log(table(['page, selector', ...MODES.map(modeName)],
    PAGES.map(([label]) => [label, ...MODES.map((m) => fmt(times.get(`${label}/${modeName(m)}`)))])));
})();
