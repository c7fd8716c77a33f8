// Every view and dialog of the signed-in launcher, for the player, the publisher and the
// administrator, in both themes at the window's usual and smallest size: the accessibility
// engine finds no serious or critical WCAG 2.1 A/AA fault, every text reads at 4.5:1 against
// what is drawn behind it (pictures too), and every visible control can be reached by the
// pointer (the element at its centre is the control or inside it).

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { useEnvironment, assertClean, ACCOUNTS, openView, atRest } from '../harness.js';
import { zipBytes } from '../../../devservice/publisher/zip-fixture.js';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SIZES = [{ width: 1360, height: 860 }, { width: 960, height: 640 }];
const THEMES = ['dark', 'light'];
const GAMES = '/home/player/.local/share/com.ulvara.launcher/games';
const installedGame = (slug, name, version) => ({
  slug, name, version, installDir: `${GAMES}/${slug}/${version}`, executablePath: `${GAMES}/${slug}/${version}/bin/game.exe`,
});

const env = useEnvironment({ check: assertClean });

// Counts the page's requests to the service from the call until their body has been read: the
// page reads every body, and only then draws what it says (or asks for the next thing).
function trackRequests() {
  window.__requestsOpen = 0;
  const fetchOf = window.fetch.bind(window);
  window.fetch = (...args) => {
    window.__requestsOpen += 1;
    let open = true;
    const done = () => {
      if (open) window.__requestsOpen -= 1;
      open = false;
    };
    return fetchOf(...args).then((response) => {
      const textOf = response.text.bind(response);
      response.text = () => textOf().finally(done);
      return response;
    }, (error) => {
      done();
      throw error;
    });
  };
}

// The page as a person would look at it: its requests answered and what they brought drawn (a
// view's load, a re-read list), the pictures in sight loaded and decoded, and all of it at rest.
async function settle(page) {
  await page.waitForFunction(() => window.__requestsOpen === 0);
  await page.evaluate(async () => {
    // Views redraw at the frame after a change; pictures near the window get their address then.
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const inSight = [...document.images].filter((image) => {
      const box = image.getBoundingClientRect();
      return image.src && box.width > 0 && box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
    });
    await Promise.all(inSight.map((image) => (image.complete ? null : new Promise((done) => {
      image.addEventListener('load', done, { once: true });
      image.addEventListener('error', done, { once: true });
    }))));
    await Promise.all(inSight.filter((image) => image.isConnected && image.naturalWidth > 0).map((image) => image.decode().catch(() => {})));
  });
  await atRest(page);
}

// The axe findings that matter (serious or critical) on the page as it stands.
async function axeFindings(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    // @ts-ignore
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact,
      nodes: v.nodes.filter((n) => n.impact === 'serious' || n.impact === 'critical')
        .map((n) => `${n.target.join(' ')}${n.any[0]?.message ? ` (${n.any[0].message})` : ''}`),
    }));
  });
  return violations.flatMap((v) => v.nodes.map((node) => `${v.id}: ${node}`));
}

// What the pointer or the eye cannot reach inside `scope` (an open modal dialog wins): a page
// wider than the window, an open menu or popover that runs past the window's edge, a visible
// control whose centre (once scrolled into view) hits another element or lies beyond the
// window's edge, a title cut short, a drop-down drawn by the web view itself (a light system box
// that keeps the dark theme's light text) and a placeholder in the web view's own colour.
function layoutFaults(page, scope) {
  return page.evaluate(async (scopeSelector) => {
    // Rows that just came into sight draw their content from the next frame on.
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await frames();
    const dialog = [...document.querySelectorAll('dialog')].find((d) => d.open && d.matches(':modal'));
    const root = dialog ?? (scopeSelector ? document.querySelector(scopeSelector) : document.body);
    const name = (el) => {
      const id = el.id ? `#${el.id}` : '';
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
      return `${el.tagName.toLowerCase()}${id}${cls}`;
    };
    const label = (el) => `${name(el)} "${(el.getAttribute('aria-label') ?? (el.placeholder || el.textContent) ?? '').replace(/\s+/g, ' ').trim().slice(0, 30)}"`;
    const shown = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
    const found = [];
    const overflow = document.documentElement.scrollWidth - document.documentElement.clientWidth;
    if (overflow > 0) found.push(`the page is ${overflow} px wider than the window`);
    for (const popover of document.querySelectorAll('.topbar-dropdown, .notification-center, .library-filter-popover, .library-game-menu[open] > .library-game-menu-content')) {
      if (!shown(popover)) continue;
      const box = popover.getBoundingClientRect();
      if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) {
        found.push(`${name(popover)} runs past the window (${Math.round(box.left)},${Math.round(box.top)} to ${Math.round(box.right)},${Math.round(box.bottom)})`);
      }
    }
    const controls = root.querySelectorAll('button, a[href], input:not([type=hidden]), select, textarea, summary, [role=button], [role=menuitem], [tabindex]:not([tabindex="-1"])');
    for (const control of controls) {
      if (!shown(control)) continue;
      let box = control.getBoundingClientRect();
      if (box.width < 1 || box.height < 1) continue;
      if (box.top + box.height / 2 < 0 || box.top + box.height / 2 >= innerHeight) {
        // Only up or down: a sideways scroll would bring a clipped control into view.
        const across = [];
        for (let el = control.parentElement; el; el = el.parentElement) across.push([el, el.scrollLeft]);
        control.scrollIntoView({ block: 'center', inline: 'nearest' });
        for (const [el, left] of across) el.scrollLeft = left;
        await frames();
        box = control.getBoundingClientRect();
      }
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = x >= 0 && x < innerWidth ? document.elementFromPoint(x, y) : null;
      if (hit === control || control.contains(hit)) continue;
      found.push(`${label(control)} at ${Math.round(x)},${Math.round(y)} is under ${hit ? label(hit) : 'the window’s edge'}`);
    }
    for (const select of root.querySelectorAll('select')) {
      if (shown(select) && getComputedStyle(select).appearance !== 'none') found.push(`${label(select)} is drawn by the web view`);
    }
    // The web view's own placeholder colour, which differs from one web view to another: seen on
    // a field that the page's style sheets do not reach.
    const probe = document.createElement('div');
    const field = probe.attachShadow({ mode: 'open' }).appendChild(document.createElement('input'));
    field.placeholder = 'probe';
    document.body.append(probe);
    const ownPlaceholder = getComputedStyle(field, '::placeholder').color;
    probe.remove();
    for (const input of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      if (shown(input) && getComputedStyle(input, '::placeholder').color === ownPlaceholder) found.push(`${label(input)} keeps the web view's own placeholder colour`);
    }
    for (const title of root.querySelectorAll('h1, h2, h3, h4, .library-game-entry')) {
      if (shown(title) && title.scrollWidth > title.clientWidth + 1) found.push(`${label(title)} is cut short`);
    }
    return found;
  }, scope ?? null);
}

// Every visible control inside `scope` (an open modal dialog wins) that looks the same focused
// by the keyboard as unfocused, itself and its box (a search field marks the box around it).
function focusFaults(page, scope) {
  return page.evaluate((scopeSelector) => {
    const dialog = [...document.querySelectorAll('dialog')].find((d) => d.open && d.matches(':modal'));
    const root = dialog ?? (scopeSelector ? document.querySelector(scopeSelector) : document.body);
    const PROPERTIES = ['outlineStyle', 'outlineWidth', 'outlineColor', 'borderTopColor', 'borderBottomColor', 'borderLeftColor', 'boxShadow', 'backgroundColor', 'color', 'textDecorationLine'];
    const looks = (el) => [el, el.parentElement].map((node) => {
      const style = getComputedStyle(node);
      return PROPERTIES.map((name) => style[name]).join('|');
    }).join('/');
    const found = [];
    const controls = root.querySelectorAll('button, a[href], input:not([type=hidden]), select, textarea, summary, [tabindex]:not([tabindex="-1"])');
    const before = document.activeElement;
    for (const control of controls) {
      if (!control.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) || control.disabled) continue;
      if (control === document.activeElement) control.blur();
      // The end state at once, not the first frame of a transition.
      for (const node of [control, control.parentElement]) node.style.setProperty('transition', 'none', 'important');
      const unfocused = looks(control);
      control.focus({ preventScroll: true });
      if (document.activeElement !== control) continue;
      if (looks(control) === unfocused) {
        const name = `${control.tagName.toLowerCase()}${control.id ? `#${control.id}` : ''}${typeof control.className === 'string' && control.className ? `.${control.className.trim().split(/\s+/).join('.')}` : ''}`;
        found.push(`${name} "${(control.getAttribute('aria-label') ?? control.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 30)}" shows no focus`);
      }
      control.blur();
      // The unfocused look is taken on before the transitions come back, or they would run from
      // the focused look to it while the next checks read the page.
      looks(control);
      for (const node of [control, control.parentElement]) node.style.removeProperty('transition');
    }
    if (before instanceof HTMLElement) before.focus({ preventScroll: true });
    return found;
  }, scope ?? null);
}

// Text over pictures and fixed dark surfaces, which the accessibility engine cannot judge: every
// visible text inside `scope` (an open modal dialog wins) against the pixels drawn behind it,
// read from a screenshot of the window with every text made transparent. A text fails when more
// than a sliver of its line boxes (the rims where a border or a picture's edge is smoothed) lies
// under 4.5:1.
async function drawnContrastFaults(page, scope) {
  const texts = await page.evaluate((scopeSelector) => {
    const dialog = [...document.querySelectorAll('dialog')].find((d) => d.open && d.matches(':modal'));
    const root = dialog ?? (scopeSelector ? document.querySelector(scopeSelector) : document.body);
    const shown = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
    const rgba = (colour) => {
      const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
      return [r, g, b, a];
    };
    const opacityOf = (el) => {
      let opacity = 1;
      for (let node = el; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
      return opacity;
    };
    // A box cut to the window and to every ancestor that clips what overflows it.
    const visiblePart = (rect, el) => {
      let [left, top, right, bottom] = [rect.left, rect.top, rect.right, rect.bottom];
      for (let node = el; node && node !== document.documentElement; node = node.parentElement) {
        const style = getComputedStyle(node);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const box = node.getBoundingClientRect();
        left = Math.max(left, box.left + node.clientLeft);
        top = Math.max(top, box.top + node.clientTop);
        right = Math.min(right, box.left + node.clientLeft + node.clientWidth);
        bottom = Math.min(bottom, box.top + node.clientTop + node.clientHeight);
      }
      [left, top] = [Math.max(0, Math.ceil(left)), Math.max(0, Math.ceil(top))];
      [right, bottom] = [Math.min(innerWidth, Math.floor(right)), Math.min(innerHeight, Math.floor(bottom))];
      return right - left >= 1 && bottom - top >= 1 ? { left, top, right, bottom } : null;
    };
    // Not under something else drawn on top of it (a menu, a dialog's backdrop).
    const onTop = (box, el) => {
      const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
      return hit !== null && (hit === el || el.contains(hit) || hit.contains(el));
    };
    const name = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}`;
    const found = [];
    const add = (el, text, colour, rects) => {
      const boxes = rects.map((rect) => visiblePart(rect, el)).filter((box) => box && onTop(box, el));
      if (boxes.length === 0) return;
      const [r, g, b, a] = rgba(colour);
      found.push({ label: `${name(el)} "${text.replace(/\s+/g, ' ').trim().slice(0, 30)}"`, colour: [r, g, b, a * opacityOf(el)], boxes });
    };
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!node.textContent.trim() || !el || el.closest('select, textarea, :disabled') || !shown(el)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      add(el, node.textContent, getComputedStyle(el).color, [...range.getClientRects()]);
    }
    // Fields draw their value, or their placeholder, inside their content box.
    for (const field of root.querySelectorAll('input:not([type=checkbox], [type=radio], [type=file], [type=hidden]), textarea, select')) {
      if (!shown(field) || field.disabled) continue;
      const style = getComputedStyle(field);
      const box = field.getBoundingClientRect();
      const inset = (side) => parseFloat(style[`padding${side}`]) + parseFloat(style[`border${side}Width`]);
      const content = new DOMRect(box.left + inset('Left'), box.top + inset('Top'), box.width - inset('Left') - inset('Right'), box.height - inset('Top') - inset('Bottom'));
      if (field instanceof HTMLSelectElement) {
        add(field, field.selectedOptions[0]?.textContent ?? '', style.color, [content]);
      } else if (field.value) {
        add(field, field.value, style.color, [content]);
      } else if (field.placeholder) {
        const hint = getComputedStyle(field, '::placeholder');
        const [r, g, b, a] = rgba(hint.color);
        add(field, `placeholder ${field.placeholder}`, `rgba(${r}, ${g}, ${b}, ${a * Number(hint.opacity)})`, [content]);
      }
    }
    return found;
  }, scope ?? null);
  if (texts.length === 0) return [];

  // Only the text goes: transitions would otherwise fade it out while the picture is taken.
  await page.evaluate(() => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(`*, *::before, *::after, *::placeholder, *::marker {
      color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important;
      text-decoration-color: transparent !important; caret-color: transparent !important; transition: none !important; }`);
    window.__textHidden = sheet;
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  });
  const picture = await page.screenshot({ type: 'png', animations: 'disabled' });
  await page.evaluate(() => {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.__textHidden);
  });
  await page.evaluate(() => Promise.allSettled(document.getAnimations().map((animation) => animation.finished)));

  return page.evaluate(async ({ png, texts }) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data, width } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const channel = (c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    const luminance = (r, g, b) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const found = [];
    for (const { label, colour: [r, g, b, a], boxes } of texts) {
      let pixels = 0;
      const poor = [];
      for (const { left, top, right, bottom } of boxes) {
        for (let y = top; y < bottom; y += 1) {
          for (let x = left; x < right; x += 1) {
            const at = (y * width + x) * 4;
            const [br, bg, bb] = [data[at], data[at + 1], data[at + 2]];
            const text = luminance(r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a));
            const behind = luminance(br, bg, bb);
            const ratio = (Math.max(text, behind) + 0.05) / (Math.min(text, behind) + 0.05);
            pixels += 1;
            if (ratio < 4.5) poor.push(ratio);
          }
        }
      }
      if (poor.length > pixels * 0.02) {
        poor.sort((x, y) => x - y);
        found.push(`${label} is drawn at ${poor[Math.floor(poor.length / 2)].toFixed(2)}:1 over ${Math.round((100 * poor.length) / pixels)} % of what lies behind it`);
      }
    }
    return found;
  }, { png: picture.toString('base64'), texts });
}

const click = (page, selector) => page.$eval(selector, (el) => el.click());
const pressEscape = (page) => page.keyboard.press('Escape');

// The states of the page to inspect, each a name, the steps that reach it, the part of the
// page it concerns (for the pointer check) and the steps that leave it.
const PLAYER_STATES = [
  { name: 'overview', show: (page) => openView(page, 'overview') },
  { name: 'discover', show: async (page) => { await openView(page, 'discover'); await page.waitForSelector('#discover-games .storefront-row'); } },
  {
    name: 'game page',
    show: async (page) => {
      await openView(page, 'discover');
      await page.waitForSelector('#discover-games .storefront-row h2');
      await page.evaluate(() => document.querySelector('#discover-games .storefront-row h2').click());
      await page.waitForSelector('#game-detail.active');
    },
  },
  {
    name: 'cart',
    show: async (page) => {
      await openView(page, 'discover');
      await page.waitForSelector('#discover-games .storefront-row');
      await page.evaluate(() => {
        const add = [...document.querySelectorAll('#discover-games .storefront-row button')].find((b) => b.textContent === 'Add to cart');
        add?.click();
      });
      await click(page, '#open-cart');
      await page.waitForSelector('#cart.active');
    },
  },
  { name: 'library', show: async (page) => { await openView(page, 'library'); await page.waitForSelector('#library .library-game-row'); } },
  {
    name: 'library filters',
    scope: '#library-filter-popover',
    // From the view's top, where a user finds the button.
    show: async (page) => { await openView(page, 'library'); await click(page, '#library-filter-toggle'); },
    hide: pressEscape,
  },
  {
    name: 'library menu',
    scope: '.library-game-menu[open]',
    show: async (page) => {
      await openView(page, 'library');
      await click(page, '#library .library-game-menu summary');
      await page.waitForSelector('.library-game-menu[open] .library-dlc-note');
    },
  },
  {
    name: 'uninstall confirmation',
    show: async (page) => {
      await page.evaluate(() => {
        const action = [...document.querySelectorAll('#library .library-menu-action')].find((b) => b.textContent.startsWith('Uninstall completely'));
        action.click();
      });
      await page.waitForFunction(() => document.getElementById('app-modal').open);
    },
    hide: (page) => click(page, '#app-modal-cancel'),
  },
  { name: 'downloads', show: (page) => openView(page, 'downloads') },
  { name: 'profile', show: async (page) => { await click(page, '#profile-shortcut'); await page.waitForSelector('#profile-friends .profile-person'); } },
  {
    name: 'public profile',
    show: async (page) => {
      await click(page, '#profile-friends .small-action');
      await page.waitForFunction(() => document.querySelectorAll('#public-profile-games .storefront-row').length > 0);
    },
    hide: (page) => click(page, '#public-profile-close'),
  },
  {
    name: 'messages',
    show: async (page) => {
      await click(page, '[data-menu-toggle="friends-menu"]');
      await click(page, '[data-friends-action="messages"]');
      await page.waitForSelector('#messages.active');
    },
  },
  { name: 'settings', show: (page) => openView(page, 'settings') },
  ...['view-menu', 'friends-menu', 'support-menu'].map((menu) => ({
    name: menu, scope: `#${menu}`, show: (page) => click(page, `[data-menu-toggle="${menu}"]`), hide: pressEscape,
  })),
  {
    name: 'support dialog',
    show: async (page) => {
      await click(page, '[data-menu-toggle="support-menu"]');
      await click(page, '[data-support-topic="getting-started"]');
      await page.waitForFunction(() => document.getElementById('support-dialog').open);
    },
    hide: (page) => click(page, '#support-dialog-close'),
  },
  {
    name: 'notifications',
    scope: '#notification-center',
    show: async (page) => {
      await page.evaluate(() => window.ulvaraNotify({ title: 'Star Run downloaded', body: 'Version 1.0.0 is ready to play.', type: 'download' }));
      await click(page, '#notification-center-toggle');
    },
    hide: (page) => click(page, '#notification-center-close'),
  },
];

const PUBLISHER_STATES = [
  { name: 'publisher', show: async (page) => { await click(page, '#publisher-nav'); await page.waitForSelector('.publisher-game-card'); } },
  {
    name: 'submit for review',
    show: async (page) => {
      await page.evaluate(() => [...document.querySelectorAll('.publisher-game-actions button')].find((b) => /review/i.test(b.textContent)).click());
      await page.waitForFunction(() => document.getElementById('submit-review-dialog').open);
    },
    hide: (page) => click(page, '#cancel-review-submit'),
  },
  {
    name: 'release dialog',
    show: async (page) => {
      await page.evaluate(() => [...document.querySelectorAll('.publisher-game-actions button')].find((b) => /update/i.test(b.textContent)).click());
      await page.waitForFunction(() => document.getElementById('publisher-release-dialog').open);
    },
    hide: (page) => click(page, '#publisher-release-cancel'),
  },
];

const ADMIN_STATES = [
  { name: 'review queue', show: async (page) => { await click(page, '#admin-review-nav'); await page.waitForSelector('.admin-review-card'); } },
];

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const DRAFT = {
  genre: 'Puzzle', shortDescription: 'Short.', description: 'Long.', priceCents: 0, languages: ['English'], platforms: ['windows'],
  logoUrl: '', screenshots: [], requirements: {}, contentNotes: '', archive: null,
};

// A game of the publisher's with a build, sent for review when `submit`.
async function publisherGame(token, title, submit) {
  const { game } = await env.as(token, 'POST', '/api/publisher/games', { ...DRAFT, title });
  const bytes = zipBytes([{ name: 'Game/Game.exe', size: 500 }]);
  const { uploadSessionId } = await env.as(token, 'POST', `/api/publisher/games/${game.id}/uploads`, {
    name: 'build.zip', size: bytes.length, version: '1.0.0', sha256: sha256(bytes), releaseNotes: '', executablePath: '',
  });
  await env.as(token, 'PUT', `/api/publisher/uploads/${uploadSessionId}/parts/1`, undefined, bytes);
  await env.as(token, 'POST', `/api/publisher/uploads/${uploadSessionId}/complete`, {});
  if (submit) await env.as(token, 'POST', `/api/publisher/games/${game.id}/submit`, {});
  return game.id;
}

// Publisher games: one approved (it takes updates), one draft (to send for review), one waiting
// in the review queue.
async function seedPublisherGames() {
  for (const account of [ACCOUNTS.publisher, ACCOUNTS.admin]) await env.control('POST', '/users', { email: account.email, loginCodeRequired: false });
  const publisher = await env.sessionOf(ACCOUNTS.publisher);
  const admin = await env.sessionOf(ACCOUNTS.admin);
  const approved = await publisherGame(publisher.accessToken, 'Lantern Keep', true);
  await env.as(admin.accessToken, 'POST', `/api/admin/reviews/${approved}/decision`, { action: 'approved', note: '' });
  await publisherGame(publisher.accessToken, 'Moth & Lamp', false);
  await publisherGame(publisher.accessToken, 'Quiet Loom', true);
}

// Walks the states in both themes at both sizes and answers every finding, each once per theme
// and size (at the first state that shows it: the frame is in every state).
async function inspect(account, states) {
  const findings = [];
  const seen = new Set();
  const note = (where, finding) => {
    const key = `${where.theme} ${where.size} ${finding}`;
    if (seen.has(key)) return;
    seen.add(key);
    findings.push(`${where.theme} ${where.size} ${where.state}: ${finding}`);
  };
  for (const theme of THEMES) {
    const session = await env.openSignedIn({
      account,
      storage: { 'ulvara-launcher-theme': theme, 'ulvara-auto-check-updates': 'false' },
      beforeLoad: async ({ native, context }) => {
        native.setInstalled([installedGame('star-run', 'Star Run', '1.2.0'), installedGame('moon-base', 'Moon Base', '0.9')]);
        await context.addInitScript(trackRequests);
      },
    });
    const { page } = session;
    assert.equal(await page.getAttribute('html', 'data-theme'), theme);
    // A key press first: focus moved by the script then shows as keyboard focus.
    await page.keyboard.press('Shift');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const state of states) {
        const where = { theme, size: `${size.width}×${size.height}`, state: state.name };
        // From the top of the page: a view switch scrolls there smoothly, over frames that the
        // checks would read (an animation that the page's animation list does not hold).
        await page.evaluate(() => window.scrollTo({ top: 0, behavior: 'instant' }));
        await state.show(page);
        // Menus and panels run an entry animation, views load: read them at rest.
        await settle(page);
        for (const finding of await layoutFaults(page, state.scope)) note(where, finding);
        // What the pointer check scrolled into sight loads and draws.
        await settle(page);
        for (const finding of await focusFaults(page, state.scope)) note(where, finding);
        await settle(page);
        for (const finding of await axeFindings(page)) note(where, finding);
        for (const finding of await drawnContrastFaults(page, state.scope)) note(where, finding);
        await state.hide?.(page);
      }
    }
  }
  return findings;
}

describe('every view in both themes at 1360×860 and 960×640', { timeout: 600000 }, () => {
  it('the player: readable, with no control out of the pointer’s reach', async () => {
    const findings = await inspect(ACCOUNTS.player, PLAYER_STATES);
    assert.deepEqual(findings, []);
  });

  it('the publisher and the administrator: their workspaces and dialogs', async () => {
    await seedPublisherGames();
    const findings = [
      ...await inspect(ACCOUNTS.publisher, PUBLISHER_STATES),
      ...await inspect(ACCOUNTS.admin, ADMIN_STATES),
    ];
    assert.deepEqual(findings, []);
  });
});
