'use strict';
// `native-core select --jobs N`: files parsed on N worker threads that
// start once and take the next file from a queue themselves, while the
// main thread writes each file's output in the order of the files.
//
// The queue is a word in shared memory that every thread claims files
// from with a compare-and-swap, so no worker waits for the main thread to
// hand it work. A second word counts the files written: a worker takes no
// file more than WINDOW files ahead of it, so that a slow reader never
// makes the results pile up here.

const fs = require('node:fs');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const NEXT = 0; // the next file nobody has taken
const WRITTEN = 1; // the files written so far
const STOP = 2; // non-zero: take no more files

// Files results may run ahead of the output, per worker.
const AHEAD_PER_WORKER = 32;

// Takes the next file that is within the window, or returns -1 when there
// is none left; `wait` says whether to wait for the window to move (a
// worker) or to give up at once (the main thread).
function claim(control, count, window, wait) {
  for (;;) {
    if (Atomics.load(control, STOP) !== 0) return -1;
    const next = Atomics.load(control, NEXT);
    if (next >= count) return -1;
    const written = Atomics.load(control, WRITTEN);
    if (next >= written + window) {
      if (!wait) return -1;
      Atomics.wait(control, WRITTEN, written);
      continue;
    }
    if (Atomics.compareExchange(control, NEXT, next, next + 1) === next) return next;
  }
}

// A worker reads, parses and queries files until none is left. Standard
// input ("-") stays with the main thread, which reads it in its turn.
function workerMain() {
  const { selectFile } = require('./cli-select.js');
  const { files, o, shared, window } = workerData.nativeCoreSelect;
  const control = new Int32Array(shared);
  parentPort.postMessage({ ready: true });
  for (;;) {
    const i = claim(control, files.length, window, true);
    if (i < 0) return;
    if (files[i] !== '-') parentPort.postMessage({ i, result: selectFile(files[i], o) });
  }
}

// A worker pays for its start only with enough to parse: one per this
// many bytes of input.
const BYTES_PER_WORKER = 4 << 20;

// How many workers the files are worth.
function workersFor(files) {
  let bytes = 0;
  let count = 0;
  for (const f of files) {
    if (f === '-') continue;
    count++;
    try { bytes += fs.statSync(f).size; } catch { /* reported when read */ }
  }
  return Math.min(count, Math.ceil(bytes / BYTES_PER_WORKER));
}

// Starts `jobs` workers on the files. resultOf(i) gives the result of file
// i (never "-"); written(n) says that the first n files are out; stop()
// ends the workers. A worker takes some 30 ms to start, several at once
// longer: until the last one is ready, the main thread parses files
// itself, from the same queue, so that no more than `jobs` files are
// parsed at once and none of the jobs stands idle.
function selectPool(files, o, jobs, selectFile) {
  const window = Math.max(64, AHEAD_PER_WORKER * jobs);
  const shared = new SharedArrayBuffer(3 * Int32Array.BYTES_PER_ELEMENT);
  const control = new Int32Array(shared);
  const results = new Array(files.length);
  let waiting = null; // { i, resolve, reject } of the file the writer waits for
  let failure = null;
  let ready = 0; // workers started
  let stopped = false;

  const fail = (err) => {
    if (failure) return;
    failure = err;
    stop();
    if (waiting) waiting.reject(err);
  };
  const workers = [];
  for (let n = 0; n < jobs; n++) {
    const worker = new Worker(__filename, { workerData: { nativeCoreSelect: { files, o, shared, window } } });
    worker.on('message', (message) => {
      if (message.ready) {
        ready++;
        return;
      }
      results[message.i] = message.result;
      if (waiting && waiting.i === message.i) waiting.resolve(message.result);
    });
    worker.on('error', fail);
    worker.on('exit', (code) => {
      if (code !== 0 && !stopped) fail(new Error(`a worker thread stopped with exit code ${code}`));
    });
    workers.push(worker);
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    Atomics.store(control, STOP, 1);
    Atomics.notify(control, WRITTEN);
    for (const w of workers) w.terminate();
  }

  async function resultOf(i) {
    while (results[i] === undefined && ready < workers.length && !failure) {
      const j = claim(control, files.length, window, false);
      if (j < 0) break;
      if (files[j] !== '-') results[j] = selectFile(files[j], o);
      // Let the workers' messages in.
      await new Promise(setImmediate);
    }
    if (failure) throw failure;
    if (results[i] !== undefined) {
      const result = results[i];
      results[i] = null; // written soon: let it go
      return result;
    }
    const result = await new Promise((resolve, reject) => { waiting = { i, resolve, reject }; });
    waiting = null;
    results[i] = null;
    return result;
  }

  function written(n) {
    Atomics.store(control, WRITTEN, n);
    Atomics.notify(control, WRITTEN);
  }

  return { resultOf, written, stop };
}

if (!isMainThread && workerData && workerData.nativeCoreSelect) workerMain();

module.exports = { selectPool, workersFor };
