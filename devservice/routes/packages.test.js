import test, { before, after, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDevService } from '../server.js';
import { TICKETS_PER_GAME } from '../packages/tickets.js';
import { UNREADABLE_EXECUTABLE_TEXT } from './packages.js';

const bytes = Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 7) % 256));
let dev;

before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
// A reset seeds the catalogue again but leaves the data folder: a version a test published goes.
beforeEach(async () => {
  await fetch(`${dev.url}/__control/reset`, { method: 'POST' });
  mkdirSync(join(dev.dataDir, 'packages'), { recursive: true });
  writeFileSync(join(dev.dataDir, 'packages', 'star-run.zip'), bytes);
  writeFileSync(join(dev.dataDir, 'packages', 'star-run.json'), JSON.stringify({ version: '1.0.0', executable: 'Star Run/StarRun.exe' }));
});

const post = (path, body, headers = {}) => fetch(dev.url + path, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body ?? {}) });

test('a ticket from the service downloads the package with its archive headers', async () => {
  const { accessToken } = await (await post('/api/auth/login', { email: 'player@ulvara.test', password: 'player-password-1' })).json();
  const bearer = { authorization: `Bearer ${accessToken}` };
  await post('/__control/ownership', { email: 'player@ulvara.test', slug: 'star-run', owned: true });
  assert.equal((await post('/api/games/moon-run/download-ticket', {}, bearer)).status, 404);
  const { ticket } = await (await post('/api/games/star-run/download-ticket', {}, bearer)).json();
  const reply = await fetch(`${dev.url}/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`);
  assert.equal(reply.status, 200);
  assert.equal(reply.headers.get('content-length'), '5000');
  assert.equal(reply.headers.get('x-archive-sha256'), createHash('sha256').update(bytes).digest('hex'));
  assert.equal(reply.headers.get('x-archive-executable'), 'Star Run/StarRun.exe');
  assert.deepEqual(Buffer.from(await reply.arrayBuffer()), bytes);

  const ranged = await fetch(`${dev.url}/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`, { headers: { range: 'bytes=1000-' } });
  assert.equal(ranged.status, 206);
  assert.equal(ranged.headers.get('content-range'), 'bytes 1000-4999/5000');
  assert.deepEqual(Buffer.from(await ranged.arrayBuffer()), bytes.subarray(1000));
});

test('a declared executable path that the header cannot carry intact is refused with a text, never a broken reply', async () => {
  const cases = [['ゲーム/ゲーム.exe', 403], ['Jeu/Éditeur.exe', 403], [' Game/Game.exe', 403], ['Star Run/Game.exe', 200]];
  for (const [executable, status] of cases) {
    writeFileSync(join(dev.dataDir, 'packages', 'odd-path.zip'), bytes);
    writeFileSync(join(dev.dataDir, 'packages', 'odd-path.json'), JSON.stringify({ version: '1.0.0', executable }));
    const { ticket } = await (await post('/__control/tickets', { slug: 'odd-path' })).json();
    const reply = await fetch(`${dev.url}/api/games/odd-path/download?ticket=${encodeURIComponent(ticket)}`);
    const body = Buffer.from(await reply.arrayBuffer());
    assert.equal(reply.status, status, executable);
    if (status === 200) {
      assert.equal(reply.headers.get('x-archive-executable'), executable);
      continue;
    }
    assert.equal(reply.headers.get('x-archive-executable'), null);
    assert.deepEqual(JSON.parse(body.toString()), { error: UNREADABLE_EXECUTABLE_TEXT, code: 'UNREADABLE_EXECUTABLE_PATH' });
  }
  assert.ok(UNREADABLE_EXECUTABLE_TEXT.length + 60 < 240, 'the launcher shows the first 240 characters of the body');
});

test("an account's new ticket for a game replaces its oldest live one past the bound", async () => {
  const { accessToken } = await (await post('/api/auth/login', { email: 'player@ulvara.test', password: 'player-password-1' })).json();
  await post('/__control/ownership', { email: 'player@ulvara.test', slug: 'star-run', owned: true });
  const issued = [];
  for (let i = 0; i <= TICKETS_PER_GAME; i += 1) {
    issued.push((await (await post('/api/games/star-run/download-ticket', {}, { authorization: `Bearer ${accessToken}` })).json()).ticket);
  }
  const statuses = [];
  for (const ticket of [issued[0], issued[1], issued.at(-1)]) {
    const reply = await fetch(`${dev.url}/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`, { headers: { range: 'bytes=4999-' } });
    await reply.arrayBuffer();
    statuses.push(reply.status);
  }
  assert.deepEqual(statuses, [401, 206, 206]);
});

test('a missing, foreign or expired ticket gets a 401 and the log never holds it', async () => {
  const { ticket } = await (await post('/__control/tickets', { slug: 'star-run' })).json();
  const { ticket: foreign } = await (await post('/__control/tickets', { slug: 'moon-run' })).json();
  for (const query of ['', `?ticket=${foreign}`]) {
    assert.equal((await fetch(`${dev.url}/api/games/star-run/download${query}`)).status, 401);
  }
  await post('/__control/tickets/expire');
  const expired = await fetch(`${dev.url}/api/games/star-run/download?ticket=${ticket}`);
  assert.equal(expired.status, 401);
  assert.equal((await expired.json()).code, 'INVALID_TICKET');
  const { downloads } = await (await fetch(`${dev.url}/__control/downloads`)).json();
  assert.deepEqual(downloads.map((entry) => entry.ticket), ['none', 'given', 'given']);
  assert.ok(!JSON.stringify(downloads).includes(ticket));
});

test('a range past the end is not satisfiable; a malformed fault is refused', async () => {
  const { ticket } = await (await post('/__control/tickets', { slug: 'star-run' })).json();
  const reply = await fetch(`${dev.url}/api/games/star-run/download?ticket=${ticket}`, { headers: { range: 'bytes=5000-' } });
  assert.equal(reply.status, 416);
  assert.equal(reply.headers.get('content-range'), 'bytes */5000');
  const refused = await post('/__control/download-faults', { stallAfterBytes: 'soon' });
  assert.equal(refused.status, 400);
  assert.equal((await refused.json()).error, 'stallAfterBytes must be a whole number of 0 or more.');
});

describe('a ticket for a version', () => {
  async function player() {
    const { accessToken } = await (await post('/api/auth/login', { email: 'player@ulvara.test', password: 'player-password-1' })).json();
    await post('/__control/ownership', { email: 'player@ulvara.test', slug: 'star-run', owned: true });
    return { authorization: `Bearer ${accessToken}` };
  }
  const ticketFor = async (bearer, body) => (await (await post('/api/games/star-run/download-ticket', body, bearer)).json()).ticket;
  const fetchWith = (ticket, headers = {}) => fetch(`${dev.url}/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`, { headers });
  const publishNewer = () => post('/__control/catalogue/package-version', { slug: 'star-run', version: '1.1.0', sizeBytes: 3000 });

  it('is issued for the version served now only; no version, as older callers ask, is issued as before', async () => {
    const bearer = await player();
    const NOT_CURRENT = 'Star Run has no version 0.9: the current version is 1.0.0. Start the download again to get 1.0.0.';
    const INVALID = /^version must be the version to download/;
    const cases = [
      // body sent, content type, status, and the refusal's text and code
      [{}, 'application/json', 200],
      ['', 'application/json', 200],
      [{ version: '1.0.0' }, 'application/json', 200],
      [{ version: '0.9' }, 'application/json', 409, NOT_CURRENT, 'VERSION_NOT_CURRENT'],
      [{ version: '2.0' }, 'application/json', 409, NOT_CURRENT.replaceAll('0.9', '2.0'), 'VERSION_NOT_CURRENT'],
      [{ version: 1 }, 'application/json', 400, INVALID, 'INVALID_REQUEST'],
      [{ version: '' }, 'application/json', 400, INVALID, 'INVALID_REQUEST'],
      [{ version: '.1.0.0' }, 'application/json', 400, INVALID, 'INVALID_REQUEST'],
      [{ version: null }, 'application/json', 400, INVALID, 'INVALID_REQUEST'],
      ['{"version":', 'application/json', 400, 'The request body is not valid JSON.', 'INVALID_JSON'],
      // A body that is no JSON was never read: it names no version.
      ['version=0.9', 'text/plain', 200],
    ];
    for (const [body, type, status, error, code] of cases) {
      const reply = await fetch(`${dev.url}/api/games/star-run/download-ticket`, {
        method: 'POST', headers: { 'content-type': type, ...bearer }, body: typeof body === 'string' ? body : JSON.stringify(body),
      });
      const json = await reply.json();
      assert.equal(reply.status, status, JSON.stringify(body));
      if (status === 200) {
        assert.equal(typeof json.ticket, 'string');
        continue;
      }
      assert.equal(json.code, code, JSON.stringify(body));
      if (error instanceof RegExp) assert.match(json.error, error);
      else assert.equal(json.error, error);
    }
    // Signed out, not owned and unknown are told before the version.
    assert.equal((await post('/api/games/star-run/download-ticket', { version: '0.9' })).status, 401);
    assert.equal((await post('/api/games/moon-run/download-ticket', { version: '0.9' }, bearer)).status, 404);
  });

  it('once a newer version is published: is refused for the old one, and its ticket fetches none of the new bytes', async () => {
    const bearer = await player();
    const forOld = await ticketFor(bearer, { version: '1.0.0' });
    const forAny = await ticketFor(bearer, {});
    const { ticket: fromControl } = await (await post('/__control/tickets', { slug: 'star-run' })).json();
    assert.equal((await publishNewer()).status, 200);

    const refused = await post('/api/games/star-run/download-ticket', { version: '1.0.0' }, bearer);
    assert.equal(refused.status, 409);
    assert.deepEqual(await refused.json(), {
      error: 'Star Run 1.0.0 is no longer offered: the current version is 1.1.0. Start the download again to get 1.1.0.',
      code: 'VERSION_NOT_CURRENT',
    });

    // A fresh download and a resume of one begun before the publication alike.
    const TICKET_TEXT = 'This download ticket is for Star Run 1.0.0, which is no longer offered: the current version is 1.1.0. Ask for a new download ticket.';
    for (const headers of [{}, { range: 'bytes=1000-' }]) {
      const reply = await fetchWith(forOld, headers);
      assert.equal(reply.status, 409, JSON.stringify(headers));
      assert.equal(reply.headers.get('x-archive-sha256'), null);
      assert.deepEqual(await reply.json(), { error: TICKET_TEXT, code: 'VERSION_NOT_CURRENT' });
    }
    const { downloads } = await (await fetch(`${dev.url}/__control/downloads`)).json();
    assert.deepEqual(downloads.map((entry) => [entry.status, entry.bytesSent]), [[409, 0], [409, 0]]);

    // Tickets that name no version fetch what is served, as before; so does one for the new version.
    for (const ticket of [forAny, fromControl, await ticketFor(bearer, { version: '1.1.0' })]) {
      const reply = await fetchWith(ticket);
      assert.equal(reply.status, 200);
      assert.equal((await reply.arrayBuffer()).byteLength, 3000);
    }
  });
});
