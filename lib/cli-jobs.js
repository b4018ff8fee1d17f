'use strict';
// `native-core select --jobs N`: files parsed by N threads at once, the
// main thread and N - 1 workers, while the main thread writes each file's
// output in the order of the files.
//
// The queue is a word in shared memory that every thread claims files
// from with a compare-and-swap, so no worker waits for the main thread to
// hand it work. A second word counts the files written: no file is taken
// more than a window of files ahead of it, so that a slow reader never
// makes the results pile up here. A worker hands each result over as the
// bytes to write, on a port of its own that the main thread reads
// synchronously, and counts it in a third word that the main thread
// waits on when it has nothing else to do.
//
// A worker costs tens of milliseconds of a core to start and to end, as
// much as parsing a few megabytes: the main thread parses files too, from
// the start, and a batch gets only the workers its bytes pay for.

const fs = require('node:fs');
const {
  Worker, MessageChannel, SHARE_ENV, isMainThread, workerData, receiveMessageOnPort,
} = require('node:worker_threads');

const NEXT = 0; // the next file nobody has taken
const WRITTEN = 1; // the files written so far
const STOP = 2; // non-zero: take no more files
const POSTED = 3; // the results workers have handed over

// Files results may run ahead of the output, per thread.
const AHEAD_PER_JOB = 32;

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

// A buffer holds at most this many bytes of output; a longer piece is a
// buffer of its own.
const CHUNK = 1 << 26;

// The pieces of text of a result as UTF-8, as writing them would encode
// them: in as few buffers as the sizes allow, each on an ArrayBuffer of
// its own that can be handed to another thread without a copy.
function toBuffers(pieces) {
  const buffers = [];
  let group = [];
  let bytes = 0;
  const flush = () => {
    if (group.length === 0) return;
    const buffer = Buffer.allocUnsafeSlow(bytes);
    let at = 0;
    for (const [piece, length] of group) at += buffer.write(piece, at, length);
    buffers.push(buffer);
    group = [];
    bytes = 0;
  };
  for (const piece of pieces) {
    const length = Buffer.byteLength(piece);
    if (bytes + length > CHUNK) flush();
    group.push([piece, length]);
    bytes += length;
  }
  flush();
  return buffers;
}

// A worker reads, parses and queries files until none is left. Standard
// input ("-") stays with the main thread, which reads it in its turn.
function workerMain() {
  const { files, o, shared, window, port } = workerData.nativeCoreSelect;
  const control = new Int32Array(shared);
  const hand = (message, transfer) => {
    port.postMessage(message, transfer);
    Atomics.add(control, POSTED, 1);
    Atomics.notify(control, POSTED);
  };
  try {
    const { selectFile } = require('./cli-select.js');
    for (;;) {
      const i = claim(control, files.length, window, true);
      if (i < 0) break;
      if (files[i] === '-') continue;
      const result = selectFile(files[i], o);
      const out = toBuffers(result.out);
      hand({ i, out, found: result.found, error: result.error }, out.map((b) => b.buffer));
    }
  } catch (err) {
    hand({ failure: err });
  }
}

// A worker pays for its start only with enough to parse: one thread per
// this many bytes of input. NATIVE_CORE_BYTES_PER_JOB sets another figure
// (the tests run small files on many workers with it).
const BYTES_PER_JOB = Number(process.env.NATIVE_CORE_BYTES_PER_JOB) || 4 << 20;

// How many of `jobs` threads the files are worth, the main thread
// included: at most one per file named.
function jobsFor(files, jobs) {
  let bytes = 0;
  let count = 0;
  for (const f of files) {
    if (f === '-') continue;
    count++;
    // Enough for all the jobs: the rest need not be looked at.
    if (bytes >= jobs * BYTES_PER_JOB) continue;
    try { bytes += fs.statSync(f).size; } catch { /* reported when read */ }
  }
  return Math.max(1, Math.min(jobs, count, Math.ceil(bytes / BYTES_PER_JOB)));
}

// Starts `jobs - 1` workers on the files, the main thread being the last
// job. resultOf(i) gives the result of file i (never "-"): the workers'
// with its output as buffers, the main thread's own as strings. written(n)
// says that the first n files are out; stop() ends the workers.
function selectPool(files, o, jobs) {
  const window = Math.max(64, AHEAD_PER_JOB * jobs);
  const shared = new SharedArrayBuffer(4 * Int32Array.BYTES_PER_ELEMENT);
  const control = new Int32Array(shared);
  const results = new Array(files.length);
  // Loaded once the workers are on their way.
  let selectFile = null;
  let failure = null;
  let stopped = false;

  const fail = (err) => {
    if (failure) return;
    failure = err;
    stop();
  };
  const workers = [];
  const ports = [];
  for (let n = 1; n < jobs; n++) {
    const { port1, port2 } = new MessageChannel();
    const worker = new Worker(__filename, {
      workerData: { nativeCoreSelect: { files, o, shared, window, port: port2 } },
      transferList: [port2],
      env: SHARE_ENV,
    });
    worker.on('error', fail);
    worker.on('exit', (code) => {
      if (code !== 0 && !stopped) fail(new Error(`a worker thread stopped with exit code ${code}`));
    });
    workers.push(worker);
    ports.push(port1);
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    Atomics.store(control, STOP, 1);
    Atomics.notify(control, WRITTEN);
    for (const w of workers) w.terminate();
    for (const p of ports) p.close();
  }

  // Takes in what the workers have handed over so far.
  function receive() {
    for (const port of ports) {
      for (let m = receiveMessageOnPort(port); m !== undefined; m = receiveMessageOnPort(port)) {
        if (m.message.failure) fail(m.message.failure);
        else results[m.message.i] = m.message;
      }
    }
  }

  async function resultOf(i) {
    if (selectFile === null) ({ selectFile } = require('./cli-select.js'));
    for (;;) {
      if (failure) throw failure;
      const posted = Atomics.load(control, POSTED);
      receive();
      if (results[i] !== undefined) {
        const result = results[i];
        results[i] = null; // written now: let it go
        return result;
      }
      // Parse the next file here rather than wait; with nothing to take,
      // wait for a worker's result, a while at a time, letting the events
      // of a worker that failed in between.
      const j = claim(control, files.length, window, false);
      if (j >= 0) {
        if (files[j] !== '-') results[j] = selectFile(files[j], o);
      } else if (Atomics.wait(control, POSTED, posted, 20) === 'timed-out') {
        await new Promise(setImmediate);
      }
    }
  }

  function written(n) {
    Atomics.store(control, WRITTEN, n);
    Atomics.notify(control, WRITTEN);
  }

  return { resultOf, written, stop };
}

if (!isMainThread && workerData && workerData.nativeCoreSelect) workerMain();

module.exports = { selectPool, jobsFor };
