#!/usr/bin/env node
'use strict';
// Command line front end: query HTML files with CSS selectors, or reformat
// them through the parser and serializer.
//
// Exit status: 0 when something matched or was printed, 1 when nothing
// matched, 2 on a usage error, an unreadable input, a match too long to
// print or an invalid selector.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { selectPool, jobsFor } = require('../lib/cli-jobs.js');

// The store and the code that reads and queries inputs, loaded when first
// needed: `select` starts its workers first, so that they start while this
// thread loads the addon.
const store = () => require('..');
const inputs = () => require('../lib/cli-select.js');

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
  -j N, --jobs N      parse up to N files at once, on this thread and
                      N - 1 worker threads, one per 4 MB of input at most
                      (default: the CPUs available); output stays in the
                      order of the files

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
Output is UTF-8. Short options go together as in grep (-rH, -j4); values
also follow an equals sign (--jobs=4, --attr=href).

Exit status: 0 when something matched or was printed, 1 when nothing
matched (also when -r found no HTML file, which is said on standard
error), 2 on a usage error, an unreadable file, a match too long to print
or an invalid selector.
`;

// A mistake in the command line: reported with a pointer to the help.
class UsageError extends Error {}

// Options that take a value, and flags, of each command; short forms.
const COMMANDS = {
  select: {
    values: ['attr', 'fragment', 'encoding', 'jobs'],
    flags: ['text', 'count', 'first', 'json', 'with-filename', 'no-filename', 'recursive'],
  },
  format: { values: ['fragment', 'encoding'], flags: [] },
};
const SHORT = { '-H': 'with-filename', '-h': 'no-filename', '-r': 'recursive', '-j': 'jobs' };

// `-rHj4` is `-r -H -j 4`: short flags go together, and the last may be
// one that takes a value, the rest of the word or else the next word.
function expandShort(arg, next, command) {
  const out = [];
  let used = false;
  for (let k = 1; k < arg.length; k++) {
    const name = Object.hasOwn(SHORT, `-${arg[k]}`) ? SHORT[`-${arg[k]}`] : null;
    if (name === null || !COMMANDS[command].flags.concat(COMMANDS[command].values).includes(name)) {
      throw new UsageError(`unknown option '-${arg[k]}' for ${command}`);
    }
    if (COMMANDS[command].flags.includes(name)) {
      out.push([name, true]);
      continue;
    }
    if (k + 1 < arg.length) {
      out.push([name, arg.slice(k + 1)]);
    } else if (next !== undefined) {
      out.push([name, next]);
      used = true;
    } else {
      throw new UsageError(`option '--${name}' needs a value`);
    }
    break;
  }
  return { options: out, used };
}

function parseArgs(argv) {
  const positional = [];
  const options = {};
  let help = false;
  let version = false;
  let command = null;
  let usage = null;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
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
      if (!arg.startsWith('--')) {
        const expanded = expandShort(arg, argv[i + 1], command);
        if (expanded.used) i++;
        for (const [name, value] of expanded.options) options[name] = value;
        continue;
      }
      const eq = arg.indexOf('=');
      const name = arg.slice(2, eq < 0 ? undefined : eq);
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
        throw new UsageError(`unknown option '${arg}' for ${command}`);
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

const STDIN_NAME = '(standard input)';

async function readStdin() {
  if (process.stdin.isTTY) {
    process.stderr.write('native-core: reading HTML from standard input, a terminal; end it with Ctrl-D (or give a FILE)\n');
  }
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks);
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

// Writes one piece of output, waiting for the stream to drain when its
// buffer is full so that a slow reader never makes the output pile up here.
function write(text) {
  if (process.stdout.write(text)) return undefined;
  return new Promise((resolve) => process.stdout.once('drain', resolve));
}

// Throws the engine's own error for a selector it cannot parse, before any
// input is read (standard input may be a terminal that never ends).
function checkSelector(selector) {
  const probe = new (store().NativeDocument)();
  probe.querySelector(probe.documentNode(), selector);
}

// Refuses an encoding label that names nothing, before any input is read.
function checkEncoding(label) {
  if (label === undefined) return;
  try {
    store().parseHtmlBytes(Buffer.alloc(0), { encoding: label });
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

// The context element name of --fragment, refused when it is plainly the
// input given in the wrong place (`--fragment page.html`): otherwise the
// page would be taken for a context and standard input read instead.
function checkFragment(context, files) {
  if (context === undefined) return;
  const named = files.some((f) => f !== '-');
  const isFile = () => { try { return fs.statSync(context).isFile(); } catch { return false; } };
  if (/\.html?$/i.test(context) || /[/\\]/.test(context) || (!named && process.stdin.isTTY && isFile())) {
    throw new UsageError(`option '--fragment' takes the name of the context element (e.g. tbody, div), `
      + `not a file: '${context}'; the FILE comes after it (--fragment div ${context})`);
  }
}

// The files that select reads: the inputs, with -r each directory replaced
// by the HTML files under it; and the notes to print on standard error. A
// directory without any is said there; it is not an error (grep -r is
// silent there and exits 1 when nothing else matched).
function inputFiles(names, recursive) {
  const notes = [];
  const files = names.length ? names : ['-'];
  if (!recursive) return { files, notes };
  return {
    files: files.flatMap((f) => {
      if (f === '-') return [f];
      let stat = null;
      try { stat = fs.statSync(f); } catch { /* reported when read */ }
      if (!stat || !stat.isDirectory()) return [f];
      const found = [];
      walk(f, found);
      if (found.length === 0) notes.push(`native-core: no .html or .htm files under ${f}\n`);
      return found;
    }),
    notes,
  };
}

// Writes one file's result: its output, then its message, if any. True
// when the file failed.
async function writeResult(result) {
  for (const piece of result.out) {
    const pending = write(piece);
    if (pending) await pending;
  }
  if (result.error) process.stderr.write(`native-core: ${result.error}\n`);
  return Boolean(result.error);
}

async function select(selector, names, options) {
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
  const { files, notes } = inputFiles(names, options.recursive);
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
  // No more threads than the input pays for. The workers start before
  // the command line is checked (a worker takes tens of milliseconds to
  // start, and parses nothing that is printed before the checks passed).
  const threads = jobs > 1 ? jobsFor(files, jobs) : 1;
  const pool = threads > 1 ? selectPool(files, o, threads) : null;
  let found = 0;
  let failed = false;
  try {
    checkEncoding(options.encoding);
    checkFragment(options.fragment, names);
    try {
      checkSelector(selector);
    } catch (err) {
      throw new (inputs().InputError)(err.message);
    }
    for (const note of notes) process.stderr.write(note);
    const { selectIn, selectFile } = inputs();
    for (let i = 0; i < files.length; i++) {
      let result;
      if (files[i] === '-') result = selectIn(await readStdin(), STDIN_NAME, o);
      else result = pool ? await pool.resultOf(i) : selectFile(files[i], o);
      found += result.found;
      if (await writeResult(result)) failed = true;
      if (pool) pool.written(i + 1);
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
  checkFragment(options.fragment, files);
  const { readFileBytes, parseInput } = inputs();
  const bytes = file === '-' ? await readStdin() : readFileBytes(file, ' (format reads one file, or standard input)');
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
    if (argv.length === 0) {
      process.stderr.write(USAGE);
      return 2;
    }
    throw new UsageError('no command given');
  } catch (err) {
    if (err instanceof UsageError) return usageError(err.message);
    if (err instanceof inputs().InputError) {
      process.stderr.write(`native-core: ${err.message}\n`);
      return 2;
    }
    throw err;
  }
}

function usageError(message) {
  process.stderr.write(`native-core: ${message} (see native-core --help)\n`);
  return 2;
}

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
