// The launcher's dialogs and top-bar menus from the keyboard and the pointer: a destructive
// confirmation, aligned action buttons, clicks in a dialog's padding, Escape and Enter.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean } from '../harness.js';

const GAMES = '/home/player/.local/share/com.ulvara.launcher/games';
const STAR = {
  slug: 'star-run', name: 'Star Run', version: '1.2.0', installDir: `${GAMES}/star-run/1.2.0`, executablePath: `${GAMES}/star-run/1.2.0/bin/game.exe`,
};

const env = useEnvironment({ check: assertClean });

const openApp = () => env.openSignedIn({
  storage: { 'ulvara-auto-check-updates': 'false' },
  beforeLoad: ({ native }) => native.setInstalled([STAR]),
});

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el === document.body || !el ? 'body' : `${el.id ? `#${el.id}` : el.tagName.toLowerCase()} ${el.textContent.replace(/\s+/g, ' ').trim()}`;
});
const isOpen = (page, id) => page.$eval(`#${id}`, (dialog) => dialog.open);

async function openUninstall(page) {
  await page.click('.nav-item[data-view="discover"]');
  await page.evaluate(() => {
    document.querySelector('[data-menu-toggle="view-menu"]').click();
    document.querySelector('[data-menu-view="library"]').click();
  });
  await page.click('.library-game-row summary');
  await page.locator('.library-menu-action', { hasText: 'Uninstall completely' }).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('app-modal').open);
}

describe('confirmation dialogs', () => {
  it('a destructive one names its action and holds the focus on Cancel: Enter alone uninstalls nothing', async () => {
    const { page, native } = await openApp();
    await openUninstall(page);
    assert.equal(await page.textContent('#app-modal-ok'), 'Uninstall');
    assert.equal(await focused(page), '#app-modal-cancel Cancel');
    await page.keyboard.press('Enter');
    assert.equal(await isOpen(page, 'app-modal'), false);
    assert.deepEqual(native.calls.filter((call) => call.cmd === 'uninstall_game'), []);
    assert.equal(await focused(page), 'summary ⋯', 'the focus is back on the menu that opened it');

    await page.keyboard.press('Enter');
    await page.locator('.library-menu-action', { hasText: 'Uninstall completely' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('app-modal').open);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'app-modal'), false);
    assert.equal(await focused(page), 'summary ⋯', 'Escape gives the focus back too');
  });

  it('lines up the action buttons of a dialog', async () => {
    const { page } = await openApp();
    await openUninstall(page);
    const boxes = await page.$$eval('#app-modal .review-confirm-actions button', (buttons) => buttons.map((button) => {
      const box = button.getBoundingClientRect();
      return [Math.round(box.top), Math.round(box.height)];
    }));
    assert.equal(boxes.length, 2);
    assert.deepEqual(boxes[0], boxes[1]);
  });

  it('stays open on a click in its own padding and closes on one beyond it', async () => {
    const { page } = await openApp();
    const cases = [
      ['support-dialog', async () => {
        await page.click('[data-menu-toggle="support-menu"]');
        await page.click('[data-support-topic="account"]');
      }],
      ['public-profile-dialog', async () => {
        await page.click('#profile-shortcut');
        await page.click('#profile-friends .small-action');
      }],
      ['app-modal', () => openUninstall(page)],
    ];
    for (const [id, open] of cases) {
      await open();
      await page.waitForFunction((dialogId) => document.getElementById(dialogId).open, id);
      const box = await page.$eval(`#${id}`, (dialog) => dialog.getBoundingClientRect().toJSON());
      await page.mouse.click(box.left + 4, box.bottom - 4);
      assert.equal(await isOpen(page, id), true, `${id}: a click in the padding`);
      await page.mouse.click(box.left - 10, box.top + 10);
      assert.equal(await isOpen(page, id), false, `${id}: a click beyond the box`);
    }
  });
});

describe('closing a dialog by a click outside it', () => {
  // Each dialog's opener, made ready to be pressed.
  const openers = [
    ['app-modal', '.library-menu-action:text-is("Uninstall completely")', async (page) => {
      await page.click('.nav-item[data-view="discover"]');
      await page.click('#open-library-top');
      await page.click('.library-game-row summary');
    }],
    ['public-profile-dialog', '#profile-friends .small-action', async (page) => {
      await page.click('#profile-shortcut');
      await page.waitForSelector('#profile-friends .small-action');
    }],
    ['support-dialog', '[data-support-topic="account"]', (page) => page.click('[data-menu-toggle="support-menu"]')],
  ];

  const outsideOf = (box, point) => point.x < box.left || point.x > box.right || point.y < box.top || point.y > box.bottom;

  it('a double click on the button that opens it leaves it open: its second press lands on the backdrop', async () => {
    const { page } = await openApp();
    for (const [id, opener, ready] of openers) {
      await ready(page);
      const target = await page.locator(opener).boundingBox();
      const point = { x: target.x + target.width / 2, y: target.y + target.height / 2 };
      await page.mouse.dblclick(point.x, point.y);
      assert.equal(await isOpen(page, id), true, `${id}: still open after the double click`);
      const box = await page.$eval(`#${id}`, (dialog) => dialog.getBoundingClientRect().toJSON());
      assert.ok(outsideOf(box, point), `${id}: the second press was on the backdrop`);
      assert.equal(await page.evaluate((p) => document.elementFromPoint(p.x, p.y)?.id, point), id);
      await page.mouse.click(box.left - 10, box.top + 10);
      assert.equal(await isOpen(page, id), false, `${id}: a later click outside closes it`);
    }
  });

  it('a press that did not begin on the backdrop while it was open closes nothing', async () => {
    const { page } = await openApp();
    await page.click('[data-menu-toggle="support-menu"]');
    await page.click('[data-support-topic="account"]');
    const box = await page.$eval('#support-dialog', (dialog) => dialog.getBoundingClientRect().toJSON());
    const outside = { x: box.left - 20, y: box.top + 20 };

    // Selecting the dialog's text and letting go beyond its box.
    const copy = await page.locator('#support-dialog-copy').boundingBox();
    await page.mouse.move(copy.x + 10, copy.y + 5);
    await page.mouse.down();
    await page.mouse.move(outside.x, outside.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await isOpen(page, 'support-dialog'), true, 'a press from inside the content');

    // A press held on the page while the dialog opens, let go on its backdrop.
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'support-dialog'), false);
    await page.mouse.move(outside.x, outside.y);
    await page.mouse.down();
    await page.evaluate(() => document.querySelector('[data-support-topic="account"]').click());
    assert.equal(await isOpen(page, 'support-dialog'), true);
    await page.mouse.up();
    assert.equal(await isOpen(page, 'support-dialog'), true, 'a press that began before the dialog opened');

    await page.mouse.click(outside.x, outside.y);
    assert.equal(await isOpen(page, 'support-dialog'), false, 'a whole click on the backdrop closes it');
  });
});

describe('top-bar menus from the keyboard', () => {
  it('Enter opens a menu with the focus on its first item; Escape closes it and goes back to the trigger', async () => {
    const { page } = await openApp();
    for (const [menu, first] of [['view-menu', 'Overview'], ['friends-menu', 'Friends list'], ['support-menu', 'Getting started']]) {
      await page.focus(`[data-menu-toggle="${menu}"]`);
      await page.keyboard.press('Enter');
      assert.equal(await page.$eval(`#${menu}`, (el) => el.hidden), false, menu);
      assert.equal(await focused(page), `button ${first}`, menu);
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval(`#${menu}`, (el) => el.hidden), true, menu);
      assert.match(await focused(page), new RegExp(`^button ${menu.split('-')[0]}`, 'i'), menu);
    }
  });

  it('Escape in a support topic goes back to the Support menu', async () => {
    const { page } = await openApp();
    await page.focus('[data-menu-toggle="support-menu"]');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    assert.equal(await isOpen(page, 'support-dialog'), true);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'support-dialog'), false);
    assert.equal(await focused(page), 'button Support ⌄');
  });
});
