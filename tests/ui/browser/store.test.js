// The store in Chromium against the devservice: Discover and its search, the action buttons by
// the game's state, the game page, the cart with its account writes, the free checkout and its
// retries, what a restart of the service keeps, and replies that are not what they should be.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean, ACCOUNTS, atRest } from '../harness.js';

const env = useEnvironment();

// A page signed in through a stored session, with Discover loaded.
async function openStore({ installed = [] } = {}) {
  const requests = [];
  const session = await env.openSignedIn({
    beforeLoad: ({ native, page }) => {
      native.setInstalled(installed);
      page.on('request', (request) => {
        if (request.url().includes('/api/store/')) requests.push({ method: request.method(), path: new URL(request.url()).pathname, body: request.postData() });
      });
    },
  });
  await session.page.waitForSelector('#discover-games .storefront-row');
  return { ...session, requests };
}

const rowTitles = (page) => page.$$eval('#discover-games .storefront-row h2', (titles) => titles.map((title) => title.textContent));
const row = (page, title) => page.locator('#discover-games .storefront-row', { has: page.locator('h2', { hasText: new RegExp(`^${title}$`) }) });
const actionOf = async (page, title) => {
  const button = row(page, title).locator('button');
  return `${await button.textContent()}${(await button.isDisabled()) ? ' (disabled)' : ''}`;
};
const cartPuts = (session) => session.requests.filter((r) => r.method === 'PUT').map((r) => JSON.parse(r.body).slugs);
const checkouts = (session) => session.requests.filter((r) => r.path === '/api/store/checkout').map((r) => JSON.parse(r.body));
const notice = (page) => page.locator('#cart-notice').textContent();
const installed = (slug, version) => ({ slug, name: slug, version, installDir: `/games/${slug}/${version}`, executablePath: `/games/${slug}/${version}/${slug}.exe` });

async function serviceCart(account = ACCOUNTS.player) {
  const { accessToken } = await env.sessionOf(account);
  const reply = await fetch(`${env.devUrl}/api/store/cart`, { headers: { authorization: `Bearer ${accessToken}` } });
  return (await reply.json()).items.map((item) => item.slug);
}

describe('Discover', () => {
  it('lists the catalogue with prices, art and the action each game state calls for', async () => {
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'echo-valley', owned: true });
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'ashen-crown', owned: true });
    const session = await openStore({ installed: [installed('star-run', '0.9.0'), installed('moon-miner', '1.0'), installed('ashen-crown', 'v1.2.0')] });
    const { page } = session;
    assert.equal((await rowTitles(page)).length, 24);
    const expected = {
      'Star Run': 'Update',
      'Moon Miner': 'Play',
      'Ashen Crown': 'Play',
      'Echo Valley': 'Download',
      Tidebreaker: 'Add to cart',
    };
    for (const [title, caption] of Object.entries(expected)) assert.equal(await actionOf(page, title), caption, title);

    await row(page, 'Tidebreaker').locator('button').click();
    assert.equal(await actionOf(page, 'Tidebreaker'), 'In cart (disabled)');
    assert.equal(await page.locator('#crumb').textContent(), 'DISCOVER', 'the button never opens the game page');
    assert.equal(await page.locator('#open-cart').textContent(), 'Cart (1)');

    const tidebreaker = row(page, 'Tidebreaker');
    assert.equal(await tidebreaker.locator('.discover-game-meta').textContent(), 'Strategy · WINDOWS');
    assert.equal(await tidebreaker.locator('.storefront-price').textContent(), '€24.99');
    assert.equal(await tidebreaker.locator('.storefront-review-placeholder').textContent(), 'ULVARA VERIFIED');
    assert.equal(await tidebreaker.getAttribute('role'), null, 'the row is a plain container');
    assert.equal(await tidebreaker.locator('h2 a.discover-open').textContent(), 'Tidebreaker');
    assert.equal(await row(page, 'Star Run').locator('.storefront-price').textContent(), 'Free');
    await page.waitForFunction(() => document.querySelector('.storefront-row img')?.complete);
    assert.ok(await page.$eval('.storefront-row img', (image) => image.naturalWidth > 0), 'the served screenshot shows');
    assert.equal(await row(page, 'Red Canyon Rally').locator('img').count(), 1, 'the logo stands in for missing screenshots');
    await assertClean(session);
  });

  it('search filters across title, genre, descriptions and languages; typing elsewhere returns to Discover', async () => {
    const session = await openStore();
    const { page } = session;
    await page.fill('#global-game-search', '  HORROR ');
    assert.deepEqual(await rowTitles(page), ['Lantern Keeper', 'Signal Lost']);
    await page.fill('#global-game-search', 'finnish');
    assert.deepEqual(await rowTitles(page), ['Gravel Kings']);
    await page.fill('#global-game-search', 'helium');
    assert.deepEqual(await rowTitles(page), ['Moon Miner']);
    await page.fill('#global-game-search', 'tidebreaker strat');
    assert.deepEqual(await rowTitles(page), ['Tidebreaker'], 'a title runs into the genre');
    await page.fill('#global-game-search', 'no such game anywhere');
    assert.equal(await page.locator('#discover-games .profile-empty').textContent(), 'No games match your search.');

    await page.fill('#global-game-search', '');
    await page.click('.nav-item[data-view="overview"]');
    const before = (await env.control('GET', '/requests')).requests.filter((r) => r.path === '/api/discover').length;
    await page.type('#global-game-search', 'rpg');
    await page.waitForFunction(() => document.getElementById('crumb').textContent === 'DISCOVER');
    await page.waitForFunction(() => document.querySelectorAll('#discover-games .storefront-row').length === 2);
    assert.deepEqual(await rowTitles(page), ['Ashen Crown', 'Dungeon Bakery']);
    const after = (await env.control('GET', '/requests')).requests.filter((r) => r.path === '/api/discover').length;
    assert.equal(after - before, 1, 'only the first keystroke loads the catalogue again');
    await assertClean(session);
  });

  it('a keystroke that brings back a long list places the rows in sight at once and the rest over the next frames, in order, laid out when they come near; a newer keystroke stops them', async () => {
    const { total } = await env.control('POST', '/catalogue/games', { generate: 300 });
    const session = await openStore();
    const { page } = session;
    await page.waitForFunction((total) => document.querySelectorAll('#discover-games .storefront-row').length === total, total);
    const all = await rowTitles(page);
    // Typed in one task: what the list holds before the next frame.
    const type = (texts) => page.evaluate((texts) => {
      const field = /** @type {HTMLInputElement} */ (document.getElementById('global-game-search'));
      for (const text of texts) {
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      return [...document.querySelectorAll('#discover-games > *')].map((node) => node.querySelector('h2')?.textContent ?? node.textContent);
    }, texts);
    const settle = () => page.evaluate(() => new Promise((done) => {
      let frames = 30;
      const next = () => (frames-- > 0 ? requestAnimationFrame(next) : done(undefined));
      requestAnimationFrame(next);
    }));

    // The rows that begin inside the window, counted once the list has settled.
    const inSight = () => page.evaluate(() => [...document.querySelectorAll('#discover-games > *')]
      .filter((node) => node.getBoundingClientRect().top < window.innerHeight).length);
    // At the top of the list, and scrolled down it: the window is full at once, and no more, even
    // where a row far below was shown already (kept from before, or placed in sight just now).
    for (const [scrolledTo, back] of [[0, ['zzz']], [12, ['zzz']], [0, [all.at(-1)]], [0, ['zzz', all.at(-1)]]]) {
      await page.evaluate((index) => document.querySelectorAll('#discover-games > *')[index].scrollIntoView(), scrolledTo);
      await settle();
      const sight = await inSight();
      const first = await type([...back, '']);
      assert.ok(first.length > 0 && first.length < total / 2, `${first.length} of ${total} rows before the next frame`);
      assert.equal(first.length, sight, `scrolled to row ${scrolledTo}, back from "${back.join('" then "')}": the rows the window shows before the next frame`);
      assert.deepEqual(first, all.slice(0, first.length), 'the first rows, in order');
      await page.waitForFunction((total) => document.querySelectorAll('#discover-games .storefront-row').length === total, total);
      assert.deepEqual(await rowTitles(page), all);
      // A row that starts out skipped is laid out twice in the frame that finds it in sight.
      const skipped = await page.$$eval('#discover-games > .storefront-row', (rows) => rows.map((row) => getComputedStyle(row).contentVisibility === 'auto'));
      assert.deepEqual(skipped.slice(0, first.length), first.map(() => false), 'the rows placed in sight are laid out at once');
      assert.ok(skipped.slice(first.length).every(Boolean), 'the rows placed later are laid out when they come near');
    }

    const cases = [
      ['nothing matches', ['zzz', '', 'zzz'], ['No games match your search.']],
      ['a narrower search', ['zzz', '', 'finnish'], ['Gravel Kings']],
    ];
    for (const [name, texts, shown] of cases) {
      assert.deepEqual(await type(texts), shown, name);
      await settle();
      assert.deepEqual(await page.$$eval('#discover-games > *', (nodes) => nodes.map((node) => node.querySelector('h2')?.textContent ?? node.textContent)), shown, `${name}, frames later`);
    }
    await assertClean(session);
  });

  it("a row's image gets its address only when the row comes near the window", async () => {
    const { total } = await env.control('POST', '/catalogue/games', { generate: 300 });
    const session = await openStore();
    const { page } = session;
    await page.waitForFunction((total) => document.querySelectorAll('#discover-games .storefront-row').length === total, total);
    const source = (index) => page.$eval(`#discover-games > .storefront-row:nth-child(${index}) img`, (image) => image.getAttribute('src'));
    assert.ok(await source(1), 'a row in sight');
    assert.equal(await source(total), null, 'a row far below');
    await page.$eval(`#discover-games > .storefront-row:nth-child(${total})`, (row) => row.scrollIntoView());
    await page.waitForFunction((total) => document.querySelector(`#discover-games > .storefront-row:nth-child(${total}) img`)?.getAttribute('src'), total);
    await assertClean(session);
  });

  it('the game page shows the game in full, the same action, and related games', async () => {
    const session = await openStore({ installed: [installed('star-run', '1.0.0')] });
    const { page } = session;
    await row(page, 'Ashen Crown').locator('h2').click();
    await page.waitForSelector('#game-detail.active .game-detail-hero');
    const content = page.locator('#game-detail-content');
    assert.equal(await content.locator('.game-detail-heading .index').textContent(), 'RPG / ULVARA STORE');
    assert.equal(await content.locator('h1').textContent(), 'Ashen Crown');
    assert.equal(await content.locator('.game-screenshot-gallery img').count(), 3);
    assert.equal(await content.locator('.game-screenshot-gallery img').first().getAttribute('alt'), 'Ashen Crown screenshot');
    assert.equal(await content.locator('.game-detail-price').textContent(), '€39.99');
    assert.deepEqual(await content.locator('.game-spec-row').allTextContents(), [
      'Operating systemWindows 11 64-bit', 'ProcessorSix-core 3.6 GHz', 'Memory16 GB RAM', 'GraphicsRTX 2060 or equivalent', 'Storage45 GB',
    ]);
    assert.equal(await content.locator('.game-detail-languages').textContent(), 'Languages: English, German, French, Polish');
    assert.deepEqual(await content.locator('.game-detail-related .storefront-row h2').allTextContents(), ['Dungeon Bakery']);

    await content.locator('.game-detail-action').click();
    assert.equal(await content.locator('.game-detail-action').textContent(), 'In cart');
    assert.equal(await content.locator('.game-detail-action').isDisabled(), true);
    await page.click('#open-cart');
    await page.click('.cart-remove');
    await page.click('.nav-item[data-view="discover"]');
    await row(page, 'Star Run').locator('h2').click();
    assert.equal(await page.locator('.game-detail-action').textContent(), 'Play');
    await page.click('#game-detail-back');
    await page.waitForSelector('#discover.active');
    await page.locator('#discover-games .storefront-row .discover-open').first().press('Enter');
    assert.equal(await page.locator('#crumb').textContent(), 'GAME DETAIL');
    await assertClean(session);
  });
});

describe('pictures at the window\'s usual and smallest size', () => {
  // Every picture in sight, as drawn: the part of it that its box and the boxes around it that
  // clip let through, against the whole picture scaled as its object-fit scales it.
  const picturesInSight = (page) => page.evaluate(async () => {
    const inSight = [...document.images].filter((image) => {
      const box = image.getBoundingClientRect();
      return image.src && box.width > 0 && box.bottom > 0 && box.top < innerHeight;
    });
    await Promise.all(inSight.map((image) => (image.complete ? null : new Promise((done) => {
      image.addEventListener('load', done, { once: true });
      image.addEventListener('error', done, { once: true });
    }))));
    return inSight.filter((image) => image.isConnected && image.naturalWidth > 0).map((image) => {
      const box = image.getBoundingClientRect();
      const style = getComputedStyle(image);
      const fit = { cover: Math.max, contain: Math.min }[style.objectFit];
      const scale = fit ? fit(box.width / image.naturalWidth, box.height / image.naturalHeight) : null;
      const [width, height] = scale === null ? [box.width, box.height] : [image.naturalWidth * scale, image.naturalHeight * scale];
      const [x, y] = style.objectPosition.split(' ').map((part) => parseFloat(part) / 100);
      const drawn = { left: box.left + (box.width - width) * x, top: box.top + (box.height - height) * y };
      Object.assign(drawn, { right: drawn.left + width, bottom: drawn.top + height });
      let clip = box;
      for (let element = image.parentElement; element; element = element.parentElement) {
        if (getComputedStyle(element).overflow !== 'visible') {
          const outer = element.getBoundingClientRect();
          clip = { left: Math.max(clip.left, outer.left), top: Math.max(clip.top, outer.top), right: Math.min(clip.right, outer.right), bottom: Math.min(clip.bottom, outer.bottom) };
        }
      }
      const cut = ['left', 'top'].some((side) => clip[side] - drawn[side] > 1) || ['right', 'bottom'].some((side) => drawn[side] - clip[side] > 1);
      const undistorted = Math.abs(width / height - image.naturalWidth / image.naturalHeight) < 0.02;
      return { picture: `${image.closest('[class]').className} ${new URL(image.src).pathname}`, whole: !cut && undistorted };
    });
  });

  it('shows every picture of Discover, the game page and the cart whole at 1360×860 and 960×640: nothing at its edges cut', async () => {
    const session = await openStore();
    const { page } = session;
    await row(page, 'Star Run').locator('button').click();
    for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      const where = `${size.width}×${size.height}`;
      for (const [view, open] of [
        ['Discover', () => page.click('.nav-item[data-view="discover"]')],
        ['the game page', () => row(page, 'Star Run').locator('h2').click()],
        ['the cart', () => page.click('#open-cart')],
      ]) {
        await open();
        await page.waitForSelector('.view.active img');
        await atRest(page);
        const pictures = await picturesInSight(page);
        assert.ok(pictures.length > 0, `${where}, ${view}: pictures in sight`);
        for (const { picture, whole } of pictures) assert.equal(whole, true, `${where}, ${view}: ${picture} drawn whole`);
      }
    }
    await assertClean(session);
  });
});

describe('views that follow the data they show', () => {
  const waitForAction = (page, selector, caption) => page.waitForFunction(([sel, text]) => document.querySelector(sel)?.textContent === text, [selector, caption]);

  it('"Add to cart" on a related game turns that row to "In cart"', async () => {
    const session = await openStore();
    const { page } = session;
    await row(page, 'Ashen Crown').locator('h2').click();
    const related = page.locator('#game-detail-content .game-detail-related .storefront-row button');
    await related.first().waitFor();
    assert.equal(await related.first().textContent(), 'Add to cart');
    await related.first().click();
    await waitForAction(page, '#game-detail-content .game-detail-related .storefront-row button', 'In cart');
    assert.equal(await related.first().isDisabled(), true);
    assert.equal(await page.locator('#open-cart').textContent(), 'Cart (1)');
    await assertClean(session);
  });

  it('Play on the game page of a game whose folder was removed offers the download, which then works', async () => {
    await env.control('POST', '/ownership', { email: ACCOUNTS.player.email, slug: 'moon-miner', owned: true });
    const folder = '/fake/data/games/moon-miner/1.0';
    const session = await openStore({ installed: [{ ...installed('moon-miner', '1.0'), installDir: folder, executablePath: `${folder}/moon-miner.exe` }] });
    const { page, native } = session;
    await row(page, 'Moon Miner').locator('h2').click();
    await waitForAction(page, '.game-detail-action', 'Play');
    native.removeGameFolder('moon-miner');
    await page.click('.game-detail-action');
    await page.waitForFunction(() => document.getElementById('runtime-status').textContent.startsWith('Could not launch'));
    await waitForAction(page, '.game-detail-action', 'Download');
    await page.click('.game-detail-action');
    await page.waitForFunction(() => [...document.querySelectorAll('#downloads-list .download-history-item b')].some((title) => title.textContent === 'Moon Miner'));
    assert.deepEqual(native.calls.filter((call) => call.cmd === 'launch_game').length, 1, 'the second click downloads, it does not launch');
  });

  it('a catalogue load while cart writes are on their way keeps the games added, in the page and the account', async () => {
    const session = await openStore();
    const { page } = session;
    await env.control('POST', '/faults', { method: 'PUT', path: '/api/store/cart', kind: 'delay', delayMs: 400, times: 10 });
    await row(page, 'Ashen Crown').locator('button').click();
    await row(page, 'Tidebreaker').locator('button').click();
    await page.click('.nav-item[data-view="discover"]');
    await page.waitForSelector('#discover-games .storefront-row');
    await page.waitForFunction(() => document.getElementById('open-cart').textContent === 'Cart (2)');
    await row(page, 'Gravel Kings').locator('button').click();
    await page.waitForFunction(() => document.getElementById('open-cart').textContent === 'Cart (3)');
    const want = ['ashen-crown', 'tidebreaker', 'gravel-kings'];
    const end = Date.now() + 10000;
    while (JSON.stringify(await serviceCart()) !== JSON.stringify(want) && Date.now() < end) await new Promise((done) => setTimeout(done, 100));
    assert.deepEqual(await serviceCart(), want);
    assert.equal(await page.locator('#open-cart').textContent(), 'Cart (3)');
    await assertClean(session);
  });

  it("sign-out empties the store's search box, which would filter the next account's Discover", async () => {
    const session = await openStore();
    const { page } = session;
    await page.fill('#global-game-search', 'horror');
    assert.deepEqual(await rowTitles(page), ['Lantern Keeper', 'Signal Lost']);
    await page.click('[data-view="settings"]');
    await page.click('#logout-button');
    await page.waitForFunction(() => document.getElementById('auth-notice').textContent === 'You have signed out.');
    assert.equal(await page.inputValue('#global-game-search'), '');
  });
});

describe('cart and checkout', () => {
  it('adds, removes and claims the free games; the paid game stays', async () => {
    const session = await openStore();
    const { page } = session;
    for (const title of ['Star Run', 'Ashen Crown', 'Quiet Orbit']) await row(page, title).locator('button').click();
    await page.click('#open-cart');
    assert.deepEqual(await page.locator('.cart-item strong').allTextContents(), ['Star Run', 'Ashen Crown', 'Quiet Orbit']);
    assert.deepEqual(await page.locator('.cart-item small').allTextContents(), ['FREE · READY TO CLAIM', 'PAYMENT NOT AVAILABLE YET', 'FREE · READY TO CLAIM']);
    assert.equal(await page.locator('#cart-summary').textContent(), '3 items · 2 free to claim · 1 paid');
    assert.equal(await page.locator('#cart-count').textContent(), '03');
    assert.equal(await page.locator('#cart-total').textContent(), '€39.99');
    assert.equal(await page.locator('#checkout-free-button').textContent(), 'Claim free games · 2');
    assert.equal(await notice(page), 'Quiet Orbit added to your cart.');

    await page.click('.cart-item:has-text("Quiet Orbit") .cart-remove');
    assert.equal(await page.locator('#cart-summary').textContent(), '2 items · 1 free to claim · 1 paid');
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Order completed'));
    assert.match(await notice(page), /^Order completed · 1 free game\(s\) added to your ULVARA Library\. Order #ULV-\d{6}$/);
    assert.deepEqual(await page.locator('.cart-item strong').allTextContents(), ['Ashen Crown']);
    assert.equal(await page.locator('#checkout-free-button').textContent(), 'No free games to claim');
    assert.equal(await page.locator('#checkout-free-button').isDisabled(), true);
    assert.equal(await page.locator('#cart-payment-note').textContent(), 'Paid games are saved in your cart, but payment is not available yet. You can still claim free games.');

    await page.click('#cart-return-store');
    await page.waitForSelector('#discover-games .storefront-row');
    assert.equal(await actionOf(page, 'Star Run'), 'Download');
    assert.equal(await actionOf(page, 'Ashen Crown'), 'In cart (disabled)');
    assert.deepEqual(await serviceCart(), ['ashen-crown']);
    const [order] = (await env.control('GET', '/orders?email=player%40ulvara.test')).orders;
    assert.deepEqual(order.claimed, ['star-run']);
    assert.deepEqual(checkouts(session).map((body) => body.slugs), [['star-run']], 'paid games are never sent');
    await assertClean(session);
  });

  it('adds prices only within one currency: one amount each, inside the summary at 1360×860 and 960×640', async () => {
    const session = await openStore();
    const { page } = session;
    for (const title of ['Ashen Crown', 'Star Run', 'Bitstorm']) await row(page, title).locator('button').click();
    await page.click('#open-cart');
    assert.deepEqual(await page.locator('.cart-item > b').allTextContents(), ['€39.99', 'Free', '$9.99']);
    const amounts = async () => Object.fromEntries(await Promise.all(['cart-subtotal', 'cart-discount', 'cart-total']
      .map(async (id) => [id, await page.locator(`#${id}`).textContent()])));
    assert.deepEqual(await amounts(), { 'cart-subtotal': '€39.99 + $9.99', 'cart-discount': '€0.00', 'cart-total': '€39.99 + $9.99' });

    // A third currency at the narrow window: the total keeps to the panel, clear of its caption.
    await page.click('#cart-return-store');
    await page.waitForSelector('#discover-games .storefront-row');
    await row(page, 'Stellar Ledger').locator('button').click();
    await page.click('#open-cart');
    assert.equal(await page.locator('#cart-total').textContent(), '€39.99 + $9.99 + £34.99');
    for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      await atRest(page);
      const where = `${size.width}×${size.height}`;
      const boxes = await page.evaluate(() => {
        const rect = (node) => node.getBoundingClientRect();
        const panel = rect(document.querySelector('.cart-checkout-panel'));
        return ['cart-subtotal', 'cart-total'].map((id) => {
          const amount = document.getElementById(id);
          const caption = rect(amount.parentElement.querySelector('span'));
          const box = rect(amount);
          return { id, inside: box.left >= panel.left && box.right <= panel.right, clear: box.left >= caption.right, ownWidth: amount.scrollWidth <= amount.clientWidth };
        });
      });
      for (const { id, ...fits } of boxes) assert.deepEqual(fits, { inside: true, clear: true, ownWidth: true }, `${where}: #${id}`);
    }
    await assertClean(session);
  });

  it('a failed checkout keeps its key for the retry; a change of the cart makes a new one', async () => {
    const session = await openStore();
    const { page } = session;
    await row(page, 'Star Run').locator('button').click();
    await page.click('#open-cart');
    await env.control('POST', '/faults', { method: 'POST', path: '/api/store/checkout', kind: 'server-error' });
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent === 'The ULVARA account service is temporarily unavailable. Try again later.');
    assert.equal(await page.locator('#checkout-free-button').isEnabled(), true);
    assert.equal(await page.locator('.cart-item').count(), 1, 'the cart is unchanged');

    await page.click('.nav-item[data-view="discover"]');
    await row(page, 'Quiet Orbit').locator('button').click();
    await page.click('#open-cart');
    // No connection at all this time (a dropped socket would be retried by the browser itself).
    await page.route('**/api/store/checkout', (route) => route.abort('connectionrefused'), { times: 1 });
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Cannot connect'));
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Order completed'));

    const keys = checkouts(session).map((body) => body.checkoutKey);
    assert.equal(keys.length, 3);
    assert.notEqual(keys[0], keys[1], 'adding a game made a new key');
    assert.equal(keys[1], keys[2], 'the retry sent the same key');
    for (const key of keys) assert.match(key, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await assertClean(session);
  });

  it('a checkout whose reply is lost is retried with its key and claims nothing twice', async () => {
    const session = await openStore();
    const { page } = session;
    await row(page, 'Star Run').locator('button').click();
    await row(page, 'Moon Miner').locator('button').click();
    await page.click('#open-cart');
    // The service completes the order; the page never hears of it.
    let lost = 0;
    await page.route('**/api/store/checkout', async (route) => {
      if (lost++ > 0) return route.continue();
      await route.fetch();
      return route.abort('connectionreset');
    });
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Cannot connect'));
    assert.equal(await page.locator('.cart-item').count(), 2);
    await page.click('#checkout-free-button');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Order completed'));
    const { orders } = await env.control('GET', '/orders?email=player%40ulvara.test');
    assert.equal(orders.length, 1, 'one order for the one key');
    assert.deepEqual(orders[0].claimed, ['star-run', 'moon-miner']);
    assert.match(await notice(page), new RegExp(`Order #${orders[0].orderId}$`));
    assert.equal(await page.locator('.cart-item').count(), 0);
    await assertClean(session);
  });

  it('the claim button stays "Processing…" until the checkout ends, whatever the cart does meanwhile', async () => {
    const session = await openStore();
    const { page } = session;
    for (const title of ['Star Run', 'Quiet Orbit', 'Ashen Crown']) await row(page, title).locator('button').click();
    await page.click('#open-cart');
    await env.control('POST', '/faults', { method: 'POST', path: '/api/store/checkout', kind: 'delay', delayMs: 2000 });
    await page.click('#checkout-free-button');
    await page.click('.cart-item:has-text("Ashen Crown") .cart-remove');
    assert.equal(await page.locator('.cart-item').count(), 2);
    assert.equal(await page.locator('#checkout-free-button').textContent(), 'Processing…');
    assert.equal(await page.locator('#checkout-free-button').isDisabled(), true);
    await page.locator('#checkout-free-button').dispatchEvent('click');
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Order completed'));
    assert.equal(checkouts(session).length, 1, 'one checkout sent');
    const { orders } = await env.control('GET', '/orders?email=player%40ulvara.test');
    assert.equal(orders.length, 1);
    assert.equal(await page.locator('#checkout-free-button').textContent(), 'No free games to claim');
    await assertClean(session);
  });

  it('quick cart changes during a write give exactly one further write with the newest cart', async () => {
    const session = await openStore();
    const { page } = session;
    await env.control('POST', '/faults', { method: 'PUT', path: '/api/store/cart', kind: 'delay', delayMs: 3000 });
    await row(page, 'Ashen Crown').locator('button').click();
    await row(page, 'Tidebreaker').locator('button').click();
    await row(page, 'Gravel Kings').locator('button').click();
    await page.click('#open-cart');
    await page.click('.cart-item:has-text("Tidebreaker") .cart-remove');
    assert.deepEqual(cartPuts(session), [['ashen-crown']], 'the first write is still on its way');
    await page.waitForFunction(() => document.getElementById('open-cart').textContent === 'Cart (2)');
    while (cartPuts(session).length < 2) await new Promise((done) => setTimeout(done, 100));
    await new Promise((done) => setTimeout(done, 500));
    assert.deepEqual(cartPuts(session), [['ashen-crown'], ['ashen-crown', 'gravel-kings']]);
    assert.deepEqual(await serviceCart(), ['ashen-crown', 'gravel-kings']);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('ulvara-store-cart:1'))).map((entry) => entry.slug), ['ashen-crown', 'gravel-kings']);
    await assertClean(session);
  });

  it('a failed account write keeps the cart on this PC and says so; an unreadable account cart falls back to it', async () => {
    const session = await openStore();
    const { page } = session;
    await env.control('POST', '/faults', { method: 'PUT', path: '/api/store/cart', kind: 'server-error' });
    await row(page, 'Ashen Crown').locator('button').click();
    await page.waitForFunction(() => document.getElementById('cart-notice').textContent === 'Cart saved on this PC. Account sync is temporarily unavailable.');
    assert.deepEqual(await serviceCart(), []);

    await env.control('POST', '/faults', { method: 'GET', path: '/api/store/cart', kind: 'html' });
    await page.click('#open-cart');
    await page.click('#cart-return-store');
    await page.waitForSelector('#discover-games .storefront-row');
    assert.equal(await actionOf(page, 'Ashen Crown'), 'In cart (disabled)', "this PC's copy stands in");
    await assertClean(session);
  });

  it('the cart limit refuses a 26th game without a write', async () => {
    await env.control('POST', '/catalogue/games', { generate: 2 });
    const session = await openStore();
    const { page } = session;
    const buttons = page.locator('#discover-games .storefront-row button');
    assert.equal(await buttons.count(), 26);
    for (let index = 0; index < 25; index += 1) await buttons.nth(index).click();
    await page.waitForFunction(() => document.getElementById('open-cart').textContent === 'Cart (25)');
    while (cartPuts(session).at(-1)?.length !== 25) await new Promise((done) => setTimeout(done, 100));
    const writes = cartPuts(session).length;
    const last = page.locator('#discover-games .storefront-row').last();
    await last.locator('button').click();
    assert.equal(await last.locator('button').textContent(), 'Add to cart');
    assert.equal(await notice(page), 'Your cart can contain up to 25 games at a time.');
    await new Promise((done) => setTimeout(done, 300));
    assert.equal(cartPuts(session).length, writes, 'no write for a refused add');
    assert.equal(await page.locator('#open-cart').textContent(), 'Cart (25)');
  });
});

describe('kept and broken data', () => {
  it('a restart of the service keeps the claimed game and the cart', async () => {
    const first = await openStore();
    await row(first.page, 'Star Run').locator('button').click();
    await row(first.page, 'Ashen Crown').locator('button').click();
    await first.page.click('#open-cart');
    await first.page.click('#checkout-free-button');
    await first.page.waitForFunction(() => document.getElementById('cart-notice').textContent.startsWith('Order completed'));
    await first.context.close();

    await env.restartService();
    const second = await openStore();
    assert.equal(await actionOf(second.page, 'Star Run'), 'Download');
    assert.equal(await actionOf(second.page, 'Ashen Crown'), 'In cart (disabled)');
    assert.equal(await second.page.locator('#open-cart').textContent(), 'Cart (1)');
  });

  it('an odd catalogue reply shows sound text, never markup', async () => {
    const odd = [
      { slug: 'no-members' },
      { slug: 'markup', title: '<img src=x onerror="window.__owned=1"><b>Bold</b>', genre: '<i>RPG</i>', short_description: '<script>window.__owned=2</script>' },
      { slug: 'types', title: 42, genre: ['x'], platforms: 'linux', price_cents: 'ten', screenshots: 'a.png', languages: { en: true } },
      { slug: 'huge', title: 'Huge', description: 'word '.repeat(200000), price_cents: '1999', currency: 'XYZ' },
      { slug: 'broken-art', title: 'Broken art', screenshots: ['https://127.0.0.1:1/missing.png'], price_cents: 500, currency: 'bitcoin' },
      null, 'text',
    ];
    await env.control('POST', '/faults', { method: 'GET', path: '/api/discover', kind: 'json', body: { games: odd }, times: 5 });
    const session = await openStore();
    const { page } = session;
    assert.deepEqual(await rowTitles(page), ['Untitled game', '<img src=x onerror="window.__owned=1"><b>Bold</b>', '42', 'Huge', 'Broken art']);
    assert.equal(await page.locator('#discover-games b, #discover-games i, #discover-games script').count(), 0, 'no markup became elements');
    const texts = await page.$$eval('#discover-games .storefront-row', (rows) => rows.map((r) => [
      r.querySelector('.discover-game-meta').textContent, r.querySelector('.storefront-price').textContent,
    ]));
    // Amounts in the browser's own locale.
    const [euroZero, xyz, bitcoin] = await page.evaluate(() => [
      new Intl.NumberFormat(undefined, { style: 'currency', currency: 'EUR' }).format(0),
      new Intl.NumberFormat(undefined, { style: 'currency', currency: 'XYZ' }).format(19.99),
      `${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(5)} bitcoin`,
    ]);
    assert.deepEqual(texts, [
      ['Game · WINDOWS', euroZero],
      ['<i>RPG</i> · WINDOWS', euroZero],
      ['Game · LINUX', 'Price unavailable'],
      ['Game · WINDOWS', xyz],
      ['Game · WINDOWS', bitcoin],
    ]);
    assert.ok((await row(page, 'Huge').locator('.discover-game-description').textContent()).length <= 280);
    await page.waitForFunction(() => document.querySelectorAll('.storefront-art.art-fallback').length === 5);
    assert.equal(await page.evaluate(() => window.__owned), undefined, 'nothing from the reply ran');

    await row(page, 'Huge').locator('h2').click();
    assert.equal((await page.locator('.game-long-description').textContent()).length, 'word '.repeat(200000).length);
    await page.click('#game-detail-back');
    await page.waitForSelector('#discover-games .storefront-row');
    await env.control('DELETE', '/faults');
    await env.control('POST', '/faults', { method: 'GET', path: '/api/discover', kind: 'html' });
    await page.click('.nav-item[data-view="overview"]');
    await page.click('.nav-item[data-view="discover"]');
    await page.waitForFunction(() => document.querySelector('#discover-games .profile-empty')?.textContent === 'The ULVARA account service is temporarily unavailable. Try again later.');
    await env.control('POST', '/faults', { method: 'GET', path: '/api/discover', kind: 'json', body: {} });
    await page.click('.nav-item[data-view="overview"]');
    await page.click('.nav-item[data-view="discover"]');
    await page.waitForFunction(() => document.querySelector('#discover-games .profile-empty')?.textContent === 'No approved games are published yet.');
    await assertClean(session);
  });

  it('an odd account cart reply keeps its first 50 proper entries', async () => {
    const items = [null, 'text', { slug: 7 }, ...Array.from({ length: 60 }, (_, i) => ({ slug: `g${i}`, title: `<b>G${i}</b>`, price_cents: i % 2 ? 'x' : 0 }))];
    await env.control('POST', '/faults', { method: 'GET', path: '/api/store/cart', kind: 'json', body: { items } });
    const session = await openStore();
    const { page } = session;
    await page.click('#open-cart');
    assert.equal(await page.locator('.cart-item').count(), 50);
    assert.equal(await page.locator('.cart-item strong').first().textContent(), '<b>G0</b>');
    assert.equal(await page.locator('.cart-item b').nth(1).textContent(), 'Price unavailable');
    assert.equal(await page.locator('#cart-summary').textContent(), '50 items · 25 free to claim · 0 paid');
    await assertClean(session);
  });
});
