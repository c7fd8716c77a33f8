// The frame around the views in Chromium, with a fake native side and the devservice: the
// notification centre, the top-bar menus and support topics, the theme, launcher updates and
// the account settings with both sign-outs.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, ACCOUNTS } from '../harness.js';

const env = useEnvironment();

// A page of a signed-in account; the launcher's own update check is off unless a test asks for it.
const openSignedIn = ({ storage = {}, noUpdateCheck = true, ...options } = {}) =>
  env.openSignedIn({ ...options, storage: { ...(noUpdateCheck ? { 'ulvara-auto-check-updates': 'false' } : {}), ...storage } });

const text = (page, selector) => page.locator(selector).textContent();
const isHidden = (page, selector) => page.$eval(selector, (el) => el.hidden);
const waitForText = (page, selector, expected) =>
  page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected]);

async function assertNoProblems(session) {
  assert.deepEqual(await session.page.evaluate(() => window.__cspViolations), [], 'no content security policy violation');
  assert.deepEqual(session.problems.filter((p) => !p.includes('Failed to load resource')), [], 'no page errors');
}

// ---- Notification centre ----

const cards = (page) => page.$$eval('#notification-list .notification-card', (list) => list.map((card) => ({
  title: card.querySelector('strong').textContent,
  body: card.querySelector('p').textContent,
  marker: card.querySelector('.notification-card-marker').textContent,
  unread: card.classList.contains('is-unread'),
})));
const badge = (page) => page.$eval('#notification-unread-count', (el) => (el.hidden ? null : el.textContent));
const storedNotices = (page, id) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `ulvara.notifications.v1:${id}`);

describe('notification centre', () => {
  it('notify adds a card, counts it unread and stores it for the account; markup stays text', async () => {
    const session = await openSignedIn();
    const { page, user } = session;
    assert.equal(await badge(page), null);
    assert.equal(await page.getAttribute('#notification-center-toggle', 'aria-label'), 'Notifications');
    await page.evaluate(() => {
      window.ulvaraNotify({ title: 'Star Run downloaded', body: 'Version 1.0.0 is ready to play.', type: 'download' });
      window.ulvaraNotify({ title: '<img src=x onerror="window.__ran=1">', body: 'b'.repeat(600), type: 'error' });
    });
    assert.equal(await badge(page), '2');
    assert.equal(await page.getAttribute('#notification-center-toggle', 'aria-label'), 'Notifications, 2 unread');
    await page.click('#notification-center-toggle');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'notification-center-close');
    assert.deepEqual(await cards(page), [
      { title: '<img src=x onerror="window.__ran=1">', body: 'b'.repeat(500), marker: '•', unread: true },
      { title: 'Star Run downloaded', body: 'Version 1.0.0 is ready to play.', marker: '↓', unread: true },
    ]);
    assert.equal(await page.evaluate(() => document.querySelector('#notification-list img')), null);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    const stored = await storedNotices(page, user.id);
    assert.deepEqual(stored.map((n) => [n.type, n.read]), [['system', false], ['download', false]]);
    assert.match(stored[0].id, /^n-\d+-[0-9a-z]{1,6}$/);
    assert.equal(await page.$eval('#notification-list time', (el) => el.dateTime), stored[0].createdAt);
    await assertNoProblems(session);
  });

  it('mark read, dismiss, the Unread filter, mark all read and clear all; the panel stays open', async () => {
    const notices = ['a', 'b', 'c'].map((id, i) => ({ id: `n-${i}`, title: id.toUpperCase(), body: '', type: 'system', createdAt: 'not a date', read: false }));
    const { user } = await env.login(ACCOUNTS.player);
    const session = await openSignedIn({ storage: { [`ulvara.notifications.v1:${user.id}`]: JSON.stringify(notices) } });
    const { page } = session;
    assert.equal(await badge(page), '3');
    await page.click('#notification-center-toggle');
    assert.deepEqual(await page.$$eval('#notification-list time', (list) => list.map((t) => t.textContent)), ['Just now', 'Just now', 'Just now']);

    await page.click('[data-notification-id="n-0"] .notification-mark-read');
    assert.equal(await isHidden(page, '#notification-center'), false);
    assert.equal(await badge(page), '2');
    await page.click('[data-notification-id="n-1"] .notification-dismiss');
    assert.deepEqual((await cards(page)).map((c) => c.title), ['A', 'C']);

    await page.click('[data-notification-filter="unread"]');
    assert.deepEqual((await cards(page)).map((c) => c.title), ['C']);
    assert.equal(await page.getAttribute('[data-notification-filter="unread"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('[data-notification-filter="all"]', 'aria-pressed'), 'false');
    await page.click('#notification-mark-all');
    assert.equal(await text(page, '#notification-empty'), "You're all caught up.");
    assert.equal(await badge(page), null);
    await page.click('[data-notification-filter="all"]');
    assert.equal((await cards(page)).length, 2);
    await page.click('#notification-clear-all');
    assert.equal(await text(page, '#notification-empty'), 'No notifications yet. Updates will appear here.');
    assert.equal(await isHidden(page, '#notification-center'), false);
    assert.deepEqual(await storedNotices(page, user.id), []);
    await assertNoProblems(session);
  });

  it('a card click marks it read and closes the panel; outside clicks, Escape, × and the bell close it', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await page.evaluate(() => window.ulvaraNotify({ title: 'One' }));
    const open = async () => {
      await page.click('#notification-center-toggle');
      assert.equal(await page.getAttribute('#notification-center-toggle', 'aria-expanded'), 'true');
    };
    const closed = async (why) => {
      assert.equal(await isHidden(page, '#notification-center'), true, why);
      assert.equal(await page.getAttribute('#notification-center-toggle', 'aria-expanded'), 'false', why);
    };
    await open();
    await page.click('.notification-card-copy strong');
    await closed('card click');
    assert.equal(await badge(page), null);

    await open();
    await page.click('.page-heading, #discover', { position: { x: 5, y: 5 } });
    await closed('outside click');
    await open();
    await page.keyboard.press('Escape');
    await closed('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'notification-center-toggle');
    await open();
    await page.click('#notification-center-close');
    await closed('×');
    await open();
    await page.click('#notification-center-toggle');
    await closed('bell');

    // A menu trigger keeps its click to itself; choosing an entry closes the panel.
    await open();
    await page.click('[data-menu-toggle="view-menu"]');
    assert.equal(await isHidden(page, '#notification-center'), false);
    await page.click('[data-menu-view="downloads"]');
    await closed('menu entry');
    await assertNoProblems(session);
  });

  it('a stored list that is not JSON, not a list, too long or full of markup never breaks the page', async () => {
    const { user } = await env.login(ACCOUNTS.player);
    const key = `ulvara.notifications.v1:${user.id}`;
    const hundred = Array.from({ length: 100 }, (_, i) => ({ id: `n-${i}`, title: `<b>#${i}</b>`, body: '<script>window.__ran=1</script>', read: false }));
    const cases = [
      ['not JSON', '{"id": ', null, /not valid JSON/],
      ['an object', JSON.stringify({ id: 'n-1', title: 'x' }), null, /not a list/],
      ['too long with markup', JSON.stringify(hundred), '80', /held 100 entries; keeping the newest 80/],
    ];
    for (const [name, value, count, warning] of cases) {
      const warnings = [];
      const session = await openSignedIn({
        storage: { [key]: value },
        beforeLoad: ({ page }) => page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); }),
      });
      const { page } = session;
      assert.equal(await badge(page), count, name);
      assert.ok(warnings.some((w) => w.startsWith('ULVARA notification storage:') && warning.test(w)), `${name}: ${warnings}`);
      if (count) {
        await page.click('#notification-center-toggle');
        assert.equal((await cards(page))[0].title, '<b>#0</b>');
        assert.equal((await cards(page))[0].body, '<script>window.__ran=1</script>');
        assert.equal(await page.evaluate(() => document.querySelector('#notification-list b, #notification-list script')), null);
      }
      assert.equal(await page.evaluate(() => window.__ran), undefined, name);
      await page.evaluate(() => window.ulvaraNotify({ title: 'Fresh' }));
      assert.equal((await storedNotices(page, user.id))[0].title, 'Fresh', name);
      await assertNoProblems(session);
      await session.context.close();
    }
  });

  it('another account on this PC sees none of the last one\'s notices', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await page.evaluate(() => window.ulvaraNotify({ title: 'Secret download', type: 'download' }));
    await page.click('[data-view="settings"]');
    await page.click('#logout-button');
    await waitForText(page, '#auth-notice', 'You have signed out.');
    assert.equal(await badge(page), null);

    await page.fill('#login-form [name="email"]', ACCOUNTS.publisher.email);
    await page.fill('#login-form [name="password"]', ACCOUNTS.publisher.password);
    await page.click('#login-form button[type="submit"]');
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    assert.equal(await badge(page), null);
    await page.click('#notification-center-toggle');
    assert.deepEqual(await cards(page), []);
    await assertNoProblems(session);
  });
});

// ---- Top-bar menus and support topics ----

const openMenus = (page) => page.$$eval('.topbar-dropdown', (list) => list.filter((d) => !d.hidden).map((d) => d.id));
const expanded = (page) => page.$$eval('[data-menu-toggle]', (list) => list.map((t) => t.getAttribute('aria-expanded')));
const activeView = (page) => page.$eval('section.view.active', (el) => el.id);

describe('top-bar menus', () => {
  it('one menu at a time; a second click, an outside click or Escape closes it; dividers keep it open', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await page.click('[data-menu-toggle="view-menu"]');
    assert.deepEqual(await openMenus(page), ['view-menu']);
    await page.click('[data-menu-toggle="friends-menu"]');
    assert.deepEqual(await openMenus(page), ['friends-menu']);
    assert.deepEqual(await expanded(page), ['false', 'true', 'false']);
    await page.click('#friends-menu .topbar-dropdown-divider', { force: true });
    assert.deepEqual(await openMenus(page), ['friends-menu']);
    await page.click('[data-menu-toggle="friends-menu"]');
    assert.deepEqual(await openMenus(page), []);
    await page.click('[data-menu-toggle="support-menu"]');
    await page.click('#discover', { position: { x: 5, y: 5 } });
    assert.deepEqual(await openMenus(page), []);
    await page.click('[data-menu-toggle="view-menu"]');
    await page.keyboard.press('Escape');
    assert.deepEqual(await openMenus(page), []);
    assert.deepEqual(await expanded(page), ['false', 'false', 'false']);
    await assertNoProblems(session);
  });

  it('View and Friends entries show their views and close the menu', async () => {
    const session = await openSignedIn();
    const { page } = session;
    for (const [menu, entry, view] of [
      ['view-menu', '[data-menu-view="overview"]', 'overview'],
      ['view-menu', '[data-menu-view="library"]', 'library'],
      ['view-menu', '[data-menu-view="downloads"]', 'downloads'],
      ['view-menu', '[data-menu-view="settings"]', 'settings'],
      ['view-menu', '[data-menu-view="discover"]', 'discover'],
      ['friends-menu', '[data-friends-action="messages"]', 'messages'],
      ['friends-menu', '[data-friends-action="profile"]', 'profile'],
      ['friends-menu', '[data-friends-action="add"]', 'profile'],
    ]) {
      await page.click(`[data-menu-toggle="${menu}"]`);
      await page.click(entry);
      assert.equal(await activeView(page), view, entry);
      assert.deepEqual(await openMenus(page), [], entry);
    }
    assert.equal(await text(page, '#crumb'), 'PROFILE');
    await assertNoProblems(session);
  });

  it('"Toggle fullscreen" twice returns to windowed display', async () => {
    const session = await openSignedIn();
    const { page } = session;
    const toggle = async () => {
      await page.click('[data-menu-toggle="view-menu"]');
      await page.click('[data-menu-action="fullscreen"]');
    };
    await toggle();
    await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
    await toggle();
    await page.waitForFunction(() => document.fullscreenElement === null);
    await assertNoProblems(session);
  });

  it('each support topic opens the dialog with its title and text; ×, "Got it", the backdrop and Escape close it', async () => {
    const session = await openSignedIn();
    const { page } = session;
    const topics = {
      'getting-started': 'Getting started',
      account: 'Account & security',
      downloads: 'Downloads & installation',
      friends: 'Friends & community',
      troubleshooting: 'Troubleshooting',
      contact: 'Contact & report a problem',
    };
    const closers = [
      () => page.click('#support-dialog-close'),
      () => page.click('#support-dialog-ok'),
      () => page.mouse.click(10, 10),
      () => page.keyboard.press('Escape'),
    ];
    let i = 0;
    for (const [key, title] of Object.entries(topics)) {
      await page.click('[data-menu-toggle="support-menu"]');
      await page.click(`[data-support-topic="${key}"]`);
      assert.equal(await page.$eval('#support-dialog', (d) => d.open), true, key);
      assert.equal(await text(page, '#support-dialog-title'), title);
      assert.ok((await text(page, '#support-dialog-copy')).length > 80, key);
      assert.deepEqual(await openMenus(page), []);
      await closers[i++ % closers.length]();
      await page.waitForFunction(() => !document.getElementById('support-dialog').open);
    }
    assert.match(await text(page, '#support-dialog-copy'), /include the Launcher version, system version, what you clicked/);
    // A click on the dialog's own content leaves it open.
    await page.click('[data-menu-toggle="support-menu"]');
    await page.click('[data-support-topic="account"]');
    await page.click('#support-dialog-copy');
    assert.equal(await page.$eval('#support-dialog', (d) => d.open), true);
    await assertNoProblems(session);
  });
});

// ---- Theme ----

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
const storedTheme = (page) => page.evaluate(() => localStorage.getItem('ulvara-launcher-theme'));

describe('theme', () => {
  it('a stored theme that is no choice applies the system\'s and is stored back cleaned', async () => {
    for (const [stored, scheme, expected] of [['blue', 'light', 'light'], ['blue', 'dark', 'dark'], ['light', 'dark', 'light']]) {
      const session = await openSignedIn({ storage: { 'ulvara-launcher-theme': stored }, colorScheme: scheme });
      assert.equal(await theme(session.page), expected, `${stored} on ${scheme}`);
      assert.equal(await storedTheme(session.page), stored === 'blue' ? 'system' : stored);
      assert.equal(await session.page.inputValue('#theme-select'), stored === 'blue' ? 'system' : stored);
      await session.context.close();
    }
  });

  it('the selector applies at once; "system" follows a change of the system while "dark" does not', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await page.click('[data-view="settings"]');
    await page.selectOption('#theme-select', 'light');
    assert.equal(await theme(page), 'light');
    assert.equal(await storedTheme(page), 'light');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()), '#f3f5ef');

    await page.selectOption('#theme-select', 'system');
    assert.equal(await theme(page), 'dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await page.selectOption('#theme-select', 'dark');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await theme(page), 'dark');
    await assertNoProblems(session);
  });
});

// ---- Launcher updates ----

const updateTexts = (page) => page.evaluate(() => ({
  status: document.getElementById('update-status').textContent,
  detail: document.getElementById('update-detail').textContent,
}));
const FAILED = { status: 'Update failed', detail: 'The update could not be completed. Check your connection and try again. If it happens again, share the diagnostic log.' };

// The shell's download-and-install: progress messages sent to the page, then the answer.
function installWith(session, messages, failure = null) {
  return async () => {
    await session.page.evaluate((list) => {
      for (const message of list) window.dispatchEvent(new CustomEvent('ulvara-updater-progress', { detail: JSON.stringify(message) }));
    }, messages);
    if (failure) throw failure;
    return null;
  };
}

const opCount = (native, name) => native.ops.filter((o) => o.op === name).length;

describe('launcher updates', () => {
  it('the start-up check runs unless switched off, and the switches store their text', async () => {
    const on = await openSignedIn({ noUpdateCheck: false });
    await on.page.waitForFunction(() => document.getElementById('update-status').textContent === 'You are up to date');
    assert.equal(opCount(on.native, 'updater.check'), 1);
    await on.page.click('[data-view="settings"]');
    await on.page.click('label:has(#auto-check-updates)');
    await on.page.click('label:has(#confirm-updates)');
    assert.deepEqual(await on.page.evaluate(() => [localStorage.getItem('ulvara-auto-check-updates'), localStorage.getItem('ulvara-confirm-updates')]), ['false', 'false']);
    await on.context.close();

    const off = await openSignedIn();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(opCount(off.native, 'updater.check'), 0);
    assert.equal(await off.page.isChecked('#auto-check-updates'), false);
    assert.equal(await off.page.isChecked('#confirm-updates'), true);
    assert.deepEqual(await updateTexts(off.page), { status: 'Ready to check', detail: 'Check the signed ULVARA release channel for a newer version.' });
  });

  it('an update is confirmed, downloaded with progress and handed to the installer', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    native.setOperation('updater.check', () => ({ version: '0.1.27', body: 'Faster start and a calmer tray.' }));
    const seen = [];
    native.setOperation('updater.download_and_install', async () => {
      const progress = [{ event: 'Started', data: { contentLength: 2097152 } }, { event: 'Progress', data: { chunkLength: 1048576 } }];
      await installWith(session, progress)();
      seen.push((await updateTexts(page)).status);
      await installWith(session, [{ event: 'Progress', data: { chunkLength: 1048576 } }, { event: 'Finished' }])();
      return null;
    });
    await page.click('[data-view="settings"]');
    await page.click('#check-updates-button');
    await page.waitForFunction(() => document.getElementById('app-modal').open);
    assert.equal(await text(page, '#app-modal-message'), 'ULVARA Launcher 0.1.27 is available. Install it now? The Launcher will close while the update is applied and should reopen automatically.');
    assert.deepEqual(await updateTexts(page), { status: 'Update available · 0.1.27', detail: 'Faster start and a calmer tray.' });
    assert.equal(await page.isDisabled('#check-updates-button'), true);
    await page.click('#app-modal-ok');
    await waitForText(page, '#update-status', 'Installing update…');
    assert.deepEqual(seen, ['Downloading update… 1.0 MB / 2.0 MB']);
    assert.equal(await text(page, '#update-detail'), 'The Launcher will close while the update is applied. It should reopen automatically when installation finishes.');
    await page.waitForFunction(() => !document.getElementById('check-updates-button').disabled);
    assert.deepEqual(native.frontendErrors, []);
    await assertNoProblems(session);
  });

  it('a declined update is postponed and asked again later; with "Ask before installing" off it installs unasked', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    native.setOperation('updater.check', () => ({ version: '0.2.0', body: '' }));
    native.setOperation('updater.download_and_install', installWith(session, [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 1536 } }]));
    await page.click('[data-view="settings"]');
    for (let round = 0; round < 2; round += 1) {
      await page.click('#check-updates-button');
      await page.waitForFunction(() => document.getElementById('app-modal').open);
      await page.click('#app-modal-cancel');
      await waitForText(page, '#update-detail', "Update postponed. You can install it from Settings whenever you're ready.");
      assert.equal(await text(page, '#update-status'), 'Update available · 0.2.0');
    }
    assert.equal(opCount(native, 'updater.download_and_install'), 0);

    await page.click('label:has(#confirm-updates)');
    await page.click('#check-updates-button');
    await waitForText(page, '#update-status', 'Downloading update… 1.5 KB');
    assert.equal(await page.$eval('#app-modal', (d) => d.open), false);
    assert.deepEqual(native.frontendErrors, []);
  });

  it('a refused manifest is a check that could not run; a refused package ends in "Update failed"; both with the reason in the log', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    let release;
    native.setOperation('updater.check', () => new Promise((resolve, reject) => { release = () => reject('The update manifest is not a JSON object.'); }));
    await page.click('[data-view="settings"]');
    await page.click('#check-updates-button');
    assert.equal(await page.isDisabled('#check-updates-button'), true);
    release();
    await waitForText(page, '#update-status', 'Could not check for updates');
    assert.deepEqual(await updateTexts(page), {
      status: 'Could not check for updates',
      detail: 'The signed release channel could not be read. Check your connection and try again. If it happens again, share the diagnostic log.',
    });
    assert.deepEqual(native.frontendErrors, ['Updater failure: The update manifest is not a JSON object.']);

    native.setOperation('updater.check', () => ({ version: '0.1.27', body: '' }));
    native.setOperation('updater.download_and_install', installWith(session, [{ event: 'Finished' }], 'The update signature does not match the downloaded package.'));
    await page.click('label:has(#confirm-updates)');
    await page.click('#check-updates-button');
    await page.waitForFunction(() => document.getElementById('update-status').textContent === 'Update failed' && !document.getElementById('check-updates-button').disabled);
    assert.deepEqual(await updateTexts(page), FAILED);
    assert.equal(native.frontendErrors[1], 'Updater failure: The update signature does not match the downloaded package.');
    assert.equal(opCount(native, 'updater.check'), 2);
  });
});

// ---- Account settings ----

const ONE_PIXEL_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('account settings', () => {
  it('the account fields follow the account; an unverified address says so', async () => {
    const session = await openSignedIn();
    const { page } = session;
    assert.equal(await text(page, '#settings-account-email'), 'player@ulvara.test');
    assert.equal(await text(page, '#account-email-status'), 'Email verified · player@ulvara.test');
    assert.equal(await page.inputValue('#settings-username'), 'player');
    assert.equal(await page.inputValue('#settings-avatar-url'), '');
    assert.equal(await text(page, '#settings-version'), 'Version 0.1.26 · Linux desktop');

    await env.control('POST', '/users', { email: 'player@ulvara.test', emailVerified: false });
    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    assert.equal(await text(page, '#account-email-status'), 'Email not verified · some account features are restricted.');
  });

  it('saving a new username and photo updates the account and the top bar at once', async () => {
    const session = await openSignedIn();
    const { page, stored } = session;
    const photo = 'https://img.ulvara.test/avatar.png';
    await env.control('POST', '/photos', { url: photo, pngBytes: 2048 });
    await session.context.route(photo, (route) => route.fulfill({ contentType: 'image/png', body: Buffer.from(ONE_PIXEL_PNG, 'base64') }));
    await page.click('[data-view="settings"]');
    await page.fill('#settings-username', 'player_two');
    await page.fill('#settings-avatar-url', photo);
    await page.click('#profile-settings-form button[type="submit"]');
    await waitForText(page, '#profile-settings-notice', 'Profile updated.');
    await page.waitForFunction(() => document.querySelector('#profile-shortcut img')?.complete);
    assert.deepEqual(await page.$eval('#profile-shortcut img', (img) => [img.getAttribute('src'), img.naturalWidth]), [photo, 1]);
    assert.equal(await text(page, '#settings-account-email'), 'player@ulvara.test');
    const me = await fetch(`${env.devUrl}/api/auth/me`, { headers: { authorization: `Bearer ${stored.accessToken}` } }).then((r) => r.json());
    assert.equal(me.user.username, 'player_two');
    assert.equal(me.user.avatar_url, photo);

    await page.fill('#settings-avatar-url', '');
    await page.click('#profile-settings-form button[type="submit"]');
    await waitForText(page, '#profile-settings-notice', 'Profile updated.');
    assert.equal(await page.$('#profile-shortcut img'), null);
  });

  it("a profile save while the access check is on its way keeps the check's answer: the account is the same", async () => {
    await env.control('POST', '/users', { email: ACCOUNTS.publisher.email, loginCodeRequired: false });
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/publisher', kind: 'delay', delayMs: 2000 });
    const { page } = await openSignedIn({ account: ACCOUNTS.publisher });
    await page.click('[data-view="settings"]');
    await page.click('#profile-settings-form button[type="submit"]');
    await waitForText(page, '#profile-settings-notice', 'Profile updated.');
    assert.equal(await isHidden(page, '#publisher-nav'), true, 'the check has not answered yet');
    await page.waitForFunction(() => !document.getElementById('publisher-nav').hidden, null, { timeout: 8000 });
  });

  it('a photo that is not an image or too large is refused with the service\'s text; the form keeps the typing', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await env.control('POST', '/photos', { url: 'https://img.ulvara.test/page.html', bodyBase64: Buffer.from('<html>').toString('base64') });
    await env.control('POST', '/photos', { url: 'https://img.ulvara.test/huge.png', pngBytes: 3 * 1024 * 1024 });
    await page.click('[data-view="settings"]');
    for (const [url, notice] of [
      ['https://img.ulvara.test/page.html', 'The profile photo link does not point to a PNG, JPEG, GIF or WebP image.'],
      ['https://img.ulvara.test/huge.png', 'The profile photo is larger than 2 MB. Choose a smaller image.'],
    ]) {
      await page.fill('#settings-avatar-url', url);
      await page.click('#profile-settings-form button[type="submit"]');
      await waitForText(page, '#profile-settings-notice', notice);
      assert.equal(await page.$eval('#profile-settings-notice', (el) => el.classList.contains('error')), true);
      assert.equal(await page.inputValue('#settings-avatar-url'), url);
      assert.equal(await page.isDisabled('#profile-settings-form button[type="submit"]'), false);
    }
  });

  it('a username the form refuses sends nothing', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await page.click('[data-view="settings"]');
    for (const name of ['ab', 'with-hyphen']) {
      await page.fill('#settings-username', name);
      await page.click('#profile-settings-form button[type="submit"]');
    }
    assert.equal(await page.$eval('#settings-username', (el) => el.maxLength), 20);
    const { requests } = await env.control('GET', '/requests');
    assert.equal(requests.filter((r) => r.path === '/api/auth/profile').length, 0);
  });

  it('sign out ends the session, clears the stored one and shows the gate, also without a connection', async () => {
    for (const offline of [false, true]) {
      const warnings = [];
      const session = await openSignedIn({ beforeLoad: ({ page }) => page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); }) });
      const { page, native, stored } = session;
      // Chromium repeats a request once on a connection that closed: drop every try.
      if (offline) await env.control('POST', '/faults', { path: '/api/auth/logout', kind: 'drop', times: 3 });
      await page.click('[data-view="settings"]');
      await page.click('#logout-button');
      await waitForText(page, '#auth-notice', 'You have signed out.');
      assert.equal(native.storedText(), null);
      assert.equal(await page.evaluate(() => document.body.classList.contains('authenticated')), false);
      assert.equal(await text(page, '#settings-account-email'), 'Signed out');
      assert.equal(await page.isVisible('#login-form'), true);
      const refresh = await env.api('POST', '/api/auth/refresh', { refreshToken: stored.refreshToken });
      assert.equal(refresh.status, offline ? 200 : 401, offline ? 'the unreachable service kept it' : 'the service ended it');
      assert.equal(warnings.includes('ULVARA logout could not reach the server.'), offline);
      await session.context.close();
    }
  });

  it('sign out that cannot clear the stored session says so and stays signed in', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    native.fail('clear_session_token', 'The keyring is locked.');
    await page.click('[data-view="settings"]');
    await page.click('#logout-button');
    await page.waitForFunction(() => document.getElementById('app-modal').open);
    assert.equal(await text(page, '#app-modal-message'), 'Could not clear the saved session: The keyring is locked.');
    await page.click('#app-modal-ok');
    assert.equal(await page.evaluate(() => document.body.classList.contains('authenticated')), true);
    assert.notEqual(native.storedText(), null);
  });

  it('sign out all devices asks first, then ends every session of the account', async () => {
    const session = await openSignedIn();
    const { page, native, stored } = session;
    const other = await env.sessionOf(ACCOUNTS.player);
    await page.click('[data-view="settings"]');
    await page.click('#revoke-all-sessions-button');
    await page.waitForFunction(() => document.getElementById('app-modal').open);
    assert.equal(await text(page, '#app-modal-message'), 'Sign out ULVARA on every device? You will need to sign in again.');
    await page.click('#app-modal-cancel');
    let { requests } = await env.control('GET', '/requests');
    assert.equal(requests.filter((r) => r.path === '/api/auth/sessions/revoke').length, 0);

    // An expired access token is renewed once and the request repeated.
    await env.control('POST', '/expire', { kind: 'access', email: 'player@ulvara.test' });
    await page.click('#revoke-all-sessions-button');
    await page.click('#app-modal-ok');
    await waitForText(page, '#auth-notice', 'All sessions were revoked. Sign in again.');
    assert.equal(native.storedText(), null);
    ({ requests } = await env.control('GET', '/requests'));
    assert.deepEqual(requests.filter((r) => r.method === 'POST' && r.path === '/api/auth/sessions/revoke').map((r) => r.status), [401, 200]);
    for (const refreshToken of [stored.refreshToken, other.refreshToken]) {
      assert.equal((await env.api('POST', '/api/auth/refresh', { refreshToken })).status, 401);
    }
    assert.equal(await page.isDisabled('#revoke-all-sessions-button'), false);
  });

  it('sign out all devices that the service refuses keeps the account signed in', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    await env.control('POST', '/faults', { path: '/api/auth/sessions/revoke', kind: 'server-error' });
    await page.click('[data-view="settings"]');
    await page.click('#revoke-all-sessions-button');
    await page.click('#app-modal-ok');
    await page.waitForFunction(() => document.getElementById('app-modal-message').textContent === 'The ULVARA account service is temporarily unavailable. Try again later.');
    await page.click('#app-modal-ok');
    assert.equal(await page.evaluate(() => document.body.classList.contains('authenticated')), true);
    assert.notEqual(native.storedText(), null);
    assert.equal(await page.isDisabled('#revoke-all-sessions-button'), false);
  });
});
