// Every control stays readable hovered, focused by the keyboard and pressed, in both themes: its
// text at 4.5:1 (an icon alone at 3:1) against the colours drawn behind it, its own background
// and those of the surfaces it sits on. The controls come from the page itself: every button,
// link and summary of the built page's markup, and, for each rule of the built style sheet that
// styles one of those states, the elements that rule reaches (built from its selector inside the
// container where the scripts put them when the markup holds none). The states are forced with
// the browser's own developer protocol, as its inspector does.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment } from '../harness.js';

const env = useEnvironment();

const THEMES = ['dark', 'light'];
// Pressing a control hovers it and gives it focus without the keyboard's focus ring; the
// elements around it are hovered, pressed or hold the focus with it.
const STATES = [
  { name: 'hovered', control: ['hover'], around: ['hover'] },
  { name: 'focused', control: ['focus', 'focus-visible'], around: ['focus-within'] },
  { name: 'pressed', control: ['hover', 'active', 'focus'], around: ['hover', 'active', 'focus-within'] },
];

// Where the scripts put the elements they build, for a selector whose first class names one:
// the containers in the markup with the elements between, and the element's own tag where it
// is not a button or a plain box.
const BUILT = {
  'remove-button': { in: ['#friend-requests .profile-person .profile-row-actions', '#downloads-list .download-history-item .download-row-actions'] },
  'small-action': { in: ['#profile-friends .profile-person .profile-row-actions'] },
  'profile-open-button': { in: ['#public-profile-games .profile-person .profile-person-copy'] },
  'notification-card': { in: ['#notification-list'], tag: 'article' },
  'notification-card-actions': { in: ['#notification-list article.notification-card'] },
  'download-row-actions': { in: ['#downloads-list article.download-history-item'] },
  'storefront-row': { in: ['#discover-games'], tag: 'article' },
  'discover-open': { in: ['#discover-games article.storefront-row'], tag: 'a' },
  'cart-item': { in: ['#cart-items'], tag: 'article' },
  'cart-remove': { in: ['#cart-items article.cart-item'] },
  'library-game-entry': { in: ['#library-game-list .library-game-row'] },
  'library-game-menu': { in: ['#library-game-list .library-game-row'] },
  'library-menu-action': { in: ['#library-game-list .library-game-row details.library-game-menu[open] .library-game-menu-content'] },
  'message-conversation': { in: ['#messages-conversations'] },
  'admin-review-card': { in: ['#admin-review-list'], tag: 'article' },
};

// The built page's markup and style sheets in a page of their own, its scripts left out (they
// would redraw the containers), without transitions (the end state of each change is read) and
// in `theme`; marks each control with data-control and the elements around it with
// data-control-around, and answers the controls' names.
function buildFixture({ theme, built }) {
  const STATE = /:(hover|focus-visible|focus-within|focus|active)(?![\w-])/;
  return (async () => {
    const html = await (await fetch('/')).text();
    const source = new DOMParser().parseFromString(html, 'text/html');
    const loads = [];
    for (const el of source.head.querySelectorAll('link[rel=stylesheet], style')) {
      const copy = document.importNode(el, true);
      if (copy instanceof HTMLLinkElement) loads.push(new Promise((done, fail) => { copy.onload = done; copy.onerror = () => fail(new Error(`${copy.href} did not load`)); }));
      document.head.append(copy);
    }
    const still = document.createElement('style');
    still.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; }';
    document.head.append(still);
    for (const script of source.body.querySelectorAll('script')) script.remove();
    document.body.replaceChildren(...[...source.body.childNodes].map((node) => document.importNode(node, true)));
    document.documentElement.dataset.theme = theme;
    await Promise.all(loads);

    const CONTROLS = 'button, a[href], summary, [role=button], [role=menuitem]';
    // Fields hold text; boxes to tick and pickers of files draw none.
    const textless = (el) => el.matches('input:is([type=checkbox], [type=radio], [type=range], [type=file], [type=color], [type=hidden])');
    const controls = new Set(document.body.querySelectorAll(CONTROLS));

    // Selectors split at top-level commas or combinators.
    const splitTop = (text, at) => {
      const parts = [];
      let depth = 0;
      let quote = null;
      let start = 0;
      for (let i = 0; i < text.length; i += 1) {
        const c = text[i];
        if (quote) { if (c === quote) quote = null; continue; }
        if (c === '"' || c === "'") quote = c;
        else if (c === '(' || c === '[') depth += 1;
        else if (c === ')' || c === ']') depth -= 1;
        else if (depth === 0 && at.includes(c)) { parts.push(text.slice(start, i)); start = i + 1; }
      }
      parts.push(text.slice(start));
      return parts.map((part) => part.trim()).filter(Boolean);
    };
    // A compound as an element: its tag (`fallback` when it names none), id, classes and attributes.
    const elementOf = (compound, fallback) => {
      const tag = compound.match(/^[a-z][\w-]*/i)?.[0] ?? fallback;
      const el = document.createElement(tag);
      for (const [, kind, name] of compound.matchAll(/([#.])([\w-]+)/g)) {
        if (kind === '#') el.id = name;
        else el.classList.add(name);
      }
      for (const [, name, value] of compound.matchAll(/\[([\w-]+)(?:="?([^"\]]*)"?)?\]/g)) el.setAttribute(name, value ?? '');
      return el;
    };
    // Surfaces for a control that lives nowhere in particular: the page, a card and a raised panel.
    let plain = null;
    const plainSurfaces = () => {
      plain ??= ['--bg', '--panel', '--panel-2'].map((token) => {
        const surface = document.createElement('div');
        surface.style.background = `var(${token})`;
        surface.dataset.surface = token;
        document.body.append(surface);
        return surface;
      });
      return plain;
    };

    const rules = [];
    const walk = (list) => {
      for (const rule of list) {
        if (rule instanceof CSSStyleRule) rules.push(rule.selectorText);
        if ('cssRules' in rule) walk(rule.cssRules);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    for (const selector of rules.flatMap((text) => splitTop(text, ','))) {
      if (!STATE.test(selector) || selector.includes('::')) continue;
      // The rule's elements: the first alternative of :is(), no negation, no state.
      let plainSelector = selector.replace(/:is\(([^,)]*)[^)]*\)/g, '$1').replace(/:not\([^)]*\)/g, '');
      while (STATE.test(plainSelector)) plainSelector = plainSelector.replace(STATE, '');
      const root = plainSelector.match(/^:root((?:\[[^\]]*\])*)\s*/);
      if (root) {
        if (!document.documentElement.matches(`:root${root[1]}`)) continue;
        plainSelector = plainSelector.slice(root[0].length);
      }
      const found = [...document.body.querySelectorAll(plainSelector)];
      for (const el of found) if (!textless(el)) controls.add(el);
      const compounds = splitTop(plainSelector.replace(/\s*([>+~])\s*/g, ' '), ' ').map((compound) => compound.replace(/:[\w-]+/g, ''));
      const key = compounds[0].match(/\.([\w-]+)/)?.[1];
      if (found.length > 0 && !(key in built)) continue;
      const places = built[key]?.in ?? [null];
      for (const place of places) {
        let parent;
        let chain = compounds;
        if (place) {
          const [host, ...between] = splitTop(place, ' ');
          parent = document.querySelector(host);
          if (!parent) throw new Error(`${host}, where the scripts put ${key}, is not in the page`);
          chain = [...between, ...compounds];
        }
        for (const surface of parent ? [parent] : plainSurfaces()) {
          let at = surface;
          chain.forEach((compound, i) => {
            const last = i === chain.length - 1;
            const el = elementOf(compound, (i === chain.length - compounds.length ? built[key]?.tag : null) ?? (last ? 'button' : 'div'));
            if (last) el.textContent = 'Sample';
            if (el instanceof HTMLAnchorElement) el.href = '#';
            if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.value = 'Sample';
            if (el instanceof HTMLSelectElement) el.append(new Option('Sample'));
            at.append(el);
            at = el;
          });
          at.dataset.rule = `${selector} ${place ? `in ${splitTop(place, ' ')[0]}` : `on ${surface.dataset.surface}`}`;
          controls.add(at);
        }
      }
    }

    const names = [];
    for (const control of controls) {
      if (control.matches(':disabled')) continue;
      const name = control.dataset.rule ?? `${control.tagName.toLowerCase()}${control.id ? `#${control.id}` : ''}${[...control.classList].map((c) => `.${c}`).join('')}`
        + ` "${(control.getAttribute('aria-label') ?? (control.placeholder || control.name || control.textContent)).replace(/\s+/g, ' ').trim().slice(0, 24)}"`;
      control.dataset.control = String(names.length);
      names.push(name);
      for (let el = control.parentElement; el && el !== document.documentElement; el = el.parentElement) el.dataset.controlAround = '';
    }
    return names;
  })();
}

// For each marked control: every text it draws with its colour and the colours that may lie
// behind it (each colour of a gradient that covers a surface), or, for a control that holds no
// text, its icon's colour. A picture behind is named: the views' own test reads those.
function measure() {
  const rgba = (colour) => {
    const srgb = colour.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/);
    if (srgb) return [...srgb.slice(1, 4).map((v) => Number(v) * 255), srgb[4] === undefined ? 1 : Number(srgb[4])];
    const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
    return [r, g, b, a];
  };
  const over = ([r, g, b, a], [br, bg, bb]) => [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)];
  // Each surface from the element outwards, down to the first opaque one: its colour and the
  // stops of the gradients painted over all of it (small ones, a select's arrow, left out).
  const behind = (el) => {
    const surfaces = [];
    let picture = null;
    for (let node = el; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const colour = rgba(style.backgroundColor);
      const covering = style.backgroundImage.includes('gradient') && /^(auto|cover|100%)/.test(style.backgroundSize);
      const stops = covering ? style.backgroundImage.match(/(rgba?|color)\([^)]*\)/g).map(rgba) : [];
      if (style.backgroundImage.includes('url(')) picture ??= node.tagName.toLowerCase();
      surfaces.push({ colour, stops });
      if (colour[3] === 1 || (stops.length > 0 && stops.every((stop) => stop[3] === 1))) break;
    }
    let colours = [[255, 255, 255]];
    for (const { colour, stops } of surfaces.reverse()) {
      colours = colours.map((under) => over(colour, under));
      if (stops.length > 0) colours = colours.flatMap((under) => stops.map((stop) => over(stop, under)));
    }
    return { colours, picture };
  };
  const opacity = (el) => {
    let value = 1;
    for (let node = el; node; node = node.parentElement) value *= Number(getComputedStyle(node).opacity);
    return value;
  };
  const drawn = (el) => {
    const style = getComputedStyle(el).color;
    const [r, g, b, a] = rgba(style);
    const { colours, picture } = behind(el);
    return { style, picture, pairs: colours.map((colour) => ({ text: over([r, g, b, a * opacity(el)], colour), behind: colour })) };
  };
  return [...document.querySelectorAll('[data-control]')].map((control) => {
    const owners = new Set();
    if (control.matches('input, textarea, select')) owners.add(control);
    else {
      const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.textContent.trim() && getComputedStyle(node.parentElement).display !== 'none') owners.add(node.parentElement);
      }
    }
    const icon = owners.size === 0;
    return { index: Number(control.dataset.control), icon, texts: (icon ? [control] : [...owners]).map(drawn) };
  });
}

function contrast(first, second) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((part) => {
      const c = part / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

const hex = (rgb) => `#${rgb.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

// Forces the state's pseudo-classes on every control and the elements around it, reads every
// control, then lets them go.
async function readInState(page, cdp, state) {
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const nodes = async (selector) => (await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector })).nodeIds;
  const controls = new Set(await nodes('[data-control]'));
  const forced = new Map();
  for (const nodeId of await nodes('[data-control-around]')) forced.set(nodeId, state.around);
  for (const nodeId of controls) forced.set(nodeId, [...new Set([...(forced.get(nodeId) ?? []), ...state.control])]);
  for (const [nodeId, forcedPseudoClasses] of forced) await cdp.send('CSS.forcePseudoState', { nodeId, forcedPseudoClasses });
  const seen = await page.evaluate(measure);
  for (const nodeId of forced.keys()) await cdp.send('CSS.forcePseudoState', { nodeId, forcedPseudoClasses: [] });
  return seen;
}

describe('controls in their states', () => {
  it('keep their text at 4.5:1 and their icons at 3:1 hovered, focused and pressed, in both themes', async () => {
    const faults = [];
    let walked = 0;
    for (const theme of THEMES) {
      const { page } = await env.openPage({ goto: false });
      const address = `${env.pageUrl}/control-states-fixture`;
      await page.route(address, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><html lang="en"><head><title>Controls</title></head><body></body></html>' }));
      await page.goto(address);
      const names = await page.evaluate(buildFixture, { theme, built: BUILT });
      assert.ok(names.some((name) => name.startsWith('.remove-button:hover in #downloads-list')), 'the rules of the style sheet are walked');
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      for (const state of STATES) {
        for (const { index, icon, texts } of await readInState(page, cdp, state)) {
          walked += 1;
          const least = icon ? 3 : 4.5;
          for (const { style, picture, pairs } of texts) {
            if (picture) continue;
            for (const { text, behind } of pairs) {
              const ratio = contrast(text, behind);
              if (ratio < least) faults.push(`${theme} ${state.name} ${names[index]}: ${style} → ${hex(text)} on ${hex(behind)} is ${ratio.toFixed(2)}:1`);
            }
          }
        }
      }
      await cdp.detach();
    }
    assert.ok(walked > 300, `${walked} controls and states`);
    assert.deepEqual(faults, []);
  });
});
