#!/usr/bin/env node
// Library view benchmark: 500 owned games, 200 of them installed, in Chromium (the browser
// tests' headless Chromium). Times `renderLibrary` (the whole list and the detail pane) and
// applying a filter (a keystroke in the search box; a change of the status filter), each as the
// script's own time and with the layout that follows, and prints medians and 95th percentiles.
// Each kind of search keystroke is then timed as the user sees it: to the next painted frame,
// until every row is in place, and the longest frame meanwhile (between frames after the one that
// showed the keystroke). The time to the next frame includes the wait for that frame to begin,
// which the page does not choose; the frame's own work is given beside it. The frame ends at the
// first task after it: work the page queues for after the frame belongs to the next one.
// The aims: at most 100 ms for the render, at most 16 ms for a filter (p95).
//
//   node bench/library-view/run.mjs [--runs N]

import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve, extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { execFileSync } from 'node:child_process';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS } from '../../tests/ui/harness.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values } = parseArgs({ options: { runs: { type: 'string', default: '40' } } });
const runs = Number(values.runs);

const work = mkdtempSync(join(tmpdir(), 'ulvara-library-bench-'));
try {
  // The page's real style sheet and fonts, from a build of the interface.
  execFileSync(process.execPath, [join(root, 'ui/build.mjs'), '--out', join(work, 'dist')], { stdio: 'ignore' });
  const assets = join(work, 'dist/assets');
  const styleSheet = readdirSync(assets).find((name) => name.endsWith('.css'));
  // The library's modules, with this benchmark's catalogue in place of the store's.
  const bundle = await esbuild.build({
    entryPoints: [join(here, 'entry.js')],
    bundle: true, format: 'esm', write: false, target: 'es2022',
    plugins: [{
      name: 'bench-catalogue',
      setup(build) {
        build.onResolve({ filter: /store\/catalogue-state\.js$/ }, () => ({ path: join(here, 'catalogue.js') }));
      },
    }],
  });
  const script = bundle.outputFiles[0].text;
  const markup = readFileSync(join(root, 'ui/page/views/library.html'), 'utf8');
  const dialogs = readFileSync(join(root, 'ui/page/dialogs.html'), 'utf8');
  const page = `<!doctype html><html lang="en"><head><meta charset="utf-8">
<link rel="stylesheet" href="/assets/${styleSheet}"><script type="module" src="/bench.js"></script></head>
<body class="authenticated"><main class="main-panel">${markup}</main>${dialogs}</body></html>`;

  const types = { '.css': 'text/css', '.woff2': 'font/woff2', '.js': 'text/javascript' };
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    if (path === '/') return response.writeHead(200, { 'content-type': 'text/html' }).end(page);
    if (path === '/bench.js') return response.writeHead(200, { 'content-type': 'text/javascript' }).end(script);
    try {
      const body = readFileSync(join(work, 'dist', path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, chromiumSandbox: false, args: CHROMIUM_ARGS });
  try {
    const tab = await (await browser.newContext({ viewport: { width: 1360, height: 860 } })).newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction(() => 'libraryBench' in window);
    await tab.evaluate(() => window.libraryBench.setup());
    await tab.evaluate(() => document.fonts.ready);

    const measure = async (name, step) => {
      const samples = [];
      for (let i = 0; i < runs + 5; i += 1) {
        const sample = await tab.evaluate(step, i);
        if (i >= 5) samples.push(sample);
      }
      const stat = (key) => {
        const sorted = samples.map((s) => s[key]).sort((a, b) => a - b);
        return [sorted[Math.floor(sorted.length / 2)], sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)]];
      };
      const [scriptMedian, scriptP95] = stat('script');
      const [layoutMedian, layoutP95] = stat('withLayout');
      console.log(`${name.padEnd(34)} script ${scriptMedian.toFixed(1).padStart(6)} ms (p95 ${scriptP95.toFixed(1)})   with layout ${layoutMedian.toFixed(1).padStart(6)} ms (p95 ${layoutP95.toFixed(1)})`);
    };

    await tab.evaluate(() => window.libraryBench.render());
    console.log(`Library of ${await tab.evaluate(() => window.libraryBench.rows())} listed games, ${await tab.evaluate(() => window.libraryBench.menus())} with a menu; ${runs} runs each`);
    await measure('render the Library view', () => window.libraryBench.render());
    await measure('search keystroke (all ↔ 1 match)', (i) => window.libraryBench.search(i % 2 ? '' : 'game-042'));
    await measure('search keystroke (500 ↔ ~35)', (i) => window.libraryBench.search(i % 2 ? '' : 'star'));
    await measure('status filter (all ↔ installed)', (i) => window.libraryBench.status(i % 2 ? 'all' : 'installed'));

    // The keystrokes over the whole library, whatever the status filter was left at.
    await tab.evaluate(() => window.libraryBench.status('all'));
    if (process.env.BENCH_EXTRA_CSS) await tab.addStyleTag({ content: process.env.BENCH_EXTRA_CSS });
    const keystrokes = [
      ['all → 1 match', '', 'game-042'],
      ['1 match → all', 'game-042', ''],
      ['all → ~35', '', 'star'],
      ['~35 → all', 'star', ''],
    ];
    for (const [name, from, to] of keystrokes) {
      const samples = [];
      for (let i = 0; i < runs + 3; i += 1) {
        await tab.evaluate((text) => window.libraryBench.search(text, true), from);
        const sample = await tab.evaluate((text) => window.libraryBench.search(text, true), to);
        if (i >= 3) samples.push(sample);
      }
      const stat = (key) => {
        const sorted = samples.map((s) => s[key]).sort((a, b) => a - b);
        const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * q) - 1)].toFixed(1);
        return `${at(0.5).padStart(6)} ms (p95 ${at(0.95)})`;
      };
      console.log(`search keystroke ${name.padEnd(16)} to the next frame ${stat('frame')} (its own work ${stat('work')})   every row ${stat('settled')}   longest frame ${stat('longest')}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
