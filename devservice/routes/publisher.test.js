import test, { before, after, beforeEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, sep } from 'node:path';
import fsPromises from 'node:fs/promises';
import { syncBuiltinESMExports } from 'node:module';
import { createInterface } from 'node:readline';
import { startDevService } from '../server.js';
import { writeZip, zipBytes } from '../publisher/zip-fixture.js';
import { UNREADABLE_PATH_TEXT } from '../../ui/publisher/archive.js';

const MiB = 2 ** 20;
const PART = 32 * MiB;
let dev;

before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await call('POST', '/__control/reset'); });

async function call(method, path, { body, token, raw } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (raw !== undefined) headers['content-type'] = 'application/octet-stream';
  else if (body !== undefined) headers['content-type'] = 'application/json';
  const response = await fetch(dev.url + path, { method, headers, body: raw ?? (body === undefined ? undefined : JSON.stringify(body)) });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: response.status, json, text };
}

async function signIn(email) {
  await call('POST', '/__control/users', { body: { email, loginCodeRequired: false } });
  const password = `${email.split('@')[0]}-password-1`;
  const reply = await call('POST', '/api/auth/login', { body: { email, password } });
  assert.equal(reply.status, 200, reply.text);
  return reply.json.accessToken;
}
const publisherToken = () => signIn('publisher@ulvara.test');
const adminToken = () => signIn('admin@ulvara.test');
const playerToken = () => signIn('player@ulvara.test');

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const DRAFT = Object.freeze({
  title: 'Lantern Keep', genre: 'Puzzle', shortDescription: 'A short one.', description: 'A <b>long</b> one.', priceCents: 0,
  languages: ['English'], platforms: ['windows'], logoUrl: '', screenshots: ['https://img.example/1.png'],
  requirements: { os: 'Windows 10 64-bit', processor: '', memory: '', graphics: '', storage: '' }, contentNotes: '', archive: null,
});

async function createDraft(token, fields = {}) {
  const reply = await call('POST', '/api/publisher/games', { token, body: { ...DRAFT, ...fields } });
  assert.equal(reply.status, 201, reply.text);
  return reply.json.game.id;
}

// A ZIP whose size lands just past one part, so that it takes two.
const twoPartZip = () => zipBytes([{ name: 'Game/Game.exe', size: PART + 1000 }]);

function openUpload(token, gameId, bytes, fields = {}) {
  return call('POST', `/api/publisher/games/${gameId}/uploads`, {
    token, body: { name: 'build.zip', size: bytes.length, version: '1.0.0', sha256: sha256(bytes), releaseNotes: '', executablePath: '', ...fields },
  });
}

const putPart = (token, session, n, bytes) => call('PUT', `/api/publisher/uploads/${session}/parts/${n}`, { token, raw: bytes });
const partOf = (bytes, n) => bytes.subarray((n - 1) * PART, Math.min(n * PART, bytes.length));

async function uploadAll(token, gameId, bytes, fields) {
  const opened = await openUpload(token, gameId, bytes, fields);
  assert.equal(opened.status, 201, opened.text);
  const session = opened.json.uploadSessionId;
  for (let n = 1; n <= opened.json.partCount; n++) assert.equal((await putPart(token, session, n, partOf(bytes, n))).status, 200);
  const completed = await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} });
  assert.equal(completed.status, 200, completed.text);
  return { session, releaseId: completed.json.releaseId };
}

describe('who may publish and review', () => {
  test('publisher endpoints are for listed publishers and review endpoints for administrators', async () => {
    const player = await playerToken();
    const publisher = await publisherToken();
    const cases = [
      [player, 'GET', '/api/publisher/games', 403, 'Your account is not a listed ULVARA publisher.'],
      [player, 'POST', '/api/publisher/games', 403, 'Your account is not a listed ULVARA publisher.'],
      [publisher, 'GET', '/api/admin/reviews', 403, 'Only ULVARA administrators can review submissions.'],
      [publisher, 'POST', '/api/admin/reviews/1/decision', 403, 'Only ULVARA administrators can review submissions.'],
      [player, 'POST', '/api/admin/releases/1/decision', 403, 'Only ULVARA administrators can review submissions.'],
      [null, 'GET', '/api/admin/reviews', 401, 'Unauthorized. Sign in again.'],
      [null, 'PUT', '/api/publisher/uploads/x/parts/1', 401, 'Unauthorized. Sign in again.'],
    ];
    for (const [token, method, path, status, error] of cases) {
      const reply = await call(method, path, { token, body: method === 'GET' ? undefined : {} });
      assert.deepEqual([reply.status, reply.json?.error], [status, error], `${method} ${path}`);
    }
  });
});

describe('drafts', () => {
  test('a draft is checked field by field and listed with its releases', async () => {
    const token = await publisherToken();
    const refusals = [
      [{ title: '  ' }, 'Enter a game title of at most 80 characters.'],
      [{ title: 'x'.repeat(81) }, 'Enter a game title of at most 80 characters.'],
      [{ genre: 'Racing' }, 'Choose a genre.'],
      [{ priceCents: 50001 }, 'Enter a price between €0 and €500.'],
      [{ priceCents: 19.5 }, 'Enter a price between €0 and €500.'],
      [{ logoUrl: 'http://img.example/logo.png' }, 'The logo image URL must be an HTTPS address.'],
      [{ logoUrl: 'javascript:alert(1)' }, 'The logo image URL must be an HTTPS address.'],
      [{ screenshots: Array(9).fill('https://a.example/x.png') }, 'Screenshot URLs must be at most 8 HTTPS addresses.'],
      [{ screenshots: ['data:image/png;base64,AA'] }, 'Screenshot URLs must be at most 8 HTTPS addresses.'],
      [{ platforms: ['linux'] }, 'Builds are accepted for Windows only.'],
      [{ shortDescription: '' }, 'Enter a short description of at most 180 characters.'],
      [{ languages: ['x'.repeat(61)] }, 'A language has at most 60 characters.'],
      [{ languages: Array(11).fill('English') }, 'List at most 10 languages.'],
      [{ languages: ['  '] }, 'Name each language.'],
      [{ screenshots: [`https://img.example/${'x'.repeat(1000)}.png`] }, 'A screenshot URL has at most 1,000 characters.'],
      [{ archive: { name: 'b\u0000.zip', size: 10, sha256: 'a'.repeat(64) } }, 'The archive name holds a control character. Rename the file and choose it again.'],
    ];
    for (const [fields, error] of refusals) {
      const reply = await call('POST', '/api/publisher/games', { token, body: { ...DRAFT, ...fields } });
      assert.deepEqual([reply.status, reply.json.error], [400, error], JSON.stringify(fields));
    }
    const id = await createDraft(token, { title: '  Lantern Keep  ' });
    const { games } = (await call('GET', '/api/publisher/games', { token })).json;
    assert.equal(games.length, 1);
    assert.deepEqual(
      { id: games[0].id, title: games[0].title, status: games[0].status, count: games[0].release_count, releases: games[0].releases, description: games[0].description },
      { id, title: 'Lantern Keep', status: 'draft', count: 0, releases: [], description: 'A <b>long</b> one.' },
    );
    const submit = await call('POST', `/api/publisher/games/${id}/submit`, { token, body: {} });
    assert.deepEqual([submit.status, submit.json.error], [409, 'Upload at least one build before submitting.']);
  });
});

describe('upload sessions', () => {
  test('the part file a killed part upload was writing is swept at the next start; the parts that arrived stay', async () => {
    const data = mkdtempSync(join(tmpdir(), 'ulvara-dev-part-kill-'));
    const shared = dev;
    try {
      dev = await startDevService({ dataDir: data, controlApi: true });
      const token = await publisherToken();
      const bytes = twoPartZip();
      const opened = await openUpload(token, await createDraft(token), bytes);
      const session = opened.json.uploadSessionId;
      assert.equal((await putPart(token, session, 1, partOf(bytes, 1))).status, 200);
      await dev.close();
      // What a kill in the middle of part 2 leaves: its bytes so far, under a temporary name.
      const folder = join(data, 'uploads', session);
      writeFileSync(join(folder, '.part-2-00000000-0000-4000-8000-000000000000'), partOf(bytes, 2).subarray(0, 100));

      dev = await startDevService({ dataDir: data, controlApi: true });
      assert.deepEqual(readdirSync(folder), ['part-1']);
      const described = await call('GET', `/api/publisher/uploads/${session}`, { token: await publisherToken() });
      assert.deepEqual(described.json.parts.map((part) => part.partNumber), [1]);
    } finally {
      await dev.close();
      dev = shared;
      rmSync(data, { recursive: true, force: true });
    }
  });

  // A request whose body is sent by the test piece by piece; `reply` settles with the answer.
  function trickle(path, { token, type = 'application/octet-stream', length }) {
    const request = http.request(dev.url + path, {
      method: path.includes('/parts/') ? 'PUT' : 'POST',
      agent: false,
      headers: { 'content-type': type, 'content-length': length, ...(token ? { authorization: `Bearer ${token}` } : {}) },
    });
    const reply = new Promise((resolve, reject) => {
      request.on('response', (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text: Buffer.concat(chunks).toString() }));
      });
      request.on('error', reject);
    });
    return { request, reply };
  }

  test('a build part is taken however long it keeps arriving; other requests keep the whole-request time-out; a part that falls silent is answered 408', async () => {
    const shared = dev;
    try {
      dev = await startDevService({ controlApi: true, requestTimeoutMs: 500 });
      let token = await publisherToken();
      const bytes = zipBytes([{ name: 'Game.exe', size: 3000 }]);
      const session = (await openUpload(token, await createDraft(token), bytes)).json.uploadSessionId;
      const part = trickle(`/api/publisher/uploads/${session}/parts/1`, { token, length: bytes.length });
      part.request.write(bytes.subarray(0, 1000));
      // A sign-in whose body stops, started after the part: once it is timed out, so is the part.
      const signIn = trickle('/api/auth/login', { type: 'application/json', length: 100 });
      signIn.request.write('{"email":');
      assert.equal((await signIn.reply).status, 408);
      part.request.end(bytes.subarray(1000));
      const taken = await part.reply;
      assert.deepEqual([taken.status, JSON.parse(taken.text).etag], [200, sha256(bytes)]);
      await dev.close();

      dev = await startDevService({ controlApi: true, partSilenceMs: 50 });
      token = await publisherToken();
      const second = (await openUpload(token, await createDraft(token), bytes)).json.uploadSessionId;
      const silent = trickle(`/api/publisher/uploads/${second}/parts/1`, { token, length: bytes.length });
      silent.request.write(bytes.subarray(0, 1000));
      const refused = await silent.reply;
      assert.deepEqual([refused.status, refused.headers.connection, JSON.parse(refused.text)],
        [408, 'close', { error: 'Upload part 1 stopped arriving for 1 second. Send it again.', code: 'PART_TIMEOUT' }]);
      assert.deepEqual(readdirSync(join(dev.dataDir, 'uploads', second)), [], 'nothing of the part is left');
      assert.equal((await putPart(token, second, 1, bytes)).status, 200, 'sent again, it is taken');
    } finally {
      await dev.close();
      dev = shared;
    }
  });

  test('the same part sent twice at once with different bytes: the listing names the bytes kept', async () => {
    const token = await publisherToken();
    const first = zipBytes([{ name: 'Game.exe', size: 3000 }]);
    const second = Buffer.from(first);
    second[2000] ^= 0xff;
    const session = (await openUpload(token, await createDraft(token), first)).json.uploadSessionId;
    // Whichever send moves its part into place first is held there until the other is answered.
    const realRename = fsPromises.rename;
    let holding = false;
    let letGo;
    const otherAnswered = new Promise((resolve) => { letGo = resolve; });
    fsPromises.rename = async (from, to) => {
      await realRename(from, to);
      if (!holding && to.endsWith(`${sep}part-1`)) {
        holding = true;
        await otherAnswered;
      }
    };
    syncBuiltinESMExports();
    let replies;
    try {
      replies = [putPart(token, session, 1, first), putPart(token, session, 1, second)];
      await Promise.race(replies);
      letGo();
      replies = await Promise.all(replies);
    } finally {
      fsPromises.rename = realRename;
      syncBuiltinESMExports();
    }
    assert.deepEqual(replies.map((reply) => reply.json.etag), [sha256(first), sha256(second)]);
    const [listed] = (await call('GET', `/api/publisher/uploads/${session}`, { token })).json.parts;
    assert.equal(listed.etag, sha256(readFileSync(join(dev.dataDir, 'uploads', session, 'part-1'))));
  });

  test('an expired session loses its parts: when a request meets it, or at the next start when none did', async () => {
    const data = mkdtempSync(join(tmpdir(), 'ulvara-dev-expired-'));
    const shared = dev;
    try {
      dev = await startDevService({ dataDir: data, controlApi: true });
      let token = await publisherToken();
      const bytes = twoPartZip();
      const id = await createDraft(token);
      const expiredWithPart = async (version) => {
        const session = (await openUpload(token, id, bytes, { version })).json.uploadSessionId;
        assert.equal((await putPart(token, session, 1, partOf(bytes, 1))).status, 200);
        await call('POST', '/__control/uploads/expire', { body: { sessionId: session } });
        return session;
      };
      const partsHeld = async (session) => (await call('GET', '/__control/uploads')).json.uploads.find((upload) => upload.id === session).parts;
      const met = await expiredWithPart('1.0.0');
      assert.equal((await call('GET', `/api/publisher/uploads/${met}`, { token })).status, 410);
      assert.equal(existsSync(join(data, 'uploads', met)), false);
      assert.deepEqual(await partsHeld(met), []);

      // Expired with nobody asking for it before the service stopped: gone at the next start.
      const untouched = await expiredWithPart('1.0.1');
      await dev.close();
      dev = await startDevService({ dataDir: data, controlApi: true });
      token = await publisherToken();
      assert.deepEqual(readdirSync(join(data, 'uploads')), []);
      assert.deepEqual(await partsHeld(untouched), []);
      assert.equal((await call('GET', `/api/publisher/uploads/${untouched}`, { token })).status, 410);
    } finally {
      await dev.close();
      dev = shared;
      rmSync(data, { recursive: true, force: true });
    }
  });

  test('a build is described before its parts are sent', async () => {
    const token = await publisherToken();
    const id = await createDraft(token);
    const good = { name: 'b.zip', size: 10, version: '1.0.0', sha256: 'a'.repeat(64), releaseNotes: '', executablePath: '' };
    const cases = [
      [{ name: 'b.rar' }, 'Choose a .zip archive.'],
      [{ name: '../b.zip' }, 'Choose a .zip archive.'],
      [{ name: 'b\u0000.zip' }, 'The archive name holds a control character. Rename the file and choose it again.'],
      [{ name: 'b\n.zip' }, 'The archive name holds a control character. Rename the file and choose it again.'],
      [{ size: 0 }, 'Archive must be within the storage multipart file limit.'],
      [{ size: 8 * 1024 ** 3 + 1 }, 'Archive must be within the storage multipart file limit.'],
      [{ version: '1.0' }, 'Use a version such as 1.2.0.'],
      [{ version: 'v1.0.0' }, 'Use a version such as 1.2.0.'],
      [{ version: `1.0.0-${'a'.repeat(75)}` }, 'A version has at most 80 characters.'],
      [{ sha256: 'A'.repeat(64) }, 'The SHA-256 fingerprint must be 64 lower-case hexadecimal digits.'],
      [{ executablePath: '../Game.exe' }, 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.'],
      // Paths the download's header cannot carry to the launcher intact.
      ...['ゲーム/ゲーム.exe', 'Jeu/Éditeur.exe', ' Game.exe', 'Game\n/Game.exe'].map((executablePath) => [{ executablePath }, UNREADABLE_PATH_TEXT]),
    ];
    for (const [fields, error] of cases) {
      const reply = await call('POST', `/api/publisher/games/${id}/uploads`, { token, body: { ...good, ...fields } });
      assert.deepEqual([reply.status, reply.json.error], [400, error], JSON.stringify(fields));
    }
    const opened = await call('POST', `/api/publisher/games/${id}/uploads`, { token, body: { ...good, size: 8 * 1024 ** 3 } });
    assert.deepEqual([opened.status, opened.json.partCount, opened.json.partSize], [201, 256, PART]);
    const other = await createDraft(token);
    await call('POST', '/__control/users', { body: { email: 'player@ulvara.test', listedPublisher: true } });
    const stranger = await playerToken();
    assert.equal((await call('POST', `/api/publisher/games/${other}/uploads`, { token: stranger, body: good })).status, 404);
    assert.equal((await call('GET', `/api/publisher/uploads/${opened.json.uploadSessionId}`, { token: stranger })).status, 404);
  });

  test('parts are checked for their size and kept until the whole build matches its fingerprint', async () => {
    const token = await publisherToken();
    const id = await createDraft(token);
    const bytes = twoPartZip();
    const opened = await openUpload(token, id, bytes);
    const session = opened.json.uploadSessionId;
    assert.equal(opened.json.partCount, 2);

    const tail = bytes.length - PART;
    const refusals = [
      [2, partOf(bytes, 2).subarray(1), 400, `Upload part 2 must be ${tail} bytes; ${tail - 1} arrived.`],
      [2, Buffer.concat([partOf(bytes, 2), Buffer.alloc(1)]), 413, `Upload part 2 is larger than its ${tail} bytes.`],
      [3, Buffer.alloc(1), 400, 'There is no part 3 in this upload.'],
      ['x1', Buffer.alloc(1), 400, 'There is no part x1 in this upload.'],
      ['0x1', Buffer.alloc(1), 400, 'There is no part 0x1 in this upload.'],
      [1, Buffer.alloc(PART), 422, 'The uploaded file is not a ZIP archive.'],
    ];
    for (const [n, body, status, error] of refusals) {
      const reply = await putPart(token, session, n, body);
      assert.deepEqual([reply.status, reply.json?.error], [status, error], `part ${n}`);
    }
    assert.deepEqual((await call('GET', `/api/publisher/uploads/${session}`, { token })).json.parts, []);

    const first = await putPart(token, session, 1, partOf(bytes, 1));
    assert.deepEqual(first.json, { partNumber: 1, etag: sha256(partOf(bytes, 1)), size: PART });
    let described = (await call('GET', `/api/publisher/uploads/${session}`, { token })).json;
    assert.deepEqual([described.status, described.parts.map((part) => part.partNumber)], ['uploading', [1]]);
    const missing = await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} });
    assert.deepEqual([missing.status, missing.json.error], [409, 'Upload part 2 is missing on the server. Send it again.']);

    // Parts that vanish from the disk are no longer reported, so the page sends them again.
    await putPart(token, session, 2, partOf(bytes, 2));
    await call('POST', '/__control/uploads/drop-parts', { body: { sessionId: session, parts: [1] } });
    described = (await call('GET', `/api/publisher/uploads/${session}`, { token })).json;
    assert.deepEqual(described.parts.map((part) => part.partNumber), [2]);
    await putPart(token, session, 1, partOf(bytes, 1));

    const completed = await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} });
    assert.equal(completed.status, 200, completed.text);
    const { releaseId } = completed.json;
    described = (await call('GET', `/api/publisher/uploads/${session}`, { token })).json;
    assert.deepEqual([described.status, described.releaseId, described.parts], ['completed', releaseId, []]);
    assert.equal((await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} })).json.releaseId, releaseId);
    assert.equal(sha256(readFileSync(join(dev.dataDir, 'builds', `${session}.zip`))), sha256(bytes));
    assert.equal(existsSync(join(dev.dataDir, 'uploads', session)), false);
    const again = await putPart(token, session, 1, partOf(bytes, 1));
    assert.deepEqual([again.status, again.json.error], [409, 'This upload is already complete.']);

    const { games } = (await call('GET', '/api/publisher/games', { token })).json;
    assert.deepEqual(games[0].releases.map((release) => [release.id, release.version, release.status]), [[releaseId, '1.0.0', 'draft']]);
    assert.deepEqual([games[0].release_count, games[0].release_versions], [1, '1.0.0']);
    const duplicate = await openUpload(token, id, bytes);
    assert.deepEqual([duplicate.status, duplicate.json.error], [409, 'Version 1.0.0 of this game was already uploaded. Choose a new version.']);
  });

  test('a build whose bytes do not match the fingerprint is refused and never completed', async () => {
    const token = await publisherToken();
    const id = await createDraft(token);
    const bytes = zipBytes([{ name: 'Game.exe', size: 5000 }]);
    const opened = await openUpload(token, id, bytes, { sha256: sha256(Buffer.from('something else')) });
    const session = opened.json.uploadSessionId;
    assert.equal((await putPart(token, session, 1, bytes)).status, 200);
    const refused = await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} });
    assert.deepEqual([refused.status, refused.json.error],
      [422, 'The uploaded build does not match its SHA-256 fingerprint. Choose the archive again and upload it anew.']);
    const described = (await call('GET', `/api/publisher/uploads/${session}`, { token })).json;
    assert.deepEqual([described.status, described.releaseId], ['failed', null]);
    assert.equal((await call('POST', `/api/publisher/uploads/${session}/complete`, { token, body: {} })).status, 409);
    assert.deepEqual(readdirSync(join(dev.dataDir, 'builds')), []);
    assert.equal((await call('GET', '/api/publisher/games', { token })).json.games[0].release_count, 0);

    // A file that only starts like a ZIP is no complete archive.
    const truncated = bytes.subarray(0, 4000);
    const second = await openUpload(token, id, truncated);
    await putPart(token, second.json.uploadSessionId, 1, truncated);
    const incomplete = await call('POST', `/api/publisher/uploads/${second.json.uploadSessionId}/complete`, { token, body: {} });
    assert.deepEqual([incomplete.status, incomplete.json.error], [422, 'The uploaded build is not a complete ZIP archive.']);
  });

  test('scripted part faults and expired sessions', async () => {
    const token = await publisherToken();
    const id = await createDraft(token);
    const bytes = zipBytes([{ name: 'Game.exe', size: 3000 }]);
    const session = (await openUpload(token, id, bytes)).json.uploadSessionId;
    await call('POST', '/__control/upload-faults', {
      body: { faults: [{ part: 1, status: 503 }, { part: 1, omitEtag: true }, { part: 1, dropAfterBytes: 0 }, { part: 1, status: 410, body: { error: 'Gone.' } }] },
    });
    const statuses = [];
    for (let i = 0; i < 4; i++) {
      const reply = await putPart(token, session, 1, bytes).catch(() => ({ status: 'dropped', json: null }));
      statuses.push([reply.status, reply.json?.etag ?? null, reply.json?.error ?? null]);
    }
    assert.deepEqual(statuses, [
      [503, null, 'Part 1 was refused by a scripted fault.'], [200, null, null], ['dropped', null, null], [410, null, 'Gone.'],
    ]);
    assert.deepEqual((await call('GET', `/api/publisher/uploads/${session}`, { token })).json.parts, []);

    await call('POST', '/__control/upload-faults', { body: { part: 1, expireToken: true } });
    assert.equal((await putPart(token, session, 1, bytes)).status, 401);
    const renewed = await publisherToken();
    assert.equal((await putPart(renewed, session, 1, bytes)).status, 200);

    await call('POST', '/__control/uploads/expire', { body: { sessionId: session } });
    for (const reply of [await call('GET', `/api/publisher/uploads/${session}`, { token: renewed }), await putPart(renewed, session, 1, bytes)]) {
      assert.deepEqual([reply.status, reply.json.error], [410, 'This upload session has expired. Start the upload again.']);
    }
  });
});

describe('review', () => {
  async function submittedGame(token, bytes, fields) {
    const id = await createDraft(token, fields);
    const { releaseId } = await uploadAll(token, id, bytes, { executablePath: 'Game/Game.exe' });
    const submit = await call('POST', `/api/publisher/games/${id}/submit`, { token, body: {} });
    assert.deepEqual(submit.json, { submitted: true, status: 'pending_review', releaseId, version: '1.0.0' });
    return { id, releaseId };
  }

  test('an approved game is in the catalogue with its build, and a player who claims it can download it', async () => {
    const publisher = await publisherToken();
    const bytes = zipBytes([{ name: 'Game/Game.exe', size: 2000 }, { name: 'Game/readme.txt', size: 10 }]);
    const { id, releaseId } = await submittedGame(publisher, bytes);
    const admin = await adminToken();
    const { reviews } = (await call('GET', '/api/admin/reviews', { token: admin })).json;
    assert.equal(reviews.length, 1);
    const [item] = reviews;
    assert.deepEqual(
      [item.id, item.review_type, item.title, item.publisher_email, item.build_version, item.archive_name, item.archive_size, item.sha256, JSON.parse(item.screenshots_json)],
      [id, 'game', 'Lantern Keep', 'publisher@ulvara.test', '1.0.0', 'build.zip', bytes.length, sha256(bytes), ['https://img.example/1.png']],
    );
    const refusals = [
      [{ action: 'publish' }, 400, 'Choose approve, request changes or reject.'],
      [{ action: 'rejected', note: '   ' }, 400, 'Add a note before rejecting or requesting changes.'],
      [{ action: 'approved', note: 'x'.repeat(2001) }, 400, 'A reviewer note has at most 2,000 characters.'],
    ];
    for (const [body, status, error] of refusals) {
      const reply = await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body });
      assert.deepEqual([reply.status, reply.json.error], [status, error], JSON.stringify(body));
    }
    const approved = await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'approved', note: '' } });
    assert.deepEqual(approved.json, { decided: true, status: 'approved', slug: 'lantern-keep' });

    // Another administrator, a moment later, is told that the decision was made.
    await call('POST', '/__control/users', { body: { email: 'player@ulvara.test', role: 'admin' } });
    const late = await call('POST', `/api/admin/reviews/${id}/decision`, { token: await playerToken(), body: { action: 'rejected', note: 'No.' } });
    assert.deepEqual([late.status, late.json.error], [409, 'Another administrator already recorded a decision for this submission.']);
    await call('POST', '/__control/users', { body: { email: 'player@ulvara.test', role: 'player' } });

    const game = (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0];
    assert.deepEqual([game.status, game.releases.map((release) => [release.id, release.status])], ['approved', [[releaseId, 'published']]]);
    assert.deepEqual((await call('GET', '/api/admin/reviews', { token: admin })).json.reviews, []);

    const player = await playerToken();
    const checkout = await call('POST', '/api/store/checkout', { token: player, body: { slugs: ['lantern-keep'], checkoutKey: 'k1' } });
    assert.equal(checkout.status, 200, checkout.text);
    const { ticket } = (await call('POST', '/api/games/lantern-keep/download-ticket', { token: player, body: {} })).json;
    const download = await fetch(`${dev.url}/api/games/lantern-keep/download?ticket=${encodeURIComponent(ticket)}`);
    assert.equal(download.headers.get('x-archive-sha256'), sha256(bytes));
    assert.equal(download.headers.get('x-archive-executable'), 'Game/Game.exe');
    assert.equal(sha256(Buffer.from(await download.arrayBuffer())), sha256(bytes));
  });

  test('update releases go through review and an approved one becomes the current version', async () => {
    const publisher = await publisherToken();
    const { id } = await submittedGame(publisher, zipBytes([{ name: 'Game/Game.exe', size: 100 }]));
    const admin = await adminToken();
    await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'approved', note: '' } });

    const update = zipBytes([{ name: 'Game/Game.exe', size: 200 }]);
    const { releaseId } = await uploadAll(publisher, id, update, { version: '1.1.0', releaseNotes: 'Faster <script>.' });
    const submit = (await call('POST', `/api/publisher/releases/${releaseId}/submit`, { token: publisher, body: {} })).json;
    assert.deepEqual(submit, { submitted: true, status: 'processing' });
    const twice = await call('POST', `/api/publisher/releases/${releaseId}/submit`, { token: publisher, body: {} });
    assert.equal(twice.status, 409);

    const [item] = (await call('GET', '/api/admin/reviews', { token: admin })).json.reviews;
    assert.deepEqual([item.review_type, item.release_id, item.release_version, item.release_notes], ['release', releaseId, '1.1.0', 'Faster <script>.']);
    const rejected = await call('POST', `/api/admin/releases/${releaseId}/decision`, { token: admin, body: { action: 'rejected', note: 'Crashes <b>at</b> start.' } });
    assert.deepEqual(rejected.json, { decided: true, status: 'rejected' });
    let game = (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0];
    assert.deepEqual([game.latest_review_note, game.releases[0].status], ['Crashes <b>at</b> start.', 'rejected']);

    await call('POST', `/api/publisher/releases/${releaseId}/submit`, { token: publisher, body: {} });
    await call('POST', `/api/admin/releases/${releaseId}/decision`, { token: admin, body: { action: 'approved', note: 'Fixed.' } });
    game = (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0];
    assert.deepEqual(game.releases.map((release) => [release.version, release.status]), [['1.1.0', 'published'], ['1.0.0', 'published']]);
    const listed = (await call('GET', '/api/discover', { token: publisher })).json.games.find((entry) => entry.slug === 'lantern-keep');
    assert.equal(listed.build_version, '1.1.0');
    const late = await call('POST', `/api/admin/releases/${releaseId}/decision`, { token: admin, body: { action: 'approved', note: '' } });
    assert.deepEqual([late.status, late.json.error], [409, 'Another administrator already recorded a decision for this submission.']);
  });

  test('the catalogue never goes back: a release not newer than the published one is refused at upload and at approval', async () => {
    const publisher = await publisherToken();
    const admin = await adminToken();
    const { id } = await submittedGame(publisher, zipBytes([{ name: 'Game/Game.exe', size: 100 }]));
    await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'approved', note: '' } });
    const build = (size) => zipBytes([{ name: 'Game/Game.exe', size }]);

    for (const version of ['0.9.0', '1.0.0-rc.1']) {
      const refused = await openUpload(publisher, id, build(150), { version });
      assert.deepEqual([refused.status, refused.json.code, refused.json.error],
        [409, 'VERSION_NOT_NEWER', `Version ${version} is not newer than the published version 1.0.0. Choose a higher version.`], version);
    }

    // Both newer than 1.0.0 when uploaded; once 1.2.0 is out, 1.1.0 would take the game back.
    const newer = build(300);
    const releases = {};
    for (const [version, bytes] of [['1.2.0', newer], ['1.1.0', build(200)]]) {
      releases[version] = (await uploadAll(publisher, id, bytes, { version })).releaseId;
      await call('POST', `/api/publisher/releases/${releases[version]}/submit`, { token: publisher, body: {} });
    }
    const decide = (version) => call('POST', `/api/admin/releases/${releases[version]}/decision`, { token: admin, body: { action: 'approved', note: '' } });
    assert.equal((await decide('1.2.0')).status, 200);
    const older = await decide('1.1.0');
    assert.deepEqual([older.status, older.json.code, older.json.error],
      [409, 'VERSION_NOT_NEWER', 'Version 1.1.0 is not newer than the published version 1.2.0.']);
    const listed = (await call('GET', '/api/discover', { token: publisher })).json.games.find((entry) => entry.slug === 'lantern-keep');
    assert.equal(listed.build_version, '1.2.0');
    const player = await playerToken();
    await call('POST', '/api/store/checkout', { token: player, body: { slugs: ['lantern-keep'], checkoutKey: 'k1' } });
    const { ticket } = (await call('POST', '/api/games/lantern-keep/download-ticket', { token: player, body: {} })).json;
    const download = await fetch(`${dev.url}/api/games/lantern-keep/download?ticket=${encodeURIComponent(ticket)}`);
    assert.equal(sha256(Buffer.from(await download.arrayBuffer())), sha256(newer), 'the newest package is served');
    const rejected = await call('POST', `/api/admin/releases/${releases['1.1.0']}/decision`, { token: admin, body: { action: 'rejected', note: 'Older than 1.2.0.' } });
    assert.equal(rejected.status, 200, 'the refused release can still be decided');
  });

  test('requested changes go back to the publisher with the note; the build sent with the game reads as the game does', async () => {
    const publisher = await publisherToken();
    const listed = async () => (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0];
    const { id } = await submittedGame(publisher, zipBytes([{ name: 'Game/Game.exe', size: 100 }]), { title: 'Star Run' });
    assert.deepEqual((await listed()).releases.map((release) => release.status), ['processing'], 'under review with the game');
    const admin = await adminToken();
    const reply = await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'changes_requested', note: 'Add screenshots.' } });
    assert.equal(reply.json.status, 'changes_requested');
    const game = await listed();
    assert.deepEqual([game.status, game.latest_review_note], ['changes_requested', 'Add screenshots.']);
    assert.deepEqual(game.releases.map((release) => release.status), ['changes_requested']);
    // Resubmitted and approved, it takes a free slug: the catalogue already has star-run.
    await call('POST', `/api/publisher/games/${id}/submit`, { token: publisher, body: {} });
    assert.deepEqual((await listed()).releases.map((release) => release.status), ['processing']);
    const approved = await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'approved', note: '' } });
    assert.equal(approved.json.slug, 'star-run-2');
    assert.deepEqual((await listed()).releases.map((release) => release.status), ['published']);
  });
});

describe('what is published is what was reviewed', () => {
  const approve = (admin, id) => call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'approved', note: '' } });
  const listed = async (token, slug) => (await call('GET', '/api/discover', { token })).json.games.find((game) => game.slug === slug) ?? null;
  const stagedCopies = () => (existsSync(join(dev.dataDir, 'packages')) ? readdirSync(join(dev.dataDir, 'packages')).filter((name) => name.startsWith('.')) : []);

  test('a submission names its build; a build completed while it is under review is refused', async () => {
    const publisher = await publisherToken();
    const id = await createDraft(publisher);
    const reviewed = zipBytes([{ name: 'Game/Game.exe', size: 1000 }]);
    const { releaseId } = await uploadAll(publisher, id, reviewed, { executablePath: 'Game/Game.exe' });
    const later = zipBytes([{ name: 'Game/Game.exe', size: 2000 }]);
    const opened = await openUpload(publisher, id, later, { version: '1.0.1' });
    const session = opened.json.uploadSessionId;
    assert.equal((await putPart(publisher, session, 1, later)).status, 200);

    const submit = await call('POST', `/api/publisher/games/${id}/submit`, { token: publisher, body: {} });
    assert.deepEqual(submit.json, { submitted: true, status: 'pending_review', releaseId, version: '1.0.0' });
    const refused = await call('POST', `/api/publisher/uploads/${session}/complete`, { token: publisher, body: {} });
    assert.deepEqual([refused.status, refused.json.error],
      [409, 'This game is under review. Wait for the decision before completing another build.']);

    const admin = await adminToken();
    const [item] = (await call('GET', '/api/admin/reviews', { token: admin })).json.reviews;
    assert.deepEqual([item.build_version, item.sha256], ['1.0.0', sha256(reviewed)]);
    assert.equal((await approve(admin, id)).status, 200);
    const game = await listed(publisher, 'lantern-keep');
    assert.deepEqual(game.releases.map((release) => release.version), ['1.0.0']);
    const player = await playerToken();
    await call('POST', '/api/store/checkout', { token: player, body: { slugs: ['lantern-keep'], checkoutKey: 'k1' } });
    const { ticket } = (await call('POST', '/api/games/lantern-keep/download-ticket', { token: player, body: {} })).json;
    const download = await fetch(`${dev.url}/api/games/lantern-keep/download?ticket=${encodeURIComponent(ticket)}`);
    assert.equal(sha256(Buffer.from(await download.arrayBuffer())), sha256(reviewed));

    // Once decided, the waiting build completes as an update release of its own.
    const completed = await call('POST', `/api/publisher/uploads/${session}/complete`, { token: publisher, body: {} });
    assert.equal(completed.status, 200, completed.text);
    const releases = (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0].releases;
    assert.deepEqual(releases.map((release) => [release.version, release.status]), [['1.0.1', 'draft'], ['1.0.0', 'published']]);
  });

  test('an approval that fails publishes nothing, and the submission can still be decided', async () => {
    const publisher = await publisherToken();
    const admin = await adminToken();
    const cases = [
      ['Missing Build', (release) => rmSync(join(dev.dataDir, release.archive_file)),
        409, 'The uploaded build of version 1.0.0 is missing on the service. Request changes so that the publisher uploads it again.'],
      ['Long Version', (release) => dev.service.db.prepare('UPDATE publisher_releases SET version = ? WHERE id = ?').run(`1.0.0-${'a'.repeat(80)}`, release.id),
        400, 'version must be 1 to 80 letters, digits, ".", "_" or "-", not beginning with ".".'],
    ];
    for (const [title, breakBuild, status, error] of cases) {
      const id = await createDraft(publisher, { title });
      const { releaseId } = await uploadAll(publisher, id, zipBytes([{ name: 'Game.exe', size: 100 }]));
      await call('POST', `/api/publisher/games/${id}/submit`, { token: publisher, body: {} });
      breakBuild(dev.service.db.prepare('SELECT * FROM publisher_releases WHERE id = ?').get(releaseId));
      const reply = await approve(admin, id);
      assert.deepEqual([reply.status, reply.json.error], [status, error], title);
      const slug = title.toLowerCase().replace(' ', '-');
      assert.equal(await listed(publisher, slug), null, title);
      assert.deepEqual(stagedCopies(), [], title);
      const game = (await call('GET', '/api/publisher/games', { token: publisher })).json.games.find((entry) => entry.id === id);
      assert.deepEqual([game.status, game.releases[0].status], ['pending_review', 'processing'], title);
      const rejected = await call('POST', `/api/admin/reviews/${id}/decision`, { token: admin, body: { action: 'rejected', note: 'Broken.' } });
      assert.equal(rejected.status, 200, title);
      assert.equal(await listed(publisher, slug), null, title);
    }
  });

  test('an approval killed while it copies the build publishes nothing; the next start sweeps what the kill left', async (t) => {
    const data = mkdtempSync(join(tmpdir(), 'ulvara-dev-approval-kill-'));
    const shared = dev;
    try {
      dev = await startDevService({ dataDir: data, controlApi: true });
      const publisher = await publisherToken();
      const admin = await adminToken();
      const id = await createDraft(publisher);
      const { session } = await uploadAll(publisher, id, zipBytes([{ name: 'Game/Game.exe', size: 100 }]), { executablePath: 'Game/Game.exe' });
      await call('POST', `/api/publisher/games/${id}/submit`, { token: publisher, body: {} });
      const closing = dev;
      dev = shared;
      await closing.close();
      // A large build, so that the copy takes a while (its fingerprint is not checked again).
      await writeZip(join(data, 'builds', `${session}.zip`), [{ name: 'Game/Game.exe', size: 150 * MiB }]);
      const assembling = join(data, 'builds', `.${session}-00000000-0000-4000-8000-000000000000.zip`);
      await writeZip(assembling, [{ name: 'partial', size: 10 }]);

      const child = spawn(process.execPath, [new URL('../server.js', import.meta.url).pathname, '--port', '0', '--data', data, '--control-api'],
        { stdio: ['ignore', 'pipe', 'inherit'] });
      const exited = once(child, 'exit');
      t.after(() => child.kill('SIGKILL'));
      const first = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
      const url = first.slice('listening '.length);
      fetch(`${url}/api/admin/reviews/${id}/decision`, {
        method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${admin}` }, body: '{"action":"approved","note":""}',
      }).catch(() => {});
      const packages = join(data, 'packages');
      const copying = () => existsSync(packages) && readdirSync(packages).some((name) => name.startsWith('.lantern-keep.'));
      for (let waited = 0; !copying(); waited++) {
        assert.ok(waited < 20000, 'the copy of the build started');
        await new Promise((resolve) => { setImmediate(resolve); });
      }
      child.kill('SIGKILL');
      await exited;

      dev = await startDevService({ dataDir: data, controlApi: true });
      assert.equal(await listed(publisher, 'lantern-keep'), null);
      assert.deepEqual(stagedCopies(), []);
      assert.equal(existsSync(assembling), false);
      assert.equal(existsSync(join(data, 'builds', `${session}.zip`)), true);
      const game = (await call('GET', '/api/publisher/games', { token: publisher })).json.games[0];
      assert.equal(game.status, 'pending_review');
      assert.equal((await approve(admin, id)).status, 200);
      assert.equal((await listed(publisher, 'lantern-keep')).build_version, '1.0.0');
    } finally {
      if (dev !== shared) await dev.close();
      dev = shared;
      rmSync(data, { recursive: true, force: true });
    }
  });

  test('completion refuses a build whose declared executable is not in the archive', async () => {
    const publisher = await publisherToken();
    const id = await createDraft(publisher);
    const cases = [
      ['Game/Game.exe', [{ name: 'Game/game.exe', size: 10 }], 'Game/Game.exe'],
      ['Game/Game.exe', [{ name: 'Game/Game.exe/', size: 0 }, { name: 'Other.exe', size: 10 }], 'Game/Game.exe'],
      ['Bin/Run.exe', [], 'Bin/Run.exe'],
    ];
    for (const [executablePath, entries, named] of cases) {
      const bytes = zipBytes(entries);
      const opened = await openUpload(publisher, id, bytes, { executablePath });
      await putPart(publisher, opened.json.uploadSessionId, 1, bytes);
      const reply = await call('POST', `/api/publisher/uploads/${opened.json.uploadSessionId}/complete`, { token: publisher, body: {} });
      assert.deepEqual([reply.status, reply.json.error], [422,
        `The declared executable ${named} is not in the uploaded archive. Correct the executable path or choose the archive that holds it, and upload again.`]);
    }
    const held = zipBytes([{ name: 'Game\\Game.exe', size: 10 }]);
    await uploadAll(publisher, id, held, { executablePath: 'Game/Game.exe' });
    assert.deepEqual(readdirSync(join(dev.dataDir, 'builds')).length, 1);
  });

  test('ids are decimal digits, and a decision on a game or release never submitted says so', async () => {
    const publisher = await publisherToken();
    const admin = await adminToken();
    const id = await createDraft(publisher);
    const { releaseId } = await uploadAll(publisher, id, zipBytes([{ name: 'Game.exe', size: 100 }]));
    for (const spelled of [`0x${id.toString(16)}`, `${id}e0`, `${id}.0`, ` ${id}`]) {
      const cases = [
        [publisher, `/api/publisher/games/${spelled}/submit`, 'This game is not one of your submissions.'],
        [publisher, `/api/publisher/releases/${spelled}/submit`, 'This release is not one of your submissions.'],
        [admin, `/api/admin/reviews/${spelled}/decision`, 'This submission does not exist.'],
        [admin, `/api/admin/releases/${spelled}/decision`, 'This release does not exist.'],
      ];
      for (const [token, path, error] of cases) {
        const reply = await call('POST', encodeURI(path), { token, body: { action: 'rejected', note: 'No.' } });
        assert.deepEqual([reply.status, reply.json.error], [404, error], path);
      }
    }
    const cases = [
      [`/api/admin/reviews/${id}/decision`, 'This game was not submitted for review.'],
      [`/api/admin/releases/${releaseId}/decision`, 'This release was not submitted for review.'],
    ];
    for (const [path, error] of cases) {
      const reply = await call('POST', path, { token: admin, body: { action: 'approved', note: '' } });
      assert.deepEqual([reply.status, reply.json.error], [409, error], path);
    }
  });
});
