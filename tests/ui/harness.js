// Browser-test harness: the devservice (its real command line), the built page served as the
// shell serves it, Debian's Chromium driven by playwright-core, and a fake native side per test.
//
//   const env = await startEnvironment();
//   const { page, native } = await env.openPage();
//   …
//   await env.stop();

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startPageServer } from './page-server.js';
import { createFakeNative } from './fake-native.js';
import { installFakeBridge } from './fake-bridge.js';

const root = resolve(fileURLToPath(new URL('../../', import.meta.url)));

export const CHROMIUM = process.env.ULVARA_CHROMIUM ?? '/usr/bin/chromium';
// The machine's headless flags; Playwright adds --headless, --no-sandbox (chromiumSandbox:
// false) and a fresh --user-data-dir of its own for every launch.
export const CHROMIUM_ARGS = Object.freeze([
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
]);

export const ACCOUNTS = Object.freeze({
  player: { email: 'player@ulvara.test', password: 'player-password-1' },
  publisher: { email: 'publisher@ulvara.test', password: 'publisher-password-1' },
  admin: { email: 'admin@ulvara.test', password: 'admin-password-1' },
  banned: { email: 'banned@ulvara.test', password: 'banned-password-1' },
  unverified: { email: 'unverified@ulvara.test', password: 'unverified-password-1' },
});

function startDevServiceProcess(dataDir, port = 0) {
  const child = spawn(process.execPath, [join(root, 'devservice/server.js'), '--port', String(port), '--data', dataDir], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const log = [];
  const lines = createInterface({ input: child.stdout });
  return new Promise((done, fail) => {
    child.once('exit', (code) => fail(new Error(`devservice exited with ${code} before it listened`)));
    lines.on('line', (line) => {
      log.push(line);
      if (line.startsWith('listening ')) done({ child, url: line.slice('listening '.length), log });
    });
  });
}

export async function startEnvironment() {
  const distDir = resolve(process.env.ULVARA_UI_DIST ?? join(root, 'ui/dist'));
  if (!existsSync(join(distDir, 'index.html'))) throw new Error(`No built page in ${distDir}: run node ui/build.mjs first`);
  const scratch = mkdtempSync(join(tmpdir(), 'ulvara-browser-'));
  let dev = await startDevServiceProcess(join(scratch, 'devservice'));
  const pages = await startPageServer({ distDir, accountServiceUrl: dev.url });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, chromiumSandbox: false, args: CHROMIUM_ARGS });

  async function control(method, path, body) {
    const response = await fetch(`${dev.url}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${JSON.stringify(json)}`);
    return json;
  }

  async function api(method, path, body) {
    const response = await fetch(dev.url + path, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: await response.json() };
  }

  const contexts = new Set();

  // A fresh browser context with its own fake native side, on the page.
  // The system's colour scheme is dark unless a test says otherwise.
  async function openPage({ stored = null, path = '/', goto = true, colorScheme = 'dark' } = {}) {
    const native = createFakeNative({ stored });
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme });
    contexts.add(context);
    const bridge = await installFakeBridge(context, native);
    await context.addInitScript(() => {
      window.__cspViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    const problems = [];
    page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    let response = null;
    if (goto) response = await page.goto(pages.url + path);
    return { page, native, context, bridge, problems, response };
  }

  // Stops the devservice and starts it again on the same address and data folder.
  async function restartService() {
    const exited = new Promise((done) => dev.child.once('exit', done));
    dev.child.kill('SIGTERM');
    await exited;
    dev = await startDevServiceProcess(join(scratch, 'devservice'), new URL(dev.url).port);
  }

  async function stop() {
    for (const context of contexts) await context.close().catch(() => {});
    await browser.close();
    await pages.close();
    const exited = new Promise((done) => dev.child.once('exit', done));
    dev.child.kill('SIGTERM');
    await exited;
    rmSync(scratch, { recursive: true, force: true });
  }

  return { devUrl: dev.url, pageUrl: pages.url, devLog: dev.log, pages, control, api, openPage, restartService, stop };
}
