'use strict';
// Runs Web Platform Tests pages against a DOM implementation, with the
// suite's own resources/testharness.js, in a vm context whose globals are
// that DOM: the page's HTML is parsed by the DOM under test and becomes
// `document`, the context's global object is `window` and `self`, and the
// DOM's classes (Node, Element, Text, DOMException, ...) are globals beside
// them. The page's scripts run in document order, inline ones and
// `<script src>` ones resolved inside the WPT root.
//
// The window is the runner's own, not the DOM's: it has timers, a minimal
// event target for the harness's `load`, `error` and `unhandledrejection`
// listeners, and fires `load` once the page's scripts have run (with
// `window.onload` and a `<body onload>` attribute). Everything else a page
// may ask of a browser (iframes, other windows, events on nodes) is the DOM's
// business or missing, and the subtests that need it fail with what they
// threw. A page whose tests stall (nothing left to wait for) or run past the
// time limit is ended through the harness's own timeout, so the stalled
// subtests count as TIMEOUT.
//
// As a script:
//   node test/support/wpt-runner.js [--dom ours|linkedom|happy-dom|jsdom]
//        [--page SUBSTRING] [--verbose] [--json]   results per page
//   node test/support/wpt-runner.js --write-known-failures
//        rewrites test/dom-wpt-known-failures.txt from the results of ours,
//        keeping the reasons of entries that still fail
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const parse5 = require('parse5');

const ROOT = path.resolve(__dirname, '..', '..');
const KNOWN_FAILURES_FILE = path.join(ROOT, 'test', 'dom-wpt-known-failures.txt');

// The folders of the DOM's tests inside the WPT root.
const FOLDERS = [
  'dom/nodes',
  'domparsing',
  'html/semantics/scripting-1/the-template-element',
  'css/selectors/attribute-selectors/attribute-case',
  'html/semantics/selectors/pseudo-classes',
];

// $WPT_DOM, or ../shared/conformance/wpt/dom from the repository root; null
// when neither holds the harness.
function wptDomDir() {
  const candidates = [];
  if (process.env.WPT_DOM) candidates.push(process.env.WPT_DOM);
  candidates.push(path.resolve(ROOT, '..', 'shared', 'conformance', 'wpt', 'dom'));
  return candidates.find((d) => fs.existsSync(path.join(d, 'resources', 'testharness.js'))) || null;
}

// Every test page of the folders, as a path relative to the root: pages
// that load testharness.js (the others are helper documents that tests load
// in frames), outside `resources` folders.
function listPages(root) {
  const pages = [];
  const walk = (rel) => {
    const abs = path.join(root, rel);
    if (!fs.existsSync(abs)) return;
    for (const e of fs.readdirSync(abs, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const r = `${rel}/${e.name}`;
      if (e.isDirectory()) {
        if (e.name !== 'resources' && e.name !== 'support') walk(r);
      } else if (/\.html?$/.test(e.name) && /testharness\.js/.test(fs.readFileSync(path.join(root, r), 'utf8'))) {
        pages.push(r);
      }
    }
  };
  for (const f of FOLDERS) walk(f);
  return pages;
}

// Scripts of a page in document order, found by a reference parser so that
// the DOM under test decides nothing about what runs: { src } or { code }.
// Scripts inside templates are inert and skipped, as are non-JavaScript
// types.
function pageScripts(html) {
  const out = [];
  const visit = (node) => {
    if (node.nodeName === 'template') return;
    if (node.nodeName === 'script') {
      const attrs = Object.fromEntries(node.attrs.map((a) => [a.name, a.value]));
      const type = (attrs.type || '').trim().toLowerCase();
      if (type === '' || type === 'text/javascript' || type === 'application/javascript') {
        if (attrs.src !== undefined) out.push({ src: attrs.src });
        else out.push({ code: node.childNodes.map((c) => c.value || '').join('') });
      }
      return;
    }
    for (const c of node.childNodes || []) visit(c);
  };
  visit(parse5.parse(html));
  return out;
}

// The reporter the page asks for as /resources/testharnessreport.js: no
// output into the page (it would change the tree the tests look at), and
// timeouts left to the runner.
const REPORT_SCRIPT = 'setup({ output: false, explicit_timeout: true });';

// The DOMs under test. Each `load()` returns the library or throws when it
// is not installed; `open(lib, html)` parses a page with the library's own
// parser and returns { document, window?, classes } (window: the library's
// window object, if it has one, from which the DOM classes and the error
// constructors its code throws are taken).
const ADAPTERS = {
  ours: {
    load: () => require('native-core/dom'),
    // The module's own window for a vm context, where it has one (its
    // `new Text()` makes nodes in the document of the window made last).
    open: (dom, html) => {
      const document = dom.parseHTML(html);
      const window = typeof dom.createWindow === 'function' ? dom.createWindow(document) : null;
      return { document, window, classes: dom };
    },
  },
  linkedom: {
    load: () => require('linkedom'),
    open: (lib, html) => {
      const document = new lib.DOMParser().parseFromString(html, 'text/html');
      return { document, window: document.defaultView, classes: lib };
    },
  },
  'happy-dom': {
    load: () => require('happy-dom'),
    open: (lib, html) => {
      const window = new lib.Window({ url: 'http://localhost/' });
      window.document.open();
      window.document.write(html);
      window.document.close();
      return { document: window.document, window, classes: window, close: () => window.happyDOM.abort().catch(() => {}) };
    },
  },
  jsdom: {
    load: () => require('jsdom'),
    open: (lib, html) => {
      const { window } = new lib.JSDOM(html);
      return { document: window.document, window, classes: window, close: () => window.close() };
    },
  },
};

// Error constructors that a DOM's code throws and the harness compares by
// identity (assert_throws_js checks `e.constructor === TypeError`).
const ERROR_CLASSES = ['Error', 'TypeError', 'RangeError', 'SyntaxError', 'ReferenceError'];

// Names a DOM class may have: the interfaces of the DOM and HTML standards
// that the pages reach for by name.
const CLASS_NAME = /^(Node|Element|Document|DocumentType|DocumentFragment|CharacterData|Text|Comment|CDATASection|ProcessingInstruction|Attr|NamedNodeMap|NodeList|HTMLCollection|DOMTokenList|DOMStringMap|DOMImplementation|DOMParser|XMLSerializer|XMLDocument|ShadowRoot|Range|StaticRange|AbstractRange|NodeIterator|TreeWalker|NodeFilter|Event|CustomEvent|EventTarget|MutationObserver|DOMException|HTML\w*Element|SVG\w*Element|MathMLElement|HTMLDocument|HTMLFormControlsCollection|HTMLOptionsCollection|RadioNodeList)$/;

const loaded = new Map();
// The library of a DOM, or null when it cannot be loaded (with the reason
// in `loadError`).
function loadDom(name) {
  if (!loaded.has(name)) {
    try {
      loaded.set(name, { lib: ADAPTERS[name].load(), error: null });
    } catch (e) {
      loaded.set(name, { lib: null, error: e });
    }
  }
  return loaded.get(name);
}

const STATUS = ['PASS', 'FAIL', 'TIMEOUT', 'NOTRUN', 'PRECONDITION_FAILED'];
const HARNESS_STATUS = ['OK', 'ERROR', 'TIMEOUT', 'PRECONDITION_FAILED'];
// The pseudo-subtest a page's harness status is recorded under when it is
// not OK (a script threw outside any test, or the page timed out).
const HARNESS = '(harness)';

let harnessScript = null;
function harness(root) {
  if (!harnessScript) {
    harnessScript = new vm.Script(fs.readFileSync(path.join(root, 'resources', 'testharness.js'), 'utf8'),
      { filename: '/resources/testharness.js' });
  }
  return harnessScript;
}

// The runner's window: timers that it can count and clear, and the event
// target the harness listens on.
function makeWindow(pageUrl) {
  const listeners = new Map();
  const timers = new Set();
  const win = {
    addEventListener(type, fn) {
      if (typeof fn !== 'function' && !(fn && typeof fn.handleEvent === 'function')) return;
      if (!listeners.has(type)) listeners.set(type, []);
      if (!listeners.get(type).includes(fn)) listeners.get(type).push(fn);
    },
    removeEventListener(type, fn) {
      const l = listeners.get(type);
      if (l && l.includes(fn)) l.splice(l.indexOf(fn), 1);
    },
    dispatchEvent(event) {
      for (const fn of (listeners.get(event.type) || []).slice()) {
        if (typeof fn === 'function') fn.call(win.window, event);
        else fn.handleEvent(event);
      }
      const handler = win.window[`on${event.type}`];
      if (typeof handler === 'function') handler.call(win.window, event);
      return true;
    },
    setTimeout(fn, ms, ...args) {
      const h = setTimeout(() => {
        timers.delete(h);
        if (typeof fn === 'function') fn(...args);
      }, ms);
      timers.add(h);
      return h;
    },
    clearTimeout(h) {
      timers.delete(h);
      clearTimeout(h);
    },
    setInterval(fn, ms, ...args) {
      const h = setInterval(() => { if (typeof fn === 'function') fn(...args); }, ms);
      timers.add(h);
      return h;
    },
    clearInterval(h) {
      timers.delete(h);
      clearInterval(h);
    },
    queueMicrotask,
    structuredClone,
    console,
    location: new URL(pageUrl),
  };
  const control = {
    pendingTimers: () => timers.size,
    clearTimers: () => { for (const h of timers) { clearTimeout(h); clearInterval(h); } timers.clear(); },
  };
  return { win, control };
}

// Messages as reported: on one line, at most 300 characters (the harness
// lists every duplicate test name in one message).
const firstLine = (m) => {
  const s = String(m).replace(/\s*\n\s*/g, ' ');
  return s.length > 300 ? `${s.slice(0, 300)}…` : s;
};

function errorEvent(error, filename) {
  return {
    type: 'error',
    message: error && error.message !== undefined ? String(error.message) : String(error),
    error,
    filename,
    lineno: 0,
    colno: 0,
  };
}

// Runs one page; resolves to { page, tests: [{ name, status, message }],
// harness: { status, message }, scriptErrors: [...] } (tests in the order
// they were defined). A DOM that cannot
// even parse the page gives a harness ERROR with no subtests.
// `pageRoot` (default: root) is where the page and the scripts it names are
// read from; testharness.js always comes from root.
async function runPage(domName, root, page, { timeLimitMs = 10000, pageRoot = root } = {}) {
  const { lib, error } = loadDom(domName);
  if (!lib) throw error;
  const html = fs.readFileSync(path.join(pageRoot, page), 'utf8');
  const result = { page, tests: [], harness: { status: 'OK', message: null }, scriptErrors: [] };
  let opened;
  try {
    opened = ADAPTERS[domName].open(lib, html);
  } catch (e) {
    result.harness = { status: 'ERROR', message: `the page could not be parsed: ${e && e.message}` };
    return result;
  }
  const { win, control } = makeWindow(`http://localhost/${page}`);
  const source = opened.window || opened.classes;
  for (const name of new Set([...Object.keys(opened.classes), ...Object.getOwnPropertyNames(source)])) {
    if (!CLASS_NAME.test(name)) continue;
    let v;
    try { v = opened.classes[name] !== undefined ? opened.classes[name] : source[name]; } catch { continue; }
    if (typeof v === 'function') win[name] = v;
  }
  if (typeof win.DOMException !== 'function') win.DOMException = DOMException;
  for (const name of ERROR_CLASSES) {
    const v = opened.window && opened.window[name];
    win[name] = typeof v === 'function' ? v : global[name];
  }
  win.document = opened.document;
  const context = vm.createContext(win);
  win.window = vm.runInContext('this', context);
  win.self = win.window;
  win.globalThis = win.window;
  // A top-level window of its own: no parent, no opener.
  win.parent = win.window;
  win.top = win.window;
  win.opener = null;

  let finish;
  const finished = new Promise((resolve) => { finish = resolve; });
  const run = (code, filename) => {
    try {
      (code instanceof vm.Script ? code : new vm.Script(code, { filename }))
        .runInContext(context, { timeout: timeLimitMs });
    } catch (e) {
      result.scriptErrors.push(`${filename}: ${e && e.message}`);
      try { win.dispatchEvent(errorEvent(e, filename)); } catch { /* a listener threw */ }
    }
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  try {
    const scripts = pageScripts(html);
    let hooked = false;
    for (let i = 0; i < scripts.length; i++) {
      const s = scripts[i];
      if (s.src !== undefined) {
        const url = new URL(s.src, `http://localhost/${page}`);
        const rel = decodeURIComponent(url.pathname).replace(/^\/+/, '');
        if (rel === 'resources/testharnessreport.js') {
          run(REPORT_SCRIPT, '/resources/testharnessreport.js');
        } else if (rel === 'resources/testharness.js') {
          run(harness(root), '/resources/testharness.js');
        } else {
          const file = path.join(pageRoot, rel);
          if (!file.startsWith(path.resolve(pageRoot) + path.sep) || !fs.existsSync(file)) {
            run(`throw new Error(${JSON.stringify(`script not found: /${rel}`)})`, `/${rel}`);
          } else {
            run(fs.readFileSync(file, 'utf8'), `/${rel}`);
          }
        }
      } else {
        run(s.code, `/${page} (inline script ${i + 1})`);
      }
      if (!hooked && typeof win.add_completion_callback === 'function') {
        hooked = true;
        // The completion's list holds every test, with the ones the
        // harness ended (timed out) that never reached a result callback.
        win.add_completion_callback((tests, status) => {
          result.tests = tests.map((t) => ({ name: String(t.name), status: STATUS[t.status] || String(t.status), message: t.message == null ? null : firstLine(t.message) }));
          result.harness = { status: HARNESS_STATUS[status.status] || String(status.status), message: status.message == null ? null : firstLine(status.message) };
          finish();
        });
      }
      await settle();
    }
    if (!hooked) {
      result.harness = { status: 'ERROR', message: 'testharness.js did not load' };
      return result;
    }
    // The page has loaded: its load listeners, then a <body onload>.
    try {
      const load = { type: 'load', target: opened.document };
      win.dispatchEvent(load);
    } catch (e) {
      win.dispatchEvent(errorEvent(e, `/${page} (load)`));
    }
    const onload = /<body[^>]*\sonload\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(html);
    if (onload) run(onload[2] || onload[3] || onload[4], `/${page} (body onload)`);

    // Waits for the completion; ends the page through the harness's timeout
    // once nothing is left that could complete it, or at the limit.
    const deadline = Date.now() + timeLimitMs;
    let done = false;
    finished.then(() => { done = true; });
    let idle = 0;
    while (!done) {
      await settle();
      if (done) break;
      if (Date.now() > deadline) {
        idle = Infinity;
      } else if (control.pendingTimers() === 0) {
        idle++;
      } else {
        idle = 0;
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      if (idle > 3) {
        run('timeout()', `/${page} (runner timeout)`);
        await settle();
        if (!done) {
          result.harness = { status: 'TIMEOUT', message: 'the harness did not complete' };
          break;
        }
      }
    }
  } finally {
    control.clearTimers();
    if (opened.close) {
      try { opened.close(); } catch { /* closing is best effort */ }
    }
  }
  return result;
}

// Failing subtests of a result, as "page\tname" keys with the message.
function failures(result) {
  const out = [];
  for (const t of result.tests) {
    if (t.status !== 'PASS') out.push({ page: result.page, name: t.name, status: t.status, message: t.message });
  }
  if (result.harness.status !== 'OK') {
    out.push({ page: result.page, name: HARNESS, status: result.harness.status, message: result.harness.message });
  }
  return out;
}

// Subtest names may hold tabs, newlines and other control characters:
// written as \t, \n, \r or \uXXXX in the file (and a backslash as \\).
const escapeName = (s) => s.replace(/[\\\u0000-\u001f\u007f]/g, (c) => ({ '\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r' }[c]
  || `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`));
const unescapeName = (s) => s.replace(/\\(u[0-9a-f]{4}|.)/g, (m, c) => (c.length === 5
  ? String.fromCharCode(parseInt(c.slice(1), 16))
  : { t: '\t', n: '\n', r: '\r' }[c] || c));
const key = (page, name) => `${page}\t${name}`;

// The known-failures file: Map "page\tname" -> reason.
function readKnownFailures(file = KNOWN_FAILURES_FILE) {
  const known = new Map();
  if (!fs.existsSync(file)) return known;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [page, name, reason] = line.split('\t');
    if (reason === undefined) throw new Error(`malformed known-failures line: ${line}`);
    known.set(key(page, unescapeName(name)), reason);
  }
  return known;
}

const HEADER = `# Web Platform Tests subtests that the DOM module is known to fail, with why.
# One per line, tab-separated: <page>\t<subtest name>\t<reason>. Subtest
# "${HARNESS}" is the page's harness status when not OK. The test fails on a
# failure missing here and on an entry here that passes; rewrite the file with
#   node test/support/wpt-runner.js --write-known-failures
# (reasons of entries that still fail are kept; new ones get a first guess
# from the classifier in test/support/wpt-runner.js: review them).
`;

function writeKnownFailures(entries, file = KNOWN_FAILURES_FILE) {
  const lines = entries
    .map((e) => `${e.page}\t${escapeName(e.name)}\t${e.reason}`)
    .sort();
  fs.writeFileSync(file, HEADER + lines.join('\n') + (lines.length ? '\n' : ''));
}

// A first reason for a new failure, from its page and message: the first
// rule whose page pattern (null: any page) and text pattern both match. The
// text is the subtest's name and message.
const IFRAMES = 'out of scope: iframes/windows';
const CSSOM = 'out of scope: layout and CSSOM';
const NAMESPACES = 'out of scope: XML/namespaces';
const ATTR = 'out of scope: Attr nodes';
const ELEMENT_INTERFACES = 'out of scope: element interfaces beyond HTMLElement and HTMLTemplateElement';
const ATTRIBUTE_CASE = /attribute-case\//;
const CLASSIFIER = [
  [null, /expected function "function (values|keys|entries|forEach)\(\)/, 'runner limit: the page runs in a realm of its own, so Array.prototype methods differ'],
  [null, /iframe|contentDocument|contentWindow|frame document|window\.open|frames is not|Failed to create new rendered document|loaded in iframe/i, IFRAMES],
  [ATTRIBUTE_CASE, /reading 'document'/, `${IFRAMES} (the quirks-mode and XML copies of the page)`],
  [null, /getComputedStyle|cssRules|\.sheet\b|inline style|getBoundingClientRect/, CSSOM],
  [null, /\.click is not|\.click\(|addEventListener|dispatchEvent|createEvent|mutation events|MutationObserver|should move nodes in the right order/, 'out of scope: events'],
  [null, /createProcessingInstruction|ProcessingInstruction|CDATA/, 'out of scope: processing instructions/CDATA'],
  [ATTRIBUTE_CASE, /selector didn't match|selector matched|\{[^}]*\}\w+=|\*\||\|\w+=/, `${NAMESPACES} (the page sets its attributes with setAttributeNS)`],
  [null, /createElementNS|createAttributeNS|setAttributeNS|getAttributeNS|removeAttributeNS|hasAttributeNS|createDocument\b|XML documents|namespace|XMLDocument|lookupPrefix|lookupNamespaceURI|isDefaultNamespace/i, NAMESPACES],
  [null, /createAttribute|AttributeNode|InUseAttributeError|Attr\b|ownerElement/, ATTR],
  [/attributes\.html$/, /but got \(undefined\) undefined/, `${ATTR} (attributes are read as { name, value } items)`],
  [null, /HTML\w*Element is not (supported|defined)|is not a function.*deleteRow|deleteRow is not/, ELEMENT_INTERFACES],
  [null, /template content owner|template contents owner|content owner document/i, 'store limit: template contents belong to the template\'s own document (no inert template document)'],
  [null, /adoptNode|adopt/i, 'store limit: a node cannot move between documents'],
  [null, /is not a valid selector|Unknown pseudo-class/, 'store limit: selector outside the engine\'s grammar'],
  [ATTRIBUTE_CASE, /invalid selector/, 'store limit: the selector engine accepts a selector the standard rejects'],
  [ATTRIBUTE_CASE, /valid selector/, 'store limit: selector outside the engine\'s grammar'],
  [/pseudo-classes\//, /assert_array_equals/, 'store limit: form-state pseudo-classes as the selector engine defines them'],
  [null, /:has\(> :scope\)/, 'store limit: :scope inside :has() is the element :has() tests'],
];

// `source`: the page's HTML, for failures that only the page explains (a
// timeout waiting on a frame).
function classify(f, source = '') {
  const text = `${f.name} ${f.message || ''}`;
  for (const [page, re, reason] of CLASSIFIER) {
    if ((page === null || page.test(f.page)) && re.test(text)) return reason;
  }
  if (f.status === 'TIMEOUT' && /iframe/i.test(source)) return IFRAMES;
  if (/\.tBodies|\.rows\[|\.cells\[/.test(source) && /reading '0'/.test(text)) return ELEMENT_INTERFACES;
  if (/quirks mode/.test(text)) return 'store limit: no quirks mode (class names match case-sensitively)';
  if (f.status === 'TIMEOUT') return 'not implemented yet: timed out';
  return `not implemented yet: ${(f.message || f.status).slice(0, 80).replace(/[\u0000-\u001f\u007f]/g, ' ')}`;
}

// Runs every page against one DOM; resolves to the results in page order.
async function runAll(domName, root, { filter = null, onPage = null, timeLimitMs } = {}) {
  const results = [];
  for (const page of listPages(root)) {
    if (filter && !page.includes(filter)) continue;
    const r = await runPage(domName, root, page, { timeLimitMs });
    if (onPage) onPage(r);
    results.push(r);
  }
  return results;
}

const passes = (r) => r.tests.filter((t) => t.status === 'PASS').length;

async function main(argv) {
  const root = wptDomDir();
  if (!root) {
    console.error('no WPT DOM data: set WPT_DOM or provide ../shared/conformance/wpt/dom');
    process.exit(1);
  }
  const arg = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : null;
  };
  const domName = arg('--dom') || 'ours';
  const filter = arg('--page');
  const verbose = argv.includes('--verbose');
  const json = argv.includes('--json');
  const { lib, error } = loadDom(domName);
  if (!lib) {
    console.error(`${domName} cannot be loaded: ${error && error.message}`);
    process.exit(1);
  }
  let pass = 0;
  let total = 0;
  const results = await runAll(domName, root, {
    filter,
    onPage: (r) => {
      if (json) return;
      const p = passes(r);
      pass += p;
      total += r.tests.length;
      const h = r.harness.status === 'OK' ? '' : `  harness ${r.harness.status}: ${r.harness.message}`;
      console.log(`${String(p).padStart(4)} / ${String(r.tests.length).padEnd(4)} ${r.page}${h}`);
      if (verbose) {
        for (const f of failures(r)) console.log(`       ${f.status} ${f.name}: ${(f.message || '').split('\n')[0]}`);
      }
    },
  });
  if (json) {
    process.stdout.write(JSON.stringify(results));
    return;
  }
  console.log(`${pass} / ${total} subtests pass (${domName})`);
  if (argv.includes('--write-known-failures')) {
    if (domName !== 'ours' || filter) {
      console.error('--write-known-failures takes the results of ours over every page');
      process.exit(1);
    }
    const known = readKnownFailures();
    const entries = results.flatMap(failures).map((f) => ({
      ...f,
      reason: known.get(key(f.page, f.name)) || classify(f, fs.readFileSync(path.join(root, f.page), 'utf8')),
    }));
    writeKnownFailures(entries);
    console.log(`wrote ${entries.length} entries to ${path.relative(process.cwd(), KNOWN_FAILURES_FILE)}`);
  }
}

module.exports = {
  ADAPTERS, HARNESS, KNOWN_FAILURES_FILE,
  wptDomDir, listPages, pageScripts, loadDom, runPage, runAll, failures, passes,
  readKnownFailures, writeKnownFailures, classify, key,
};

if (require.main === module) {
  // Exits once stdout has drained (a DOM may leave timers behind).
  main(process.argv.slice(2)).then(() => process.stdout.write('', () => process.exit(0)), (e) => {
    console.error(e);
    process.exit(1);
  });
}
