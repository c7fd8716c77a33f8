// Forms say the rule a field breaks in their own error line, drawn as an error, instead of the
// web view's "Match the requested format"; they send nothing, and a field's error goes when that
// field changes, and only then.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean, ACCOUNTS, openView } from '../harness.js';
import { zipBytes } from '../../../devservice/publisher/zip-fixture.js';
import { createHash } from 'node:crypto';

const env = useEnvironment({ check: assertClean });

const USERNAME_RULE = 'Choose a username of 3 to 20 letters, digits or underscores.';
const VERSION_RULE = 'Use a version such as 1.2.0.';
const CODE_RULE = 'Enter the six-digit code from the email.';
const ERROR_COLOUR = 'rgb(255, 155, 134)';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function openGate() {
  const session = await env.openPage();
  await session.page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Native desktop connected');
  return session;
}

async function openPublisher() {
  await env.control('POST', '/users', { email: ACCOUNTS.publisher.email, loginCodeRequired: false });
  const session = await env.openSignedIn({ account: ACCOUNTS.publisher, storage: { 'ulvara-launcher-theme': 'dark' } });
  await session.page.waitForSelector('#publisher-nav:not([hidden])');
  await session.page.click('#publisher-nav');
  await session.page.waitForSelector('#publisher.active');
  return session;
}

// A game of the publisher's whose first build is approved: it takes a new release.
async function approvedGame() {
  for (const account of [ACCOUNTS.publisher, ACCOUNTS.admin]) await env.control('POST', '/users', { email: account.email, loginCodeRequired: false });
  const publisher = (await env.sessionOf(ACCOUNTS.publisher)).accessToken;
  const admin = (await env.sessionOf(ACCOUNTS.admin)).accessToken;
  const { game } = await env.as(publisher, 'POST', '/api/publisher/games', {
    title: 'Lantern Keep', genre: 'Puzzle', shortDescription: 'Short.', description: 'Long.', priceCents: 0, languages: ['English'],
    platforms: ['windows'], logoUrl: '', screenshots: [], requirements: {}, contentNotes: '', archive: null,
  });
  const bytes = zipBytes([{ name: 'Game/Game.exe', size: 500 }]);
  const { uploadSessionId } = await env.as(publisher, 'POST', `/api/publisher/games/${game.id}/uploads`, {
    name: 'build.zip', size: bytes.length, version: '1.0.0', sha256: sha256(bytes), releaseNotes: '', executablePath: '',
  });
  await env.as(publisher, 'PUT', `/api/publisher/uploads/${uploadSessionId}/parts/1`, undefined, bytes);
  await env.as(publisher, 'POST', `/api/publisher/uploads/${uploadSessionId}/complete`, {});
  await env.as(publisher, 'POST', `/api/publisher/games/${game.id}/submit`, {});
  await env.as(admin, 'POST', `/api/admin/reviews/${game.id}/decision`, { action: 'approved', note: '' });
}

// Each form: how to reach it, the field with a rule and a bad value for it, another field, the
// form's error line (and what it says without an error, if anything) and the requests it must
// not send.
const FORMS = [
  {
    name: 'sign-up',
    open: async () => {
      const session = await openGate();
      await session.page.click('[data-auth-mode="register"]');
      return session;
    },
    form: '#register-form', field: '#register-form [name="username"]', other: '#register-form [name="email"]', line: '#auth-notice',
    fill: { '#register-form [name="email"]': 'new@ulvara.test', '#register-form [name="password"]': 'a-long-password-1' },
    bad: ['pl', 'pl😀yer'], good: 'new_player', rule: USERNAME_RULE, path: '/api/auth/register',
  },
  {
    name: 'password reset',
    open: async () => {
      const session = await openGate();
      await session.page.click('#forgot-password-button');
      return session;
    },
    form: '#password-reset-form', field: '#password-reset-form [name="code"]', other: '#password-reset-form [name="email"]', line: '#auth-notice',
    fill: { '#password-reset-form [name="email"]': ACCOUNTS.player.email, '#password-reset-form [name="password"]': 'a-long-password-1' },
    bad: ['12a456'], good: '123456', rule: CODE_RULE, path: '/api/auth/password-reset',
  },
  {
    name: 'profile',
    open: async () => {
      const session = await env.openSignedIn({ storage: { 'ulvara-launcher-theme': 'light' } });
      await openView(session.page, 'settings');
      return session;
    },
    form: '#profile-settings-form', field: '#settings-username', other: '#settings-avatar-url', line: '#profile-settings-notice',
    fill: {}, bad: ['pl', 'pl😀yer'], good: 'player_two', rule: USERNAME_RULE, path: '/api/auth/profile',
    // The light theme's error colour on the white card.
    colour: 'rgb(168, 50, 31)',
  },
  {
    name: 'new game',
    open: openPublisher,
    form: '#publisher-game-form', field: '#publisher-game-form [name="buildVersion"]', other: '#publisher-game-form [name="title"]', line: '#publisher-field-error',
    fill: {
      '#publisher-game-form [name="title"]': 'Moth & Lamp', '#publisher-game-form [name="shortDescription"]': 'Short.', '#publisher-game-form [name="description"]': 'Long.',
    },
    select: { '#publisher-game-form [name="genre"]': 'Puzzle' },
    bad: ['1.0 beta'], good: '1.0.0-beta', rule: VERSION_RULE, path: '/api/publisher/games',
  },
  {
    name: 'release',
    open: async () => {
      await approvedGame();
      const session = await openPublisher();
      await session.page.click('.publisher-game-actions button');
      await session.page.waitForFunction(() => document.getElementById('publisher-release-dialog').open);
      return session;
    },
    form: '#publisher-release-form', field: '#publisher-release-version', other: '#publisher-release-notes', line: '#publisher-release-notice',
    fill: {}, bad: ['1.0 beta'], good: '1.1.0', rule: VERSION_RULE, path: '/api/publisher/games/',
    // What the dialog's line tells once no rule is broken.
    rest: 'The current published version stays available until this update is approved.',
  },
];

// The page's requests (the test's own carry no origin).
async function sent(method, prefix) {
  const { requests } = await env.control('GET', '/requests');
  return requests.filter((entry) => entry.origin !== null && entry.method === method && entry.path.startsWith(prefix));
}

describe('a field that breaks its rule', () => {
  for (const form of FORMS) {
    it(`${form.name}: says the rule in the form's line until the field changes`, async () => {
      const { page } = await form.open();
      for (const [selector, value] of Object.entries(form.fill)) await page.fill(selector, value);
      for (const [selector, value] of Object.entries(form.select ?? {})) await page.selectOption(selector, value);
      const before = (await sent('POST', form.path)).length;
      for (const value of form.bad) {
        await page.fill(form.field, value);
        await page.click(`${form.form} button[type="submit"]`);
        await page.waitForFunction(([line, rule]) => document.querySelector(line).textContent === rule, [form.line, form.rule]);
        const seen = await page.evaluate(([line, field]) => ({
          colour: getComputedStyle(document.querySelector(line)).color,
          focused: document.activeElement === document.querySelector(field),
        }), [form.line, form.field]);
        assert.deepEqual(seen, { colour: form.colour ?? ERROR_COLOUR, focused: true }, `${form.name} ${value}`);

        // Typing elsewhere leaves it; changing the field itself takes it away.
        await page.type(form.other, 'x');
        assert.equal(await page.locator(form.line).textContent(), form.rule, `${form.name} ${value}: after another field changed`);
        await page.fill(form.field, form.good);
        await page.waitForFunction(([line, rest]) => document.querySelector(line).textContent === rest, [form.line, form.rest ?? '']);
      }
      assert.equal((await sent('POST', form.path)).length, before, `${form.name}: nothing was sent`);
    });
  }

  // The new-game form is longer than the window: its line stands under the field it speaks of.
  for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
    it(`new game at ${size.width}×${size.height}: an empty field is told under it, in sight, and then the next one`, async () => {
      const { page } = await openPublisher();
      await page.setViewportSize(size);
      await page.selectOption('#publisher-game-form [name="genre"]', 'Puzzle');
      await page.fill('#publisher-game-form [name="shortDescription"]', 'Short.');
      const before = (await sent('POST', '/api/publisher/games')).length;
      const told = () => page.evaluate(() => {
        const line = document.getElementById('publisher-field-error');
        const box = line.getBoundingClientRect();
        return {
          text: line.hidden ? null : line.textContent,
          under: line.previousElementSibling?.getAttribute('name') ?? null,
          inSight: !line.hidden && document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === line,
          focused: document.activeElement.getAttribute('name'),
        };
      });

      // Pressed at the foot of the form, with the title and the full description empty.
      await page.click('#publisher-game-form button[type="submit"]');
      await page.waitForFunction(() => !document.getElementById('publisher-field-error').hidden);
      assert.deepEqual(await told(), { text: 'Give the game a title.', under: 'title', inSight: true, focused: 'title' });
      assert.equal(await page.locator('#publisher-game-form [name="title"]').getAttribute('aria-describedby'), 'publisher-field-error');

      await page.fill('#publisher-game-form [name="title"]', 'Moth & Lamp');
      const next = await told();
      assert.deepEqual([next.text, next.under], ['Write the full description of the game.', 'description']);
      assert.equal(await page.locator('#publisher-game-form [name="title"]').getAttribute('aria-invalid'), null);
      await page.fill('#publisher-game-form [name="description"]', 'Long.');
      assert.equal((await told()).text, null);
      assert.equal((await sent('POST', '/api/publisher/games')).length, before, 'nothing was sent');
      assert.equal(await page.locator('#publisher-notice').textContent(), '', 'the notice over the list tells nothing of it');

      await page.click('#publisher-game-form button[type="submit"]');
      await page.waitForFunction(() => document.getElementById('publisher-notice').textContent === 'Private game draft saved. You can add a build later.');
    });
  }

  it('profile: a refusal about no field is drawn as an error that reads in the light theme too', async () => {
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/profile', kind: 'server-error' });
    const { page } = await env.openSignedIn({ storage: { 'ulvara-launcher-theme': 'light' } });
    await openView(page, 'settings');
    await page.click('#profile-settings-form button[type="submit"]');
    await page.waitForFunction(() => document.getElementById('profile-settings-notice').classList.contains('error'));
    assert.equal(await page.$eval('#profile-settings-notice', (notice) => getComputedStyle(notice).color), 'rgb(168, 50, 31)');
  });

  it('profile: the service\'s refusal of the photo stands while the username changes, and goes when the photo does', async () => {
    const photo = 'https://img.ulvara.test/missing.png';
    await env.control('POST', '/photos', { url: photo, status: 404 });
    const { page } = await env.openSignedIn();
    await openView(page, 'settings');
    await page.fill('#settings-avatar-url', photo);
    await page.click('#profile-settings-form button[type="submit"]');
    const refusal = 'The profile photo could not be loaded from that link.';
    await page.waitForFunction((text) => document.getElementById('profile-settings-notice').textContent === text, refusal);
    await page.type('#settings-username', '_2');
    assert.equal(await page.locator('#profile-settings-notice').textContent(), refusal);
    await page.type('#settings-avatar-url', 'x');
    await page.waitForFunction(() => document.getElementById('profile-settings-notice').textContent === '');
  });
});
