// The profile, the public profile dialog, friends and messages in Chromium against the
// devservice: what the page shows from real replies, scripted failures, and the message poll.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { useEnvironment, ACCOUNTS, atRest } from '../harness.js';
import { zipBytes } from '../../../devservice/publisher/zip-fixture.js';

const POLL_MS = 6000;

const env = useEnvironment();

async function addPerson(username, extra = {}) {
  const email = `${Buffer.from(username).toString('hex').slice(0, 40)}@people.test`;
  const { user } = await env.control('POST', '/people', { username, email, ...extra });
  return { ...user, email, password: 'person-password-1' };
}

// Signed in through a stored session.
const signedIn = (account = ACCOUNTS.player) => env.openSignedIn({ account });

// The way a person goes there: Messages through the Friends menu, the profile through its
// shortcut, the others through the sidebar.
async function showView(page, view) {
  if (view === 'messages') {
    await page.click('[data-menu-toggle="friends-menu"]');
    await page.click('[data-friends-action="messages"]');
  } else if (view === 'profile') {
    await page.click('#profile-shortcut');
  } else {
    await page.click(`.nav-item[data-view="${view}"], .settings-link[data-view="${view}"]`);
  }
  await page.waitForFunction((id) => document.getElementById(id).classList.contains('active'), view);
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));
const text = (page, selector) => page.locator(selector).textContent();

async function own(email, slugs) {
  for (const slug of slugs) await env.control('POST', '/ownership', { email, slug, owned: true });
}

async function requestsTo(method, path) {
  const { requests } = await env.control('GET', '/requests');
  return requests.filter((entry) => entry.method === method && entry.path === path).length;
}

function assertClean(session) {
  assert.deepEqual(session.problems.filter((p) => !p.includes('Failed to load resource')), [], 'no page errors');
}

describe('profile', () => {
  it('shows the identity, owned games, friends and requests with their counts', async () => {
    await env.control('POST', '/catalogue/games', { games: [{ slug: 'plain-game', title: 'Plain Game', description: '' }] });
    await own(ACCOUNTS.player.email, ['moon-miner', 'plain-game']);
    const session = await signedIn();
    const { page } = session;
    assert.equal(await text(page, '#profile-shortcut'), 'P');
    await showView(page, 'profile');
    await page.waitForSelector('#profile-friends .profile-person');
    assert.equal(await text(page, '#profile-username'), '@player');
    assert.equal(await text(page, '#profile-email'), 'player@ulvara.test');
    assert.equal(await text(page, '#profile-avatar'), 'P');
    assert.equal(await text(page, '#profile-game-count'), '2 GAMES');
    assert.equal(await text(page, '#profile-friend-count'), '1 FRIENDS');
    assert.deepEqual(await texts(page, '#profile-games .profile-game b'), ['Moon Miner', 'Plain Game']);
    const [moonMiner, plain] = await texts(page, '#profile-games .profile-game p');
    assert.ok(moonMiner.length > 20, 'a description');
    assert.equal(plain, 'ULVARA game');
    assert.deepEqual(await texts(page, '#profile-friends .profile-open-button'), ['@publisher']);
    assert.deepEqual(await texts(page, '#friend-requests .profile-person button'), ['@admin', 'View profile', 'Accept', 'Decline']);
    assertClean(session);
  });

  it('with nothing to list shows each empty note; an account without username reads @player', async () => {
    const person = await addPerson('loner');
    const session = await env.openSignedIn({
      account: person,
      beforeLoad: () => env.control('POST', '/faults', { method: 'GET', path: '/api/auth/me', kind: 'json', status: 200, body: { user: { id: person.id, username: '', email: person.email, email_verified: true } } }),
    });
    const { page } = session;
    await page.click('#profile-shortcut');
    await page.waitForFunction(() => document.querySelector('#profile-games').textContent.startsWith('No owned'));
    assert.equal(await text(page, '#profile-username'), '@player');
    assert.equal(await text(page, '#profile-avatar'), 'U');
    assert.equal(await text(page, '#profile-shortcut'), 'U');
    assert.deepEqual(await texts(page, '#profile .profile-list .profile-empty'), [
      'No owned games yet. Games you purchase through ULVARA will appear here.',
      'No friends yet. Search for someone by their username.',
      'No pending requests.',
    ]);
  });

  it('if only the friends request fails, the games list shows its message and the counts stay', async () => {
    await own(ACCOUNTS.player.email, ['star-run']);
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/friends', kind: 'json', status: 500, body: { error: 'Friends are resting.' } });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelector('#profile-friends').textContent === 'Could not load friends.');
    assert.equal(await text(page, '#profile-games'), 'Friends are resting.');
    assert.equal(await text(page, '#profile-game-count'), '0 GAMES');
    assert.equal(await text(page, '#friend-requests'), '');
  });

  it('photos: one that loads shows, one that fails falls back to the letter, in every place that shows a person', async () => {
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    await addPerson('sunny', { avatarUrl: pixel });
    await addPerson('broken', { avatarUrl: 'https://images.invalid/none.png' });
    await env.control('POST', '/friendships', { from: 'sunny', to: 'player' });
    await env.control('POST', '/friendships', { from: 'broken', to: 'player' });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#profile-friends .profile-person').length === 3);
    await page.waitForFunction(() => !document.querySelector('#profile-friends .mini-avatar img[src^="https"]'));
    const avatars = await page.$$eval('#profile-friends .profile-person', (rows) => rows.map((row) => {
      const avatar = row.querySelector('.mini-avatar');
      return [row.querySelector('.profile-open-button').textContent, avatar.classList.contains('has-photo'), avatar.querySelector('img')?.referrerPolicy ?? avatar.textContent];
    }));
    assert.deepEqual(avatars, [['@broken', false, 'B'], ['@publisher', false, 'P'], ['@sunny', true, 'no-referrer']]);
    const shown = (avatar) => avatar.querySelector('img')?.referrerPolicy ?? avatar.textContent;

    await page.click('#profile-friends .profile-open-button:text-is("@broken")');
    await page.waitForFunction(() => document.querySelector('#public-profile-games').textContent === 'No published games yet.');
    await page.waitForFunction(() => !document.querySelector('#public-profile-avatar img'));
    assert.equal(await page.$eval('#public-profile-avatar', shown), 'B');
    await page.keyboard.press('Escape');

    await showView(page, 'messages');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    await page.waitForFunction(() => !document.querySelector('.message-conversation img[src^="https"]'));
    const conversations = await page.$$eval('.message-conversation', (buttons) => buttons.map((button) => {
      const avatar = button.querySelector('.message-conversation-avatar');
      return [button.querySelector('b').textContent, avatar.querySelector('img')?.referrerPolicy ?? avatar.textContent];
    }));
    assert.deepEqual(conversations, [['publisher', 'P'], ['broken', 'B'], ['sunny', 'no-referrer']]);
    await page.click('.message-conversation:has-text("broken")');
    await page.waitForFunction(() => document.querySelector('#messages-thread-header b')?.textContent === 'broken');
    await page.waitForFunction(() => !document.querySelector('.messages-thread-avatar img'));
    assert.equal(await page.$eval('.messages-thread-avatar', shown), 'B');
  });

  it('a photo that fails after its place shows someone else leaves the newer photo there', async () => {
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    const slowPhoto = 'https://img.ulvara.test/slow.png';
    await addPerson('zed', { avatarUrl: slowPhoto });
    await addPerson('sunny', { avatarUrl: pixel });
    await env.control('POST', '/friendships', { from: 'zed', to: 'player' });
    await env.control('POST', '/friendships', { from: 'sunny', to: 'player' });
    const session = await signedIn();
    const { page } = session;
    /** @type {(route: import('playwright-core').Route) => void} */
    let answerSlowPhoto = () => {};
    const slowPhotoAsked = new Promise((resolve) => {
      session.context.route(slowPhoto, (route) => {
        answerSlowPhoto = () => route.fulfill({ status: 404, body: '' });
        resolve(undefined);
      });
    });
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#profile-friends .profile-person').length === 3);

    await page.click('#profile-friends .profile-open-button:text-is("@zed")');
    await page.waitForFunction(() => document.querySelector('#public-profile-games').textContent === 'No published games yet.');
    await slowPhotoAsked;
    // Told once the page's own handler of the failure has run: it was added first.
    await page.evaluate(() => {
      const stale = /** @type {HTMLImageElement} */ (document.querySelector('#public-profile-avatar img'));
      stale.addEventListener('error', () => { window.__stalePhotoFailed = true; });
    });
    await page.keyboard.press('Escape');
    await page.click('#profile-friends .profile-open-button:text-is("@sunny")');
    await page.waitForFunction(() => document.querySelector('#public-profile-title').textContent === '@sunny'
      && document.querySelector('#public-profile-avatar img')?.complete);

    answerSlowPhoto();
    await page.waitForFunction(() => window.__stalePhotoFailed === true);
    assert.deepEqual(await page.$eval('#public-profile-avatar', (avatar) => [avatar.classList.contains('has-photo'), avatar.querySelector('img')?.getAttribute('src') ?? avatar.textContent]), [true, pixel]);
  });

  it('markup in a username shows as text everywhere it appears', async () => {
    const name = '<img src=x onerror="window.__owned=1">';
    await addPerson(name);
    await env.control('POST', '/friendships', { from: name, to: 'player' });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#profile-friends .profile-person').length === 2);
    assert.deepEqual(await texts(page, '#profile-friends .profile-open-button'), [`@${name}`, '@publisher']);
    await page.click('#profile-friends .profile-open-button');
    await page.waitForFunction(() => document.querySelector('#public-profile-games').textContent === 'No published games yet.');
    assert.equal(await text(page, '#public-profile-title'), `@${name}`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#profile img, #public-profile-dialog img').length), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assertClean(session);
  });
});

describe('public profile dialog', () => {
  it('opens on the requested name, loads, and closes by ×, backdrop and Escape', async () => {
    await env.control('POST', '/faults', { method: 'GET', path: '/api/users/publisher', kind: 'delay', delayMs: 600 });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForSelector('#profile-friends .profile-person');
    await page.click('#profile-friends .small-action');
    assert.equal(await page.evaluate(() => document.getElementById('public-profile-dialog').open), true);
    assert.equal(await text(page, '#public-profile-games'), 'Loading public profile…');
    assert.equal(await text(page, '#public-profile-title'), '@publisher');
    await page.waitForFunction(() => document.querySelectorAll('#public-profile-games .storefront-row').length === 2);
    const isOpen = () => page.evaluate(() => document.getElementById('public-profile-dialog').open);
    await page.click('#public-profile-close');
    assert.equal(await isOpen(), false);
    for (const close of [() => page.mouse.click(5, 5), () => page.keyboard.press('Escape')]) {
      await page.click('#profile-friends .profile-open-button');
      assert.equal(await isOpen(), true);
      await close();
      await page.waitForFunction(() => !document.getElementById('public-profile-dialog').open);
    }
    assert.equal(await page.isVisible('#profile'), true);
  });

  it('a published game opens its page behind the dialog, which stays open', async () => {
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.click('#profile-friends .profile-open-button');
    await page.waitForFunction(() => document.querySelectorAll('#public-profile-games .storefront-row').length === 2);
    await page.click('#public-profile-games .storefront-row:first-child');
    await page.waitForFunction(() => document.getElementById('game-detail').classList.contains('active'));
    assert.equal(await page.evaluate(() => document.getElementById('public-profile-dialog').open), true);
    assertClean(session);
  });

  it('a failed profile shows the error and keeps the requested name', async () => {
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForSelector('#friend-requests .profile-person');
    await env.control('POST', '/users', { email: 'admin@ulvara.test', banned: true });
    await page.click('#friend-requests .profile-open-button');
    await page.waitForFunction(() => document.querySelector('#public-profile-games').textContent === 'No ULVARA player has that username.');
    assert.equal(await text(page, '#public-profile-title'), '@admin');
    assert.equal(await text(page, '#public-profile-avatar'), 'A');
  });
});

describe('friends', () => {
  // The row of one search result.
  const resultRow = (page, name) => page.locator('#friend-search-results .profile-person', { has: page.locator(`.profile-open-button:text-is("@${name}")`) });

  it('search sends the trimmed name; Add friend says it was sent, or shows the refusal and can retry', async () => {
    await addPerson('mira');
    await addPerson('milo');
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.fill('#friend-search-input', '  mi  ');
    await page.click('#friend-search-form button[type="submit"]');
    await page.waitForSelector('#friend-search-results .profile-person');
    assert.deepEqual(await texts(page, '#friend-search-results .profile-open-button'), ['@milo', '@mira', '@admin']);
    const add = resultRow(page, 'mira').locator('> button:last-child');
    await add.click();
    await page.waitForFunction(() => [...document.querySelectorAll('#friend-search-results .profile-person > button:last-child')].some((button) => button.textContent === 'Request sent'));
    assert.equal(await add.textContent(), 'Request sent');
    assert.equal(await add.isDisabled(), true);

    // Milo asks first, after the search showed him.
    await env.control('POST', '/friendships', { from: 'milo', to: 'player', status: 'pending' });
    const refused = resultRow(page, 'milo').locator('> button:last-child');
    assert.equal(await refused.textContent(), 'Add friend');
    await refused.click();
    await page.waitForFunction(() => document.querySelector('#friend-search-results .profile-person:first-child > button:last-child').textContent.startsWith('@milo already'));
    assert.equal(await refused.isDisabled(), false);
    assert.equal(await requestsTo('POST', '/api/auth/friends/request'), 2);
    await refused.click();
    await page.waitForFunction(() => !document.querySelector('#friend-search-results .profile-person:first-child > button:last-child').disabled);
    assert.equal(await requestsTo('POST', '/api/auth/friends/request'), 3, 'the retry went out');
  });

  it('offers "Add friend" only to whom it can ask: a friend reads "Friends", one asked "Request sent", one who asked "Answer request"', async () => {
    for (const name of ['publican', 'pubasked', 'pubasker']) await addPerson(name);
    await env.control('POST', '/friendships', { from: 'player', to: 'pubasked', status: 'pending' });
    await env.control('POST', '/friendships', { from: 'pubasker', to: 'player', status: 'pending' });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForSelector('#friend-requests .profile-person');
    await page.fill('#friend-search-input', 'pub');
    await page.click('#friend-search-form button[type="submit"]');
    await page.waitForSelector('#friend-search-results .profile-person');
    const trailing = await page.$$eval('#friend-search-results .profile-person', (rows) => rows.map((row) => [
      row.querySelector('.profile-open-button').textContent, row.lastElementChild.tagName, row.lastElementChild.textContent,
    ]));
    assert.deepEqual(trailing.sort(), [
      ['@pubasked', 'SPAN', 'Request sent'], ['@pubasker', 'BUTTON', 'Answer request'], ['@publican', 'BUTTON', 'Add friend'], ['@publisher', 'SPAN', 'Friends'],
    ]);

    // "Answer request" goes to the requests list, on that person's Accept, and asks nothing.
    assert.ok(await page.$eval('#friend-requests-heading', (heading) => heading.getBoundingClientRect().top > innerHeight), 'the list lies below the window');
    await resultRow(page, 'pubasker').locator('button:text-is("Answer request")').click();
    await page.waitForFunction(() => {
      const focused = document.activeElement;
      const heading = document.getElementById('friend-requests-heading').getBoundingClientRect();
      return focused?.textContent === 'Accept' && focused.closest('.profile-person')?.querySelector('.profile-open-button').textContent === '@pubasker'
        && heading.top >= 0 && heading.bottom <= innerHeight;
    });
    assert.equal(await requestsTo('POST', '/api/auth/friends/request'), 0);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#profile-friend-count').textContent === '2 FRIENDS');
    assertClean(session);
  });

  // Searches and waits for the row of `name` to offer "Answer request".
  async function answerOffered(page, name, search = name) {
    await page.fill('#friend-search-input', search);
    await page.click('#friend-search-form button[type="submit"]');
    const button = resultRow(page, name).locator('button:text-is("Answer request")');
    await button.waitFor();
    return button;
  }

  it('"Answer request" for a request that came after the profile was drawn reloads the list and lands on its Accept, at 1360×860 and 960×640', async () => {
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#friend-requests .profile-person').length === 1);
    for (const [n, size] of [{ width: 1360, height: 860 }, { width: 960, height: 640 }].entries()) {
      const name = `latecomer${n}`;
      await page.setViewportSize(size);
      await addPerson(name);
      // Asked while the profile is open: the list drawn before does not hold it.
      await env.control('POST', '/friendships', { from: name, to: 'player', status: 'pending' });
      const button = await answerOffered(page, name);
      assert.equal(await page.locator(`#friend-requests .profile-open-button:text-is("@${name}")`).count(), 0, 'not in the list yet');
      // The rows already shown stay the same elements through the reload (a focus on them stays).
      await page.$$eval('#friend-requests .profile-person', (rows) => { for (const row of rows) row.shownBefore = true; });
      await button.click();
      await page.waitForFunction((who) => {
        const focused = document.activeElement;
        const { top, bottom } = focused?.getBoundingClientRect() ?? { top: -1, bottom: -1 };
        return focused?.textContent === 'Accept' && focused.closest('#friend-requests .profile-person')?.querySelector('.profile-open-button').textContent === `@${who}`
          && top >= 0 && bottom <= innerHeight;
      }, name);
      assert.deepEqual(await page.$$eval('#friend-requests .profile-person', (rows) => rows.map((row) => row.shownBefore === true)),
        [...Array(n + 1).fill(true), false]);
      assert.equal(await button.textContent(), 'Answer request', `${size.width}×${size.height}`);
      assert.equal(await button.isEnabled(), true);
    }
    assert.equal(await requestsTo('POST', '/api/auth/friends/request'), 0);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#profile-friend-count').textContent === '2 FRIENDS');
    assertClean(session);
  });

  it('"Answer request" for a request no longer waiting tells so where the button was, with the focus there; a double click reloads once', async () => {
    for (const name of ['mira', 'milo']) {
      await addPerson(name);
      await env.control('POST', '/friendships', { from: name, to: 'player', status: 'pending' });
    }
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#friend-requests .profile-person').length === 3);
    await answerOffered(page, 'mira', 'mi');
    const action = (name) => resultRow(page, name).locator('> :last-child');

    // The list cannot be read: the button says so, keeps the focus and tries again on the next click.
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/friends', kind: 'json', status: 500, body: { error: 'Friends are resting.' } });
    await action('mira').click();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Could not load your friend requests. Try again.');
    assert.equal(await action('mira').isEnabled(), true);

    // Answered in another window: Mira's request declined, Milo's accepted.
    const { accessToken } = await env.sessionOf(ACCOUNTS.player);
    const { incoming } = await env.as(accessToken, 'GET', '/api/auth/friends');
    const idOf = (name) => incoming.find((request) => request.username === name).friendship_id;
    await env.as(accessToken, 'POST', '/api/auth/friends/respond', { friendshipId: idOf('mira'), action: 'decline' });
    await env.as(accessToken, 'POST', '/api/auth/friends/respond', { friendshipId: idOf('milo'), action: 'accept' });

    // The reload is slowed so that both clicks of the double click meet it under way.
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/friends', kind: 'delay', delayMs: 300 });
    const before = await requestsTo('GET', '/api/auth/friends');
    await action('mira').dblclick();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Request no longer waiting');
    assert.deepEqual(await action('mira').evaluate((told) => [told.tagName, told === document.activeElement]), ['SPAN', true]);
    assert.equal(await requestsTo('GET', '/api/auth/friends'), before + 1, 'one reload');
    assert.deepEqual(await texts(page, '#friend-requests .profile-open-button'), ['@admin']);

    await action('milo').click();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Friends');
    assert.equal(await text(page, '#profile-friend-count'), '2 FRIENDS');
    assert.equal(await requestsTo('POST', '/api/auth/friends/respond'), 2, 'the page answered nothing itself');
    assertClean(session);
  });

  it('the friends card keeps every row inside it at 1360×860 and 960×640: names whole on one line, a long answer on a line of its own', async () => {
    await addPerson('mira');
    await addPerson('miranda_longname_x');
    await env.control('POST', '/friendships', { from: 'miranda_longname_x', to: 'player', status: 'pending' });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#friend-requests .profile-person').length === 2);
    await page.fill('#friend-search-input', 'mi');
    await page.click('#friend-search-form button[type="submit"]');
    await page.waitForSelector('#friend-search-results .profile-person');
    const refusal = 'You already sent this player a friend request. Wait for their answer under Friend requests.';
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/friends/request', kind: 'json', status: 409, body: { error: refusal } });
    await resultRow(page, 'mira').locator('button:text-is("Add friend")').click();
    await resultRow(page, 'mira').locator(`button:text-is("${refusal}")`).waitFor();

    for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      await atRest(page);
      const seen = await page.evaluate(() => {
        const lines = (element) => {
          const range = document.createRange();
          range.selectNodeContents(element);
          return new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size;
        };
        const panel = document.getElementById('friend-list-panel').getBoundingClientRect();
        const inside = (element) => {
          const box = element.getBoundingClientRect();
          return box.left >= panel.left && box.right <= panel.right;
        };
        const rows = [...document.querySelectorAll('#friend-search-results .profile-person, #friend-requests .profile-person')];
        return {
          searchButton: inside(document.querySelector('#friend-search-form button[type="submit"]')),
          rows: rows.map((row) => {
            const name = row.querySelector('.profile-open-button');
            return {
              name: name.textContent,
              inside: inside(row),
              nameWhole: lines(name) === 1 && name.scrollWidth <= name.clientWidth,
              buttons: [...row.querySelectorAll('button:not(.profile-open-button)')].map((button) => `${button.textContent}: ${lines(button)}`),
            };
          }),
        };
      });
      const where = `${size.width}×${size.height}`;
      assert.equal(seen.searchButton, true, `${where}: Search lies inside the card`);
      for (const row of seen.rows) {
        assert.deepEqual([row.inside, row.nameWhole], [true, true], `${where}: ${row.name} inside the card, its name whole on one line`);
        for (const button of row.buttons) {
          if (!button.startsWith(refusal)) assert.match(button, /: 1$/, `${where}: ${row.name}: ${button} lines`);
        }
      }
    }
    assertClean(session);
  });

  for (const [name, body] of [['an empty list', { users: [] }], ['a reply without users', {}]]) {
    it(`${name} reads "No users found."`, async () => {
        const session = await signedIn();
      const { page } = session;
      await showView(page, 'profile');
      await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/friends/search', kind: 'json', status: 200, body });
      await page.fill('#friend-search-input', 'zz');
      await page.click('#friend-search-form button[type="submit"]');
      await page.waitForFunction(() => document.querySelector('#friend-search-results').textContent === 'No users found.');
    });
  }

  it('Friends → Add a friend brings the search form to the middle with the cursor in its field', async () => {
    for (let n = 1; n <= 8; n++) {
      await addPerson(`pal${n}`);
      await env.control('POST', '/friendships', { from: `pal${n}`, to: 'player' });
    }
    const session = await signedIn();
    const { page } = session;
    await page.setViewportSize({ width: 1280, height: 560 });
    // Friends answer late: the list above the form grows after the first scroll.
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/friends', kind: 'delay', delayMs: 800 });
    await page.click('[data-menu-toggle="friends-menu"]');
    await page.click('[data-friends-action="add"]');
    await page.waitForFunction(() => document.activeElement?.id === 'friend-search-input');
    // The scroll is smooth: wait until the form is in the middle of the window, or as near
    // as the end of the page allows.
    await page.waitForFunction(() => {
      const box = document.getElementById('friend-search-form').getBoundingClientRect();
      const end = document.documentElement.scrollHeight - window.innerHeight;
      const wanted = Math.min(end, window.scrollY + (box.top + box.bottom) / 2 - window.innerHeight / 2);
      return document.querySelectorAll('#profile-friends .profile-person').length === 9 && Math.abs(window.scrollY - wanted) < 30;
    });
    await page.keyboard.type('pub');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#friend-search-results .profile-open-button:text-is("@publisher")');
    assertClean(session);
  });

  it('a failed search shows its message', async () => {
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/friends/search', kind: 'server-error' });
    await page.fill('#friend-search-input', 'zz');
    await page.click('#friend-search-form button[type="submit"]');
    await page.waitForFunction(() => document.querySelector('#friend-search-results').textContent === 'The ULVARA account service is temporarily unavailable. Try again later.');
  });

  it('accepting moves the request into the friends list; a failed answer leaves a note below the rows', async () => {
    await addPerson('mira');
    await env.control('POST', '/friendships', { from: 'mira', to: 'player', status: 'pending' });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'profile');
    await page.waitForFunction(() => document.querySelectorAll('#friend-requests .profile-person').length === 2);
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/friends/respond', kind: 'json', status: 409, body: { error: 'Not now.' } });
    await page.click('#friend-requests .profile-person:first-child .small-action:text("Accept")');
    await page.waitForFunction(() => document.querySelector('#friend-requests > .profile-empty')?.textContent === 'Not now.');
    assert.equal(await page.locator('#friend-requests .profile-person').count(), 2);

    await page.click('#friend-requests .profile-person:first-child .small-action:text("Accept")');
    await page.waitForFunction(() => document.querySelector('#profile-friend-count').textContent === '2 FRIENDS');
    assert.deepEqual(await texts(page, '#profile-friends .profile-open-button'), ['@admin', '@publisher']);
    await page.click('#friend-requests .remove-button');
    await page.waitForFunction(() => document.querySelector('#friend-requests').textContent === 'No pending requests.');
    assert.equal(await text(page, '#profile-friend-count'), '2 FRIENDS');
  });
});

describe('messages', () => {
  async function openMessages(account = ACCOUNTS.player, beforeLoad = undefined) {
    const session = await env.openSignedIn({ account, beforeLoad });
    await showView(session.page, 'messages');
    await session.page.waitForSelector('#messages-thread .message-bubble-row');
    return session;
  }

  it('lists conversations, opens the first, and its thread clears the unread mark', async () => {
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/messages/*', kind: 'delay', delayMs: 2000 });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'messages');
    await page.waitForFunction(() => document.querySelector('.message-conversation i')?.textContent === '2');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    assert.deepEqual(await page.$$eval('#messages-thread .message-bubble-row', (rows) => rows.map((row) => row.classList.contains('own'))), [false, true, false]);
    assert.equal(await page.locator('.message-conversation i').count(), 0);
    assert.equal(await text(page, '#messages-thread-header b'), 'publisher');
    assert.equal(await text(page, '#messages-thread-header small'), 'ULVARA friend · Private conversation');
    assert.equal(await page.locator('.message-conversation.active').count(), 1);
    assert.equal(await page.isDisabled('#messages-input'), false);
    assertClean(session);
  });

  it('without friends: the empty notes and a closed compose', async () => {
    const person = await addPerson('loner');
    const session = await signedIn(person);
    const { page } = session;
    await showView(page, 'messages');
    await page.waitForFunction(() => document.querySelector('#messages-conversations').textContent.startsWith('No conversations yet. Add'));
    assert.equal(await text(page, '#messages-thread'), 'No conversations yet. Use Friends → Add a friend to connect with someone.');
    assert.equal(await page.isDisabled('#messages-send'), true);
    assert.equal(await text(page, '#messages-thread-header b'), 'Select a friend');
  });

  it('sends markup and line breaks as text, and a text of spaces is not sent', async () => {
    const session = await openMessages();
    const { page } = session;
    await page.fill('#messages-input', '   ');
    await page.click('#messages-send');
    assert.equal(await page.isDisabled('#messages-send'), false);
    const body = '<script>window.__owned = 1</script>\n<b>bold</b> line two';
    await page.fill('#messages-input', `  ${body}  `);
    await page.click('#messages-send');
    await page.waitForFunction(() => document.querySelectorAll('#messages-thread .message-bubble-row').length === 4);
    const last = page.locator('#messages-thread .message-bubble-row:last-child');
    assert.equal(await last.getAttribute('class'), 'message-bubble-row own');
    assert.equal(await last.locator('p').textContent(), body);
    assert.equal((await last.locator('p').innerText()).split('\n').length, 2, 'the line break shows');
    assert.equal(await page.locator('#messages-thread b, #messages-thread script').count(), 0);
    assert.equal(await page.inputValue('#messages-input'), '');
    assert.equal(await text(page, '.message-conversation-copy small'), body);
    assert.equal(await requestsTo('POST', '/api/auth/messages'), 1);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assertClean(session);
  });

  it('a message over the size limit is refused in the launcher\'s own dialog and the text stays', async () => {
    const session = await openMessages();
    const { page } = session;
    const long = 'x'.repeat(2001);
    // The field's own limit stops typing; a pasted script value goes past it.
    await page.evaluate((value) => { document.getElementById('messages-input').value = value; }, long);
    await page.click('#messages-send');
    await page.waitForFunction(() => document.getElementById('app-modal').open);
    assert.equal(await text(page, '#app-modal-message'), 'A message can hold at most 2,000 characters.');
    await page.click('#app-modal-ok');
    assert.equal(await page.inputValue('#messages-input'), long);
    assert.equal(await page.isDisabled('#messages-send'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'messages-input');
  });

  it('an injected message appears at the next poll; none are fetched while Messages is hidden', async () => {
    // The page's clock runs on its own and is moved a poll ahead by the test; the page's requests
    // for messages are counted as it makes them.
    const { page } = await openMessages(ACCOUNTS.player, async ({ page: fresh, context }) => {
      await fresh.clock.install();
      await context.addInitScript(() => {
        const counts = { list: 0, any: 0 };
        window.__messageFetches = counts;
        const fetchOf = window.fetch.bind(window);
        window.fetch = (url, init) => {
          const path = new URL(String(url), location.href).pathname;
          if ((init?.method ?? 'GET') === 'GET' && path.startsWith('/api/auth/messages')) {
            counts.any += 1;
            if (path === '/api/auth/messages') counts.list += 1;
          }
          return fetchOf(url, init);
        };
      });
    });
    const fetches = () => page.evaluate(() => ({ ...window.__messageFetches }));
    await env.control('POST', '/messages', { from: 'publisher', to: 'player', body: 'Poll me.' });
    // The first poll that starts once the message is stored brings it (a tick beside a poll
    // still on its way is skipped: the next one goes).
    const stored = (await fetches()).list;
    const end = Date.now() + 10_000;
    while ((await fetches()).list === stored) {
      assert.ok(Date.now() < end, 'a poll went out');
      await page.clock.fastForward(POLL_MS);
      if ((await fetches()).list === stored) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await page.waitForFunction(() => document.querySelector('#messages-thread .message-bubble-row:last-child p')?.textContent === 'Poll me.');

    await showView(page, 'discover');
    const hidden = (await fetches()).any;
    for (let tick = 0; tick < 2; tick += 1) await page.clock.fastForward(POLL_MS);
    assert.equal((await fetches()).any, hidden);
  });

  it('opening B while A\'s thread loads shows B\'s thread only', async () => {
    const mira = await addPerson('mira');
    await env.control('POST', '/friendships', { from: 'mira', to: 'player' });
    await env.control('POST', '/messages', { from: 'mira', to: 'player', body: 'from mira' });
    const session = await openMessages();
    const { page } = session;
    await env.control('POST', '/faults', { method: 'GET', path: `/api/auth/messages/${mira.id}`, kind: 'delay', delayMs: 1500 });
    await page.click('.message-conversation:has-text("mira")');
    await page.click('.message-conversation:has-text("publisher")');
    await page.waitForTimeout(2000);
    assert.equal(await text(page, '#messages-thread-header b'), 'publisher');
    assert.ok(!(await text(page, '#messages-thread')).includes('from mira'));
  });

  it('a reader scrolled up stays put when new messages come; a reader at the end follows', async () => {
    for (let i = 0; i < 30; i += 1) await env.control('POST', '/messages', { from: 'publisher', to: 'player', body: `message ${i}\nsecond line` });
    const session = await openMessages();
    const { page } = session;
    const thread = page.locator('#messages-thread');
    const distanceToEnd = () => thread.evaluate((node) => node.scrollHeight - node.scrollTop - node.clientHeight);
    assert.ok(await distanceToEnd() < 2, 'opens at the end');
    await thread.evaluate((node) => { node.scrollTop = 100; });
    await env.control('POST', '/messages', { from: 'publisher', to: 'player', body: 'new while reading' });
    await page.click('#messages-refresh');
    await page.waitForFunction(() => document.querySelector('#messages-thread').textContent.includes('new while reading'));
    assert.equal(await thread.evaluate((node) => node.scrollTop), 100);
    await thread.evaluate((node) => { node.scrollTop = node.scrollHeight; });
    await env.control('POST', '/messages', { from: 'publisher', to: 'player', body: 'follow me' });
    await page.click('#messages-refresh');
    await page.waitForFunction(() => document.querySelector('#messages-thread').textContent.includes('follow me'));
    assert.ok(await distanceToEnd() < 2, 'followed to the end');
  });

  it('a thread showing its latest message keeps showing it when the window changes size; a reader scrolled up stays put', async () => {
    for (let i = 0; i < 30; i += 1) await env.control('POST', '/messages', { from: 'publisher', to: 'player', body: `message ${i}\nsecond line` });
    const { page } = await openMessages();
    const thread = page.locator('#messages-thread');
    // Read once the thread has its new size and the page has answered it.
    const settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const distanceToEnd = () => thread.evaluate((node) => node.scrollHeight - node.scrollTop - node.clientHeight);
    assert.ok(await distanceToEnd() < 2, 'opens at the end');
    for (const size of [{ width: 960, height: 640 }, { width: 1100, height: 700 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      await settled();
      assert.ok(await distanceToEnd() < 2, `${size.width}×${size.height}: ${await distanceToEnd()} px below the latest message`);
    }
    // The first message in sight, by its text.
    const firstInSight = () => thread.evaluate((node) => {
      const top = node.getBoundingClientRect().top;
      return [...node.querySelectorAll('.message-bubble p')].find((p) => p.getBoundingClientRect().bottom > top)?.textContent;
    });
    await thread.evaluate((node) => { node.scrollTop = 300; });
    await settled();
    const reading = await firstInSight();
    await page.setViewportSize({ width: 1360, height: 860 });
    await settled();
    assert.equal(await firstInSight(), reading);
    assert.ok(await distanceToEnd() > 200, 'not taken to the end');
  });
});

describe('light theme', () => {
  it('the dark fixed surfaces keep light text; the profile panels turn light', async () => {
    const session = await signedIn();
    const { page } = session;
    await page.evaluate(() => { document.documentElement.dataset.theme = 'light'; });
    await showView(page, 'messages');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    const colour = (selector, property = 'color') => page.$eval(selector, (node, name) => getComputedStyle(node)[name], property);
    const light = 'rgb(240, 240, 233)';
    assert.equal(await colour('#messages-thread-header b'), light);
    assert.equal(await colour('.message-conversation-copy b'), light);
    assert.equal(await colour('#messages-input'), light);
    await showView(page, 'profile');
    await page.waitForSelector('#profile-friends .profile-person');
    assert.equal(await colour('#profile-username'), light);
    assert.equal(await colour('.profile-hero', 'backgroundColor'), 'rgb(21, 25, 20)');
    assert.equal(await colour('.profile-panel', 'backgroundColor'), 'rgb(255, 255, 255)');
    assert.equal(await colour('.profile-panel .profile-open-button'), 'rgb(32, 37, 29)');
  });
});

// The text each element shows as rendered, with the numbers and labels that styles add
// before it: the page's own DOM has no way to read a counter's value.
async function renderedTexts(page, selector) {
  await page.$$eval(selector, (nodes) => nodes.forEach((node, index) => { node.dataset.rendered = String(index); }));
  const cdp = await page.context().newCDPSession(page);
  const { documents: [{ nodes, layout }], strings } = await cdp.send('DOMSnapshot.captureSnapshot', { computedStyles: [] });
  await cdp.detach();
  const marked = new Map();
  nodes.attributes.forEach((attributes, node) => {
    for (let k = 0; k < attributes.length; k += 2) if (strings[attributes[k]] === 'data-rendered') marked.set(node, Number(strings[attributes[k + 1]]));
  });
  const shown = [];
  layout.nodeIndex.forEach((node, k) => {
    const owner = marked.get(node) ?? marked.get(nodes.parentIndex[node]);
    if (owner !== undefined && layout.text[k] >= 0) shown[owner] = (shown[owner] ?? '') + strings[layout.text[k]];
  });
  return shown;
}

describe('view styles', () => {
  it('bubbles sit on their sides, unread counts are lime, settings cards are numbered, narrow Messages is a strip', async () => {
    await addPerson('second');
    await env.control('POST', '/friendships', { from: 'second', to: 'player' });
    // Threads answer late so that the unread counts are still there to look at.
    await env.control('POST', '/faults', { method: 'GET', path: '/api/auth/messages/*', kind: 'delay', delayMs: 1500 });
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'messages');
    await page.waitForSelector('.message-conversation i');
    const style = (selector, property, pseudo) => page.$eval(selector, (node, [name, before]) => getComputedStyle(node, before)[name], [property, pseudo]);
    const checks = [
      ['.message-conversation i', 'backgroundColor', 'rgb(209, 243, 106)'],
      ['.message-conversation i', 'color', 'rgb(23, 27, 19)'],
      ['WAIT', '#messages-thread .message-bubble-row'],
      ['.message-bubble-row:not(.own)', 'justifyContent', 'flex-start'],
      ['.message-bubble-row:not(.own) .message-bubble', 'borderTopLeftRadius', '4px'],
      ['.message-bubble-row:not(.own) .message-bubble', 'borderTopRightRadius', '12px'],
      ['.message-bubble-row.own', 'justifyContent', 'flex-end'],
      ['.message-bubble-row.own .message-bubble', 'borderTopLeftRadius', '12px'],
      ['.message-bubble-row.own .message-bubble', 'borderTopRightRadius', '4px'],
      ['.message-bubble-row.own .message-bubble', 'borderBottomLeftRadius', '12px'],
      ['.message-bubble-row.own .message-bubble', 'backgroundColor', 'rgb(42, 53, 32)'],
      ['VIEW', 'settings'],
      ['#settings .settings-panel > :first-child > .index', 'color', 'rgb(146, 152, 139)', '::before'],
      ['VIEW', 'messages'],
      ['WIDTH', 500],
      ['WAIT', '#messages-thread .message-bubble-row'],
      ['.messages-conversations', 'display', 'flex'],
      ['.messages-conversations', 'overflowX', 'auto'],
      ['.messages-sidebar', 'maxHeight', '190px'],
      ['.message-conversation', 'minWidth', '190px'],
    ];
    for (const [selector, property, expected, pseudo] of checks) {
      if (selector === 'VIEW') await showView(page, property);
      else if (selector === 'WAIT') await page.waitForSelector(property);
      else if (selector === 'WIDTH') await page.setViewportSize({ width: property, height: 900 });
      else assert.equal(await style(selector, property, pseudo), expected, `${selector}${pseudo ?? ''} ${property}`);
      if (selector === 'VIEW' && property === 'settings') {
        assert.deepEqual(await renderedTexts(page, '#settings .index'), [
          '05 / PREFERENCES', '01 / ULVARA ID', '02 / APPEARANCE', '03 / UPDATES', '04 / GAME UPDATES', '05 / APPLICATION',
          'PUBLISHER STORAGE', 'ACCOUNT', '06 / DOWNLOADS & LIBRARY', '07 / PRIVACY & SECURITY',
        ]);
      }
    }
    // Where things end up, at 500 wide: the conversations side by side in a strip above the thread.
    const boxes = await page.$$eval('.message-conversation, .messages-sidebar, .messages-thread-panel', (nodes) => nodes.map((node) => node.getBoundingClientRect().toJSON()));
    const [first, second, sidebar, thread] = [boxes[1], boxes[2], boxes[0], boxes[3]];
    assert.equal(second.top, first.top, 'conversations in one row');
    assert.ok(second.left >= first.right, 'the second beside the first');
    assert.ok(thread.top >= sidebar.bottom, 'the strip above the thread');
    assertClean(session);
  });
});

describe('sign-out', () => {
  it('forgets the profile, the search, the messages and the dialog; the next account sees only its own', async () => {
    const session = await signedIn();
    const { page } = session;
    await showView(page, 'messages');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    await page.fill('#messages-input', 'half a thought');
    await showView(page, 'profile');
    await page.waitForSelector('#friend-requests .profile-person');
    await page.fill('#friend-search-input', 'pub');
    await page.click('#friend-search-form button[type="submit"]');
    await page.waitForSelector('#friend-search-results .profile-person');
    await showView(page, 'settings');
    await page.click('#logout-button');
    await page.waitForFunction(() => !document.body.classList.contains('authenticated'));

    const left = await page.evaluate(() => ({
      games: document.getElementById('profile-games').textContent,
      friends: document.getElementById('profile-friends').textContent,
      requests: document.getElementById('friend-requests').textContent,
      search: document.getElementById('friend-search-results').textContent + document.getElementById('friend-search-input').value,
      name: document.getElementById('profile-username').textContent,
      email: document.getElementById('profile-email').textContent,
      shortcut: document.getElementById('profile-shortcut').textContent,
      counts: document.getElementById('profile-game-count').textContent + ' ' + document.getElementById('profile-friend-count').textContent,
      conversations: document.getElementById('messages-conversations').textContent,
      header: document.querySelector('#messages-thread-header b').textContent,
      thread: document.getElementById('messages-thread').textContent,
      typed: document.getElementById('messages-input').value,
      composeOpen: !document.getElementById('messages-send').disabled,
    }));
    assert.deepEqual(left, {
      games: '', friends: '', requests: '', search: '', name: '@player', email: '', shortcut: 'U', counts: '0 GAMES 0 FRIENDS',
      conversations: 'Loading conversations…', header: 'Select a friend', thread: 'Choose a friend to start chatting.', typed: '',
      composeOpen: false,
    });

    await page.fill('#login-form [name="email"]', ACCOUNTS.publisher.email);
    await page.fill('#login-form [name="password"]', ACCOUNTS.publisher.password);
    await page.click('#login-form button[type="submit"]');
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    await showView(page, 'messages');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    assert.equal(await text(page, '#messages-thread-header b'), 'player');
    assert.deepEqual(await page.$$eval('#messages-thread .message-bubble-row', (rows) => rows.map((row) => row.classList.contains('own'))), [true, false, true]);
    assertClean(session);
  });

  async function submittedForReview(title) {
    const { accessToken: token } = await env.sessionOf(ACCOUNTS.publisher);
    const { game } = await env.as(token, 'POST', '/api/publisher/games', {
      title, genre: 'Puzzle', shortDescription: 'Short.', description: 'Long.', priceCents: 0, languages: ['English'],
      platforms: ['windows'], logoUrl: '', screenshots: [], requirements: {}, contentNotes: '', archive: null,
    });
    const bytes = zipBytes([{ name: 'Game/Game.exe', size: 500 }]);
    const { uploadSessionId } = await env.as(token, 'POST', `/api/publisher/games/${game.id}/uploads`, {
      name: 'build.zip', size: bytes.length, version: '1.0.0', sha256: createHash('sha256').update(bytes).digest('hex'), releaseNotes: '', executablePath: '',
    });
    await env.as(token, 'PUT', `/api/publisher/uploads/${uploadSessionId}/parts/1`, undefined, bytes);
    await env.as(token, 'POST', `/api/publisher/uploads/${uploadSessionId}/complete`, {});
    await env.as(token, 'POST', `/api/publisher/games/${game.id}/submit`, {});
  }

  it('an administrator\'s cart, downloads, review queue, friends and messages are gone for the next account', async () => {
    const secret = { friend: 'adminpal', message: 'For the administrator only', download: 'Admin Only Download', review: 'Admin Review Secret' };
    for (const account of [ACCOUNTS.admin, ACCOUNTS.player]) await env.control('POST', '/users', { email: account.email, loginCodeRequired: false });
    await submittedForReview(secret.review);
    await addPerson(secret.friend);
    await env.control('POST', '/friendships', { from: secret.friend, to: 'admin' });
    await env.control('POST', '/messages', { from: secret.friend, to: 'admin', body: secret.message });

    const download = { slug: 'admin-only', title: secret.download, version: '1.0.0', detail: '', priority: 0, downloaded: 0, total: 0, forceUpdate: false, status: 'Paused' };
    const session = await env.openSignedIn({
      account: ACCOUNTS.admin,
      storage: (user) => ({ [`ulvara-download-history:${user.id}`]: JSON.stringify([download]) }),
    });
    const { page } = session;

    // Every view of the administrator shows its data first.
    await showView(page, 'discover');
    await page.click('#discover-games .storefront-row:has(h2 > a:text-is("Tidebreaker")) button');
    await page.click('#open-cart');
    await page.waitForSelector('#cart.active');
    assert.deepEqual(await texts(page, '.cart-item strong'), ['Tidebreaker']);
    await showView(page, 'downloads');
    await page.waitForSelector(`#downloads-list .download-history-item[data-slug="admin-only"]`);
    await page.waitForSelector('#admin-review-nav:not([hidden])');
    await showView(page, 'admin-review');
    await page.waitForSelector(`.admin-review-card:has-text("${secret.review}")`);
    await showView(page, 'profile');
    await page.waitForSelector(`#profile-friends .profile-open-button:text-is("@${secret.friend}")`);
    await showView(page, 'messages');
    await page.waitForSelector(`#messages-thread .message-bubble-row:has-text("${secret.message}")`);

    await showView(page, 'settings');
    await page.click('#logout-button');
    await page.waitForFunction(() => !document.body.classList.contains('authenticated'));
    await page.fill('#login-form [name="email"]', ACCOUNTS.player.email);
    await page.fill('#login-form [name="password"]', ACCOUNTS.player.password);
    await page.click('#login-form button[type="submit"]');
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));

    // The player's own data loads in each view; the administrator's is nowhere.
    await page.click('#open-cart');
    await page.waitForSelector('#cart.active');
    assert.deepEqual(await texts(page, '.cart-item strong'), []);
    assert.equal(await text(page, '#open-cart'), 'Cart (0)');
    await showView(page, 'downloads');
    await page.waitForFunction(() => document.getElementById('downloads-list').textContent.startsWith('No downloads yet.'));
    assert.equal(await page.isHidden('#admin-review-nav'), true);
    assert.equal(await page.locator('.admin-review-card').count(), 0);
    assert.equal(await text(page, '#admin-review-count'), '0');
    await showView(page, 'profile');
    await page.waitForSelector('#profile-friends .profile-open-button:text-is("@publisher")');
    await showView(page, 'messages');
    await page.waitForSelector('#messages-thread .message-bubble-row');
    const everything = await page.evaluate(() => document.body.textContent);
    for (const [what, value] of Object.entries(secret)) assert.ok(!everything.includes(value), `${what} "${value}" still shows`);
    const { json: player } = await env.api('POST', '/api/auth/login', ACCOUNTS.player);
    const cart = await fetch(`${env.devUrl}/api/store/cart`, { headers: { authorization: `Bearer ${player.accessToken}` } });
    assert.deepEqual((await cart.json()).items, [], 'the administrator\'s cart was not carried into the player\'s account');
    assertClean(session);
  });
});
