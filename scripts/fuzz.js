'use strict';
// Builds the libFuzzer targets of fuzz/ with clang++ and runs them.
//
//   node scripts/fuzz.js <target> <seconds> [options] [-- libFuzzer flags]
//   node scripts/fuzz.js all <seconds> [options]     every target, as many at
//                 once as there are CPUs for them
//   node scripts/fuzz.js build [options]             build only
//   node scripts/fuzz.js replay [options]            run every committed seed once
//   node scripts/fuzz.js valgrind [count] [options]  plain build of the targets,
//                 run under valgrind --leak-check=full on the seeds and up to
//                 `count` (default 200) inputs of each grown corpus
//
// Targets: every fuzz/fuzz_<target>.cpp (bytes, document, fragment,
// mutation, records, selector).
// Options:
//   --jobs N      run N fuzzing processes (libFuzzer -fork=N); crashes are
//                 collected and the run goes on until the time is up
//   --snapshot    fuzz the last commit (plus files not yet under version
//                 control) instead of the working tree, so that other
//                 people's half-done edits do not get in the way
//   --no-build    use the targets as last built (for several runs at once:
//                 build first, then start the runs)
//
// The growing corpus lives in build-fuzz/corpus/<target> and is reused by
// the next run (runs resume); the committed seeds in fuzz/corpus/<target>
// are read as well. Crashing inputs land in build-fuzz/artifacts/<target>/,
// logs in build-fuzz/logs/, and every run appends its figures (target,
// seconds, executions, crashes) to build-fuzz/runs.tsv.
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const fuzzDir = path.join(root, 'fuzz');
const work = path.join(root, 'build-fuzz');
const targets = fs.readdirSync(fuzzDir)
  .filter((f) => /^fuzz_.*\.cpp$/.test(f))
  .map((f) => f.slice(5, -4))
  .sort();

function usage(message) {
  if (message) console.error(`fuzz: ${message}`);
  console.error(`usage: node scripts/fuzz.js <${targets.join('|')}|all> <seconds> [--jobs N] [--snapshot] [--no-build] [-- flags]`);
  console.error('       node scripts/fuzz.js build|replay [--snapshot]');
  console.error('       node scripts/fuzz.js valgrind [count] [--snapshot]');
  process.exit(2);
}

const argv = process.argv.slice(2);
const dash = argv.indexOf('--');
const own = dash < 0 ? argv : argv.slice(0, dash);
const extra = dash < 0 ? [] : argv.slice(dash + 1);
let jobs = 1;
let snapshot = false;
let noBuild = false;
const positional = [];
for (let i = 0; i < own.length; i++) {
  if (own[i] === '--jobs') {
    jobs = Number(own[++i]);
    if (!Number.isInteger(jobs) || jobs < 1) usage('--jobs takes a positive whole number');
  } else if (own[i] === '--snapshot') {
    snapshot = true;
  } else if (own[i] === '--no-build') {
    noBuild = true;
  } else {
    positional.push(own[i]);
  }
}
const [command, secondsText] = positional;
if (!command) usage();

// The source tree to build: src/ itself, or a copy of the last commit's
// src/ with the untracked files of the working tree added.
function sourceDir() {
  if (!snapshot) return path.join(root, 'src');
  const dest = path.join(work, 'snapshot');
  fs.rmSync(dest, { recursive: true, force: true });
  fs.mkdirSync(dest, { recursive: true });
  const tar = execFileSync('git', ['archive', '--format=tar', 'HEAD', 'src'], { cwd: root, maxBuffer: 1 << 30 });
  execFileSync('tar', ['-x', '-C', dest], { input: tar });
  const untracked = execFileSync('git', ['ls-files', '--others', '--exclude-standard', 'src'], { cwd: root, encoding: 'utf8' })
    .split('\n').filter(Boolean);
  for (const f of untracked) {
    fs.mkdirSync(path.dirname(path.join(dest, f)), { recursive: true });
    fs.copyFileSync(path.join(root, f), path.join(dest, f));
  }
  const head = execFileSync('git', ['rev-parse', '--short', 'HEAD'], { cwd: root, encoding: 'utf8' }).trim();
  console.log(`fuzz: building the snapshot of ${head}${untracked.length ? ` with ${untracked.length} untracked files` : ''}`);
  return path.join(dest, 'src');
}

function build(replay = false) {
  const bin = path.join(work, (snapshot ? 'bin-snapshot' : 'bin') + (replay ? '-replay' : ''));
  if (noBuild) return bin;
  const cxx = process.env.NC_FUZZ_CXX || 'clang++';
  execFileSync('cmake', ['-S', fuzzDir, '-B', bin, `-DCMAKE_CXX_COMPILER=${cxx}`,
    `-DNC_SOURCE_DIR=${sourceDir()}`, `-DNC_FUZZ_REPLAY=${replay ? 'ON' : 'OFF'}`],
  { stdio: ['ignore', 'ignore', 'inherit'] });
  const cpus = require('node:os').availableParallelism();
  execFileSync('cmake', ['--build', bin, '--parallel', String(Math.min(cpus, 16))], { stdio: 'inherit' });
  return bin;
}

function dirs(target) {
  const d = {
    corpus: path.join(work, 'corpus', target),
    seeds: path.join(fuzzDir, 'corpus', target),
    artifacts: path.join(work, 'artifacts', target),
    logs: path.join(work, 'logs', target),
  };
  for (const k of ['corpus', 'artifacts', 'logs']) fs.mkdirSync(d[k], { recursive: true });
  return d;
}

// Runs one target; resolves with its figures.
function run(bin, target, seconds) {
  const d = dirs(target);
  const exe = path.join(bin, `fuzz_${target}`);
  const flags = [
    `-max_total_time=${seconds}`,
    `-artifact_prefix=${d.artifacts}${path.sep}`,
    '-print_final_stats=1',
    '-timeout=20',
    '-rss_limit_mb=3072',
  ];
  const dict = path.join(fuzzDir, 'dict', `${target}.dict`);
  if (fs.existsSync(dict)) flags.push(`-dict=${dict}`);
  if (jobs > 1) flags.push(`-fork=${jobs}`, '-ignore_crashes=1', '-ignore_timeouts=1', '-ignore_ooms=1');
  const corpora = [d.corpus];
  if (fs.existsSync(d.seeds)) corpora.push(d.seeds);
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  const logFile = path.join(d.logs, `${stamp}.log`);
  const log = fs.openSync(logFile, 'w');
  const before = new Set(fs.readdirSync(d.artifacts));
  const started = Date.now();
  console.log(`fuzz: ${target} for ${seconds} s${jobs > 1 ? ` with ${jobs} jobs` : ''}; log ${path.relative(root, logFile)}`);
  return new Promise((resolve) => {
    const child = spawn(exe, [...flags, ...extra, ...corpora], { cwd: d.logs, stdio: ['ignore', log, log] });
    child.on('exit', (code, signal) => {
      fs.closeSync(log);
      const text = fs.readFileSync(logFile, 'utf8');
      const wall = Math.round((Date.now() - started) / 1000);
      // Single process: the final stats; fork mode: the last status line.
      let execs = 0;
      const stat = text.match(/stat::number_of_executed_units:\s*(\d+)/);
      if (stat) execs = Number(stat[1]);
      for (const m of text.matchAll(/^#(\d+):?\s/gm)) execs = Math.max(execs, Number(m[1]));
      const found = fs.readdirSync(d.artifacts).filter((f) => !before.has(f));
      fs.appendFileSync(path.join(work, 'runs.tsv'),
        [stamp, target, wall, execs, found.length, jobs, snapshot ? 'snapshot' : 'tree'].join('\t') + '\n');
      const ok = found.length === 0 && (code === 0 || (jobs > 1 && code !== null));
      console.log(`fuzz: ${target}: ${execs} executions in ${wall} s, ${found.length} new findings` +
        (found.length ? ` in ${path.relative(root, d.artifacts)}: ${found.join(', ')}` : '') +
        (code ? ` (exit ${code})` : signal ? ` (signal ${signal})` : ''));
      if (!ok) {
        const tail = text.split('\n').slice(-60).join('\n');
        console.log(tail);
      }
      resolve({ ok, execs, wall, found });
    });
  });
}

// Every committed seed once: the regression run for past findings.
function replay(bin) {
  let failed = false;
  for (const target of targets) {
    const seeds = path.join(fuzzDir, 'corpus', target);
    if (!fs.existsSync(seeds)) continue;
    const r = require('node:child_process').spawnSync(path.join(bin, `fuzz_${target}`), ['-runs=0', seeds],
      { encoding: 'utf8' });
    const n = fs.readdirSync(seeds).length;
    if (r.status !== 0) {
      failed = true;
      console.log(`fuzz: replay of ${target} failed:\n${(r.stderr || '').split('\n').slice(-40).join('\n')}`);
    } else {
      console.log(`fuzz: replay of ${target}: ${n} seeds pass`);
    }
  }
  return !failed;
}

// The targets, built plainly, under valgrind: memory errors and definite
// leaks fail the run.
function valgrind(bin, count) {
  let failed = false;
  for (const target of targets) {
    const inputs = [];
    const seeds = path.join(fuzzDir, 'corpus', target);
    if (fs.existsSync(seeds)) inputs.push(seeds);
    const grown = path.join(work, 'corpus', target);
    if (fs.existsSync(grown)) {
      const files = fs.readdirSync(grown).sort();
      const step = Math.max(1, Math.floor(files.length / count));
      for (let i = 0; i < files.length && inputs.length <= count; i += step) inputs.push(path.join(grown, files[i]));
    }
    const logFile = path.join(work, 'logs', `valgrind-${target}.log`);
    fs.mkdirSync(path.dirname(logFile), { recursive: true });
    const r = require('node:child_process').spawnSync('valgrind', [
      '--leak-check=full', '--show-leak-kinds=definite,indirect', '--errors-for-leak-kinds=definite,indirect',
      '--error-exitcode=99', `--log-file=${logFile}`, path.join(bin, `fuzz_${target}`), ...inputs,
    ], { encoding: 'utf8' });
    const log = fs.readFileSync(logFile, 'utf8');
    const summary = (log.match(/ERROR SUMMARY: .*/) || ['no summary'])[0];
    const lost = (log.match(/definitely lost: .*/) || ['definitely lost: 0 bytes (no leak summary: all freed)'])[0];
    console.log(`fuzz: valgrind ${target}: ${(r.stdout || '').trim()}; ${lost}; ${summary.replace(/^==\d+== /, '')}`);
    if (r.status !== 0) {
      failed = true;
      console.log(`fuzz: see ${path.relative(root, logFile)}`);
    }
  }
  return !failed;
}

async function main() {
  if (command === 'valgrind') {
    const count = secondsText === undefined ? 200 : Number(secondsText);
    process.exit(valgrind(build(true), count) ? 0 : 1);
  }
  if (command === 'build') {
    build();
    return;
  }
  if (command === 'replay') {
    process.exit(replay(build()) ? 0 : 1);
  }
  if (command !== 'all' && !targets.includes(command)) usage(`unknown target ${command}`);
  const seconds = Number(secondsText);
  if (!(seconds > 0)) usage('give the time in seconds');
  const bin = build();
  // `all` runs as many targets at once as there are CPUs for them (each
  // target is one process, or `jobs` with --jobs), each for the full time.
  const queue = command === 'all' ? [...targets] : [command];
  const lanes = Math.max(1, Math.min(queue.length, Math.floor(require('node:os').availableParallelism() / jobs)));
  let failed = false;
  await Promise.all(Array.from({ length: lanes }, async () => {
    while (queue.length) {
      const r = await run(bin, queue.shift(), seconds);
      if (!r.ok) failed = true;
    }
  }));
  process.exit(failed ? 1 : 0);
}

main();
