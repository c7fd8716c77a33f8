// Downloads that run, in Chromium: the fake native side fetches each package from the
// development service with the page's ticket and streams its progress to the page. Discover's
// Download button, live progress, pause and resume from the kept bytes, expired tickets,
// cancel, failures, a restart during a download, the shutdown offer and game updates.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean } from '../harness.js';
import {
  openApp as openAppFor, showDownloads, rows, waitForRow, clickRowButton, until, storedHistory, desktopNotices,
  publish as publishFor, slowDownload as slowDownloadFor, clickDiscoverAction, waitForDiscoverAction,
} from '../downloads-helpers.js';

const env = useEnvironment();

const openApp = (options) => openAppFor(env, options);
const KIB = 1024;

const publish = (slug, version, size) => publishFor(env, slug, version, size);
const slowDownload = (slug, bytesPerSecond) => slowDownloadFor(env, slug, bytesPerSecond);

const packageRequests = async (slug) => (await env.control('GET', '/downloads')).downloads.filter((d) => d.slug === slug);
const ticketRequests = async () => (await env.control('GET', '/requests')).requests
  .filter((r) => r.method === 'POST' && r.path.endsWith('/download-ticket')).map((r) => `${r.path} ${r.status}`);
// Star Run's new version (768 KB) started from Discover once `throttle` has set how its download
// runs; answers the page when the row shows the download under way.
async function downloadingStarRun(throttle, progressLike = ' / 768\\.0 KB') {
  await publish('star-run', '1.0.1', 768 * KIB);
  await throttle();
  const session = await openApp();
  await clickDiscoverAction(session.page, 'Star Run', 'Download');
  await showDownloads(session.page);
  await waitForRow(session.page, 'Star Run', { status: 'Downloading', progressLike });
  return session;
}

describe('a download from Discover', () => {
  it('shows live progress, pauses and resumes from the kept bytes, installs and is announced', async () => {
    const session = await downloadingStarRun(() => slowDownload('star-run', 192 * KIB), '^\\d.* / 768\\.0 KB · \\d+s remaining$');
    const { page, native, id } = session;
    assert.equal(await page.locator('#download-queue-summary').textContent(), '1 active · 0 queued · 2 simultaneous max');
    // The sizes and the time left once, under the bar; the speed alone above it, in KB/s at this pace.
    await waitForRow(page, 'Star Run', { detailLike: '^\\d+\\.\\d (KB|MB)/s$' });

    await clickRowButton(page, 'star-run', 'Pause');
    await waitForRow(page, 'Star Run', { status: 'Paused', detail: 'Paused · ready to resume.' });
    const kept = native.downloads.partial('star-run', '1.0.1');
    assert.ok(kept > 0 && kept < 768 * KIB, `part of the package is kept (${kept} bytes)`);
    const [paused] = await rows(page);
    assert.deepEqual(paused.buttons, ['Resume', 'Priority ↑', '↓', 'Cancel']);
    assert.match(paused.progress, /^\d+\.\d KB \/ 768\.0 KB$/, 'a paused download has no time left to tell');

    await clickRowButton(page, 'star-run', 'Resume');
    await waitForRow(page, 'Star Run', { status: 'Downloaded', detail: 'Installed · 1.0.1 · /fake/data/games/star-run/1.0.1' });
    const requests = await packageRequests('star-run');
    assert.deepEqual(requests.map((r) => r.range), [null, `bytes=${kept}-`], 'the resumed download asked for the rest only');
    assert.deepEqual(await ticketRequests(), ['/api/games/star-run/download-ticket 200', '/api/games/star-run/download-ticket 200'], 'a fresh ticket for each start');
    assert.deepEqual((await rows(page))[0].buttons, ['Play']);
    assert.deepEqual(desktopNotices(native), ['ULVARA Launcher · Download completed: Star Run is ready to play.']);
    const [stored] = await storedHistory(page, id);
    assert.deepEqual([stored.status, stored.version, stored.downloaded, stored.total], ['Downloaded', '1.0.1', 768 * KIB, 768 * KIB]);
    await page.click('.nav-item[data-view="discover"]');
    await clickDiscoverAction(page, 'Star Run', 'Play');
    await until(() => native.calls.some((c) => c.cmd === 'launch_game' && c.args.slug === 'star-run'), 'the launch');
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Started Star Run.');
    await assertClean(session);
  });

  it('a Play that appears between the two clicks of a double click on Download takes no click for half a second', async () => {
    await publish('star-run', '1.0.1', 64 * KIB);
    const session = await openApp();
    const { page, native } = session;
    // The page's clock stands still until the test moves it: the install ends "at once".
    const start = new Date('2031-05-01T12:00:00Z').getTime();
    await page.clock.setFixedTime(start);
    const discoverPlay = page.locator('#discover-games .storefront-row[data-slug="star-run"] button');
    await clickDiscoverAction(page, 'Star Run', 'Download');
    await waitForDiscoverAction(page, 'Star Run', 'Play');
    assert.equal(await discoverPlay.isDisabled(), true, 'the second click of the double click finds Play disabled');
    await discoverPlay.click({ force: true });
    await showDownloads(page);
    const rowPlay = page.locator('.download-history-item[data-slug="star-run"] button[data-action="play"]');
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
    assert.equal(await rowPlay.isDisabled(), true, "the Downloads row's Play too");
    await page.click('#open-library-top');
    await page.click('.library-game-entry:has-text("Star Run")');
    const libraryPlay = page.locator('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-action')?.textContent === 'Play');
    assert.equal(await libraryPlay.isDisabled(), true, "the Library's Play too");
    // Half a second after it appeared, every Play of the game takes clicks.
    await page.clock.setFixedTime(start + 500);
    await page.waitForFunction(() => !document.querySelector('.library-game-action').disabled);
    await showDownloads(page);
    await rowPlay.click();
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Started Star Run.');
    await page.click('.nav-item[data-view="discover"]');
    await waitForDiscoverAction(page, 'Star Run', 'Play');
    assert.equal(await discoverPlay.isDisabled(), false);
    assert.equal(native.calls.filter((c) => c.cmd === 'launch_game').length, 1, 'only the click half a second after Play appeared');
    await assertClean(session);
  });

  it('a burst of progress events redraws the row once, within a quarter of a second, in place', async () => {
    // The real download stops after 48 KiB, so that no event of its own lands after the burst.
    const { page } = await downloadingStarRun(() => env.control('POST', '/download-faults', { slug: 'star-run', stallAfterBytes: 48 * KIB }));
    const { draws, shown, sameRow } = await page.evaluate(async () => {
      const list = document.getElementById('downloads-list');
      const row = list.querySelector('.download-history-item');
      const pause = row.querySelector('button[data-action="pause"]');
      let count = 0;
      // Each redraw is one batch of changes, seen by one call of the observer.
      const observer = new MutationObserver(() => { count += 1; });
      observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
      for (let i = 1; i <= 100; i += 1) {
        const payload = { slug: 'star-run', status: 'Downloading', downloaded: 100 * 1024 + i, total: 768 * 1024 };
        window.dispatchEvent(new CustomEvent('ulvara-bridge-event', { detail: JSON.stringify({ event: 'game-download-progress', payload }) }));
      }
      await new Promise((done) => setTimeout(done, 300));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      observer.disconnect();
      return {
        draws: count,
        shown: list.querySelector('.download-progress-track + small').textContent,
        sameRow: list.querySelector('.download-history-item') === row && row.querySelector('button[data-action="pause"]') === pause,
      };
    });
    await env.control('POST', '/downloads/release');
    assert.equal(draws, 1, `${draws} redraws for 100 events`);
    assert.match(shown, /^100\.1 KB \/ 768\.0 KB/);
    assert.equal(sameRow, true, 'the row and its Pause button are the ones drawn before');
  });

  it('a press held 300 ms on Pause while progress keeps arriving pauses the download', async () => {
    const { page, native } = await downloadingStarRun(() => slowDownload('star-run', 16 * KIB));
    const pause = page.locator('#downloads-list .download-history-item[data-slug="star-run"] button[data-action="pause"]');
    const box = await pause.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    // Progress during the press, as a running download sends it.
    for (let i = 1; i <= 3; i += 1) {
      await page.evaluate((downloaded) => {
        const payload = { slug: 'star-run', status: 'Downloading', downloaded, total: 768 * 1024 };
        window.dispatchEvent(new CustomEvent('ulvara-bridge-event', { detail: JSON.stringify({ event: 'game-download-progress', payload }) }));
      }, 200 * 1024 + i);
      await page.waitForTimeout(100);
    }
    await page.mouse.up();
    await waitForRow(page, 'Star Run', { status: 'Paused' });
    assert.ok(native.calls.some((call) => call.cmd === 'pause_game_download'), 'the pause reached the native side');
  });

  it('renews an expired ticket and goes on from the kept bytes', async () => {
    const { page, native } = await downloadingStarRun(() => slowDownload('star-run', 192 * KIB));
    await clickRowButton(page, 'star-run', 'Pause');
    await waitForRow(page, 'Star Run', { detail: 'Paused · ready to resume.' });
    const kept = native.downloads.partial('star-run', '1.0.1');

    // The ticket of the next start expires before the download asks with it.
    const release = native.hold('install_game');
    await clickRowButton(page, 'star-run', 'Resume');
    await until(() => native.commandNames().filter((c) => c === 'install_game').length === 2, 'the second install call');
    await env.control('POST', '/tickets/expire');
    release();
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
    const statuses = (await packageRequests('star-run')).map((r) => `${r.status} ${r.range}`);
    assert.deepEqual(statuses, ['200 null', `401 bytes=${kept}-`, `206 bytes=${kept}-`]);
    assert.equal((await ticketRequests()).length, 3);
  });

  it('cancel stops the download, removes its bytes and tells nobody', async () => {
    const { page, native } = await downloadingStarRun(() => slowDownload('star-run', 128 * KIB));
    await clickRowButton(page, 'star-run', 'Cancel');
    await waitForRow(page, 'Star Run', { status: 'Cancelled', detail: 'Download cancelled.' });
    assert.equal(native.downloads.partial('star-run', '1.0.1'), 0);
    assert.deepEqual((await rows(page))[0].buttons, []);
    assert.deepEqual(desktopNotices(native), []);
    assert.equal(native.state.installed.length, 0);
  });

  it('a failure the page does not know is shown as it came, kept resumable, and announced', async () => {
    await publish('star-run', '1.0.1');
    await env.control('POST', '/download-faults', { slug: 'star-run', status: 500, body: 'disk on fire' });
    const { page, native } = await openApp();
    await clickDiscoverAction(page, 'Star Run', 'Download');
    await showDownloads(page);
    const text = 'Download server returned 500 Internal Server Error: disk on fire';
    // Not a byte arrived, so no partial download is claimed.
    await waitForRow(page, 'Star Run', { status: 'Interrupted', detail: text });
    assert.deepEqual((await rows(page))[0].buttons, ['Resume', 'Priority ↑', '↓', 'Cancel']);
    assert.deepEqual(desktopNotices(native), [`ULVARA Launcher · Download failed: Star Run: ${text}`]);
    assert.equal((await packageRequests('star-run')).length, 1, 'not retried as an expired ticket');
    await clickRowButton(page, 'star-run', 'Resume');
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
  });

  it('a failure no retry can mend ends Failed, is announced once and is not queued again by catalogue loads', async () => {
    await publish('star-run', '1.0.1');
    const text = 'Could not locate the Windows system directory to validate game dependencies. Install Wine and create '
      + 'its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, then download the game again.';
    const discoverLoads = async () => (await env.control('GET', '/requests')).requests.filter((r) => r.path === '/api/discover').length;
    const session = await openApp({ prepare: (n) => n.fail('install_game', text, 10) });
    const { page, native } = session;
    await clickDiscoverAction(page, 'Star Run', 'Download');
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Failed', detail: text });
    assert.deepEqual((await rows(page))[0].buttons, ['Resume', 'Priority ↑', '↓', 'Cancel']);

    // Discover visits and a new start load the catalogue again; none starts the download.
    const loads = await discoverLoads();
    await page.click('.nav-item[data-view="overview"]');
    await page.type('#global-game-search', 's');
    await until(async () => (await discoverLoads()) > loads, 'a catalogue load from Discover');
    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    await until(async () => (await discoverLoads()) > loads + 1, 'the catalogue load after the restart');
    await page.waitForSelector('#discover-games .storefront-row');
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Failed', detail: text });
    await page.waitForLoadState('networkidle');   // a re-queued run would have asked for its ticket by now
    assert.equal(native.commandNames().filter((c) => c === 'install_game').length, 1);
    assert.deepEqual(await packageRequests('star-run'), [], 'the package was never fetched');
    assert.deepEqual(desktopNotices(native), [`ULVARA Launcher · Download failed: Star Run: ${text}`]);

    // The user's Resume tries again.
    await clickRowButton(page, 'star-run', 'Resume');
    await until(() => native.commandNames().filter((c) => c === 'install_game').length === 2, 'the second install call');
    await waitForRow(page, 'Star Run', { status: 'Failed', detail: text });
    await assertClean(session);
  });

  it('odd progress events leave a sound view', async () => {
    const session = await downloadingStarRun(() => slowDownload('star-run', 128 * KIB));
    const { page, native } = session;
    for (const payload of [
      { slug: 'nobody', status: 'Downloaded', downloaded: 5, total: 5 }, 'text', null, [], { slug: 'star-run', status: 'Exploded', downloaded: 'x', total: 0 },
    ]) native.state.emit('game-download-progress', payload);
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
    assert.deepEqual((await rows(page)).map((r) => r.title), ['Star Run']);
    await assertClean(session);
  });

  it('a download going on when the launcher closed is offered again and goes on from its bytes', async () => {
    const { page, native, id } = await downloadingStarRun(() => slowDownload('star-run', 128 * KIB));
    await until(async () => (await storedHistory(page, id))?.some((entry) => entry.slug === 'star-run' && entry.status === 'Downloading' && entry.downloaded > 0),
      'the history written with the download under way');
    native.downloads.stopAll();
    await until(() => native.downloads.active().length === 0, 'the native download to stop');
    const kept = native.downloads.partial('star-run', '1.0.1');
    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Downloaded' });
    const ranges = (await packageRequests('star-run')).map((r) => r.range);
    assert.deepEqual(ranges, [null, `bytes=${kept}-`]);
  });
});

describe('the shutdown offer', () => {
  it('downloads finished while the window was hidden: a desktop notice, then the question at the next focus', async () => {
    await publish('star-run', '1.0.1');
    const session = await openApp({ prepare: (n) => n.downloads.setSettingsText(JSON.stringify({ maxConcurrentDownloads: 2, preallocateSpace: true, shutdownAfterDownloads: true, shutdownDelayMinutes: 10 })) });
    const { page, native } = session;
    native.setWindowVisible(false);
    await clickDiscoverAction(page, 'Star Run', 'Download');
    await until(() => desktopNotices(native).includes('ULVARA Launcher · Downloads complete: Open ULVARA Launcher to confirm the scheduled PC shutdown.'), 'the desktop notice');
    assert.deepEqual(native.downloads.shutdowns(), []);
    native.setWindowVisible(true);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForSelector('#app-modal[open]');
    assert.equal(await page.locator('#app-modal-message').textContent(),
      'All ULVARA downloads are finished. Schedule this computer to shut down in 10 minute(s)? Save any other work first.');
    await page.click('#app-modal-ok');
    await until(() => native.downloads.shutdowns().length === 1, 'the scheduled shutdown');
    assert.deepEqual(native.downloads.shutdowns(), ['schedule 10']);
    await page.click('.settings-link');
    assert.equal(await page.locator('#download-settings-notice').textContent(), 'Shutdown scheduled in 10 minute(s). Use Cancel scheduled shutdown to stop it.');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.click('#cancel-pc-shutdown');
    await page.waitForFunction(() => document.getElementById('download-settings-notice').textContent === 'Scheduled PC shutdown cancelled.');
    assert.deepEqual(native.downloads.shutdowns(), ['schedule 10', 'cancel']);
    assert.equal(await page.isVisible('#app-modal[open]'), false, 'asked once');
    await assertClean(session);
  });
});

describe('game updates', () => {
  const installedStarRun = (version) => ({
    slug: 'star-run', name: 'Star Run', version, installDir: `/fake/data/games/star-run/${version}`, executablePath: `/fake/data/games/star-run/${version}/game.exe`,
  });

  it('the manual check queues the newer version, shows Downloads and ends Updated', async () => {
    await publish('star-run', '1.1.0');
    const { page, native } = await openApp({ prepare: (n) => n.setInstalled([installedStarRun('1.0.0')]) });
    await page.click('.settings-link');
    await page.click('#check-game-updates-now');
    await page.waitForSelector('#app-modal[open]');
    assert.equal(await page.locator('#app-modal-message').textContent(), 'Game updates have been added to Downloads.');
    assert.equal(await page.isVisible('#downloads.active'), true);
    await page.click('#app-modal-ok');
    await waitForRow(page, 'Star Run', { status: 'Updated', detail: 'Updated to 1.1.0 · /fake/data/games/star-run/1.1.0' });
    assert.equal(native.state.installed[0].version, '1.1.0');
    await page.click('.settings-link');
    await page.click('#check-game-updates-now');
    await page.waitForFunction(() => document.getElementById('app-modal-message').textContent === 'All installed games are up to date.');
  });

  const modalSays = async (page, expected) => {
    await page.click('.settings-link');
    await page.click('#check-game-updates-now');
    await page.waitForSelector('#app-modal[open]');
    assert.equal(await page.locator('#app-modal-message').textContent(), expected);
    await page.click('#app-modal-ok');
  };

  it('the manual check loads the catalogue and the installed games afresh: a load that fails is told, a version published since is queued', async () => {
    const { page, native } = await openApp({ prepare: (n) => n.setInstalled([installedStarRun('1.0.0')]) });
    await waitForDiscoverAction(page, 'Star Run', 'Play');
    await env.control('POST', '/faults', { method: 'GET', path: '/api/discover', kind: 'server-error' });
    await modalSays(page, 'The update check could not run: The ULVARA account service is temporarily unavailable. Try again later.');
    await publish('star-run', '1.1.0');
    native.fail('get_installed_games', 'Installed games list is invalid: expected value at line 1 column 1');
    await modalSays(page, 'The update check could not run: Installed games list is invalid: expected value at line 1 column 1');
    await modalSays(page, 'Game updates have been added to Downloads.');
    await waitForRow(page, 'Star Run', { status: 'Updated', detail: 'Updated to 1.1.0 · /fake/data/games/star-run/1.1.0' });
  });

  it('the manual check never calls the games up to date when it could not look, or an update is still pending', async () => {
    await publish('star-run', '1.1.0');
    await env.control('POST', '/faults', { method: 'GET', path: '/api/discover', kind: 'server-error', times: 5 });
    const offline = await openApp({ prepare: (n) => n.setInstalled([installedStarRun('1.0.0')]) });
    await offline.page.waitForFunction(() => document.getElementById('discover-games').textContent.includes('temporarily unavailable'));
    await modalSays(offline.page, 'The update check could not run: The ULVARA account service is temporarily unavailable. Try again later.');
    await env.control('DELETE', '/faults');
    await offline.context.close();

    await env.control('POST', '/download-faults', { slug: 'star-run', status: 500, body: 'disk on fire' });
    const { page } = await openApp({ prepare: (n) => n.setInstalled([installedStarRun('1.0.0')]) });
    await modalSays(page, 'Game updates have been added to Downloads.');
    await waitForRow(page, 'Star Run', { statusLike: '^Interrupted$' });
    // The check's own catalogue load takes the interrupted update up again.
    await modalSays(page, 'Not every installed game is up to date. Still pending in Downloads: Star Run 1.1.0 (Downloading).');
    await waitForRow(page, 'Star Run', { status: 'Updated' });
  });

  it('automatic updates queue the newer version after the catalogue loads; a cancel skips that version', async () => {
    await publish('star-run', '1.1.0', 768 * KIB);
    await slowDownload('star-run', 64 * KIB);
    const { page } = await openApp({
      storage: { 'ulvara-game-update-preferences': JSON.stringify({ autoInstall: true }) },
      prepare: (n) => n.setInstalled([installedStarRun('1.0.0')]),
    });
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Downloading' });
    await clickRowButton(page, 'star-run', 'Cancel');
    await waitForRow(page, 'Star Run', { status: 'Cancelled' });
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('ulvara-skipped-game-updates'))), { 'star-run': '1.1.0' });
    await page.click('.nav-item[data-view="discover"]');
    await page.waitForSelector('#discover-games .storefront-row');
    await showDownloads(page);
    assert.deepEqual((await rows(page)).map((r) => r.status), ['Cancelled'], 'the skipped version is not queued again');
  });
});
