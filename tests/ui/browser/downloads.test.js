// The Downloads view and the download settings card in Chromium, with the fake native side
// and the development service: the stored history, the row actions, Play on a removed game,
// the resource saver, the settings saves, the scheduled shutdown's cancel.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment } from '../harness.js';
import {
  openApp as openAppFor, showDownloads, rows, waitForRow, clickRowButton, until, storedHistory, publish, slowDownload, clickDiscoverAction,
  waitForDiscoverAction,
} from '../downloads-helpers.js';

const env = useEnvironment();

const openApp = (options) => openAppFor(env, options);
const history = (entries) => JSON.stringify(entries);
const entry = (fields) => ({ title: fields.slug, version: '1.0.0', detail: '', priority: 0, downloaded: 0, total: 0, forceUpdate: false, ...fields });

const summary = (page) => page.locator('#download-queue-summary').textContent();
const waitForSummary = (page, text) => page.waitForFunction((t) => document.getElementById('download-queue-summary').textContent === t, text);
const KIB = 1024;

describe('the Downloads view', () => {
  it('an empty queue shows the summary of the defaults and the note', async () => {
    const { page } = await openApp();
    await showDownloads(page);
    await page.waitForFunction(() => document.getElementById('download-queue-summary').textContent.includes('active'));
    assert.equal(await summary(page), '0 active · 0 queued · 2 simultaneous max');
    assert.equal(await page.locator('#downloads-list .profile-empty').textContent(), 'No downloads yet. Browse Discover to find a game.');
    assert.equal(await page.isDisabled('#resume-all-downloads'), true, 'nothing to resume');
  });

  it('Resume all takes clicks only while a download is stopped; the lower-priority arrow is named for what it does', async () => {
    await publish(env, 'star-run', '1.0.1', 768 * KIB);
    await slowDownload(env, 'star-run', 32 * KIB);
    const { page, native } = await openApp({ storage: { 'ulvara-download-history:{id}': history([
      entry({ slug: 'star-run', title: 'Star Run', status: 'Paused', version: '1.0.1', detail: 'Paused · ready to resume.' }),
      entry({ slug: 'done', title: 'Done', status: 'Downloaded', detail: 'Installed · 1.0.0 · /games/done/1.0.0' }),
    ]) } });
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Paused' });
    assert.equal(await page.isDisabled('#resume-all-downloads'), false);
    const lower = page.locator('.download-history-item[data-slug="star-run"]').getByRole('button', { name: 'Lower queue priority', exact: true });
    assert.deepEqual([await lower.textContent(), await lower.getAttribute('title')], ['↓', 'Lower queue priority']);
    await page.click('#resume-all-downloads');
    await waitForRow(page, 'Star Run', { status: 'Downloading' });
    await page.waitForFunction(() => document.getElementById('resume-all-downloads').disabled);
    await clickRowButton(page, 'star-run', 'Pause');
    await page.waitForFunction(() => !document.getElementById('resume-all-downloads').disabled);
    assert.deepEqual(native.calls.filter((c) => c.cmd === 'install_game').map((c) => c.args.slug), ['star-run']);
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
    // Not installed on this PC: its line no longer claims the folder.
    await waitForRow(page, 'Done', { status: 'Downloaded', detail: 'Installed · 1.0.0 · no longer on this PC' });
    assert.deepEqual(await rows(page), [
      { title: 'Old Run', status: 'Interrupted', detail: '1.0 MB / 4.0 MB', progress: '1.0 MB / 4.0 MB', buttons: ['Resume', 'Priority ↑', '↓', 'Cancel'] },
      { title: 'Held', status: 'Paused · Priority 3', detail: 'Paused · ready to resume.', progress: null, buttons: ['Resume', 'Priority ↑', '↓', 'Cancel'] },
      { title: 'Done', status: 'Downloaded', detail: 'Installed · 1.0.0 · no longer on this PC', progress: null, buttons: [] },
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

  it('a stored Failed entry waits for the user after a restart; Discover\'s Download resumes that entry', async () => {
    await publish(env, 'star-run', '1.0.1');
    const { page, native } = await openApp({ storage: { 'ulvara-download-history:{id}': history([
      entry({ slug: 'star-run', title: 'Star Run', status: 'Failed', version: '1.0.1', detail: 'Could not download or install this game.' }),
    ]) } });
    // Once Discover offers it, the catalogue load has resumed what it resumes by itself.
    await waitForDiscoverAction(page, 'Star Run', 'Download');
    await showDownloads(page);
    assert.deepEqual(await rows(page), [{
      title: 'Star Run', status: 'Failed', detail: 'Could not download or install this game.', progress: null,
      buttons: ['Resume', 'Priority ↑', '↓', 'Cancel'],
    }]);
    assert.ok(!native.commandNames().includes('install_game'), 'not started again on its own');
    await page.click('.nav-item[data-view="discover"]');
    await clickDiscoverAction(page, 'Star Run', 'Download');
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
    assert.equal((await rows(page)).length, 1, 'the same entry, not a second one');
  });

  it('Play on a game whose folder was removed says why, and the game is offered for download again', async () => {
    await publish(env, 'star-run', '1.0.1');
    const folder = '/fake/data/games/star-run/1.0.0';
    const { page, native } = await openApp({
      storage: { 'ulvara-download-history:{id}': history([entry({ slug: 'star-run', title: 'Star Run', status: 'Downloaded', detail: `Installed · 1.0.0 · ${folder}` })]) },
      prepare: (n) => n.setInstalled([{ slug: 'star-run', name: 'Star Run', version: '1.0.0', installDir: folder, executablePath: `${folder}/star-run.exe` }]),
    });
    await showDownloads(page);
    await page.waitForSelector('.download-history-item[data-slug="star-run"] button:text-is("Play")');
    native.removeGameFolder('star-run');
    await clickRowButton(page, 'star-run', 'Play');
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent.startsWith('Could not launch'));
    assert.equal(await page.textContent('#runtime-status'), 'Could not launch: The game files are missing. Download it again from Discover.');
    // The installed list read again no longer holds it: no Play in the row, Download in Discover.
    await page.waitForFunction(() => document.querySelectorAll('.download-history-item[data-slug="star-run"] button').length === 0);
    assert.deepEqual((await rows(page)).map((r) => [r.status, r.detail, r.buttons]), [['Downloaded', 'Installed · 1.0.0 · no longer on this PC', []]]);
    await page.click('.nav-item[data-view="discover"]');
    await waitForDiscoverAction(page, 'Star Run', 'Download');
    assert.deepEqual(native.calls.filter((c) => c.cmd === 'launch_game').map((c) => c.args), [{ slug: 'star-run' }]);
  });

  it('a finished download\'s line says where the game is now once it was moved, replaced or uninstalled', async () => {
    const games = '/fake/data/games';
    const installed = (slug, version, installDir) => ({ slug, name: slug, version, installDir, executablePath: `${installDir}/game.exe` });
    const { page, native } = await openApp({
      // Kept before the folder was stored on its own: the folder is read from the line.
      storage: { 'ulvara-download-history:{id}': history([
        entry({ slug: 'star-run', title: 'Star Run', status: 'Downloaded', detail: `Installed · 1.0.0 · ${games}/star-run/1.0.0` }),
        entry({ slug: 'moon-miner', title: 'Moon Miner', status: 'Updated', version: '1.1.0', detail: `Updated to 1.1.0 · ${games}/moon-miner/1.1.0` }),
        entry({ slug: 'echo-valley', title: 'Echo Valley', status: 'Downloaded', detail: `Installed · 1.0.0 · ${games}/echo-valley/1.0.0` }),
      ]) },
      prepare: (n) => n.setInstalled([
        installed('star-run', '1.0.0', '/mnt/fast/star-run/1.0.0'),
        installed('moon-miner', '1.1.0', `${games}/moon-miner/1.1.0`),
        installed('echo-valley', '1.2.0', `${games}/echo-valley/1.2.0`),
      ]),
    });
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { detail: 'Installed · 1.0.0 · now in /mnt/fast/star-run/1.0.0' });
    assert.deepEqual((await rows(page)).map((r) => [r.title, r.detail, r.buttons]), [
      ['Star Run', 'Installed · 1.0.0 · now in /mnt/fast/star-run/1.0.0', ['Play']],
      ['Moon Miner', `Updated to 1.1.0 · ${games}/moon-miner/1.1.0`, ['Play']],
      ['Echo Valley', `Installed · 1.0.0 · now 1.2.0 in ${games}/echo-valley/1.2.0`, ['Play']],
    ]);
    // Uninstalled while the page is open: the next read of the installed list tells every line.
    native.setInstalled([installed('moon-miner', '1.1.0', `${games}/moon-miner/1.1.0`)]);
    await page.click('#open-library-top');
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { detail: 'Installed · 1.0.0 · no longer on this PC' });
    assert.deepEqual((await rows(page)).map((r) => r.detail), [
      'Installed · 1.0.0 · no longer on this PC', `Updated to 1.1.0 · ${games}/moon-miner/1.1.0`, 'Installed · 1.0.0 · no longer on this PC',
    ]);
  });

  it('the resource saver runs one download at a time, and Settings and Downloads show its limits; switched off, the queued ones start at once', async () => {
    const games = [['star-run', 'Star Run'], ['moon-miner', 'Moon Miner'], ['echo-valley', 'Echo Valley']];
    for (const [slug] of games) {
      await publish(env, slug, '1.0.1', 768 * KIB);
      await slowDownload(env, slug, 32 * KIB);
    }
    const { page, native } = await openApp({ prepare: (n) => n.downloads.setSettingsText(JSON.stringify({
      maxConcurrentDownloads: 3, preallocateSpace: true, resourceSaverMode: true, shutdownDelayMinutes: 5,
    })) });
    for (const [, title] of games) await clickDiscoverAction(page, title, 'Download');
    await showDownloads(page);
    await waitForSummary(page, '1 active · 2 queued · 1 simultaneous max · Resource saver: 5 MB/s');
    assert.equal(native.downloads.active().length, 1);
    // A paused run makes room for the next one, still only one.
    const [first] = native.downloads.active();
    await clickRowButton(page, first, 'Pause');
    await waitForSummary(page, '1 active · 1 queued · 1 simultaneous max · Resource saver: 5 MB/s');
    await until(() => native.downloads.active().length === 1 && native.downloads.active()[0] !== first, 'the next download');

    // The lists show what is in force, and wait with the chosen values.
    const limitLists = () => page.$$eval('#max-concurrent-downloads, #download-speed-limit', (lists) => lists.map((list) => [list.selectedOptions[0]?.textContent, list.disabled]));
    await page.click('.settings-link');
    assert.deepEqual(await limitLists(), [['1 download', true], ['5 MB/s', true]]);
    await page.uncheck('#resource-saver-mode');
    await until(() => native.downloads.active().length === 2, 'the queued download to start');
    await page.waitForFunction(() => !document.getElementById('download-speed-limit').disabled);
    assert.deepEqual(await limitLists(), [['3 downloads', false], ['Unlimited', false]]);
    await showDownloads(page);
    await waitForSummary(page, '2 active · 0 queued · 3 simultaneous max');
    await waitForRow(page, games.find(([slug]) => slug === first)[1], { status: 'Paused' });
    native.downloads.stopAll();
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
    // Under the resource saver the lists show its limits: one download, the chosen 3 MB/s below its
    // cap (an option the list lacks).
    assert.deepEqual(controls, { folder: '/srv/games', most: '1', speed: '', delay: '5', preallocate: false, saver: true, shutdown: true });
    // A later change sends values the native side accepts, so it is not refused for an old one.
    await page.selectOption('#shutdown-delay-minutes', '30');
    await waitForNotice(page, 'Download preferences saved.');
    assert.deepEqual(native.downloads.settings(), {
      installDirectory: '/srv/games', maxDownloadMbps: 3, maxConcurrentDownloads: 5, preallocateSpace: false,
      resourceSaverMode: true, shutdownAfterDownloads: true, shutdownDelayMinutes: 30,
    });
    await showDownloadsSummary(page, '0 active · 0 queued · 1 simultaneous max · Resource saver: 3 MB/s');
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
    await page.selectOption('#max-concurrent-downloads', '3');
    await until(() => native.downloads.settings().maxConcurrentDownloads === 3, 'three downloads saved');
    await page.check('#resource-saver-mode');
    await until(() => native.downloads.settings().resourceSaverMode === true, 'the resource saver saved');
    assert.deepEqual(native.downloads.settings(), {
      installDirectory: null, maxDownloadMbps: null, maxConcurrentDownloads: 3, preallocateSpace: true,
      resourceSaverMode: true, shutdownAfterDownloads: false, shutdownDelayMinutes: 5,
    });
    await showDownloadsSummary(page, '0 active · 0 queued · 1 simultaneous max · Resource saver: 5 MB/s');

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

  it('a picked folder whose name cannot be used is told and changes nothing', async () => {
    const { page, native } = await openApp();
    await showSettings(page);
    const before = native.downloads.settings();
    const refusal = 'The folder /home/caf\uFFFD has a name that is not valid UTF-8 and cannot be recorded. Rename it or choose another folder.';
    native.setOperation('dialog.open', () => { throw refusal; });
    await page.click('#choose-install-directory');
    await waitForNotice(page, refusal);
    assert.equal(await page.inputValue('#install-directory'), 'Default ULVARA games folder');
    assert.deepEqual(native.downloads.settings(), before);
    assert.ok(!native.commandNames().includes('set_download_settings'));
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
