// What the download browser tests share: the player's page opened with local storage filled
// before it loads, the Downloads rows as the user reads them, and waits on both sides.
//
//   const app = await openApp(env, { storage: { 'ulvara-download-history:{id}': '[]' } });
//   await waitForRow(app.page, 'Star Run', { status: 'Downloaded' });

import assert from 'node:assert/strict';
import { ACCOUNTS } from './harness.js';

// The application open for the player; `{id}` in a storage key becomes the account id, and
// `prepare` readies the fake native side before the page loads.
export async function openApp(env, { storage = {}, prepare = () => {} } = {}) {
  const session = await env.openSignedIn({
    storage: (user) => Object.fromEntries(Object.entries(storage).map(([key, value]) => [key.replace('{id}', user.id), value])),
    beforeLoad: ({ native }) => prepare(native),
  });
  return { ...session, id: session.user.id };
}

export async function showDownloads(page) {
  await page.click('.nav-item[data-view="downloads"]');
  await page.waitForSelector('#downloads.active');
}

// Each row as the user reads it: title, status, detail, progress text and buttons.
export function rows(page) {
  return page.$$eval('#downloads-list .download-history-item', (items) => items.map((item) => ({
    title: item.querySelector('b').textContent,
    status: item.querySelector('span').textContent,
    detail: item.querySelector('small').textContent,
    progress: item.querySelector('.download-progress-track') ? item.querySelector('.download-progress-track + small').textContent : null,
    buttons: [...item.querySelectorAll('.download-row-actions button')].map((button) => button.textContent),
  })));
}

// Waits until the row of that title shows the fields: `status` and `detail` exactly, or a
// RegExp source under `statusLike` / `detailLike` / `progressLike` (the line under the bar).
export async function waitForRow(page, title, expected) {
  try {
    await page.waitForFunction(({ title: wanted, expected: fields }) => {
      const item = [...document.querySelectorAll('#downloads-list .download-history-item')].find((i) => i.querySelector('b').textContent === wanted);
      if (!item) return false;
      const status = item.querySelector('span').textContent;
      const detail = item.querySelector('small').textContent;
      const progress = item.querySelector('.download-progress-track + small')?.textContent;
      return (fields.status === undefined || status === fields.status) && (fields.detail === undefined || detail === fields.detail) &&
        (fields.statusLike === undefined || new RegExp(fields.statusLike).test(status)) &&
        (fields.detailLike === undefined || new RegExp(fields.detailLike).test(detail)) &&
        (fields.progressLike === undefined || (progress !== undefined && new RegExp(fields.progressLike).test(progress)));
    }, { title, expected });
  } catch (error) {
    assert.fail(`the row ${title} never showed ${JSON.stringify(expected)}; the rows: ${JSON.stringify(await rows(page))}`);
  }
}

export async function clickRowButton(page, slug, caption) {
  await page.click(`#downloads-list .download-history-item[data-slug="${slug}"] button:text-is("${caption}")`);
}

// Polls a condition of the test's side (the fake native, the service) until it holds.
export async function until(check, what, limit = 15000) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((done) => setTimeout(done, 20));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// The desktop notices the page asked the shell for, each as "title: body".
export const desktopNotices = (native) => native.ops.filter((o) => o.op === 'notification.notify').map((o) => `${o.args.title}: ${o.args.body}`);

export const storedHistory = (page, id) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `ulvara-download-history:${id}`);

const KIB = 1024;

// A new current version of a seeded game with a package of `size` bytes, owned by the player.
export async function publish(env, slug, version, size = 512 * KIB) {
  await env.control('POST', '/catalogue/package-version', { slug, version, sizeBytes: size });
  await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug, owned: true });
}

// The next download of the game arrives at about that many bytes a second.
export const slowDownload = (env, slug, bytesPerSecond) =>
  env.control('POST', '/download-faults', { slug, trickleBytesPerSecond: bytesPerSecond, trickleChunkBytes: 16 * KIB });

// Waits until the game's button in Discover shows that caption.
export const waitForDiscoverAction = (page, title, caption) =>
  page.waitForFunction(({ title: wanted, caption: text }) => [...document.querySelectorAll('#discover-games .storefront-row')]
    .some((row) => row.querySelector('h2')?.textContent === wanted && row.querySelector('button')?.textContent === text), { title, caption });

export async function clickDiscoverAction(page, title, caption) {
  await waitForDiscoverAction(page, title, caption);
  await page.locator('#discover-games .storefront-row', { has: page.locator('h2', { hasText: new RegExp(`^${title}$`) }) }).locator('button').click();
}
