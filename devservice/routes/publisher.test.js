import test, { before, after, beforeEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDevService } from '../server.js';
import { zipBytes } from '../publisher/zip-fixture.js';

const MiB = 2 ** 20;
const PART = 32 * MiB;
let dev;

before(async () => { dev = await startDevService(); });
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
  test('a build is described before its parts are sent', async () => {
    const token = await publisherToken();
    const id = await createDraft(token);
    const good = { name: 'b.zip', size: 10, version: '1.0.0', sha256: 'a'.repeat(64), releaseNotes: '', executablePath: '' };
    const cases = [
      [{ name: 'b.rar' }, 'Choose a .zip archive.'],
      [{ name: '../b.zip' }, 'Choose a .zip archive.'],
      [{ size: 0 }, 'Archive must be within the storage multipart file limit.'],
      [{ size: 8 * 1024 ** 3 + 1 }, 'Archive must be within the storage multipart file limit.'],
      [{ version: '1.0' }, 'Use a version such as 1.2.0.'],
      [{ version: 'v1.0.0' }, 'Use a version such as 1.2.0.'],
      [{ sha256: 'A'.repeat(64) }, 'The SHA-256 fingerprint must be 64 lower-case hexadecimal digits.'],
      [{ executablePath: '../Game.exe' }, 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.'],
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
    assert.deepEqual(submit.json, { submitted: true, status: 'pending_review' });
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
