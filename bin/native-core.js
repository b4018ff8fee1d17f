#!/usr/bin/env node
'use strict';
// Command line front end: query HTML files with CSS selectors, or reformat
// them through the parser and serializer.
//
// Exit status: 0 when something matched or was printed, 1 when nothing
// matched, 2 on a usage error, an unreadable input or an invalid selector.

const fs = require('node:fs');
const { NativeDocument, parseHtmlDocumentNative } = require('..');

const USAGE = `Usage:
  native-core select SELECTOR [FILE...] [options]
  native-core format [FILE]
  native-core --help

select  parses each FILE (standard input when no FILE is given, or for "-")
        as an HTML document and prints every element matching SELECTOR as
        outer HTML, one per line, in document order, input after input.
format  parses FILE (or standard input) and prints the document serialized.

Options for select:
  --text              print the text content of each match instead
  --attr NAME         print the value of attribute NAME of each match;
                      matches without it are skipped
  --count             print only the number of matches
  --first             stop after the first match
  --fragment CONTEXT  parse the input as a fragment in the context of a
                      CONTEXT element (e.g. tbody, select) instead of as a
                      whole document
  -h, --help          print this help

Input is read as UTF-8. Exit status: 0 when something matched or was
printed, 1 when nothing matched, 2 on a usage error, an unreadable file or
an invalid selector.
`;

// A mistake in the command line: reported with a pointer to the help.
class UsageError extends Error {}
// Input the command cannot work with (an unreadable file, a selector the
// engine refuses): reported as it is.
class InputError extends Error {}

// Options that take a value, and flags, of each command.
const COMMANDS = {
  select: { values: ['attr', 'fragment'], flags: ['text', 'count', 'first'] },
  format: { values: [], flags: [] },
};

function parseArgs(argv) {
  const positional = [];
  const options = {};
  let help = false;
  let command = null;
  let usage = null;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--') {
      positional.push(...argv.slice(i + 1));
      break;
    }
    if (arg === '-h' || arg === '--help') {
      help = true;
      continue;
    }
    if (arg.startsWith('-') && arg !== '-') {
      if (!usage) throw new UsageError(`unknown option '${arg}' (a command must come first)`);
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
  return { help, command, options, positional };
}

// Short forms of the commonest reasons a file cannot be read.
const READ_ERRORS = {
  ENOENT: 'no such file or directory',
  EACCES: 'permission denied',
  EISDIR: 'is a directory',
};

// Reads a whole input as text. TextDecoder drops a leading byte order mark
// and replaces malformed UTF-8 with U+FFFD, as a browser decoding UTF-8 does.
async function readInput(file) {
  let bytes;
  if (file === '-') {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    bytes = Buffer.concat(chunks);
  } else {
    try {
      bytes = await fs.promises.readFile(file);
    } catch (err) {
      throw new InputError(`cannot read ${file}: ${READ_ERRORS[err.code] || err.message}`);
    }
  }
  return new TextDecoder('utf-8').decode(bytes);
}

// Writes one piece of output, waiting for the stream to drain when its
// buffer is full so that a slow reader never makes the output pile up here.
function write(text) {
  if (process.stdout.write(text)) return undefined;
  return new Promise((resolve) => process.stdout.once('drain', resolve));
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

// Throws the engine's own error for a selector it cannot parse, before any
// input is read (standard input may be a terminal that never ends).
function checkSelector(selector) {
  const probe = new NativeDocument();
  probe.querySelector(probe.documentNode(), selector);
}

async function select(selector, files, options) {
  if (options.text && options.attr !== undefined) {
    throw new UsageError("options '--text' and '--attr' cannot be used together");
  }
  if (options.count && options.text) {
    throw new UsageError("options '--count' and '--text' cannot be used together");
  }
  try {
    checkSelector(selector);
  } catch (err) {
    throw new InputError(err.message);
  }
  let found = 0;
  let failed = false;
  for (const file of files.length ? files : ['-']) {
    let html;
    try {
      html = await readInput(file);
    } catch (err) {
      if (!(err instanceof InputError)) throw err;
      process.stderr.write(`native-core: ${err.message}\n`);
      failed = true;
      continue;
    }
    let doc;
    let root;
    if (options.fragment !== undefined) {
      doc = new NativeDocument();
      root = doc.createHtmlFragment(html, options.fragment);
    } else {
      doc = parseHtmlDocumentNative(html);
      root = doc.documentNode();
    }
    html = null;
    for (const node of doc.querySelectorAll(root, selector)) {
      let out;
      if (options.attr !== undefined) {
        out = attributeOf(doc, node, options.attr);
        if (out === null) continue;
      } else if (options.text) {
        out = doc.textContent(node);
      } else {
        out = doc.serializeNode(node);
      }
      found++;
      if (!options.count) {
        const pending = write(out + '\n');
        if (pending) await pending;
      }
      if (options.first) break;
    }
    if (options.first && found) break;
  }
  if (options.count) await write(`${found}\n`);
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

// Writes what serializeNode(documentNode) returns, in pieces.
async function writeDocument(doc) {
  // Nodes to write, with their depth, and end tags still to write.
  const work = [[doc.documentNode(), 0]];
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

async function format(files) {
  if (files.length > 1) throw new UsageError('format takes at most one FILE');
  const doc = parseHtmlDocumentNative(await readInput(files.length ? files[0] : '-'));
  await writeDocument(doc);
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
  try {
    if (args.command === 'select') {
      if (args.positional.length === 0) throw new UsageError('select needs a SELECTOR');
      const [selector, ...files] = args.positional;
      return await select(selector, files, args.options);
    }
    if (args.command === 'format') return await format(args.positional);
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

// A reader that goes away early (`native-core select a page.html | head -1`)
// ends the output; that is not an error of ours.
process.stdout.on('error', (err) => {
  if (err.code === 'EPIPE') process.exit(process.exitCode ?? 0);
  throw err;
});

main(process.argv.slice(2)).then(
  (status) => { process.exitCode = status; },
  (err) => {
    process.stderr.write(`native-core: ${err.message}\n`);
    process.exitCode = 2;
  },
);
