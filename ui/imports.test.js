// The interface's imports run one way: from the feature areas down to app/ and account/, never
// back up (the entry app/main.js aside, which wires every area), and never in a loop. A view
// learns of another area's change from the change feed, not by importing its render function.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(fileURLToPath(import.meta.url));
const BASE_AREAS = new Set(['app', 'account']);
const FEATURE_AREAS = new Set(['store', 'library', 'downloads', 'publisher', 'social']);
const ENTRY = 'app/main.js';

/** The page modules: every .js under ui/ except tests and the build script. */
function pageModules(folder = root) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'dist' && entry.name !== 'node_modules') found.push(...pageModules(path));
    } else if (entry.name.endsWith('.js') && !entry.name.endsWith('.test.js')) {
      found.push(relative(root, path).split('\\').join('/'));
    }
  }
  return found;
}

/**
 * The relative modules a source file loads at run time: static imports and re-exports (JSDoc
 * `@import` lines are types only and load nothing).
 * @param {string} source
 * @param {string} from the importing module, relative to ui/
 */
export function importsOf(source, from) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const targets = new Set();
  for (const match of code.matchAll(/^\s*(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gm)) {
    const target = match[1] ?? match[2];
    if (target.startsWith('.')) targets.add(posix.normalize(posix.join(posix.dirname(from), target)));
  }
  return [...targets];
}

/** @param {Map<string, string[]>} graph */
export function importLoops(graph) {
  const loops = [];
  const state = new Map();
  const stack = [];
  const visit = (node) => {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') loops.push([...stack.slice(stack.indexOf(next)), next].join(' → '));
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, 'done');
  };
  for (const node of [...graph.keys()].sort()) if (!state.has(node)) visit(node);
  return loops;
}

/** @param {Map<string, string[]>} graph */
export function upwardImports(graph) {
  const areaOf = (/** @type {string} */ path) => path.split('/')[0];
  const found = [];
  for (const [from, targets] of graph) {
    if (from === ENTRY || !BASE_AREAS.has(areaOf(from))) continue;
    for (const target of targets) if (FEATURE_AREAS.has(areaOf(target))) found.push(`${from} → ${target}`);
  }
  return found;
}

/**
 * Render functions a module imports from another area: a view that needs another area's data
 * follows the feed instead.
 * @param {string} source
 * @param {string} from
 */
export function foreignRenders(source, from) {
  const area = from.split('/')[0];
  const found = [];
  for (const match of source.matchAll(/^\s*import\s*\{([^}]*)\}\s*from\s*['"]([^'"]+)['"]/gm)) {
    const target = posix.normalize(posix.join(posix.dirname(from), match[2]));
    if (!match[2].startsWith('.') || target.split('/')[0] === area) continue;
    for (const name of match[1].split(',').map((part) => part.trim().split(/\s+as\s+/)[0])) {
      if (/^render[A-Z]/.test(name)) found.push(`${from} → ${target} ${name}`);
    }
  }
  return found;
}

function pageGraph() {
  const graph = new Map();
  for (const module of pageModules()) graph.set(module, importsOf(readFileSync(join(root, module), 'utf8'), module));
  return graph;
}

test('the checks find what they look for', () => {
  assert.deepEqual(importsOf("import { a } from './a.js';\n/** @import { T } from '../b.js' */\nexport { c } from '../c/c.js';\nimport './d.js';", 'x/y.js'),
    ['x/a.js', 'c/c.js', 'x/d.js']);
  const graph = new Map([
    ['store/a.js', ['store/b.js']], ['store/b.js', ['app/dom.js', 'store/a.js']], ['app/dom.js', []],
    ['account/x.js', ['social/p.js']], ['app/main.js', ['store/a.js']], ['social/p.js', []],
  ]);
  assert.deepEqual(importLoops(graph), ['store/a.js → store/b.js → store/a.js']);
  assert.deepEqual(upwardImports(graph), ['account/x.js → social/p.js']);
  assert.deepEqual(foreignRenders("import { renderLibrary, libraryPrefs } from '../library/view.js';\nimport { renderCart } from './cart.js';", 'store/catalogue.js'),
    ['store/catalogue.js → library/view.js renderLibrary']);
});

test('no module of the page imports in a loop', () => {
  assert.deepEqual(importLoops(pageGraph()), []);
});

test('app/ and account/ import no feature area (app/main.js aside)', () => {
  assert.deepEqual(upwardImports(pageGraph()), []);
});

test("no feature area imports another area's render function", () => {
  const found = [];
  for (const module of pageModules()) {
    if (module === ENTRY || !FEATURE_AREAS.has(module.split('/')[0])) continue;
    found.push(...foreignRenders(readFileSync(join(root, module), 'utf8'), module));
  }
  assert.deepEqual(found, []);
});
