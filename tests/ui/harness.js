// Browser-test harness: the devservice (its real command line), the built page served as the
// shell serves it, Debian's Chromium driven by playwright-core, and a fake native side per test.
//
//   const env = await startEnvironment();
//   const { page, native } = await env.openPage();
//   …
//   await env.stop();
//
// A browser test file takes the same environment for all its tests with `useEnvironment()`.

import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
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
  const child = spawn(process.execPath, [join(root, 'devservice/server.js'), '--port', String(port), '--data', dataDir, '--control-api'], {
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

  // The account's sign-in through the service: the token pair as a stored session to open a
  // page with, and the user record.
  async function login(account) {
    const { json } = await api('POST', '/api/auth/login', { email: account.email, password: account.password });
    return { stored: { accessToken: json.accessToken, refreshToken: json.refreshToken }, user: json.user };
  }

  const sessionOf = async (account) => (await login(account)).stored;

  // A request of the test itself to the service with an account's token; it must succeed.
  async function as(token, method, path, body, raw) {
    const headers = { authorization: `Bearer ${token}`, 'content-type': raw ? 'application/octet-stream' : 'application/json' };
    const response = await fetch(dev.url + path, { method, headers, body: raw ?? (body === undefined ? undefined : JSON.stringify(body)) });
    const json = await response.json();
    assert.ok(response.ok, `${method} ${path}: ${JSON.stringify(json)}`);
    return json;
  }

  const contexts = new Set();
  // The pages opened since the last closePages().
  let opened = [];

  // A fresh browser context with its own fake native side, on the page.
  // The system's colour scheme is dark unless a test says otherwise.
  async function openPage({ stored = null, path = '/', goto = true, colorScheme = 'dark' } = {}) {
    const native = createFakeNative({ stored, serviceUrl: dev.url });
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
    const session = { page, native, context, bridge, problems, response: null };
    opened.push(session);
    if (goto) session.response = await page.goto(pages.url + path);
    return session;
  }

  // Closes the pages opened since the last call; `check` reads each one first.
  async function closePages(check) {
    const sessions = opened;
    opened = [];
    try {
      if (check) for (const session of sessions) await check(session);
    } finally {
      for (const { context } of sessions) await context.close();
    }
  }

  // The application open for a signed-in account (its stored session): `storage` (or a function
  // of the user record giving it) goes into local storage and `beforeLoad` runs before the
  // page loads; waits until the page shows the signed-in frame.
  async function openSignedIn({ account = ACCOUNTS.player, storage = {}, colorScheme, beforeLoad } = {}) {
    const { stored, user } = await login(account);
    const session = await openPage({ stored, goto: false, colorScheme });
    const values = typeof storage === 'function' ? storage(user) : storage;
    if (Object.keys(values).length > 0) await seedStorage(session, values);
    await beforeLoad?.(session);
    await session.page.goto(pages.url);
    await session.page.waitForFunction(() => document.body.classList.contains('authenticated'));
    return { ...session, user, stored };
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

  return {
    devUrl: dev.url, pageUrl: pages.url, devLog: dev.log, pages, control, api, login, sessionOf, as, openPage, openSignedIn, closePages, restartService, stop,
  };
}

// Puts these entries into the page's local storage before its first load only: a reload
// finds what the page itself kept.
export async function seedStorage(session, values) {
  await session.context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, values);
}

// The page ran clean: no policy violation, no page error, nothing reported to the native log.
export async function assertClean(session) {
  assert.deepEqual(await session.page.evaluate(() => window.__cspViolations), [], 'no content security policy violation');
  assert.deepEqual(session.problems.filter((p) => !p.includes('Failed to load resource')), [], 'no page errors');
  assert.deepEqual(session.native.frontendErrors, [], 'nothing reported to the native log');
}

/**
 * The environment of a browser test file: started before its tests and stopped after them, the
 * service reset before each test and the pages a test opened closed after it (`check` reads
 * each of them first). The object is filled in when the file's tests start.
 * @param {{ check?: (session: any) => Promise<void> }} [options]
 */
export function useEnvironment({ check } = {}) {
  /** @type {any} */
  const env = {};
  before(async () => { Object.assign(env, await startEnvironment()); });
  after(async () => { await env.stop?.(); });
  beforeEach(async () => { await env.control('POST', '/reset'); });
  afterEach(async () => { await env.closePages(check); });
  return env;
}

/**
 * Waits until the page is at rest, as it will be drawn from now on: every face of its web fonts
 * loaded, no animation or transition running, and two frames drawn after that. A face is fetched
 * only when some text first needs it, maybe after the page's load (the signed-in frame is drawn
 * when the service answers), and that text is laid out in the fallback font until it comes; a
 * screenshot waits for the fonts, so boxes read before would not match it.
 * @param {any} page
 */
export async function atRest(page) {
  await page.evaluate(async () => {
    await Promise.all([...document.fonts].map((face) => face.load()));
    await Promise.allSettled(document.getAnimations().map((animation) => animation.finished));
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  });
}

/**
 * Shows a view of the signed-in frame through the View menu, as a user does.
 * @param {any} page
 * @param {string} view the view's element id
 */
export async function openView(page, view) {
  await page.evaluate((id) => {
    document.querySelector('[data-menu-toggle="view-menu"]').click();
    document.querySelector(`[data-menu-view="${id}"]`).click();
  }, view);
  await page.waitForSelector(`#${view}.active`);
}
