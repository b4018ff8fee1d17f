#!/usr/bin/env node
'use strict';
// Command line front end: query HTML files with CSS selectors, or reformat
// them through the parser and serializer.
//
// Exit status: 0 when something matched or was printed, 1 when nothing
// matched, 2 on a usage error, an unreadable input or an invalid selector.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isUtf8 } = require('node:buffer');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { NativeDocument, parseHtmlBytes } = require('..');

const USAGE = `Usage:
  native-core select SELECTOR [FILE...] [options]
  native-core format [FILE] [options]
  native-core --help | --version

select  parses each FILE (standard input when no FILE is given, or for "-")
        as an HTML document and prints every element matching SELECTOR as
        outer HTML, one per line, in document order, file after file.
format  parses FILE (or standard input) and prints the document serialized,
        as UTF-8, declared so.

Options for select:
  --text              print the text content of each match instead
  --attr NAME         print the value of attribute NAME of each match;
                      matches without it are skipped
  --count             print only the number of matches (one per file)
  --first             print only the first match of each file
  --json              print one JSON object per line for each match:
                      {"file", "index" (of the match in its file), and
                      "html", "text" or "attr"}; with --count, {"file",
                      "count"}
  -H, --with-filename start each line with the file name and a colon (the
                      default when there are several files)
  -h, --no-filename   never start lines with the file name
  -r, --recursive     search the .html and .htm files under a directory
                      (without it a directory is an error)
  -j, --jobs N        parse up to N files at once on worker threads
                      (default: the CPUs available, but one per 4 MB of
                      input); output stays in the order of the files

Options for both:
  --encoding LABEL    read the input in this encoding (an Encoding standard
                      label: utf-8, windows-1252, shift_jis, ...) whatever
                      it declares
  --fragment CONTEXT  parse the input as a fragment in the context of a
                      CONTEXT element (e.g. tbody, select) instead of as a
                      whole document
  --help              print this help
  --version           print the version

Input is read as bytes and its encoding found as a browser finds it: a byte
order mark, else --encoding, else a <meta charset> in the page, else UTF-8
when the bytes are valid UTF-8 and windows-1252 when not (fragments: UTF-8).
Output is UTF-8. Exit status: 0 when something matched or was printed, 1
when nothing matched, 2 on a usage error, an unreadable file or an invalid
selector.
`;

// A mistake in the command line: reported with a pointer to the help.
class UsageError extends Error {}
// Input the command cannot work with (an unreadable file, a selector the
// engine refuses): reported as it is.
class InputError extends Error {}

// Options that take a value, and flags, of each command; short forms.
const COMMANDS = {
  select: {
    values: ['attr', 'fragment', 'encoding', 'jobs'],
    flags: ['text', 'count', 'first', 'json', 'with-filename', 'no-filename', 'recursive'],
  },
  format: { values: ['fragment', 'encoding'], flags: [] },
};
const SHORT = { '-H': 'with-filename', '-h': 'no-filename', '-r': 'recursive', '-j': 'jobs' };

function parseArgs(argv) {
  const positional = [];
  const options = {};
  let help = false;
  let version = false;
  let command = null;
  let usage = null;
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    if (arg === '--') {
      positional.push(...argv.slice(i + 1));
      break;
    }
    if (arg === '--help' || (arg === '-h' && command === null)) {
      help = true;
      continue;
    }
    if (arg === '--version') {
      version = true;
      continue;
    }
    if (arg.startsWith('-') && arg !== '-') {
      if (!usage) throw new UsageError(`unknown option '${arg}' (a command must come first)`);
      const short = Object.hasOwn(SHORT, arg) ? SHORT[arg] : null;
      if (short) arg = `--${short}`;
      const eq = arg.indexOf('=');
      const name = arg.startsWith('--') ? arg.slice(2, eq < 0 ? undefined : eq) : '';
      if (usage.flags.includes(name) && eq < 0) {
        options[name] = true;
      } else if (usage.values.includes(name)) {
        if (eq >= 0) {
          options[name] = arg.slice(eq + 1);
        } else if (i + 1 < argv.length) {
          options[name] = argv[++i];
        } else {
          throw new UsageError(`option '--${name}' needs a value`);
        }
      } else {
        throw new UsageError(`unknown option '${argv[i]}' for ${command}`);
      }
      continue;
    }
    if (command === null) {
      if (!Object.hasOwn(COMMANDS, arg)) throw new UsageError(`unknown command '${arg}'`);
      command = arg;
      usage = COMMANDS[arg];
      continue;
    }
    positional.push(arg);
  }
  return { help, version, command, options, positional };
}

// Short forms of the commonest reasons a file cannot be read.
const READ_ERRORS = {
  ENOENT: 'no such file or directory',
  EACCES: 'permission denied',
  EISDIR: 'is a directory',
};

const STDIN_NAME = '(standard input)';

async function readStdin() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks);
}

function readFileBytes(file) {
  try {
    return fs.readFileSync(file);
  } catch (err) {
    const hint = err.code === 'EISDIR' ? ' (use -r to search it)' : '';
    throw new InputError(`cannot read ${file}: ${READ_ERRORS[err.code] || err.message}${hint}`);
  }
}

// The files under a directory that -r searches, in name order.
function walk(dir, out) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch (err) {
    out.push(dir); // reported when it is read
    return;
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else if (e.isFile() && /\.html?$/i.test(e.name)) out.push(p);
  }
}

// The text of a fragment: its byte order mark, else the encoding asked
// for, else UTF-8 (a fragment has no head to declare one in).
function decodeFragment(bytes, encoding) {
  let label = encoding || 'utf-8';
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) label = 'utf-8';
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) label = 'utf-16le';
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) label = 'utf-16be';
  let decoder;
  try {
    decoder = new TextDecoder(label);
  } catch {
    throw new InputError(`cannot decode a fragment as ${label}`);
  }
  return decoder.decode(bytes);
}

// Parses one input: the document (or a fragment) and the node to query or
// print from.
function parseInput(bytes, options) {
  if (options.fragment !== undefined) {
    const doc = new NativeDocument();
    return { doc, root: doc.createHtmlFragment(decodeFragment(bytes, options.encoding), options.fragment) };
  }
  // Nothing declared: UTF-8 for bytes that are valid UTF-8, as browsers
  // detect for files; windows-1252, the standard's default, otherwise.
  const doc = parseHtmlBytes(bytes, { encoding: options.encoding, defaultEncoding: isUtf8(bytes) ? 'utf-8' : null });
  return { doc, root: doc.documentNode() };
}

// The attribute as the DOM's getAttribute finds it on an HTML element: the
// exact name first (foreign elements keep names such as viewBox), then the
// ASCII-lowercased name, which is how the parser stores HTML attributes.
function attributeOf(doc, node, name) {
  const value = doc.getAttribute(node, name);
  if (value !== null) return value;
  const lower = name.replace(/[A-Z]+/g, (s) => s.toLowerCase());
  return lower === name ? null : doc.getAttribute(node, lower);
}

// What select prints for one input, as one piece of text, and how many
// matches it counted. `name` is the input's name in the output; prefix
// says whether lines start with it.
function selectIn(bytes, name, o) {
  const { doc, root } = parseInput(bytes, o);
  const nodes = doc.querySelectorAll(root, o.selector);
  const prefix = o.prefix ? `${name}:` : '';
  const key = o.attr !== undefined ? 'attr' : o.text ? 'text' : 'html';
  let out = '';
  let found = 0;
  for (let index = 0; index < nodes.length; index++) {
    const node = nodes[index];
    let value;
    if (o.attr !== undefined) {
      value = attributeOf(doc, node, o.attr);
      if (value === null) continue;
    } else if (o.text) {
      value = doc.textContent(node);
    } else {
      value = doc.serializeNode(node);
    }
    found++;
    if (!o.count) out += o.json ? `${JSON.stringify({ file: name, index, [key]: value })}\n` : `${prefix}${value}\n`;
    if (o.first) break;
  }
  if (o.count) out = o.json ? `${JSON.stringify({ file: name, count: found })}\n` : `${prefix}${found}\n`;
  return { out, found };
}

// One file of a select, for the main thread or a worker: its output, or
// the message saying why it could not be read.
function selectFile(file, o) {
  try {
    return selectIn(readFileBytes(file), file, o);
  } catch (err) {
    if (err instanceof InputError) return { error: err.message };
    throw err;
  }
}

// Writes one piece of output, waiting for the stream to drain when its
// buffer is full so that a slow reader never makes the output pile up here.
function write(text) {
  if (process.stdout.write(text)) return undefined;
  return new Promise((resolve) => process.stdout.once('drain', resolve));
}

// Throws the engine's own error for a selector it cannot parse, before any
// input is read (standard input may be a terminal that never ends).
function checkSelector(selector) {
  const probe = new NativeDocument();
  probe.querySelector(probe.documentNode(), selector);
}

// Refuses an encoding label that names nothing, before any input is read.
function checkEncoding(label) {
  if (label === undefined) return;
  try {
    parseHtmlBytes(Buffer.alloc(0), { encoding: label });
  } catch (err) {
    throw new UsageError(err.message);
  }
}

function jobsOf(options) {
  if (options.jobs === undefined) return os.availableParallelism();
  const n = Number(options.jobs);
  if (!Number.isInteger(n) || n < 1) throw new UsageError(`option '--jobs' needs a whole number above 0, not '${options.jobs}'`);
  return n;
}

// Files shared out between `jobs` worker threads, each of which keeps a
// few files in hand so that it never waits for the main thread. Workers
// take some 50 ms to start: until the first one answers, the main thread
// parses files itself. resultOf(i) gives the result of file i; stop() ends
// the workers early.
const HELD_FILES = 4;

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


function selectPool(files, o, jobs) {
  const slots = files.map(() => {
    const slot = { settled: false };
    slot.promise = new Promise((resolve, reject) => {
      slot.resolve = (r) => { slot.settled = true; resolve(r); };
      slot.reject = (e) => { slot.settled = true; reject(e); };
    });
    // A worker's failure rejects every slot; only the first one awaited
    // reports it.
    slot.promise.catch(() => {});
    return slot;
  });
  let next = 0;
  // The next file nobody has taken (standard input stays with the main
  // thread), or -1.
  const claim = () => {
    while (next < files.length && files[next] === '-') next++;
    return next < files.length ? next++ : -1;
  };
  const workers = [];
  const give = (worker) => {
    const i = claim();
    if (i < 0) return false;
    worker.held++;
    worker.postMessage({ i, file: files[i] });
    return true;
  };
  const stop = () => {
    next = files.length;
    for (const w of workers) w.terminate();
  };
  let started = false;
  // Making a worker blocks this thread for some milliseconds: they are
  // made one at a time, between files.
  const wanted = Math.min(jobs, files.length);
  const spawn = () => {
    if (workers.length >= wanted || next >= files.length) return;
    const worker = new Worker(__filename, { workerData: { nativeCoreSelect: o } });
    worker.held = 0;
    worker.on('message', ({ i, result }) => {
      started = true;
      worker.held--;
      slots[i].resolve(result);
      if (!give(worker) && worker.held === 0) worker.terminate();
      spawn();
    });
    worker.on('error', (err) => {
      for (const slot of slots) if (!slot.settled) slot.reject(err);
      stop();
    });
    workers.push(worker);
    for (let h = 0; h < HELD_FILES; h++) give(worker);
    if (worker.held === 0) worker.terminate();  // nothing was left for it
  };
  spawn();
  const resultOf = async (i) => {
    while (!slots[i].settled && !started) {
      spawn();
      const j = claim();
      if (j < 0) break;
      slots[j].resolve(selectFile(files[j], o));
      // Let the workers' messages in: they are waiting for their next file.
      await new Promise(setImmediate);
    }
    return slots[i].promise;
  };
  return { resultOf, stop };
}

async function select(selector, inputs, options) {
  if (options.text && options.attr !== undefined) {
    throw new UsageError("options '--text' and '--attr' cannot be used together");
  }
  if (options.count && options.text) {
    throw new UsageError("options '--count' and '--text' cannot be used together");
  }
  if (options['with-filename'] && options['no-filename']) {
    throw new UsageError("options '--with-filename' and '--no-filename' cannot be used together");
  }
  const jobs = jobsOf(options);
  checkEncoding(options.encoding);
  try {
    checkSelector(selector);
  } catch (err) {
    throw new InputError(err.message);
  }
  let files = inputs.length ? inputs : ['-'];
  if (options.recursive) {
    files = files.flatMap((f) => {
      if (f === '-') return [f];
      let stat = null;
      try { stat = fs.statSync(f); } catch { /* reported when read */ }
      if (!stat || !stat.isDirectory()) return [f];
      const found = [];
      walk(f, found);
      return found;
    });
  }
  const o = {
    selector,
    text: Boolean(options.text),
    attr: options.attr,
    count: Boolean(options.count),
    first: Boolean(options.first),
    json: Boolean(options.json),
    fragment: options.fragment,
    encoding: options.encoding,
    prefix: options['no-filename'] ? false : Boolean(options['with-filename'] || files.length > 1 || options.recursive),
  };
  // Without --jobs, no more workers than the input pays for.
  const named = files.filter((f) => f !== '-').length;
  const workers = Math.min(jobs, options.jobs === undefined ? workersFor(files) : named);
  const pool = workers > 1 ? selectPool(files, o, workers) : null;
  let found = 0;
  let failed = false;
  try {
    for (let i = 0; i < files.length; i++) {
      let result;
      if (files[i] === '-') result = selectIn(await readStdin(), STDIN_NAME, o);
      else result = pool ? await pool.resultOf(i) : selectFile(files[i], o);
      if (result.error) {
        process.stderr.write(`native-core: ${result.error}\n`);
        failed = true;
        continue;
      }
      found += result.found;
      const pending = write(result.out);
      if (pending) await pending;
    }
  } finally {
    // Workers left running would keep the process alive after a failure.
    if (pool) pool.stop();
  }
  if (failed) return 2;
  return found ? 0 : 1;
}

// Elements down to this depth (the document element is 1, head and body 2)
// are written as start tag, children, end tag; deeper nodes are serialized
// whole. So a large page goes out one child of the body at a time.
const OPEN_DEPTH = 2;

// The start and end tag of an element, or null when it must be serialized
// whole: a template (its contents are not among its children) or a void
// element. A childless copy serializes as exactly the two tags.
function splitTags(doc, node) {
  if (doc.nodeType(node) !== 1 || doc.templateContent(node) !== null) return null;
  const shell = doc.serializeNode(doc.cloneNode(node, false));
  const end = shell.lastIndexOf('</');
  return end > 0 ? [shell.slice(0, end), shell.slice(end)] : null;
}

// Writes what serializeNode(node) (or serializeChildren, for a fragment)
// returns, in pieces.
async function writeTree(doc, top) {
  // Nodes to write, with their depth, and end tags still to write.
  const work = [[top, 0]];
  while (work.length) {
    const item = work.pop();
    if (typeof item === 'string') {
      await write(item);
      continue;
    }
    const [node, depth] = item;
    const tags = depth === 0 ? ['', ''] : depth <= OPEN_DEPTH ? splitTags(doc, node) : null;
    if (tags === null) {
      await write(doc.serializeNode(node));
      continue;
    }
    await write(tags[0]);
    work.push(tags[1]);
    const children = doc.childNodes(node);
    for (let i = children.length - 1; i >= 0; i--) work.push([children[i], depth + 1]);
  }
}

// Makes the document say it is UTF-8, as the output is: every meta element
// that declares an encoding now declares UTF-8; when none does and the
// page holds anything beyond ASCII, a <meta charset="utf-8"> opens the head.
function declareUtf8(doc) {
  const root = doc.documentNode();
  let declared = false;
  for (const meta of doc.querySelectorAll(root, 'meta[charset], meta[http-equiv]')) {
    if (doc.getAttribute(meta, 'charset') !== null) {
      doc.setAttribute(meta, 'charset', 'utf-8');
      declared = true;
    } else if (/^content-type$/i.test(doc.getAttribute(meta, 'http-equiv').trim())
        && /charset/i.test(doc.getAttribute(meta, 'content') || '')) {
      doc.setAttribute(meta, 'content', 'text/html; charset=utf-8');
      declared = true;
    }
  }
  if (declared || !/[^\x00-\x7f]/.test(doc.serializeNode(root))) return;
  const head = doc.head();
  const meta = doc.createElement('meta');
  doc.setAttribute(meta, 'charset', 'utf-8');
  doc.insertBefore(head, meta, doc.firstChild(head));
}

async function format(files, options) {
  if (files.length > 1) throw new UsageError('format takes at most one FILE');
  checkEncoding(options.encoding);
  const file = files.length ? files[0] : '-';
  const bytes = file === '-' ? await readStdin() : readFileBytes(file);
  const { doc, root } = parseInput(bytes, options);
  if (options.fragment === undefined) declareUtf8(doc);
  await writeTree(doc, root);
  await write('\n');
  return 0;
}

async function main(argv) {
  let args;
  try {
    args = parseArgs(argv);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    return usageError(err.message);
  }
  if (args.help) {
    await write(USAGE);
    return 0;
  }
  if (args.version) {
    await write(`native-core ${require('../package.json').version}\n`);
    return 0;
  }
  try {
    if (args.command === 'select') {
      if (args.positional.length === 0) throw new UsageError('select needs a SELECTOR');
      const [selector, ...files] = args.positional;
      return await select(selector, files, args.options);
    }
    if (args.command === 'format') return await format(args.positional, args.options);
    throw new UsageError('no command given');
  } catch (err) {
    if (err instanceof InputError) {
      process.stderr.write(`native-core: ${err.message}\n`);
      return 2;
    }
    if (!(err instanceof UsageError)) throw err;
    return usageError(err.message);
  }
}

function usageError(message) {
  process.stderr.write(`native-core: ${message} (see native-core --help)\n`);
  return 2;
}

if (!isMainThread && workerData && workerData.nativeCoreSelect) {
  // A worker of select --jobs: one file per message.
  const o = workerData.nativeCoreSelect;
  parentPort.on('message', ({ i, file }) => {
    parentPort.postMessage({ i, result: selectFile(file, o) });
  });
} else {
  // A reader that goes away early (`native-core select a page.html | head -1`)
  // ends the output; that is not an error of ours.
  process.stdout.on('error', (err) => {
    if (err.code === 'EPIPE') process.exit(process.exitCode ?? 0);
    throw err;
  });

  main(process.argv.slice(2)).then(
    (status) => {
      process.exitCode = status;
    },
    (err) => {
      process.stderr.write(`native-core: ${err.message}\n`);
      process.exitCode = 2;
    },
  );
}
