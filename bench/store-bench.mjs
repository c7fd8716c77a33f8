#!/usr/bin/env node
// Discover with a large catalogue, in Chromium: the development service gets 1,000 more games
// through its control API, then the built page measures, as medians over several runs,
//   - the first Discover render: from showing the view to the painted list of every row, with
//     the catalogue and cart replies and the installed games answered inside the page (so the
//     figure is the page's own work: reading the replies, building and laying out the rows);
//   - the same with the real requests to the service;
//   - one search keystroke: the filter and the list shown again, up to the next painted frame:
//     the first letter typed over the whole list, a keystroke that narrows the list to a few
//     rows, and the worst cases, a letter that brings back nearly every row at once, from a
//     text that matched nothing or from one that matched a few rows. Rows placed over later
//     frames count too: each keystroke also gives the time until every row is in place and the
//     longest frame meanwhile (between frames after the one that showed the keystroke). The time
//     to the next frame includes the wait for that frame to begin, which the page does not
//     choose; the frame's own work is given beside it. The frame ends at the first task after it:
//     work the page queues for after the frame belongs to the next one.
// Aims: first render ≤ 100 ms, a keystroke ≤ 16 ms to the next frame at the 95th percentile.
//
// Usage: node bench/store-bench.mjs [--games N] [--runs N]   (after `node ui/build.mjs`)

import { parseArgs } from 'node:util';
import { startEnvironment, ACCOUNTS } from '../tests/ui/harness.js';

const { values } = parseArgs({ options: { games: { type: 'string', default: '1000' }, runs: { type: 'string', default: '15' } } });
const games = Number(values.games);
const runs = Number(values.runs);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const p95 = (list) => [...list].sort((a, b) => a - b)[Math.ceil(list.length * 0.95) - 1];
const format = (list) => `median ${median(list).toFixed(1)} ms (p95 ${p95(list).toFixed(1)}, min ${Math.min(...list).toFixed(1)}, max ${Math.max(...list).toFixed(1)})`;


// In the page: shows Discover as after a sign-in (from another view, its list empty) and
// answers the time until the list holds `expected` rows and the next frame has been painted.
async function timeDiscover(expected) {
  const list = document.getElementById('discover-games');
  document.querySelector('.nav-item[data-view="overview"]').click();
  list.replaceChildren();
  await new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 50)));
  return new Promise((done) => {
    const start = performance.now();
    const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    const observer = new MutationObserver(() => {
      if (list.querySelectorAll(':scope > .storefront-row').length !== expected) return;
      observer.disconnect();
      painted();
    });
    observer.observe(list, { childList: true });
    document.querySelector('.nav-item[data-view="discover"]').click();
  });
}

// In the page: types the text into the search field as one input event and answers the time
// of the handler alone, up to the next painted frame, and until the list holds `expected` rows
// (with the longest gap between frames until then).
function timeKeystroke([text, expected]) {
  return new Promise((done) => {
    const list = document.getElementById('discover-games');
    const field = document.getElementById('global-game-search');
    const start = performance.now();
    // Asked for before the keystroke, so that the frame's first callback and the first task after
    // it are these: the page's own callbacks count as the frame's work, and what the page queues
    // for after the frame is not counted in it.
    requestAnimationFrame((frameTime) => {
      // The frame begins: what follows up to the task after it is the frame's own work.
      const began = performance.now();
      setTimeout(() => {
        const frame = performance.now() - start;
        const work = performance.now() - began;
        // Frames are counted from the one that showed the keystroke.
        let last = frameTime;
        let longest = 0;
        const watch = (now) => {
          longest = Math.max(longest, now - last);
          last = now;
          if (expected >= 0 && list.querySelectorAll(':scope > .storefront-row').length !== expected) requestAnimationFrame(watch);
          else setTimeout(() => done({ handler, frame, work, settled: performance.now() - start, longest }), 0);
        };
        requestAnimationFrame(watch);
      }, 0);
    });
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    const handler = performance.now() - start;
  });
}

const env = await startEnvironment();
try {
  const seeded = await env.control('POST', '/catalogue/games', { generate: games });
  const { json: login } = await env.api('POST', '/api/auth/login', ACCOUNTS.player);
  const { page } = await env.openPage({ stored: { accessToken: login.accessToken, refreshToken: login.refreshToken } });
  await page.waitForFunction((count) => document.querySelectorAll('#discover-games .storefront-row').length === count, seeded.total, { timeout: 60000 });
  console.log(`Catalogue: ${seeded.total} games (${games} generated); Chromium ${page.context().browser().version()}; ${runs} runs each.`);

  const withService = [];
  for (let run = 0; run < runs; run += 1) withService.push(await page.evaluate(timeDiscover, seeded.total));

  // The same replies, and the installed-games call, answered inside the page: what is left is
  // the page's own work (the launcher's bridge answers a call in about a millisecond; the test's
  // bridge goes through this process and would count its own delays).
  const auth = { authorization: `Bearer ${login.accessToken}` };
  const discoverReply = await (await fetch(`${env.devUrl}/api/discover`, { headers: auth })).text();
  const cartReply = await (await fetch(`${env.devUrl}/api/store/cart`, { headers: auth })).text();
  await page.evaluate(([discover, cart]) => {
    const real = window.fetch.bind(window);
    const reply = (body) => Promise.resolve(new Response(body, { headers: { 'content-type': 'application/json' } }));
    window.fetch = (url, init) => {
      const path = new URL(String(url)).pathname;
      if (path === '/api/discover') return reply(discover);
      if (path === '/api/store/cart' && (init?.method ?? 'GET') === 'GET') return reply(cart);
      return real(url, init);
    };
    window.addEventListener('ulvara-bridge-request', (event) => {
      const request = JSON.parse(event.detail);
      if (request.kind !== 'invoke' || request.cmd !== 'get_installed_games') return;
      const detail = JSON.stringify({ id: request.id, ok: true, value: [] });
      setTimeout(() => window.dispatchEvent(new CustomEvent('ulvara-bridge-response', { detail })), 0);
    });
  }, [discoverReply, cartReply]);
  const pageOnly = [];
  for (let run = 0; run < runs; run += 1) pageOnly.push(await page.evaluate(timeDiscover, seeded.total));

  const keystrokes = {};
  const cases = [
    ['"a" typed into the empty field', '', 'a'],
    ['"1" narrowing "amber harbor " to a few rows', 'amber harbor ', 'amber harbor 1'],
    ['"a" replacing a text that matched nothing', 'zzz', 'a'],
    ['"a" replacing a text that matched a few rows', 'amber harbor 1', 'a'],
  ];
  // How many rows a text shows once the list has settled, by the page's own rule.
  const rowsFor = async (text) => {
    await page.evaluate(timeKeystroke, [text, -1]);
    await new Promise((settled) => setTimeout(settled, 1000));
    return page.locator('#discover-games > .storefront-row').count();
  };
  for (const [name, back, text] of cases) {
    const rows = await rowsFor(text);
    const backRows = await rowsFor(back);
    const samples = { handler: [], frame: [], work: [], settled: [], longest: [] };
    for (let run = 0; run < runs; run += 1) {
      await page.evaluate(timeKeystroke, [back, backRows]);
      const time = await page.evaluate(timeKeystroke, [text, rows]);
      for (const key of Object.keys(samples)) samples[key].push(time[key]);
    }
    keystrokes[name] = { ...samples, rows };
  }

  console.log(`First Discover render, page only:      ${format(pageOnly)}   aim ≤ 100 ms`);
  console.log(`First Discover render, with requests:  ${format(withService)}`);
  for (const [name, { handler, frame, work, settled, longest, rows }] of Object.entries(keystrokes)) {
    console.log(`Keystroke ${name} (${rows} rows):\n  to the next frame ${format(frame)}   aim p95 ≤ 16 ms\n  handler ${format(handler)}; the frame's own work ${format(work)}\n  every row in place ${format(settled)}; longest frame meanwhile ${format(longest)}`);
  }
} finally {
  await env.stop();
}
