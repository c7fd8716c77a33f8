// The Downloads view and the download settings card in Chromium, with the fake native side
// and the development service: the stored history, the row actions, the settings saves, the
// scheduled shutdown's cancel.

import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment } from '../harness.js';
import { openApp as openAppFor, showDownloads, rows, waitForRow, until, storedHistory } from '../downloads-helpers.js';

let env;
let opened = [];

before(async () => { env = await startEnvironment(); });
after(async () => { await env?.stop(); });
beforeEach(async () => { await env.control('POST', '/reset'); });
afterEach(async () => {
  for (const { context } of opened) await context.close();
  opened = [];
});

const openApp = (options) => openAppFor(env, opened, options);
const history = (entries) => JSON.stringify(entries);
const entry = (fields) => ({ title: fields.slug, version: '1.0.0', detail: '', priority: 0, downloaded: 0, total: 0, forceUpdate: false, ...fields });

const summary = (page) => page.locator('#download-queue-summary').textContent();

describe('the Downloads view', () => {
  it('an empty queue shows the summary of the defaults and the note', async () => {
    const { page } = await openApp();
    await showDownloads(page);
    await page.waitForFunction(() => document.getElementById('download-queue-summary').textContent.includes('active'));
    assert.equal(await summary(page), '0 active · 0 queued · 2 simultaneous max');
    assert.equal(await page.locator('#downloads-list .profile-empty').textContent(), 'No downloads yet. Browse Discover to find a game.');
  });

  it('shows the stored history: a run that was going on reads Interrupted with its bar; others as stored', async () => {
    const { page } = await openApp({ storage: {
      'ulvara-download-history:{id}': history([
        entry({ slug: 'old-run', title: 'Old Run', status: 'Downloading', detail: '1.0 MB / 4.0 MB', downloaded: 1048576, total: 4194304 }),
        entry({ slug: 'held', title: 'Held', status: 'Paused', detail: 'Paused · ready to resume.', priority: 2 }),
        entry({ slug: 'done', title: 'Done', status: 'Downloaded', detail: 'Installed · 1.0.0 · /games/done/1.0.0' }),
      ]),
      'ulvara-download-history:999999': history([entry({ slug: 'not-mine', title: 'Not Mine', status: 'Paused' })]),
    } });
    await showDownloads(page);
    await waitForRow(page, 'Done', { status: 'Downloaded' });
    assert.deepEqual(await rows(page), [
      { title: 'Old Run', status: 'Interrupted', detail: '1.0 MB / 4.0 MB', progress: '1.0 MB / 4.0 MB', buttons: ['Resume', 'Priority ↑', '↓', 'Cancel'] },
      { title: 'Held', status: 'Paused · Priority 3', detail: 'Paused · ready to resume.', progress: null, buttons: ['Resume', 'Priority ↑', '↓', 'Cancel'] },
      { title: 'Done', status: 'Downloaded', detail: 'Installed · 1.0.0 · /games/done/1.0.0', progress: null, buttons: [] },
    ]);
    assert.equal(await page.$eval('.download-progress-track span', (fill) => fill.style.width), '25%');
  });

  it('row actions: cancel removes a stopped download natively, priorities move, a game missing from Discover stays Interrupted', async () => {
    const { page, native, id } = await openApp({ storage: {
      'ulvara-download-history:{id}': history([
        entry({ slug: 'held', title: 'Held', status: 'Paused', version: '2.1' }),
        entry({ slug: 'retired-game', title: 'Retired', status: 'Interrupted' }),
      ]),
    } });
    await showDownloads(page);
    await waitForRow(page, 'Held', { status: 'Paused' });
    await page.click('.download-history-item[data-slug="held"] button:text-is("Cancel")');
    await waitForRow(page, 'Held', { status: 'Cancelled', detail: 'Download removed from the queue.' });
    assert.deepEqual(native.calls.filter((c) => c.cmd === 'cancel_game_download').map((c) => c.args), [{ slug: 'held', version: '2.1' }]);
    await page.click('.download-history-item[data-slug="retired-game"] button:text-is("Priority ↑")');
    await waitForRow(page, 'Retired', { status: 'Interrupted · Priority 2' });
    await page.click('.download-history-item[data-slug="retired-game"] button:text-is("Resume")');
    await waitForRow(page, 'Retired', { detail: 'This game is not currently available in Discover.' });
    assert.deepEqual((await storedHistory(page, id)).map((e) => [e.slug, e.status, e.priority]), [['held', 'Cancelled', 0], ['retired-game', 'Interrupted', 1]]);
    assert.ok(!native.commandNames().includes('install_game'));
  });

  it('a stored history that is not JSON shows an empty list and stays stored as it was', async () => {
    const { page, id } = await openApp({ storage: { 'ulvara-download-history:{id}': '{"not": json' } });
    await showDownloads(page);
    await page.waitForSelector('#downloads-list .profile-empty');
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), `ulvara-download-history:${id}`), '{"not": json');
  });
});

describe('the download settings card', () => {
  const showSettings = async (page) => {
    await page.click('.settings-link');
    await page.waitForSelector('#settings.active');
  };
  const notice = (page) => page.locator('#download-settings-notice').textContent();
  const waitForNotice = (page, text) => page.waitForFunction((t) => document.getElementById('download-settings-notice').textContent === t, text);

  it('fills the controls from the stored settings, made safe where a value is out of range', async () => {
    const { page, native } = await openApp({ prepare: (n) => n.downloads.setSettingsText(JSON.stringify({
      installDirectory: '/srv/games', maxDownloadMbps: 3, maxConcurrentDownloads: 9, preallocateSpace: false,
      resourceSaverMode: true, shutdownAfterDownloads: true, shutdownDelayMinutes: 0,
    })) });
    await showSettings(page);
    await page.waitForFunction(() => document.getElementById('install-directory').value === '/srv/games');
    const controls = await page.evaluate(() => ({
      folder: document.getElementById('install-directory').value,
      most: document.getElementById('max-concurrent-downloads').value,
      speed: document.getElementById('download-speed-limit').value,
      delay: document.getElementById('shutdown-delay-minutes').value,
      preallocate: document.getElementById('preallocate-download-space').checked,
      saver: document.getElementById('resource-saver-mode').checked,
      shutdown: document.getElementById('shutdown-after-downloads').checked,
    }));
    assert.deepEqual(controls, { folder: '/srv/games', most: '5', speed: '', delay: '5', preallocate: false, saver: true, shutdown: true });
    // A later change sends values the native side accepts, so it is not refused for an old one.
    await page.selectOption('#shutdown-delay-minutes', '30');
    await waitForNotice(page, 'Download preferences saved.');
    assert.deepEqual(native.downloads.settings(), {
      installDirectory: '/srv/games', maxDownloadMbps: 3, maxConcurrentDownloads: 5, preallocateSpace: false,
      resourceSaverMode: true, shutdownAfterDownloads: true, shutdownDelayMinutes: 30,
    });
    await showDownloadsSummary(page, '0 active · 0 queued · 5 simultaneous max');
  });

  async function showDownloadsSummary(page, text) {
    await showDownloads(page);
    await page.waitForFunction((t) => document.getElementById('download-queue-summary').textContent === t, text);
  }

  it('each control saves the whole record; Unlimited is null; a refused save shows its text and keeps the stored file', async () => {
    const { page, native } = await openApp();
    await showSettings(page);
    await page.selectOption('#download-speed-limit', '5');
    await waitForNotice(page, 'Download preferences saved.');
    assert.equal(native.downloads.settings().maxDownloadMbps, 5);
    await page.selectOption('#download-speed-limit', '0');
    await until(() => native.downloads.settings().maxDownloadMbps === null, 'Unlimited saved as null');
    await page.check('#resource-saver-mode');
    await page.selectOption('#max-concurrent-downloads', '3');
    await until(() => native.downloads.settings().maxConcurrentDownloads === 3, 'three downloads saved');
    assert.deepEqual(native.downloads.settings(), {
      installDirectory: null, maxDownloadMbps: null, maxConcurrentDownloads: 3, preallocateSpace: true,
      resourceSaverMode: true, shutdownAfterDownloads: false, shutdownDelayMinutes: 5,
    });
    await showDownloadsSummary(page, '0 active · 0 queued · 3 simultaneous max');

    await showSettings(page);
    const before = native.downloads.settings();
    native.answerPickers('/proc/not-allowed');
    await page.click('#choose-install-directory');
    await waitForNotice(page, 'Could not access the installation folder: Permission denied (os error 13)');
    assert.equal(await page.inputValue('#install-directory'), 'Default ULVARA games folder');
    assert.deepEqual(native.downloads.settings(), before);
    native.answerPickers('/srv/games');
    await page.click('#choose-install-directory');
    await page.waitForFunction(() => document.getElementById('install-directory').value === '/srv/games');
    native.fail('set_download_settings', 'Could not write download-settings.json: No space left on device (os error 28)');
    await page.click('#reset-install-directory');
    await waitForNotice(page, 'Could not write download-settings.json: No space left on device (os error 28)');
    assert.equal(await page.inputValue('#install-directory'), 'Default ULVARA games folder');
    assert.equal(native.downloads.settings().installDirectory, '/srv/games');
  });

  it('changes made while a save is unanswered are all kept', async () => {
    const { page, native } = await openApp();
    await showSettings(page);
    const release = native.hold('set_download_settings');
    await page.selectOption('#max-concurrent-downloads', '4');
    await page.check('#shutdown-after-downloads');
    await page.selectOption('#shutdown-delay-minutes', '60');
    release();
    await until(() => native.calls.filter((c) => c.cmd === 'set_download_settings').length === 3 && native.downloads.settings()?.shutdownDelayMinutes === 60, 'the third save');
    const saved = native.downloads.settings();
    assert.deepEqual([saved.maxConcurrentDownloads, saved.shutdownAfterDownloads, saved.shutdownDelayMinutes], [4, true, 60]);
    assert.equal(native.calls.filter((c) => c.cmd === 'set_download_settings').length, 3);
  });

  it('a cancelled picker changes nothing; cancelling a shutdown that is not pending says so', async () => {
    const { page, native } = await openApp();
    await showSettings(page);
    await page.click('#choose-install-directory');
    await page.waitForTimeout(100);
    assert.equal(await notice(page), '');
    assert.ok(!native.commandNames().includes('set_download_settings'));
    await page.click('#cancel-pc-shutdown');
    await waitForNotice(page, 'No pending shutdown could be cancelled.');
  });
});
