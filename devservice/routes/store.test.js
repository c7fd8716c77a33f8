import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../server.js';

let dev;

before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await call('POST', '/__control/reset'); });

async function call(method, path, { body, token, base = dev.url } = {}) {
  const response = await fetch(base + path, {
    method,
    headers: {
      ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: response.status, headers: response.headers, text, json };
}

async function signIn(email = 'player@ulvara.test', password = 'player-password-1', base = dev.url) {
  const reply = await call('POST', '/api/auth/login', { body: { email, password }, base });
  assert.equal(reply.status, 200, reply.text);
  return reply.json.accessToken;
}

const discover = async (token, base) => (await call('GET', '/api/discover', { token, base })).json.games;
const bySlug = (games) => new Map(games.map((game) => [game.slug, game]));

test('the seeded catalogue: sample games with their versions, free and paid games, served images', async () => {
  const token = await signIn();
  const games = await discover(token);
  assert.ok(games.length >= 24);
  const slugs = bySlug(games);
  assert.deepEqual(['star-run', 'moon-miner', 'echo-valley'].map((slug) => slugs.get(slug).build_version), ['1.0.0', '1.0', '2.0']);
  assert.deepEqual(slugs.get('echo-valley').releases.map((release) => [release.version, release.status]),
    [['2.0', 'published'], ['1.1', 'published'], ['1.0', 'published']]);
  assert.ok(games.some((game) => game.price_cents === 0) && games.some((game) => game.price_cents > 0));
  assert.ok(new Set(games.map((game) => game.genre)).size >= 6);
  assert.ok(new Set(games.map((game) => game.publisher)).size >= 4);
  assert.ok(games.every((game) => game.owned === false && Array.isArray(game.platforms) && typeof game.requirements === 'object'));

  // Image addresses point at the address the page asked, and the files are there.
  const shot = slugs.get('star-run').screenshots[0];
  assert.ok(shot.startsWith(`${dev.url}/media/`), shot);
  const image = await fetch(shot);
  assert.equal(image.status, 200);
  assert.equal(image.headers.get('content-type'), 'image/svg+xml');
  assert.match(await image.text(), /^<svg [^>]*>[\s\S]*Star Run/);
  const logoOnly = games.find((game) => game.screenshots.length === 0);
  assert.equal((await fetch(logoOnly.logo_url)).status, 200);
  for (const path of ['/media/..%2Fservice.sqlite', '/media/.hidden.svg', '/media/missing.svg', '/media/star-run-1.exe']) {
    assert.equal((await call('GET', path)).status, 404, path);
  }

  assert.equal((await call('GET', '/api/discover')).status, 401);
});

test('the account cart keeps known games in order, once each, per account', async () => {
  const player = await signIn();
  const publisher = await signIn('publisher@ulvara.test', 'publisher-password-1');
  const put = await call('PUT', '/api/store/cart', { token: player, body: { slugs: ['ashen-crown', 'nope', 'star-run', 'ashen-crown'] } });
  assert.equal(put.status, 200);
  assert.deepEqual(put.json.items.map((item) => item.slug), ['ashen-crown', 'star-run']);
  const [paid] = put.json.items;
  assert.deepEqual(Object.keys(paid).sort(), ['currency', 'image', 'price_cents', 'slug', 'title']);
  assert.equal(paid.title, 'Ashen Crown');
  assert.ok(paid.price_cents > 0 && paid.image.startsWith(dev.url));

  assert.deepEqual((await call('GET', '/api/store/cart', { token: player })).json.items.map((item) => item.slug), ['ashen-crown', 'star-run']);
  assert.deepEqual((await call('GET', '/api/store/cart', { token: publisher })).json.items, []);

  for (const body of [{}, { slugs: 'star-run' }, { slugs: [1] }, { slugs: Array.from({ length: 51 }, (_, i) => `g${i}`) }]) {
    const refused = await call('PUT', '/api/store/cart', { token: player, body });
    assert.equal(refused.status, 400, JSON.stringify(body));
    assert.ok(refused.json.error.length > 0);
  }
  assert.equal((await call('GET', '/api/store/cart', { token: player })).json.items.length, 2, 'a refused write changes nothing');
  assert.equal((await call('PUT', '/api/store/cart', { body: { slugs: [] } })).status, 401);
});

test('checkout claims free games once per key and refuses paid ones with a text', async () => {
  const token = await signIn();
  await call('PUT', '/api/store/cart', { token, body: { slugs: ['star-run', 'ashen-crown', 'quiet-orbit'] } });

  const paid = await call('POST', '/api/store/checkout', { token, body: { slugs: ['star-run', 'ashen-crown'], checkoutKey: 'key-paid' } });
  assert.equal(paid.status, 402);
  assert.equal(paid.json.error, 'Ashen Crown is not free. Payment is not available yet, so only free games can be claimed.');
  assert.equal(bySlug(await discover(token)).get('star-run').owned, false, 'a refused checkout claims nothing');

  const first = await call('POST', '/api/store/checkout', { token, body: { slugs: ['star-run', 'quiet-orbit'], checkoutKey: 'key-1' } });
  assert.equal(first.status, 200);
  assert.match(first.json.orderId, /^ULV-\d{6}$/);
  assert.deepEqual(first.json.claimed, ['star-run', 'quiet-orbit']);
  const again = await call('POST', '/api/store/checkout', { token, body: { slugs: ['moon-miner'], checkoutKey: 'key-1' } });
  assert.deepEqual(again.json, first.json, 'the same key answers its first result');

  const games = bySlug(await discover(token));
  assert.deepEqual(['star-run', 'quiet-orbit', 'moon-miner'].map((slug) => games.get(slug).owned), [true, true, false]);
  assert.deepEqual((await call('GET', '/api/store/cart', { token })).json.items.map((item) => item.slug), ['ashen-crown']);

  const owned = await call('POST', '/api/store/checkout', { token, body: { slugs: ['star-run'], checkoutKey: 'key-2' } });
  assert.deepEqual(owned.json.claimed, [], 'an owned game is not claimed again');
  const { orders } = (await call('GET', '/__control/orders?email=player@ulvara.test')).json;
  assert.deepEqual(orders.map((order) => order.orderId), [first.json.orderId, owned.json.orderId]);

  for (const body of [{ slugs: ['star-run'] }, { slugs: [], checkoutKey: 'k' }, { slugs: ['no-such-game'], checkoutKey: 'k' }]) {
    const refused = await call('POST', '/api/store/checkout', { token, body });
    assert.ok([400, 404].includes(refused.status), JSON.stringify(body));
    assert.ok(refused.json.error.length > 0);
  }
  // The other account's key space is its own.
  const publisher = await signIn('publisher@ulvara.test', 'publisher-password-1');
  const theirs = await call('POST', '/api/store/checkout', { token: publisher, body: { slugs: ['moon-miner'], checkoutKey: 'key-1' } });
  assert.deepEqual(theirs.json.claimed, ['moon-miner']);
});

test('download tickets go to signed-in owners only', async () => {
  const token = await signIn();
  const ticketFor = (slug, bearer = token) => call('POST', `/api/games/${slug}/download-ticket`, { token: bearer });
  assert.equal((await ticketFor('star-run', null)).status, 401);
  assert.equal((await ticketFor('no-such-game')).status, 404);
  const refused = await ticketFor('star-run');
  assert.equal(refused.status, 403);
  assert.equal(refused.json.error, 'Your account does not own this game. Claim it in the store first.');

  await call('POST', '/__control/ownership', { body: { email: 'player@ulvara.test', slug: 'star-run', owned: true } });
  const noPackage = await ticketFor('star-run');
  assert.equal(noPackage.status, 404, 'this data folder holds no package');
  assert.equal(noPackage.json.error, 'This game has no package to download.');
});

test('a published version replaces the served package whole; a refused one changes nothing', async () => {
  const { catalogue } = dev.service;
  const zip = Buffer.from('PK\u0003\u0004 first package bytes');
  await catalogue.publishVersion('echo-valley', { version: '2.1', executable: 'echo-valley.exe', releaseNotes: 'Louder.', archive: zip });
  const token = await signIn();
  await call('POST', '/__control/ownership', { body: { email: 'player@ulvara.test', slug: 'echo-valley', owned: true } });
  const { ticket } = (await call('POST', '/api/games/echo-valley/download-ticket', { token })).json;
  const download = await fetch(`${dev.url}/api/games/echo-valley/download?ticket=${ticket}`);
  assert.deepEqual(Buffer.from(await download.arrayBuffer()), zip);
  assert.equal(download.headers.get('x-archive-sha256'), createHash('sha256').update(zip).digest('hex'));
  assert.equal(download.headers.get('x-archive-executable'), 'echo-valley.exe');
  const record = bySlug(await discover(token)).get('echo-valley');
  assert.equal(record.build_version, '2.1');
  assert.deepEqual(record.releases[0], { version: '2.1', status: 'published', created_at: record.releases[0].created_at, release_notes: 'Louder.' });

  const refusals = [
    [{ version: '2.1', archive: Buffer.from('other') }, 409],
    [{ version: '../x', archive: Buffer.from('other') }, 400],
    [{ version: '.2.1.previous', archive: Buffer.from('other') }, 400],
    [{ version: '3.0' }, 400],
  ];
  for (const [options, status] of refusals) {
    await assert.rejects(catalogue.publishVersion('echo-valley', options), (error) => error.status === status);
  }
  await assert.rejects(catalogue.publishVersion('no-such-game', { version: '1', archive: zip }), (error) => error.status === 404);
  const folder = join(dev.dataDir, 'packages');
  assert.deepEqual(readFileSync(join(folder, 'echo-valley.zip')), zip);
  assert.deepEqual(JSON.parse(readFileSync(join(folder, 'echo-valley.json'), 'utf8')), { version: '2.1', executable: 'echo-valley.exe' });
  assert.deepEqual(readdirSync(folder).sort(), ['echo-valley.json', 'echo-valley.zip'], 'no staged file is left behind');
});

test('publishing checks every field; ownership answers what is new', () => {
  const { catalogue, users } = dev.service;
  const refusals = [
    [{ slug: 'a b', title: 'X' }, 400],
    [{ slug: '.x.deleting-99999-1', title: 'X' }, 400],
    [{ slug: 'new-game' }, 400],
    [{ slug: 'new-game', title: 'X', price_cents: -1 }, 400],
    [{ slug: 'new-game', title: 'X', price_cents: '5' }, 400],
    [{ slug: 'new-game', title: 'X', currency: 'euro' }, 400],
    [{ slug: 'new-game', title: 'X', screenshots: 'a.png' }, 400],
    [{ slug: 'new-game', title: 'X', requirements: { os: 7 } }, 400],
    [{ slug: 'star-run', title: 'Again' }, 409],
  ];
  for (const [fields, status] of refusals) {
    assert.throws(() => catalogue.publishGame(fields), (error) => error.status === status, JSON.stringify(fields));
  }
  const game = catalogue.publishGame({ slug: 'new-game', title: 'New <b>Game</b>', price_cents: 250, currency: 'JPY', genre: 'Puzzle' });
  assert.deepEqual([game.title, game.price_cents, game.currency, game.build_version, game.owned], ['New <b>Game</b>', 250, 'JPY', '', false]);
  assert.equal(catalogue.updateGame('new-game', { price_cents: 0 }).price_cents, 0);

  const player = users.byEmail('player@ulvara.test');
  assert.deepEqual(catalogue.grantOwnership(player.id, ['new-game', 'star-run']), ['new-game', 'star-run']);
  assert.deepEqual(catalogue.grantOwnership(player.id, ['new-game']), []);
  assert.equal(catalogue.owns(player.id, 'new-game'), true);
  assert.equal(catalogue.owns(player.id, 'no-such-game'), false);
  assert.deepEqual(catalogue.ownedGames(player.id).map((owned) => owned.slug), ['star-run', 'new-game']);
  assert.deepEqual(catalogue.publishedBy(users.byEmail('publisher@ulvara.test').id).map((mine) => mine.slug), ['star-run', 'moon-miner']);
});

test('the control API publishes many games for load tests', async () => {
  const reply = await call('POST', '/__control/catalogue/games', { body: { generate: 200 } });
  assert.deepEqual(reply.json, { published: 200, total: 224 });
  const games = await discover(await signIn());
  assert.equal(games.length, 224);
  assert.ok(games.at(-1).screenshots[0].startsWith(dev.url));
  assert.equal((await call('POST', '/__control/catalogue/games', { body: { generate: 0 } })).status, 400);
  const bad = await call('POST', '/__control/catalogue/games', { body: { games: [{ slug: 'ok-one', title: 'Ok' }, { slug: 'bad one', title: 'Bad' }] } });
  assert.equal(bad.status, 400);
  assert.equal((await discover(await signIn())).length, 224, 'a refused batch publishes none of it');
});

test('a restart keeps a new account, its cart and its games', async () => {
  const data = mkdtempSync(join(tmpdir(), 'ulvara-store-restart-'));
  const first = await startDevService({ dataDir: data, controlApi: true });
  const registered = await call('POST', '/api/auth/register', {
    base: first.url, body: { email: 'new@ulvara.test', password: 'new-password-123', username: 'newcomer' },
  });
  assert.equal(registered.status, 201);
  const { code } = (await call('GET', '/__control/codes/last?email=new@ulvara.test', { base: first.url })).json;
  await call('POST', '/api/auth/verify-email/confirm', { base: first.url, body: { email: 'new@ulvara.test', code } });
  let token = await signIn('new@ulvara.test', 'new-password-123', first.url);
  await call('PUT', '/api/store/cart', { base: first.url, token, body: { slugs: ['ashen-crown', 'moon-miner'] } });
  await call('POST', '/api/store/checkout', { base: first.url, token, body: { slugs: ['moon-miner'], checkoutKey: 'k' } });
  await first.close();

  const second = await startDevService({ dataDir: data, controlApi: true });
  try {
    token = await signIn('new@ulvara.test', 'new-password-123', second.url);
    const games = bySlug(await discover(token, second.url));
    assert.equal(games.get('moon-miner').owned, true);
    assert.equal(games.size, 24, 'the seed does not run again');
    assert.deepEqual((await call('GET', '/api/store/cart', { base: second.url, token })).json.items.map((item) => item.slug), ['ashen-crown']);
    assert.ok(games.get('moon-miner').screenshots[0].startsWith(second.url));
  } finally {
    await second.close();
  }
});
