// Sessions that end or change while requests are still on their way, in Chromium against the
// devservice with scripted delays and a native side that answers late: a request is never
// repeated for another account, a sign-out leaves no session behind, and a session the service
// refuses to renew ends as a sign-out does.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean, ACCOUNTS } from '../harness.js';
import { until } from '../downloads-helpers.js';

const env = useEnvironment();

const openSignedIn = (options = {}) => env.openSignedIn({ ...options, storage: { 'ulvara-auto-check-updates': 'false' } });

const waitForText = (page, selector, expected) =>
  page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected]);
const signedIn = (page) => page.evaluate(() => document.body.classList.contains('authenticated'));

async function requestsTo(method, path) {
  const { requests } = await env.control('GET', '/requests');
  return requests.filter((r) => r.method === method && r.path === path);
}

async function signOut(page) {
  await page.click('[data-view="settings"]');
  await page.click('#logout-button');
  await waitForText(page, '#auth-notice', 'You have signed out.');
}

async function signInThroughGate(page, account) {
  await page.fill('#login-form [name="email"]', account.email);
  await page.fill('#login-form [name="password"]', account.password);
  await page.click('#login-form button[type="submit"]');
  await page.waitForFunction(() => document.body.classList.contains('authenticated'));
}

describe('a request of one session', () => {
  it('whose 401 arrives after another account signed in is not sent again with that account\'s token', async () => {
    const session = await openSignedIn();
    const { page } = session;
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/profile', kind: 'unauthorized', delayMs: 2500 });
    await page.click('[data-view="settings"]');
    await page.fill('#settings-username', 'typed_by_player');
    await page.click('#profile-settings-form button[type="submit"]');
    await signOut(page);
    await signInThroughGate(page, ACCOUNTS.publisher);
    assert.deepEqual(await requestsTo('POST', '/api/auth/profile'), [], 'the publisher signed in before the 401 came');

    await until(async () => (await requestsTo('POST', '/api/auth/profile')).length > 0, 'the late 401');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual((await requestsTo('POST', '/api/auth/profile')).map((r) => r.status), [401], 'sent once, never repeated');
    assert.equal((await env.login(ACCOUNTS.publisher)).user.username, 'publisher');
    assert.equal((await env.login(ACCOUNTS.player)).user.username, 'player');
    assert.equal(await page.inputValue('#settings-username'), 'publisher');
    await assertClean(session);
  });
});

describe('sign-out', () => {
  it('leaves no session in the keyring when a renewal answers while the stored session is being cleared', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    await page.waitForSelector('#discover-games .storefront-row');
    await env.control('POST', '/expire', { kind: 'access', email: ACCOUNTS.player.email });
    await env.control('POST', '/faults', { faults: [
      { method: 'POST', path: '/api/auth/refresh', kind: 'delay', delayMs: 1500 },
      // No connection for the logout: the service keeps the session the renewal renews.
      { path: '/api/auth/logout', kind: 'drop', times: 3 },
    ] });
    // Discover's reload meets the expired token and starts the renewal.
    await page.click('.nav-item[data-view="downloads"]');
    await page.click('.nav-item[data-view="discover"]');
    await until(async () => (await requestsTo('GET', '/api/discover')).some((r) => r.status === 401), 'the 401 that renews');
    const releaseClear = native.hold('clear_session_token');
    await page.click('[data-view="settings"]');
    await page.click('#logout-button');
    await until(() => native.commandNames().includes('clear_session_token'), 'the clear under way');
    await until(async () => (await requestsTo('POST', '/api/auth/refresh')).some((r) => r.status === 200), 'the renewal answered');
    await new Promise((resolve) => setTimeout(resolve, 100));
    releaseClear();
    await waitForText(page, '#auth-notice', 'You have signed out.');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(native.storedText(), null, 'the next start finds no session');
    assert.equal(await signedIn(page), false);
  });

  it('that cannot clear the stored session keeps the session it would have forgotten', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    native.fail('clear_session_token', 'The keyring is locked.');
    // Offline too, so the service keeps the session.
    await env.control('POST', '/faults', { path: '/api/auth/logout', kind: 'drop', times: 3 });
    await page.click('[data-view="settings"]');
    await page.click('#logout-button');
    await waitForText(page, '#app-modal-message', 'Could not clear the saved session: The keyring is locked.');
    await page.click('#app-modal-ok');
    // The session still works: the next request carries its token.
    await page.click('.nav-item[data-view="discover"]');
    await page.waitForSelector('#discover-games .storefront-row');
    assert.equal(await signedIn(page), true);
    assert.ok((await requestsTo('GET', '/api/discover')).every((r) => r.status === 200 && r.authorization === 'bearer'));
  });

  it('of all devices whose keyring clear fails says the sessions were revoked and shows the gate', async () => {
    const session = await openSignedIn();
    const { page, native, stored } = session;
    native.fail('clear_session_token', 'The keyring is locked.');
    await page.click('[data-view="settings"]');
    await page.click('#revoke-all-sessions-button');
    await page.click('#app-modal-ok');
    await waitForText(page, '#auth-notice', 'All sessions were revoked, but the saved session could not be removed: The keyring is locked. Sign in again.');
    assert.equal(await signedIn(page), false);
    assert.equal(await page.isVisible('#login-form'), true);
    assert.equal((await env.api('POST', '/api/auth/refresh', { refreshToken: stored.refreshToken })).status, 401);
    await signInThroughGate(page, ACCOUNTS.publisher);
    assert.equal(await page.inputValue('#settings-username'), 'publisher');
  });
});

describe('a renewal the service refuses', () => {
  it('ends the session as a sign-out does: the gate, and nothing of the account left in the views', async () => {
    const session = await openSignedIn();
    const { page, native } = session;
    await page.waitForSelector('#discover-games .storefront-row');
    await env.control('POST', '/expire', { kind: 'all', email: ACCOUNTS.player.email });
    await page.click('.nav-item[data-view="downloads"]');
    await page.click('.nav-item[data-view="discover"]');
    await waitForText(page, '#auth-notice', 'Your session expired. Sign in again.');
    assert.equal(await signedIn(page), false);
    assert.equal(await page.isVisible('#login-form'), true);
    assert.equal(native.storedText(), null);
    assert.equal(await page.locator('#discover-games .storefront-row').count(), 0, 'the catalogue was forgotten');
    await signInThroughGate(page, ACCOUNTS.publisher);
    assert.equal(await page.inputValue('#settings-username'), 'publisher');
    await assertClean(session);
  });
});
