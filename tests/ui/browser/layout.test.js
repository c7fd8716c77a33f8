// How views lay out at the window's usual and smallest size in both themes: the Messages compose
// box stays in sight, publisher placeholders read as hints, Discover rows keep their columns, a
// cart item's parts never run into each other and the top bar's menus sit evenly on their line.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean, ACCOUNTS, openView, atRest } from '../harness.js';

const SIZES = [{ width: 1360, height: 860 }, { width: 960, height: 640 }];
const THEMES = ['dark', 'light'];
const LONG_TITLE = 'The Extraordinarily Long Chronicle of the Lantern Keepers of the Northern Marsh';

const env = useEnvironment({ check: assertClean });

const openApp = (theme, account = ACCOUNTS.player) => env.openSignedIn({
  account, storage: { 'ulvara-launcher-theme': theme, 'ulvara-auto-check-updates': 'false' },
});

// Each case once per theme and size, with the page already at that size and at rest.
async function everyThemeAndSize(open, check) {
  for (const theme of THEMES) {
    const { page } = await open(theme);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await atRest(page);
      await check(page, `${theme} ${size.width}×${size.height}`);
    }
  }
}

describe('Messages', () => {
  it('keeps the compose box and its Send button in the window while a long conversation scrolls inside', async () => {
    for (let i = 0; i < 40; i += 1) {
      const [from, to] = i % 2 ? ['publisher', 'player'] : ['player', 'publisher'];
      await env.control('POST', '/messages', { from, to, body: `Message number ${i} of a long conversation.` });
    }
    await everyThemeAndSize(openApp, async (page, where) => {
      await page.click('[data-menu-toggle="friends-menu"]');
      await page.click('[data-friends-action="messages"]');
      await page.waitForSelector('#messages-thread .message-bubble-row');
      const seen = await page.evaluate(() => {
        const thread = document.getElementById('messages-thread');
        return {
          scrollY: window.scrollY, innerWidth, innerHeight,
          compose: ['#messages-input', '#messages-send'].map((selector) => document.querySelector(selector).getBoundingClientRect().toJSON()),
          threadScrolls: thread.scrollHeight > thread.clientHeight,
        };
      });
      assert.equal(seen.scrollY, 0, where);
      assert.equal(seen.threadScrolls, true, `${where}: the conversation scrolls by itself`);
      for (const box of seen.compose) {
        assert.ok(box.top >= 0 && box.bottom <= seen.innerHeight && box.left >= 0 && box.right <= seen.innerWidth,
          `${where}: ${JSON.stringify(box)} lies inside the ${seen.innerWidth}×${seen.innerHeight} window`);
      }
    });
  });
});

// The contrast ratio of two computed colours "rgb(r, g, b)".
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((part) => {
      const c = Number(part) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

describe('publisher forms', () => {
  it('placeholders read as hints, not typed values, and stay readable', async () => {
    await env.control('POST', '/users', { email: ACCOUNTS.publisher.email, loginCodeRequired: false });
    for (const theme of THEMES) {
      const { page } = await openApp(theme, ACCOUNTS.publisher);
      await page.click('#publisher-nav');
      await page.waitForSelector('#publisher.active');
      const fields = await page.$$eval('#publisher-game-form [placeholder], #publisher-release-dialog [placeholder]', (elements) => elements.map((el) => {
        const hint = getComputedStyle(el, '::placeholder');
        const value = getComputedStyle(el);
        return { name: el.name, hint: [hint.color, hint.fontStyle], value: [value.color, value.fontStyle], background: value.backgroundColor };
      }));
      assert.ok(fields.length >= 10, 'the new-game form and the release dialog');
      for (const { name, hint, value, background } of fields) {
        const where = `${theme} ${name}`;
        assert.notEqual(hint[0], value[0], `${where}: the colour of a hint is not that of a value`);
        assert.deepEqual([hint[1], value[1]], ['italic', 'normal'], where);
        assert.ok(contrast(hint[0], background) >= 4.5, `${where}: ${hint[0]} on ${background}`);
      }
    }
  });
});

describe('Discover', () => {
  it('starts the title, price and action columns at the same place in every row', async () => {
    await env.control('POST', '/catalogue/games', {
      games: [
        { slug: 'long-chronicle', title: LONG_TITLE, genre: 'Role-playing strategy simulation adventure', price_cents: 129999 },
        { slug: 'x', title: 'X', price_cents: 0 },
      ],
    });
    await everyThemeAndSize(openApp, async (page, where) => {
      await openView(page, 'discover');
      // The catalogue can arrive after the first rows are shown: wait for the seeded games.
      await page.waitForFunction((titles) => {
        const shown = [...document.querySelectorAll('#discover-games .storefront-row h2')].map((title) => title.textContent);
        return titles.every((title) => shown.includes(title));
      }, [LONG_TITLE, 'X']);
      const rows = await page.$$eval('#discover-games .storefront-row', (elements) => elements.map((row) => {
        const box = row.getBoundingClientRect();
        const columns = ['.discover-game-copy', '.storefront-price', 'button'].map((selector) => row.querySelector(selector).getBoundingClientRect());
        return {
          title: row.querySelector('h2').textContent,
          columns: columns.map((column) => [Math.round(column.left), Math.round(column.right)]),
          inside: columns.every((column) => column.left >= box.left && column.right <= box.right),
        };
      }));
      assert.ok(rows.some((row) => row.title === LONG_TITLE) && rows.some((row) => row.title === 'X'));
      for (const row of rows) assert.deepEqual([row.columns, row.inside], [rows[0].columns, true], `${where}: ${row.title}`);
    });
  });
});

describe('cart', () => {
  it('shows each item\'s title, payment tag, price and Remove apart, with or without art', async () => {
    await env.control('POST', '/catalogue/games', { games: [{ slug: 'long-chronicle', title: LONG_TITLE, price_cents: 129999 }] });
    const { accessToken } = await env.sessionOf(ACCOUNTS.player);
    await env.as(accessToken, 'PUT', '/api/store/cart', { slugs: ['long-chronicle', 'ashen-crown', 'star-run'] });
    await everyThemeAndSize(openApp, async (page, where) => {
      await page.click('#open-cart');
      await page.waitForFunction(() => document.querySelectorAll('#cart-items .cart-item').length === 3);
      const items = await page.$$eval('#cart-items .cart-item', (elements) => elements.map((item) => {
        const parts = Object.entries({ art: 'img', title: 'strong', tag: 'small', price: ':scope > b', remove: '.cart-remove' })
          .map(([name, selector]) => [name, item.querySelector(selector)])
          .filter(([, el]) => el.checkVisibility());
        const title = item.querySelector('strong');
        const style = getComputedStyle(title);
        return {
          title: title.textContent,
          cut: title.scrollWidth > title.clientWidth,
          ellipsis: style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap',
          item: item.getBoundingClientRect().toJSON(),
          parts: parts.map(([name, el]) => [name, el.getBoundingClientRect().toJSON()]),
        };
      }));
      assert.deepEqual(items.map((item) => item.title), [LONG_TITLE, 'Ashen Crown', 'Star Run']);
      const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
      for (const { title, cut, ellipsis, item, parts } of items) {
        const at = `${where} ${title.slice(0, 12)}`;
        if (title !== LONG_TITLE) assert.equal(cut, false, `${at}: a short title shows whole`);
        else assert.equal(ellipsis, true, `${at}: a long title ends in an ellipsis`);
        for (const [name, box] of parts) {
          assert.ok(box.left >= item.left && box.right <= item.right && box.top >= item.top && box.bottom <= item.bottom, `${at}: the ${name} inside the item`);
        }
        for (let i = 0; i < parts.length; i += 1) {
          for (let j = i + 1; j < parts.length; j += 1) {
            assert.equal(overlap(parts[i][1], parts[j][1]), false, `${at}: the ${parts[i][0]} and the ${parts[j][0]} overlap`);
          }
        }
        // A title cut short has the item's room, not a narrow column beside an empty one.
        const titleBox = parts.find(([name]) => name === 'title')[1];
        if (cut) assert.ok(titleBox.width >= item.width / 2, `${at}: the title is ${Math.round(titleBox.width)} of ${Math.round(item.width)} px`);
      }
    });
  });
});

// What a strip of the window holds besides its background (its most common colour), from a
// screenshot: each column with anything drawn in it, with the rows its drawing spans.
async function inkColumns(page, clip) {
  const picture = await page.screenshot({ clip, type: 'png', animations: 'disabled' });
  return page.evaluate(async (png) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const counts = new Map();
    for (let at = 0; at < data.length; at += 4) {
      const key = (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    const common = [...counts].sort((a, b) => b[1] - a[1])[0][0];
    const background = [common >> 16, (common >> 8) & 255, common & 255];
    const columns = [];
    for (let x = 0; x < width; x += 1) {
      const rows = [];
      for (let y = 0; y < height; y += 1) {
        const at = (y * width + x) * 4;
        if ([0, 1, 2].some((c) => Math.abs(data[at + c] - background[c]) > 40)) rows.push(y);
      }
      if (rows.length > 0) columns.push({ x, top: rows[0], bottom: rows.at(-1) });
    }
    return columns;
  }, picture.toString('base64'));
}

describe('top bar', () => {
  it('sets each "·" midway between two menus, and centres the menus on the line of the search and buttons when they share it', async () => {
    await everyThemeAndSize(openApp, async (page, where) => {
      const boxes = await page.evaluate(() => {
        const box = (el) => el.getBoundingClientRect().toJSON();
        return {
          triggers: [...document.querySelectorAll('.topbar-menu-trigger')].map(box),
          arrows: [...document.querySelectorAll('.topbar-menu-trigger span')].map(box),
          actions: ['.global-store-search', '#open-library-top', '#open-cart'].map((selector) => box(document.querySelector(selector))),
        };
      });
      const { triggers, arrows, actions } = boxes;
      // Between two menus: the last ink of the one (its arrow), the separator, the first of the next.
      for (let i = 1; i < triggers.length; i += 1) {
        const [before, after] = [triggers[i - 1], triggers[i]];
        const from = arrows[i - 1].left;
        const clip = { x: from, y: before.top, width: after.left + 14 - from, height: before.height };
        const runs = [];
        for (const column of await inkColumns(page, clip)) {
          if (runs.length && column.x === runs.at(-1).at(-1).x + 1) runs.at(-1).push(column);
          else runs.push([column]);
        }
        assert.ok(runs.length >= 3, `${where}: the arrow, the separator and the next menu's caption: ${JSON.stringify(runs)}`);
        const [arrow, dot, ...caption] = runs;
        const [left, right] = [dot[0].x - arrow.at(-1).x, caption[0][0].x - dot.at(-1).x];
        assert.ok(Math.abs(left - right) <= 2, `${where}: the separator before menu ${i + 1} is ${left} px from the arrow and ${right} px from the next menu`);
        // On the caption's line, where a middle dot sits: in the lower half of its capitals.
        const span = (columns, edge, pick) => pick(...columns.flat().map((column) => column[edge]));
        const [captionTop, captionBottom] = [span(caption, 'top', Math.min), span(caption, 'bottom', Math.max)];
        const dotMiddle = (span([dot], 'top', Math.min) + span([dot], 'bottom', Math.max)) / 2;
        assert.ok(dotMiddle >= (captionTop + captionBottom) / 2 - 1 && dotMiddle <= captionBottom,
          `${where}: the separator's middle at ${dotMiddle}, the caption from ${captionTop} to ${captionBottom}`);
      }
      const middle = (box) => box.top + box.height / 2;
      const sharedLine = actions.every((box) => box.top < triggers[0].bottom);
      if (sharedLine) {
        for (const trigger of triggers) {
          for (const action of actions) assert.ok(Math.abs(middle(trigger) - middle(action)) <= 1, `${where}: a menu centred at ${middle(trigger)}, the actions at ${middle(action)}`);
        }
      }
      assert.equal(sharedLine, where.endsWith('1360×860'), `${where}: the menus share the actions' line only in the wide window`);
    });
  });
});
