// The Library view in Chromium with the built page and a fake native side: stored preferences
// and their repair, the sidebar's controls, the detail pane, and the installed game's menu with
// every folder operation's success and failure texts shown in the launcher's own dialog.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, ACCOUNTS, atRest } from '../harness.js';
import { publish, until, slowDownload, showDownloads, clickRowButton, waitForRow, clickDiscoverAction, desktopNotices } from '../downloads-helpers.js';

const GAMES = '/home/player/.local/share/com.ulvara.launcher/games';
const PREFS_KEY = 'ulvara-library-prefs';

/** An installed record in the managed layout. */
const installedGame = (slug, name, version = '1.2.0') => ({
  slug, name, version, installDir: `${GAMES}/${slug}/${version}`, executablePath: `${GAMES}/${slug}/${version}/bin/game.exe`,
});
const KIB = 1024;
const STAR = installedGame('star-run', 'Star Run');
const MOON = installedGame('moon-base', 'Moon Base', '0.9');

// Every page a test opened is read for errors before it closes.
const env = useEnvironment({
  check: async (session) => {
    assert.deepEqual(session.problems.filter((p) => !p.includes('Failed to load resource')), [], 'no page errors');
    assert.deepEqual(await session.page.evaluate(() => window.__cspViolations), [], 'no content security policy violation');
  },
});

/**
 * A signed-in page showing the Library, with these games installed and, when given, this text
 * stored as the preferences before the page's script ran.
 */
async function openLibrary({ installed = [STAR, MOON], prefs, setup } = {}) {
  const session = await env.openSignedIn({
    storage: prefs === undefined ? {} : { [PREFS_KEY]: prefs },
    beforeLoad: ({ native }) => {
      native.setInstalled(installed);
      setup?.(native);
    },
  });
  // The catalogue's first load ends with a render of the library: it comes before the test's steps.
  await session.page.waitForSelector('#discover-games .discover-game-card');
  await session.page.click('#open-library-top');
  await session.page.waitForSelector('#library-game-list .library-list-heading');
  return session;
}

/** What the Library shows, read in one go. */
function libraryState(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    return {
      count: text('.library-list-heading small'),
      // A row as it reads: its star button, then its entry.
      rows: [...document.querySelectorAll('.library-game-row')].map((row) => `${row.querySelector('.library-quick-favorite').textContent} ${row.querySelector('.library-game-entry').textContent}`),
      active: text('.library-game-entry.active'),
      menus: document.querySelectorAll('.library-game-menu').length,
      listMode: byId('library-game-list').classList.contains('library-game-list-mode'),
      pressed: [byId('library-grid-view').getAttribute('aria-pressed'), byId('library-list-view').getAttribute('aria-pressed')],
      activeFilters: byId('library-filter-toggle').classList.contains('has-active-filters'),
      search: byId('library-search').value,
      clearShown: !byId('library-search-clear').hidden,
      selects: ['library-filter', 'library-sort', 'library-collection-filter'].map((id) => byId(id).value),
      collections: [...byId('library-collection-filter').options].map((option) => option.textContent),
      popoverOpen: !byId('library-filter-popover').hidden,
      notes: [...document.querySelectorAll('.library-store-layout .profile-empty')].map((note) => note.textContent),
      title: text('#library-game-detail h2'),
      status: text('.library-game-status'),
      action: text('.library-game-action'),
      lastPlayed: text('.library-last-played'),
    };
  });
}

async function waitUntil(condition, what) {
  const end = Date.now() + 10_000;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A `game-download-progress` event as the shell sends it.
const progress = (page, payload) => page.evaluate((detail) => window.dispatchEvent(new CustomEvent('ulvara-bridge-event', { detail })),
  JSON.stringify({ event: 'game-download-progress', payload }));
const storedPrefs = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), PREFS_KEY);
const renderAgain = (page) => page.evaluate(() => document.getElementById('library-sort').dispatchEvent(new Event('change')));

// ---- the launcher's question dialog ----

const modalOpen = (page) => page.evaluate(() => document.getElementById('app-modal').open);

async function modalMessage(page) {
  await page.waitForSelector('#app-modal[open]');
  return page.evaluate(() => document.getElementById('app-modal-message').textContent);
}

/** Answers the open question (OK, or Cancel) and waits until it is closed or the next one shows. */
async function answerModal(page, { ok = true, value } = {}) {
  const answered = await modalMessage(page);
  if (value !== undefined) await page.fill('#app-modal-input', value);
  await page.click(ok ? '#app-modal-ok' : '#app-modal-cancel');
  await page.waitForFunction((message) => {
    const dialog = document.getElementById('app-modal');
    return !dialog.open || document.getElementById('app-modal-message').textContent !== message;
  }, answered);
}

// ---- the row menus ----

function rowOf(page, title) {
  return page.locator('.library-game-row').filter({ has: page.locator('.library-game-entry', { hasText: title }) });
}

/**
 * Clicks the row's menu button and waits for the menu's toggle, which empties it and, when it
 * opened, starts filling it: the toggle comes as a task of its own after the click, and until it
 * has run the menu still shows its last opening (or, opened, nothing yet).
 */
async function clickMenuButton(row) {
  const menu = row.locator('details');
  await menu.evaluate((details) => {
    // A close asked for by an operation's button may still be on its way: only this click's counts.
    const wanted = details.open ? 'closed' : 'open';
    details.toggled = new Promise((done) => {
      const seen = (event) => {
        if (event.newState !== wanted) return;
        details.removeEventListener('toggle', seen);
        done();
      };
      details.addEventListener('toggle', seen);
    });
  });
  await row.locator('summary').click();
  await menu.evaluate((details) => details.toggled);
}

// Opens the game's menu afresh (a row kept by a redraw may still have it open) and waits until
// this opening has filled it.
async function openMenu(page, title) {
  const row = rowOf(page, title);
  if (await row.locator('details').evaluate((menu) => menu.open)) await clickMenuButton(row);
  await clickMenuButton(row);
  await row.locator('.library-dlc-note').waitFor();
  return row;
}

function menuState(row) {
  return row.evaluate((element) => {
    const content = element.querySelector('.library-game-menu-content');
    return {
      open: element.querySelector('details').open,
      status: content.querySelector('.library-management-status')?.textContent ?? null,
      versions: [...content.querySelectorAll('.library-menu-version')].map((line) => [...line.children].map((child) => child.textContent)),
      actions: [...content.querySelectorAll(':scope > .library-menu-action')].map((button) => button.textContent + (button.classList.contains('danger') ? ' (danger)' : '')),
    };
  });
}

const infoCalls = (native) => native.calls.filter((call) => call.cmd === 'get_game_library_info').length;
const loads = (native) => native.calls.filter((call) => call.cmd === 'get_installed_games').length;
const pickerTitles = (native) => native.ops.filter((op) => op.op === 'dialog.open').map((op) => op.args.title);
const folderCalls = (native) => native.calls.filter((call) => !['get_installed_games', 'get_game_library_info', 'get_session_credentials', 'get_download_settings', 'log_frontend_error'].includes(call.cmd));

describe('stored preferences', () => {
  const defaults = {
    pressed: ['true', 'false'], listMode: false, activeFilters: false, search: '', clearShown: false,
    selects: ['all', 'title', 'all'], rows: ['☆ Moon Base', '☆ Star Run'], count: '02',
  };
  const cases = [
    ['nothing stored: grid, by title, all games, no active filters', undefined, defaults],
    ['text that is not JSON gives the defaults', '{"view": "list"', defaults],
    ['JSON that is no object gives the defaults', '"list"', defaults],
    ['favourites of the wrong kind: an empty list, the other fields kept', '{"favorites":"star-run","view":"list","sort":"title-desc"}',
      { ...defaults, pressed: ['false', 'true'], listMode: true, activeFilters: true, selects: ['all', 'title-desc', 'all'], rows: ['☆ Star Run', '☆ Moon Base'] }],
    ['a layout other than list shows the grid', '{"view":"tiles"}', defaults],
    ['a search typed before is back, with its clear button', '{"search":"moon"}',
      { ...defaults, search: 'moon', clearShown: true, rows: ['☆ Moon Base'], count: '01' }],
    ['text fields that are not texts take their defaults', '{"search":42,"filter":null,"sort":{},"view":7}', defaults],
    ['a collection filter naming no collection shows All collections and keeps filtering', '{"collectionFilter":"Gone"}',
      { ...defaults, activeFilters: true, rows: [], count: '00' }],
    ['a favourite or hidden game that is no longer listed changes nothing', '{"favorites":["sold-game"],"hidden":["sold-game"],"artwork":[1]}', defaults],
  ];
  for (const [name, prefs, expected] of cases) {
    it(name, async () => {
      const { page } = await openLibrary({ prefs });
      const state = await libraryState(page);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(state[key], value, key);
    });
  }

  it('keeps the stored collection filter until the user chooses one, and writes back keys it does not know', async () => {
    const { page } = await openLibrary({ prefs: '{"collectionFilter":"Gone","theme":"kept"}' });
    assert.deepEqual((await libraryState(page)).notes, ['No games match these filters.', 'Adjust your search or filters to find a game.']);
    await page.click('#library-filter-toggle');
    await page.selectOption('#library-collection-filter', 'all');
    const stored = await storedPrefs(page);
    assert.equal(stored.collectionFilter, 'all');
    assert.equal(stored.theme, 'kept');
    assert.equal((await libraryState(page)).count, '02');
  });
});

describe('the library list and its controls', () => {
  it('shows the empty library, and the empty filter result', async () => {
    const { page } = await openLibrary({ installed: [] });
    const empty = await libraryState(page);
    assert.equal(empty.count, '00');
    assert.deepEqual(empty.notes, ['Your ULVARA Library is empty. Claim a free game or add a game to your account from Discover.', 'Games you own will appear here.']);
  });

  it('searches as the user types, clears with Escape and with the clear button', async () => {
    const { page } = await openLibrary();
    await page.fill('#library-search', 'STAR');
    assert.deepEqual((await libraryState(page)).rows, ['☆ Star Run']);
    assert.equal((await storedPrefs(page)).search, 'STAR');
    await page.press('#library-search', 'Escape');
    assert.deepEqual([(await libraryState(page)).rows.length, (await libraryState(page)).search], [2, '']);
    await page.fill('#library-search', 'zzz');
    assert.deepEqual((await libraryState(page)).notes, ['No games match these filters.', 'Adjust your search or filters to find a game.']);
    await page.click('#library-search-clear');
    const state = await libraryState(page);
    assert.deepEqual([state.count, state.search, state.clearShown, state.activeFilters], ['02', '', false, false]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'library-search');
  });

  it('opens the filter popover, keeps it open while its controls are used, and closes it outside or with Escape', async () => {
    const { page } = await openLibrary();
    await page.click('#library-filter-toggle');
    assert.equal((await libraryState(page)).popoverOpen, true);
    await page.selectOption('#library-sort', 'size');
    await page.click('#library-list-view');
    let state = await libraryState(page);
    assert.deepEqual([state.popoverOpen, state.activeFilters, state.listMode, state.pressed], [true, true, true, ['false', 'true']]);
    await page.click('#library-reset-filters');
    state = await libraryState(page);
    assert.deepEqual([state.popoverOpen, state.activeFilters, state.listMode, state.selects], [true, false, true, ['all', 'title', 'all']]);
    await page.click('.library-page-heading h1');
    assert.equal((await libraryState(page)).popoverOpen, false);
    await page.click('#library-filter-toggle');
    await page.keyboard.press('Escape');
    assert.equal((await libraryState(page)).popoverOpen, false);
    assert.equal(await page.getAttribute('#library-filter-toggle', 'aria-expanded'), 'false');

    // Escape in the search box clears the search and closes the popover, both at once.
    await page.fill('#library-search', 'moon');
    await page.click('#library-filter-toggle');
    await page.press('#library-search', 'Escape');
    state = await libraryState(page);
    assert.deepEqual([state.popoverOpen, state.search, state.clearShown, state.count], [false, '', false, '02']);
    assert.equal(await page.getAttribute('#library-filter-toggle', 'aria-expanded'), 'false');
    assert.equal((await storedPrefs(page)).search, '');
  });

  it('creates collections through the launcher dialog, assigns one and filters by it', async () => {
    const { page } = await openLibrary();
    await page.click('#library-filter-toggle');
    const create = async (answer) => {
      await page.click('#library-create-collection');
      assert.equal(await modalMessage(page), 'Name your collection');
      assert.equal(await page.inputValue('#app-modal-input'), '');
      await answerModal(page, answer);
    };
    await create({ value: '  Shooters  ' });
    await create({ value: 'x'.repeat(50), ok: false });
    // The limit counts characters as the user reads them, an emoji being one: the name is cut
    // after its 40th, and the user is told the name kept.
    await page.click('#library-create-collection');
    await page.fill('#app-modal-input', `${'y'.repeat(39)}🎲🎲`);
    await page.press('#app-modal-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('app-modal-message').textContent.startsWith('Collection names'));
    assert.equal(await modalMessage(page), `Collection names hold up to 40 characters, so this one was saved as “${'y'.repeat(39)}🎲”.`);
    await answerModal(page);
    await create({ value: 'Shooters' });
    await create({ value: 'shooters' });
    let state = await libraryState(page);
    assert.equal(state.popoverOpen, true, 'answering the dialog leaves the popover open');
    assert.deepEqual(state.collections, ['All collections', 'Shooters', `${'y'.repeat(39)}🎲`, 'shooters']);
    assert.deepEqual((await storedPrefs(page)).collectionNames, ['Shooters', `${'y'.repeat(39)}🎲`, 'shooters']);

    await page.selectOption('.library-detail-collection', 'Shooters');
    await page.selectOption('#library-collection-filter', 'Shooters');
    state = await libraryState(page);
    assert.deepEqual([state.rows, state.activeFilters], [['☆ Moon Base'], true]);
    assert.equal(await page.inputValue('.library-detail-collection'), 'Shooters');
    assert.deepEqual((await storedPrefs(page)).collectionsForGames, { 'moon-base': 'Shooters' });
  });

  it('marks favourites, hides games and lists hidden ones only under Hidden games', async () => {
    const { page } = await openLibrary();
    await rowOf(page, 'Star Run').locator('.library-quick-favorite').click();
    assert.deepEqual((await libraryState(page)).rows, ['☆ Moon Base', '★ Star Run']);
    await page.click('.library-game-entry:has-text("Star Run")');
    assert.equal(await page.textContent('.library-personal-actions button:first-child'), '★ Favorited');
    await page.click('.library-personal-actions button:has-text("Hide game")');
    let state = await libraryState(page);
    assert.deepEqual([state.rows, state.active], [['☆ Moon Base'], 'Moon Base']);
    await page.click('#library-filter-toggle');
    await page.selectOption('#library-filter', 'hidden');
    state = await libraryState(page);
    assert.deepEqual([state.rows, state.title], [['★ Star Run'], 'Star Run']);
    await page.click('.library-personal-actions button:has-text("Unhide game")');
    assert.deepEqual((await storedPrefs(page)).hidden, []);
    assert.deepEqual((await storedPrefs(page)).favorites, ['star-run']);
  });

  it('shows each game\'s star once, as the button named for the game and pressed for a favourite', async () => {
    const { page } = await openLibrary();
    const rows = () => page.$$eval('.library-game-row', (elements) => elements.map((row) => {
      const star = row.querySelector('.library-quick-favorite');
      return [row.querySelector('.library-game-entry').textContent, star.getAttribute('aria-label'), star.getAttribute('aria-pressed')];
    }));
    assert.deepEqual(await rows(), [['Moon Base', 'Favorite Moon Base', 'false'], ['Star Run', 'Favorite Star Run', 'false']]);
    await page.getByRole('button', { name: 'Favorite Star Run', pressed: false }).click();
    assert.deepEqual(await rows(), [['Moon Base', 'Favorite Moon Base', 'false'], ['Star Run', 'Favorite Star Run', 'true']]);
  });

  it('shows an installed-only game in the detail pane, sets and resets custom artwork', async () => {
    const { page } = await openLibrary({ installed: [installedGame('no-name', '', '')] });
    let state = await libraryState(page);
    assert.deepEqual([state.title, state.status, state.action, state.lastPlayed], ['no-name', 'INSTALLED · VERSION UNKNOWN', 'Play', 'NOT PLAYED YET']);
    assert.equal(await page.textContent('.game-long-description'), 'Installed and ready to launch on this device.');
    assert.equal(await page.textContent('.library-updates-empty'), 'No updates or announcements have been published for this game yet.');
    assert.equal(await page.getAttribute('.library-game-banner', 'class'), 'library-game-banner is-placeholder');

    await page.click('.library-personal-actions button:has-text("Set custom artwork")');
    assert.equal(await modalMessage(page), 'Paste image URL for banner (leave blank to reset)');
    await answerModal(page, { value: ' data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7 ' });
    assert.equal(await page.getAttribute('.library-game-banner img', 'src'), 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
    await page.click('.library-personal-actions button:has-text("Set custom artwork")');
    assert.equal(await page.inputValue('#app-modal-input'), 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
    await answerModal(page, { value: 'https://images.invalid/broken.png', ok: false });
    await page.click('.library-personal-actions button:has-text("Set custom artwork")');
    await answerModal(page, { value: '  ' });
    assert.deepEqual((await storedPrefs(page)).artwork, {});
    assert.equal(await page.locator('.library-game-banner img').count(), 0);
  });

  it('shows the placeholder banner when the artwork does not load', async () => {
    const { page } = await openLibrary();
    await page.click('.library-personal-actions button:has-text("Set custom artwork")');
    await answerModal(page, { value: 'data:image/png;base64,bm90IGFuIGltYWdl' });
    await page.waitForSelector('.library-game-banner.is-placeholder');
    assert.equal(await page.locator('.library-game-banner img').count(), 0);
    assert.equal(await page.locator('.library-game-banner .library-banner-shade').count(), 1);
    assert.equal((await storedPrefs(page)).artwork['moon-base'], 'data:image/png;base64,bm90IGFuIGltYWdl', 'the address stays stored');
  });

  it('launches from Play and shows the last-played time at once', async () => {
    const { page, native } = await openLibrary();
    assert.equal((await libraryState(page)).lastPlayed, 'NOT PLAYED YET');
    await page.click('.library-game-action');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('ulvara-library-prefs') ?? '{}').lastPlayed?.['moon-base'] > 0);
    assert.deepEqual(native.calls.filter((call) => call.cmd === 'launch_game').map((call) => call.args), [{ slug: 'moon-base' }]);
    await page.waitForFunction(() => /^LAST PLAYED · \S/.test(document.querySelector('.library-last-played')?.textContent ?? ''));
  });

  it('lists the owned games of a failed installed-games load as not installed, without menus', async () => {
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'star-run', owned: true });
    const session = await openLibrary();
    const { page, native } = session;
    assert.equal((await libraryState(page)).menus, 2);
    native.fail('get_installed_games', 'Installed games list is invalid: expected a list', 5);
    await page.click('[data-view="discover"]');
    await page.click('#open-library-top');
    await page.waitForFunction(() => document.querySelector('.library-list-heading small')?.textContent === '01');
    const state = await libraryState(page);
    assert.deepEqual([state.rows, state.menus, state.status, state.action], [['☆ Star Run · Not installed'], 0, 'OWNED · NOT INSTALLED', 'Download']);
    const logged = session.problems.splice(0).filter((problem) => problem.includes('ULVARA installed games:'));
    assert.ok(logged.length >= 1);
  });

  it('lists owned catalogue games with their own texts, and offers an update of an older installed version', async () => {
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'moon-miner', owned: true });
    const { page } = await openLibrary({ installed: [installedGame('star-run', 'Star Run', '0.9.0')] });
    let state = await libraryState(page);
    assert.deepEqual(state.rows, ['☆ Moon Miner · Not installed', '☆ Star Run']);
    assert.deepEqual([state.title, state.status, state.action], ['Moon Miner', 'OWNED · NOT INSTALLED', 'Download']);
    await page.click('.library-game-entry:has-text("Star Run")');
    state = await libraryState(page);
    assert.deepEqual([state.status, state.action], ['INSTALLED · VERSION 0.9.0 · UPDATE AVAILABLE', 'Update']);
    assert.match(await page.textContent('.game-long-description'), /^Star Run is a small console runner/);
    assert.deepEqual(await page.$$eval('.library-update-card', (cards) => cards.map((card) => card.querySelector('span').textContent)), ['PATCH NOTES · VERSION 1.0.0']);
  });
});

describe('library styles', () => {
  it('lays the games out two to a line in the grid and one in the list, at every width', async () => {
    const { page } = await openLibrary();
    const layout = () => page.evaluate(() => {
      const list = document.getElementById('library-game-list');
      const [first, second] = [...list.querySelectorAll('.library-game-row')].map((row) => row.getBoundingClientRect());
      return {
        columns: getComputedStyle(list).gridTemplateColumns.split(' ').length,
        sameLine: first.top === second.top,
        sidebar: getComputedStyle(document.querySelector('.library-store-layout')).gridTemplateColumns.split(' ')[0],
      };
    });
    // The sidebar is 20 % of the width within 210 to 280, then fixed at 900 and at 650.
    const widths = [[1360, '272px'], [1500, '280px'], [901, '210px'], [900, '205px'], [651, '205px'], [650, '125px']];
    await page.click('#library-filter-toggle');
    for (const [width, sidebar] of widths) {
      await page.setViewportSize({ width, height: 860 });
      await page.click('#library-grid-view');
      assert.deepEqual(await layout(), { columns: 2, sameLine: true, sidebar }, `grid at ${width}`);
      await page.click('#library-list-view');
      assert.deepEqual(await layout(), { columns: 1, sameLine: false, sidebar }, `list at ${width}`);
    }
  });
});

describe('the installed game menu', () => {
  it('asks for library information each time it opens: the free space is never an old one', async () => {
    const { page, native } = await openLibrary({ setup: (fake) => fake.setVersionFolders('star-run', { '1.0.0': 1_073_741_823, '1.2.0': 536_870_912, '10.0': 14_336 }) });
    assert.equal(infoCalls(native), 0, 'rendering asks for nothing');
    let row = await openMenu(page, 'Star Run');
    assert.deepEqual(await menuState(row), {
      open: true,
      status: 'Installed: 1.5 GB · Free: 476.8 GB',
      versions: [['1.0.0 · 1024.0 MB · Stored', 'Use this version'], ['1.2.0 · 512.0 MB · Active'], ['10.0 · 14.0 KB · Stored', 'Use this version']],
      actions: ['Move to another drive', 'Back up game', 'Restore backup / repair', 'Detect existing installation', 'Uninstall completely (danger)'],
    });
    assert.equal(await row.locator('.library-dlc-note').textContent(), 'DLC management is not available yet.');
    await page.fill('#library-search', 'star');
    assert.equal(infoCalls(native), 1, 'a redraw asks for nothing');
    native.setFreeBytes(1_048_576);
    row = await openMenu(page, 'Star Run');
    assert.equal(infoCalls(native), 2, 'the next opening asks again');
    assert.equal((await menuState(row)).status, 'Installed: 1.5 GB · Free: 1.0 MB');

    await row.locator('.library-menu-version button').first().click();
    assert.equal(await modalMessage(page), 'Switched Star Run to version 1.0.0.');
    await answerModal(page);
    await page.waitForFunction(() => document.querySelector('.library-game-status')?.textContent === 'INSTALLED · VERSION 1.0.0');
    row = await openMenu(page, 'Star Run');
    assert.equal(infoCalls(native), 3);
    assert.deepEqual((await menuState(row)).versions.map((line) => line[0]), ['1.0.0 · 1024.0 MB · Active', '1.2.0 · 512.0 MB · Stored', '10.0 · 14.0 KB · Stored']);
  });

  it('offers the operations when the library information fails, and asks again at the next opening', async () => {
    const { page, native } = await openLibrary();
    native.fail('get_game_library_info', 'Game not found in the installed library.');
    let row = await openMenu(page, 'Moon Base');
    const state = await menuState(row);
    assert.equal(state.status, 'Storage details unavailable: Game not found in the installed library.');
    assert.deepEqual([state.versions, state.actions.length], [[], 5]);
    await renderAgain(page);
    row = await openMenu(page, 'Moon Base');
    assert.equal((await menuState(row)).status, 'Installed: 700.0 MB · Free: 476.8 GB');
  });

  it('shows only the answer of its latest opening; a redraw keeps the open menu', async () => {
    const { page, native } = await openLibrary();
    const release = native.hold('get_game_library_info');
    const row = rowOf(page, 'Star Run');
    await clickMenuButton(row);
    assert.equal((await menuState(row)).status, 'Checking storage…');
    await renderAgain(page);
    assert.equal((await menuState(row)).open, true, 'the row and its menu stay');
    await clickMenuButton(row);
    await clickMenuButton(row);
    release();
    await row.locator('.library-dlc-note').waitFor();
    assert.equal((await menuState(row)).actions.length, 5);
    assert.equal(await page.locator('.library-management-status').count(), 1);
    assert.equal(infoCalls(native), 1, 'the opening shares the answer on its way');
  });

  it('a reopened menu shows none of its last opening while the fresh information is on the way', async () => {
    const { page, native } = await openLibrary();
    const row = await openMenu(page, 'Star Run');
    await clickMenuButton(row);
    native.hold('get_game_library_info');
    // Read in the same task as the click: the toggle that refills the menu has not run yet.
    const shownAtOnce = await row.evaluate((element) => {
      const details = element.querySelector('details');
      details.toggled = new Promise((done) => details.addEventListener('toggle', done, { once: true }));
      element.querySelector('summary').click();
      return element.querySelector('.library-game-menu-content').textContent;
    });
    assert.equal(shownAtOnce, '');
    await row.locator('details').evaluate((details) => details.toggled);
    assert.deepEqual(await menuState(row), { open: true, status: 'Checking storage…', versions: [], actions: [] });
  });

  it('sorts by the sizes already known from the menus, asking for none, and forgets one after an install', async () => {
    const SUN = installedGame('sun-dial', 'Sun Dial', '2.0');
    const { page, native } = await openLibrary({
      installed: [STAR, MOON, SUN],
      setup: (fake) => { fake.setVersionFolders('star-run', { '1.2.0': 100 }); fake.setVersionFolders('moon-base', { '0.9': 300 }); },
    });
    const rows = async () => (await libraryState(page)).rows;
    await page.click('#library-filter-toggle');
    await page.selectOption('#library-sort', 'size');
    await page.keyboard.press('Escape');
    assert.deepEqual(await rows(), ['☆ Star Run', '☆ Moon Base', '☆ Sun Dial'], 'no size known: the build order');
    await openMenu(page, 'Star Run');
    await openMenu(page, 'Moon Base');
    await renderAgain(page);
    assert.deepEqual(await rows(), ['☆ Moon Base', '☆ Star Run', '☆ Sun Dial']);
    await page.fill('#library-search', 's');
    assert.deepEqual(await rows(), ['☆ Moon Base', '☆ Star Run', '☆ Sun Dial']);
    assert.equal(infoCalls(native), 2, 'renders ask for no size');
    await progress(page, { slug: 'moon-base', status: 'Downloaded', downloaded: 2, total: 2 });
    await renderAgain(page);
    assert.deepEqual(await rows(), ['☆ Star Run', '☆ Moon Base', '☆ Sun Dial']);
  });
});

describe('closing the game menu', () => {
  // Which menus are open, and whether the open one is what the window shows at its place (no
  // other menu drawn over it) and lies clear of the frame's sidebar and inside the window.
  const menus = (page) => page.evaluate(() => {
    const open = [...document.querySelectorAll('.library-game-menu[open]')];
    const shown = open.map((menu) => {
      const content = menu.querySelector('.library-game-menu-content');
      const box = content.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + Math.min(box.height / 2, 24));
      return {
        game: menu.querySelector('summary').getAttribute('aria-label'),
        onTop: content.contains(hit),
        clearOfSidebar: box.left >= document.querySelector('.sidebar').getBoundingClientRect().right,
        inWindow: box.left >= 0 && box.right <= document.documentElement.clientWidth && box.top >= 0 && box.bottom <= innerHeight,
      };
    });
    const focused = document.activeElement;
    return { shown, focus: focused?.getAttribute('aria-label') ?? focused?.id ?? focused?.tagName };
  });
  const summary = (page, title) => rowOf(page, title).locator('summary');

  it('keeps one menu open at a time, each on top, and the next click after an action opens it again', async () => {
    const { page, native } = await openLibrary();
    await openMenu(page, 'Star Run');
    await openMenu(page, 'Moon Base');
    assert.deepEqual((await menus(page)).shown.map(({ game, onTop }) => [game, onTop]), [['Manage Moon Base', true]]);

    // A cancelled folder picker: the menu closes and its button holds the focus.
    native.answerPickers(null);
    await rowOf(page, 'Moon Base').locator('.library-menu-action', { hasText: 'Move to another drive' }).click();
    await waitUntil(() => native.state.pickerAnswers.length === 0, 'the picker was asked');
    assert.deepEqual(await menus(page), { shown: [], focus: 'Manage Moon Base' });
    await summary(page, 'Moon Base').click();
    await rowOf(page, 'Moon Base').locator('.library-dlc-note').waitFor();
    assert.deepEqual((await menus(page)).shown.map(({ game, onTop }) => [game, onTop]), [['Manage Moon Base', true]]);

    // "Use this version" closes it as well.
    native.setVersionFolders('moon-base', { '0.8': 1, '0.9': 2 });
    await openMenu(page, 'Moon Base');
    await rowOf(page, 'Moon Base').locator('.library-menu-version button').click();
    assert.equal(await modalMessage(page), 'Switched Moon Base to version 0.8.');
    assert.deepEqual((await menus(page)).shown, []);
    await answerModal(page);
  });

  it('closes with Escape, giving the focus back to its button, and with a press outside it', async () => {
    const { page } = await openLibrary();
    await openMenu(page, 'Star Run');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('.library-game-menu-content') !== null), true, 'the focus is in the menu');
    await page.keyboard.press('Escape');
    assert.deepEqual(await menus(page), { shown: [], focus: 'Manage Star Run' });

    await openMenu(page, 'Star Run');
    await page.click('.library-page-heading h1');
    assert.deepEqual((await menus(page)).shown, []);
    // A press on another game's button closes this one, and the click opens that one.
    await openMenu(page, 'Star Run');
    await summary(page, 'Moon Base').click();
    await rowOf(page, 'Moon Base').locator('.library-dlc-note').waitFor();
    assert.deepEqual((await menus(page)).shown.map(({ game }) => game), ['Manage Moon Base']);
    // Pressing inside it, or Escape in the search box, behaves as there: the first keeps it open.
    await rowOf(page, 'Moon Base').locator('.library-management-status').click();
    assert.equal((await menus(page)).shown.length, 1);
    await page.fill('#library-search', 'o');
    await openMenu(page, 'Moon Base');
    await page.press('#library-search', 'Escape');
    assert.deepEqual(await menus(page), { shown: [], focus: 'Search your games' });
  });

  it('opens clear of the sidebar and inside the window, at both window sizes, in the grid and the list, and as the page scrolls', async () => {
    const games = ['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon', 'Zeta'].map((name) => installedGame(name.toLowerCase(), name));
    const { page } = await openLibrary({ installed: games });
    for (const [width, height] of [[1360, 860], [960, 640]]) {
      await page.setViewportSize({ width, height });
      for (const layout of ['grid', 'list']) {
        await page.click('#library-filter-toggle');
        await page.click(`#library-${layout}-view`);
        await page.keyboard.press('Escape');
        for (const title of ['Alpha', 'Beta', 'Zeta']) {
          await page.evaluate(() => scrollTo(0, 0));
          await openMenu(page, title);
          // Placed at the frame after it was filled, when the filling grew it.
          await atRest(page);
          const where = `${title} in the ${layout} at ${width}×${height}`;
          const [shown] = (await menus(page)).shown;
          assert.deepEqual(shown, { game: `Manage ${title}`, onTop: true, clearOfSidebar: true, inWindow: true }, where);
          const scrolledFrom = await page.evaluate(() => scrollY);
          await page.mouse.wheel(0, 120);
          await page.waitForFunction((from) => scrollY !== from, scrolledFrom);
          const [scrolled] = (await menus(page)).shown;
          assert.equal(scrolled.clearOfSidebar, true, `${where}, scrolled`);
          await page.keyboard.press('Escape');
        }
      }
    }
  });
});

describe('the tiles in sight', () => {
  // Every tile the window shows, with whether it is laid out and drawn in full: a tile left to be
  // laid out only when near (content-visibility) may be drawn as an empty frame.
  const tilesInSight = (page) => page.evaluate(() => [...document.querySelectorAll('.library-game-row')]
    .filter((row) => {
      const box = row.getBoundingClientRect();
      return box.bottom > 0 && box.top < innerHeight;
    })
    .map((row) => {
      const entry = row.querySelector('.library-game-entry');
      const full = getComputedStyle(row).contentVisibility !== 'auto' && entry.checkVisibility({ contentVisibilityAuto: true });
      return `${entry.textContent}${entry.classList.contains('active') ? ' (selected)' : ''}${full ? '' : ' NOT DRAWN IN FULL'}`;
    }));

  it('are drawn in full, the selected one too, after an import on another game, Play and a search, at both window sizes', async () => {
    const games = [STAR, MOON, installedGame('sun-dial', 'Sun Dial', '2.0'), installedGame('comet-tail', 'Comet Tail')];
    for (const [width, height] of [[1360, 860], [960, 640]]) {
      const { page, native } = await openLibrary({ installed: games });
      await page.setViewportSize({ width, height });
      await page.click('.library-game-entry:has-text("Star Run")');
      native.addOutsideFolder('/home/player/Old Games/Moon Base', ['bin/MoonBase.exe']);
      native.setInstallRoot('/mnt/library');
      const row = await openMenu(page, 'Moon Base');
      native.answerPickers('/home/player/Old Games/Moon Base', '/home/player/Old Games/Moon Base/bin/MoonBase.exe');
      await row.locator('.library-menu-action', { hasText: 'Detect existing installation' }).click();
      assert.equal(await modalMessage(page), 'Registered Moon Base from /home/player/Old Games/Moon Base.');
      await answerModal(page);
      await page.click('.library-game-action');
      await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Started Star Run.');
      const where = `${width}×${height}`;
      await page.locator('#library-search').pressSequentially('st');
      await atRest(page);
      assert.deepEqual(await tilesInSight(page), ['Star Run (selected)'], `${where}, searched`);
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      await page.waitForFunction(() => document.querySelectorAll('.library-game-row').length === 4);
      await atRest(page);
      assert.deepEqual((await tilesInSight(page)).filter((tile) => tile.endsWith('IN FULL')), [], `${where}, cleared`);
      assert.ok((await tilesInSight(page)).includes('Star Run (selected)'), where);
    }
  });
});

// The note beside the pane's action button as the user reads it, and where it lies; null when none.
const actionNote = (page) => page.evaluate(() => {
  const shown = document.querySelector('.library-action-note:not([hidden])');
  if (!shown) return null;
  const [box, button, pane] = [shown, document.querySelector('.library-game-action'), document.getElementById('library-game-detail')]
    .map((element) => element.getBoundingClientRect());
  return {
    text: shown.textContent,
    besideButton: box.top >= button.bottom && box.top - button.bottom < 20 && box.left < button.right && box.right > button.left,
    inPane: box.left >= pane.left && box.right <= pane.right,
  };
});

// The pane's status line and action button as the user reads them.
const paneAction = (page) => page.evaluate(() => {
  const run = document.querySelector('.library-game-action');
  return { status: document.querySelector('.library-game-status').textContent, button: run.textContent, disabled: run.disabled };
});

describe('a long library', () => {
  // Whether the chosen game's heading, its button and the tile clicked lie in the window and are
  // what the window shows at their middle (nothing drawn over them).
  const inSight = (page, index) => page.evaluate((at) => {
    const tile = document.querySelectorAll('.library-game-entry')[at];
    const heading = document.querySelector('#library-game-detail h2');
    const shown = (element) => {
      const box = element.getBoundingClientRect();
      // To the pixel: a click leaves a tile at the window's edge in sight to a fraction of one.
      const inside = box.top > -1 && box.bottom < innerHeight + 1 && box.left >= 0 && box.right <= document.documentElement.clientWidth;
      return inside && element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    };
    return {
      heading: heading.textContent === tile.title,
      selected: tile.classList.contains('active'),
      inSight: [heading, document.querySelector('.library-game-action'), tile].map(shown),
    };
  }, index);

  it("shows the chosen game's heading and button beside the tile clicked, in the grid and the list, at both window sizes", async () => {
    await env.control('POST', '/catalogue/games', { generate: 145 });
    const { accessToken } = await env.sessionOf(ACCOUNTS.player);
    const { games } = await env.as(accessToken, 'GET', '/api/discover');
    for (const { slug } of games) await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug, owned: true });
    const { page } = await openLibrary();
    await page.waitForFunction((owned) => document.querySelectorAll('.library-game-entry').length >= owned, games.length);
    const count = await page.locator('.library-game-entry').count();
    for (const [width, height] of [[1360, 860], [960, 640]]) {
      await page.setViewportSize({ width, height });
      for (const layout of ['grid', 'list']) {
        await page.click('#library-filter-toggle');
        await page.click(`#library-${layout}-view`);
        await page.keyboard.press('Escape');
        // The first tile with the page at its top, one in the middle and the last one.
        for (const index of [0, Math.floor(count / 2), count - 1]) {
          if (index === 0) await page.evaluate(() => scrollTo(0, 0));
          await page.locator('.library-game-entry').nth(index).click();
          await atRest(page);
          assert.deepEqual(await inSight(page, index), { heading: true, selected: true, inSight: [true, true, true] },
            `tile ${index} in the ${layout} at ${width}×${height}`);
        }
      }
    }
  });
});

describe('a download started from the Library', () => {
  it('tells its state from the queue, queued, downloading with its share and paused, on a button that says what a click does', async () => {
    await publish(env, 'moon-miner', '1.0.1', 768 * KIB);
    await publish(env, 'echo-valley', '1.0.1');
    await slowDownload(env, 'moon-miner', 64 * KIB);
    // One download at a time: a second one waits in the queue.
    const { page, native } = await openLibrary({
      installed: [STAR],
      setup: (fake) => fake.downloads.setSettingsText(JSON.stringify({ maxConcurrentDownloads: 1, preallocateSpace: true })),
    });
    const status = () => page.$eval('.library-game-status', (line) => line.textContent);
    await page.click('.library-game-entry:has-text("Moon Miner")');
    assert.deepEqual(await paneAction(page), { status: 'OWNED · NOT INSTALLED', button: 'Download', disabled: false });
    await page.evaluate(() => { window.keptElements = [document.querySelector('.library-game-status'), document.querySelector('.library-game-action')]; });
    const sameElements = () => page.evaluate(() => window.keptElements[0] === document.querySelector('.library-game-status') &&
      window.keptElements[1] === document.querySelector('.library-game-action'));

    await page.click('.library-game-action');
    await page.waitForFunction(() => /^OWNED · DOWNLOADING · \d+%$/.test(document.querySelector('.library-game-status').textContent));
    const first = await status();
    await page.waitForFunction((seen) => /^OWNED · DOWNLOADING · \d+%$/.test(document.querySelector('.library-game-status').textContent) &&
      document.querySelector('.library-game-status').textContent !== seen, first);
    const { button, disabled } = await paneAction(page);
    assert.deepEqual([button, disabled], ['Downloading…', true]);
    assert.equal(await sameElements(), true, 'the progress changes the texts of the elements shown');

    await page.click('.library-game-entry:has-text("Echo Valley")');
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-status').textContent === 'OWNED · QUEUED');
    assert.deepEqual(await paneAction(page), { status: 'OWNED · QUEUED', button: 'Queued', disabled: true });

    await showDownloads(page);
    await clickRowButton(page, 'moon-miner', 'Pause');
    await waitForRow(page, 'Moon Miner', { status: 'Paused' });
    await waitForRow(page, 'Echo Valley', { status: 'Downloaded' });
    const share = Math.floor((native.downloads.partial('moon-miner', '1.0.1') / (768 * KIB)) * 100);
    await page.click('#open-library-top');
    await page.click('.library-game-entry:has-text("Moon Miner")');
    await page.waitForFunction(() => document.querySelector('.library-game-status').textContent.startsWith('OWNED · PAUSED'));
    assert.deepEqual(await paneAction(page), { status: `OWNED · PAUSED · ${share}%`, button: 'Resume', disabled: false });

    // Resume goes on from the kept bytes, and the game is then ready to play.
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-status').textContent === 'INSTALLED · VERSION 1.0.1');
    assert.equal((await paneAction(page)).button, 'Play');
    const requests = (await env.control('GET', '/downloads')).downloads.filter((download) => download.slug === 'moon-miner');
    assert.deepEqual(requests.map((request) => request.range !== null), [false, true]);
  });

  it('tells its failure beside the button, at both window sizes, until the next try', async () => {
    await publish(env, 'moon-miner', '1.0.1');
    const text = 'Could not locate the Windows system directory to validate game dependencies.';
    const { page } = await openLibrary({ installed: [STAR], setup: (fake) => fake.fail('install_game', text, 1) });
    const note = () => actionNote(page);
    await page.click('.library-game-entry:has-text("Moon Miner")');
    assert.equal(await note(), null);
    await page.click('.library-game-action');
    await page.waitForSelector('.library-action-note:not([hidden])');
    for (const [width, height] of [[1360, 860], [960, 640]]) {
      await page.setViewportSize({ width, height });
      assert.deepEqual(await note(), { text: `Download failed: ${text}`, besideButton: true, inPane: true }, `${width}×${height}`);
    }
    // Another game's Play tells nothing; the game's own pane tells it again.
    await page.click('.library-game-entry:has-text("Star Run")');
    assert.equal(await note(), null);
    await page.click('.library-game-entry:has-text("Moon Miner")');
    assert.equal((await note())?.text, `Download failed: ${text}`);
    // The next try takes it away.
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-action')?.textContent === 'Play');
    assert.equal(await note(), null);
  });
});

describe('a version published while the Library shows the one before', () => {
  const action = (page) => page.textContent('.library-game-action');
  const note = (page) => page.$eval('.library-action-note', (shown) => (shown.hidden ? null : shown.textContent));
  const waitForNote = (page, text) => page.waitForFunction((wanted) => {
    const shown = document.querySelector('.library-action-note');
    return shown && !shown.hidden && shown.textContent === wanted;
  }, text);
  const waitForPatchNotes = (page, version) => page.waitForFunction((wanted) => [...document.querySelectorAll('.library-update-meta span')]
    .some((meta) => meta.textContent === `PATCH NOTES · VERSION ${wanted}`), version);
  const installs = (native) => native.calls.filter((call) => call.cmd === 'install_game').map((call) => call.args.version);
  const recorded = (native, slug) => native.state.installed.filter((game) => game.slug === slug).map((game) => [game.version, game.installDir]);

  it('is never installed under the old number: Download tells why, and the Library then offers the current version', async () => {
    await publish(env, 'moon-miner', '1.0.1');
    const { page, native } = await openLibrary({ installed: [STAR] });
    await page.click('.library-game-entry:has-text("Moon Miner")');
    await waitForPatchNotes(page, '1.0.1');
    await publish(env, 'moon-miner', '1.0.2');
    await page.click('.library-game-action');
    await waitForNote(page, 'Download failed: Moon Miner 1.0.1 is no longer offered: the current version is 1.0.2. Start the download again to get 1.0.2.');
    await waitForPatchNotes(page, '1.0.2');
    assert.equal(await action(page), 'Download');
    assert.deepEqual(installs(native), [], 'nothing was fetched under 1.0.1');

    await page.click('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-action')?.textContent === 'Play');
    assert.deepEqual(installs(native), ['1.0.2']);
    assert.deepEqual(recorded(native, 'moon-miner'), [['1.0.2', '/fake/data/games/moon-miner/1.0.2']]);
    assert.equal(await note(page), null);
  });

  // The service's words as it wrote them, in the Library, in Downloads and in the desktop notice:
  // never with the name of the error that carried them.
  it('published after the update got its ticket: the download is refused, the installed version stays, and Update then brings the current one', async () => {
    const refusal = 'Star Run 1.3.0 is no longer offered: the current version is 1.4.0. Start the download again to get 1.4.0.';
    await publish(env, 'star-run', '1.3.0');
    const { page, native } = await openLibrary({ installed: [STAR] });
    await page.click('.library-game-entry:has-text("Star Run")');
    assert.equal(await action(page), 'Update');
    const release = native.hold('install_game');
    await page.click('.library-game-action');
    await until(() => installs(native).length === 1, 'the update to ask the native side with its ticket');
    await publish(env, 'star-run', '1.4.0');
    release();
    await waitForNote(page, `Download failed: ${refusal}`);
    await waitForPatchNotes(page, '1.4.0');
    await until(() => desktopNotices(native).length > 0, 'the desktop notice');
    assert.deepEqual(desktopNotices(native), [`ULVARA Launcher · Download failed: Star Run: ${refusal}`]);
    const { downloads } = await env.control('GET', '/downloads');
    assert.deepEqual(downloads.map((entry) => [entry.status, entry.bytesSent]), [[409, 0]], 'no byte of 1.4.0 went out for 1.3.0');
    assert.deepEqual(installs(native), ['1.3.0']);
    assert.deepEqual(recorded(native, 'star-run'), [['1.2.0', STAR.installDir]]);
    assert.equal(await page.textContent('.library-game-status'), 'INSTALLED · VERSION 1.2.0 · UPDATE AVAILABLE');
    assert.equal(await action(page), 'Update');
    await showDownloads(page);
    await waitForRow(page, 'Star Run', { status: 'Failed', detail: refusal });

    await page.click('#open-library-top');
    await page.click('.library-game-entry:has-text("Star Run")');
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.querySelector('.library-game-status')?.textContent === 'INSTALLED · VERSION 1.4.0');
    assert.deepEqual(installs(native), ['1.3.0', '1.4.0']);
    assert.deepEqual(recorded(native, 'star-run'), [['1.4.0', '/fake/data/games/star-run/1.4.0']]);
  });
});

describe('a game that cannot start', () => {
  const RUNNER = 'Could not start Star Run: it is a Windows program and no Windows runner is set up (install Wine)';
  const notices = (page, id) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]').map((notice) => `${notice.title}: ${notice.body}`),
    `ulvara.notifications.v1:${id}`);
  const sidebar = (page) => page.textContent('#runtime-status');

  it('says so beside the Play button and once in the notification centre, in the native words, at both window sizes', async () => {
    const { page, user } = await openLibrary({ setup: (fake) => fake.fail('launch_game', RUNNER) });
    await page.click('.library-game-entry:has-text("Star Run")');
    await page.click('.library-game-action');
    await page.waitForSelector('.library-action-note:not([hidden])');
    for (const [width, height] of [[1360, 860], [960, 640]]) {
      await page.setViewportSize({ width, height });
      assert.deepEqual(await actionNote(page), { text: RUNNER, besideButton: true, inPane: true }, `${width}×${height}`);
    }
    assert.deepEqual(await notices(page, user.id), [`Launch failed: ${RUNNER}`]);
    assert.equal(await sidebar(page), 'Native desktop connected', 'told beside the button, the failure leaves the sidebar alone');

    // Another game's pane tells nothing; the game's own tells it again until its next try.
    await page.click('.library-game-entry:has-text("Moon Base")');
    assert.equal(await actionNote(page), null);
    await page.click('.library-game-entry:has-text("Star Run")');
    assert.equal((await actionNote(page))?.text, RUNNER);
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Started Star Run.');
    assert.equal(await actionNote(page), null);
    assert.equal((await notices(page, user.id)).length, 1);
  });

  it('from Discover and Downloads says so once, in the sidebar and the notification centre, in the native words', async () => {
    const folder = STAR.installDir;
    const history = [{ slug: 'star-run', title: 'Star Run', version: '1.2.0', status: 'Downloaded', detail: `Installed · 1.2.0 · ${folder}`, priority: 0, downloaded: 1, total: 1, forceUpdate: false }];
    const { page, user } = await env.openSignedIn({
      storage: (account) => ({ [`ulvara-download-history:${account.id}`]: JSON.stringify(history) }),
      beforeLoad: ({ native }) => {
        native.setInstalled([STAR]);
        native.fail('launch_game', RUNNER, 2);
      },
    });
    await clickDiscoverAction(page, 'Star Run', 'Play');
    await page.waitForFunction((text) => document.getElementById('runtime-status').textContent === text, RUNNER);
    assert.deepEqual(await notices(page, user.id), [`Launch failed: ${RUNNER}`]);
    await showDownloads(page);
    await clickRowButton(page, 'star-run', 'Play');
    await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key) ?? '[]').length === 2, `ulvara.notifications.v1:${user.id}`);
    assert.deepEqual(await notices(page, user.id), [`Launch failed: ${RUNNER}`, `Launch failed: ${RUNNER}`]);
    assert.equal(await sidebar(page), RUNNER);
  });
});

describe('sign-out', () => {
  it('clears the library, its search and the status line; the next account sees its own games with the preferences kept on this PC', async () => {
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'moon-miner', owned: true });
    await env.control('POST', '/ownership', { email: ACCOUNTS.publisher.email, slug: 'echo-valley', owned: true });
    const { page } = await openLibrary();
    await rowOf(page, 'Star Run').locator('.library-quick-favorite').click();
    await page.click('.library-game-entry:has-text("Star Run")');
    let state = await libraryState(page);
    assert.deepEqual([state.rows, state.active], [['☆ Moon Base', '☆ Moon Miner · Not installed', '★ Star Run'], 'Star Run']);
    await page.click('.library-game-action');
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Started Star Run.');
    await page.fill('#library-search', 'star');
    assert.deepEqual((await libraryState(page)).rows, ['★ Star Run']);

    await page.click('.nav-item[data-view="settings"], .settings-link[data-view="settings"]');
    await page.click('#logout-button');
    await page.waitForFunction(() => !document.body.classList.contains('authenticated'));
    assert.deepEqual(await page.evaluate(() => [
      document.getElementById('library-game-list').childElementCount, document.getElementById('library-game-detail').textContent,
      document.getElementById('library-search').value, document.getElementById('runtime-status').textContent,
    ]), [0, 'Select a game from your library.', '', 'Native desktop connected']);

    await page.fill('#login-form [name="email"]', ACCOUNTS.publisher.email);
    await page.fill('#login-form [name="password"]', ACCOUNTS.publisher.password);
    await page.click('#login-form button[type="submit"]');
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    await page.click('#open-library-top');
    await page.waitForFunction(() => document.querySelector('.library-list-heading small')?.textContent === '03');
    state = await libraryState(page);
    assert.deepEqual([state.rows, state.active, state.search], [['☆ Echo Valley · Not installed', '☆ Moon Base', '★ Star Run'], 'Echo Valley · Not installed', ''],
      "the publisher's own game, the same favourite, and no selection or search carried over");
    const stored = await storedPrefs(page);
    assert.deepEqual([stored.favorites, stored.search], [['star-run'], '']);
    assert.equal(await page.locator('#runtime-status').textContent(), 'Native desktop connected');
  });
});

describe('skipping an offered update', () => {
  it('records the offered version as skipped, and resumes updates, from the menu', async () => {
    const { page } = await openLibrary({ installed: [installedGame('star-run', 'Star Run', '0.9.0'), MOON] });
    const skipped = () => page.evaluate(() => JSON.parse(localStorage.getItem('ulvara-skipped-game-updates') ?? '{}'));
    assert.equal((await menuState(await openMenu(page, 'Moon Base'))).actions.includes('Skip this version'), false, 'no update, no skip button');
    // The open menu lies over the tile beside it.
    await page.keyboard.press('Escape');
    await page.click('.library-game-entry:has-text("Star Run")');
    let row = await openMenu(page, 'Star Run');
    assert.deepEqual((await menuState(row)).actions.slice(-2), ['Skip this version', 'Uninstall completely (danger)']);
    await row.locator('.library-menu-action', { hasText: 'Skip this version' }).click();
    assert.deepEqual(await skipped(), { 'star-run': '1.0.0' });
    row = await openMenu(page, 'Star Run');
    assert.equal((await menuState(row)).actions.at(-2), 'Resume updates');
    const pane = await libraryState(page);
    assert.deepEqual([pane.status, pane.action], ['INSTALLED · VERSION 0.9.0 · UPDATE AVAILABLE', 'Update'], 'a skip still offers the update here');
    await row.locator('.library-menu-action', { hasText: 'Resume updates' }).click();
    assert.deepEqual(await skipped(), {});
    assert.equal((await menuState(await openMenu(page, 'Star Run'))).actions.at(-2), 'Skip this version');
  });
});

describe('folder operations', () => {
  const BACKUP = '/backups/ULVARA-Backup-star-run-1.2.0';
  const UNUSABLE_FOLDER = 'The folder /home/caf\uFFFD has a name that is not valid UTF-8 and cannot be recorded. Rename it or choose another folder.';
  const cases = [
    {
      name: 'move: the game moves under the chosen folder, the library reloads and the move is told',
      action: 'Move to another drive', picks: ['/mnt/fast'],
      calls: [['move_game_install', { slug: 'star-run', version: '1.2.0', destinationRoot: '/mnt/fast' }]],
      message: 'Moved Star Run to /mnt/fast.', reloads: true, installDir: '/mnt/fast/star-run/1.2.0',
    },
    {
      name: 'move into its own folder',
      action: 'Move to another drive', picks: [`${GAMES}/star-run/1.2.0/saves`],
      message: 'Move failed: Choose a different destination drive or folder.',
    },
    {
      name: 'move without the space it needs',
      setup: (native) => native.setFreeBytes(250_000_000),
      action: 'Move to another drive', picks: ['/mnt/small'],
      message: 'Move failed: Not enough free space. The game needs 0.73 GB; 0.25 GB is available.',
    },
    {
      name: 'backup: the path on its own line, nothing reloads',
      action: 'Back up game', picks: ['/backups'],
      calls: [['backup_game', { slug: 'star-run', version: '1.2.0', destinationRoot: '/backups' }]],
      message: `Backup created:\n${BACKUP}`, reloads: false,
    },
    {
      name: 'backup over an existing one',
      setup: (native) => native.invoke('backup_game', { slug: 'star-run', version: '1.2.0', destinationRoot: '/backups' }),
      action: 'Back up game', picks: ['/backups'],
      message: 'Backup failed: A backup with this name already exists. Choose another destination.',
    },
    {
      name: 'restore: the backup recorded game comes back under the chosen folder, and is named',
      setup: async (native) => {
        await native.invoke('backup_game', { slug: 'star-run', version: '1.2.0', destinationRoot: '/backups' });
        await native.invoke('uninstall_game', { slug: 'star-run', version: '1.2.0' });
      },
      title: 'Moon Base', action: 'Restore backup / repair', picks: [BACKUP, '/mnt/restored'],
      calls: [['restore_game_backup', { backupDirectory: BACKUP, destinationRoot: '/mnt/restored' }]],
      message: 'Restored Star Run to /mnt/restored.', reloads: true, installDir: '/mnt/restored/star-run/1.2.0',
    },
    {
      name: 'restore from a folder without a backup',
      action: 'Restore backup / repair', picks: ['/home/player', '/mnt'],
      message: 'Restore failed: Backup manifest not found: No such file or directory (os error 2)',
    },
    {
      name: 'register: the chosen folder is copied under the install folder, and the registration is told',
      setup: (native) => {
        native.addOutsideFolder('/home/player/Old Games/Star Run', ['bin/StarRun.EXE'], 2_000_000);
        native.setInstallRoot('/mnt/library');
      },
      action: 'Detect existing installation', picks: ['/home/player/Old Games/Star Run', '/home/player/Old Games/Star Run/bin/StarRun.EXE'],
      calls: [['register_existing_game', {
        slug: 'star-run', title: 'Star Run', version: '1.2.0',
        installDir: '/home/player/Old Games/Star Run', executablePath: '/home/player/Old Games/Star Run/bin/StarRun.EXE',
      }]],
      message: 'Registered Star Run from /home/player/Old Games/Star Run.', reloads: true, installDir: '/mnt/library/star-run/1.2.0',
    },
    {
      name: 'register a version already in the library',
      setup: (native) => native.addOutsideFolder('/home/player/Star Run', ['StarRun.exe']),
      action: 'Detect existing installation', picks: ['/home/player/Star Run', '/home/player/Star Run/StarRun.exe'],
      message: 'Import failed: This game version is already present in the ULVARA library.',
    },
    {
      name: 'register an executable outside the chosen folder',
      setup: (native) => {
        native.addOutsideFolder('/home/player/Star Run', ['StarRun.exe']);
        native.addOutsideFolder('/home/player/Other', ['Other.exe']);
      },
      action: 'Detect existing installation', picks: ['/home/player/Star Run', '/home/player/Other/Other.exe'],
      message: 'Import failed: Choose a Windows .exe located inside the selected game folder.',
    },
    ...[['Move to another drive', 'Move failed: '], ['Back up game', 'Backup failed: '],
      ['Restore backup / repair', 'Restore failed: '], ['Detect existing installation', 'Import failed: ']].map(([action, prefix]) => ({
      name: `${action}: a picked folder whose name cannot be used is told, and nothing is called`,
      setup: (native) => native.setOperation('dialog.open', () => { throw UNUSABLE_FOLDER; }),
      action, message: prefix + UNUSABLE_FOLDER, nothingCalled: true,
    })),
    {
      name: 'uninstall after the confirmation: the game leaves the library, and the uninstall is told',
      action: 'Uninstall completely', confirm: 'Remove Star Run and all managed ULVARA versions of this game? This deletes its ULVARA game folder.',
      calls: [['uninstall_game', { slug: 'star-run', version: '1.2.0' }]],
      message: 'Uninstalled Star Run.', reloads: true, installDir: null,
    },
    {
      name: 'uninstall of a game whose folder vanished while its menu was open',
      whileOpen: (native) => native.removeGameFolder('star-run'),
      action: 'Uninstall completely', confirm: 'Remove Star Run and all managed ULVARA versions of this game? This deletes its ULVARA game folder.',
      message: 'Uninstall failed: The installation folder no longer exists.',
    },
    {
      name: 'backup of a game whose folder vanished while its menu was open',
      whileOpen: (native) => native.removeGameFolder('star-run'),
      action: 'Back up game', picks: ['/backups'],
      message: 'Backup failed: The installation is incomplete and cannot be backed up.',
    },
  ];

  for (const scenario of cases) {
    it(scenario.name, async () => {
      const { page, native } = await openLibrary();
      await scenario.setup?.(native);
      await renderAgain(page);
      const row = await openMenu(page, scenario.title ?? 'Star Run');
      await scenario.whileOpen?.(native);
      const loadsBefore = loads(native);
      native.answerPickers(...(scenario.picks ?? []));
      await row.locator('.library-menu-action', { hasText: scenario.action }).click();
      assert.equal((await menuState(row)).open, false, 'the menu closes when its operation starts');
      if (scenario.confirm) {
        assert.equal(await modalMessage(page), scenario.confirm);
        await answerModal(page);
      }
      if (scenario.message) {
        assert.equal(await modalMessage(page), scenario.message);
        assert.equal(await page.locator('#app-modal-message').innerText(), scenario.message, 'shown as written, line breaks included');
        await answerModal(page);
      }
      if (scenario.nothingCalled) assert.deepEqual(folderCalls(native), []);
      if (scenario.calls) assert.deepEqual(folderCalls(native).slice(-scenario.calls.length).map((call) => [call.cmd, call.args]), scenario.calls);
      if (scenario.reloads) {
        await waitUntil(() => loads(native) > loadsBefore, 'the installed games are read again');
        const star = native.installed().find((game) => game.slug === 'star-run');
        assert.equal(star?.installDir ?? null, scenario.installDir);
        await page.waitForFunction((present) => [...document.querySelectorAll('.library-game-entry')].some((entry) => entry.textContent.includes('Star Run')) === present, scenario.installDir !== null);
      } else {
        assert.equal(loads(native), loadsBefore, 'nothing reloads');
      }
      assert.equal(await modalOpen(page), false);
    });
  }

  it('switching to a version folder that vanished tells why', async () => {
    const { page, native } = await openLibrary({ setup: (fake) => fake.setVersionFolders('star-run', { '1.0.0': 1, '1.2.0': 2 }) });
    const row = await openMenu(page, 'Star Run');
    native.setVersionFolders('star-run', { '1.2.0': 2 });
    await row.locator('.library-menu-version button').click();
    assert.equal(await modalMessage(page), 'Could not switch version: That version is not installed.');
    await answerModal(page);
  });

  it('a cancelled picker or confirmation calls nothing and says nothing', async () => {
    const { page, native } = await openLibrary();
    const steps = [['Move to another drive', [], 1], ['Back up game', [], 2], ['Restore backup / repair', [null], 3], ['Detect existing installation', ['/home/player/x', null], 5]];
    for (const [action, picks, pickers] of steps) {
      const row = await openMenu(page, 'Star Run');
      native.answerPickers(...picks);
      await row.locator('.library-menu-action', { hasText: action }).click();
      await waitUntil(() => pickerTitles(native).length === pickers && native.state.pickerAnswers.length === 0, `${action} asked its pickers`);
    }
    const row = await openMenu(page, 'Star Run');
    await row.locator('.library-menu-action', { hasText: 'Uninstall completely' }).click();
    await answerModal(page, { ok: false });
    assert.deepEqual(pickerTitles(native), [
      'Choose destination drive or folder', 'Choose backup destination', 'Select an ULVARA backup folder',
      'Select the existing game folder', "Select the game's main executable",
    ]);
    assert.deepEqual(folderCalls(native), []);
    assert.equal(await modalOpen(page), false);
  });
});

describe("the launcher's question dialog", () => {
  it("asks for a collection's name in a field drawn as the other dialogs' fields, in both themes", async () => {
    for (const colorScheme of ['dark', 'light']) {
      const session = await env.openSignedIn({ colorScheme });
      const { page } = session;
      await page.click('#open-library-top');
      await page.click('#library-filter-toggle');
      await page.click('#library-create-collection');
      await page.waitForSelector('#app-modal[open]');
      // Read at rest: the focused field wears the lime border of every focused field.
      await page.evaluate(() => document.activeElement.blur());
      const looks = await page.evaluate(() => ['#app-modal-input', '.release-field input'].map((selector) => {
        const style = getComputedStyle(document.querySelector(selector));
        return ['fontFamily', 'fontSize', 'padding', 'borderTopWidth', 'borderTopStyle', 'borderTopColor', 'backgroundColor', 'color']
          .map((property) => `${property} ${style[property]}`);
      }));
      assert.deepEqual(looks[0], looks[1], colorScheme);
      await answerModal(page, { ok: false });
    }
  });

  it('stays open for a click in its own padding, and cancels for a click outside or Escape', async () => {
    const { page } = await openLibrary();
    await page.click('#library-filter-toggle');
    await page.click('#library-create-collection');
    await page.waitForSelector('#app-modal[open]');
    const box = await page.locator('#app-modal').boundingBox();
    await page.mouse.click(box.x + 6, box.y + box.height - 6);
    assert.equal(await modalOpen(page), true, 'a click in the padding is inside');
    await page.mouse.click(box.x - 20, box.y + 10);
    assert.equal(await modalOpen(page), false, 'a click on the backdrop cancels');
    await page.click('#library-create-collection');
    await page.fill('#app-modal-input', 'Kept out');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('app-modal').open);
    assert.deepEqual((await libraryState(page)).collections, ['All collections']);
    assert.equal((await libraryState(page)).popoverOpen, true, 'Escape in the dialog leaves the popover open');
  });
});
