// The publisher workspace, the release dialog and the review queue in Chromium under the real
// policy, against the development service: a 70 MiB build fingerprinted in the worker and
// uploaded in three parts, broken off in the middle and resumed after a reload; resumes after
// parts vanished or the session expired on the service; the archive and release refusals; the
// light theme; review decisions and where they go.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useEnvironment, assertClean, ACCOUNTS, atRest } from '../harness.js';
import { writeZip, zipBytes } from '../../../devservice/publisher/zip-fixture.js';
import { UNREADABLE_PATH_TEXT } from '../../../ui/publisher/archive.js';

const MiB = 2 ** 20;
const env = useEnvironment();
let scratch;
let bigZip;
let twoPartZip;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'ulvara-publisher-'));
  const path = join(scratch, 'lantern-keep.zip');
  bigZip = { path, ...(await writeZip(path, [{ name: 'Game/Game.exe', size: 70 * MiB - 200 }])) };
  const twoParts = join(scratch, 'moth-lamp.zip');
  twoPartZip = { path: twoParts, ...(await writeZip(twoParts, [{ name: 'Game/Game.exe', size: 33 * MiB }])) };
});
after(() => { rmSync(scratch, { recursive: true, force: true }); });

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The account signs in without a code sent by mail.
const withoutLoginCode = (account) => env.control('POST', '/users', { email: account.email, loginCodeRequired: false });

async function apiSession(account) {
  await withoutLoginCode(account);
  return env.sessionOf(account);
}

const DRAFT = {
  genre: 'Puzzle', shortDescription: 'Short.', description: 'Long.', priceCents: 0, languages: ['English'], platforms: ['windows'],
  logoUrl: '', screenshots: [], requirements: {}, contentNotes: '', archive: null,
};

// A draft with an uploaded build, through the API; answers the game and release ids.
async function draftWithBuild(token, title, { submit = false } = {}) {
  const { game } = await env.as(token, 'POST', '/api/publisher/games', { ...DRAFT, title });
  const releaseId = await uploadViaApi(token, game.id, '1.0.0', zipBytes([{ name: 'Game/Game.exe', size: 500 }]));
  if (submit) await env.as(token, 'POST', `/api/publisher/games/${game.id}/submit`, {});
  return { gameId: game.id, releaseId };
}

// A game of the publisher's with its first release approved, through the API; answers the
// game and release ids and the publisher's session.
async function approvedGame(title) {
  const publisher = await apiSession(ACCOUNTS.publisher);
  const admin = await apiSession(ACCOUNTS.admin);
  const { gameId, releaseId } = await draftWithBuild(publisher.accessToken, title, { submit: true });
  await env.as(admin.accessToken, 'POST', `/api/admin/reviews/${gameId}/decision`, { action: 'approved', note: '' });
  return { gameId, releaseId, publisher };
}

async function uploadViaApi(token, gameId, version, bytes, releaseNotes = '') {
  const { uploadSessionId } = await env.as(token, 'POST', `/api/publisher/games/${gameId}/uploads`, {
    name: 'build.zip', size: bytes.length, version, sha256: sha256(bytes), releaseNotes, executablePath: '',
  });
  await env.as(token, 'PUT', `/api/publisher/uploads/${uploadSessionId}/parts/1`, undefined, bytes);
  return (await env.as(token, 'POST', `/api/publisher/uploads/${uploadSessionId}/complete`, {})).releaseId;
}

async function open(account) {
  await withoutLoginCode(account);
  const session = await env.openSignedIn({ account });
  return { ...session, token: session.stored.accessToken };
}

async function showView(page, nav) {
  await page.waitForSelector(`#${nav}:not([hidden])`);
  await page.click(`#${nav}`);
}

const text = (page, selector) => page.locator(selector).textContent();
const waitForText = (page, selector, expected) => page.waitForFunction(
  ([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected], { timeout: 30000 });

// Every label the upload progress shows, in order.
const recordLabels = (page, id) => page.evaluate((labelId) => {
  window.__labels = [];
  const label = document.getElementById(labelId);
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) window.__labels.push(node.textContent);
  }).observe(label, { childList: true });
}, id);
const labels = (page) => page.evaluate(() => window.__labels);

// The page's requests (the test's own carry no origin).
async function requests(method, prefix) {
  const { requests: log } = await env.control('GET', '/requests');
  return log.filter((entry) => entry.origin !== null && entry.method === method && entry.path.startsWith(prefix));
}

async function fillDraftForm(page, title) {
  await page.fill('#publisher-game-form [name="title"]', title);
  await page.selectOption('#publisher-game-form [name="genre"]', 'Puzzle');
  await page.fill('#publisher-game-form [name="shortDescription"]', 'Keep the lanterns lit.');
  await page.fill('#publisher-game-form [name="description"]', 'A puzzle game about light.');
}

async function chooseArchive(page, file) {
  await page.setInputFiles('#publisher-zip-input', file);
}

describe('new game drafts', () => {
  it('uploads a 70 MiB build in three parts, breaks off in the middle and resumes after a reload', async () => {
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await waitForText(page, '#publisher-games .profile-empty', 'No submissions yet. Create your first game below.');
    assert.equal(await text(page, '#publisher-game-count'), '0');

    await fillDraftForm(page, 'Lantern Keep');
    await chooseArchive(page, bigZip.path);
    const ready = `lantern-keep.zip · 70.0 MB · SHA-256 ${bigZip.sha256.slice(0, 20)}… · ready to upload`;
    await waitForText(page, '#publisher-zip-meta', ready);
    assert.equal(await text(page, '#publisher-zip-button'), 'ZIP selected');

    // Part 2 meets a busy service once and is then refused for good.
    await env.control('POST', '/upload-faults', { faults: [{ part: 2, status: 503 }, { part: 2, status: 400, body: { error: 'Part 2 refused by the test.' } }] });
    await recordLabels(page, 'publisher-upload-progress-label');
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-notice', 'Draft saved. Upload did not finish: Part 2 refused by the test.');
    assert.equal(await page.locator('#publisher-notice').getAttribute('class'), 'notice error');
    assert.deepEqual(await labels(page), [
      'Starting secure upload…', 'Uploading part 1 of 3', 'Uploaded 1 of 3 parts', 'Uploading part 2 of 3',
      'Connection interrupted · retrying part 2 (1/3)', 'Uploading part 2 of 3 · retry 1/3',
    ]);
    assert.equal(await page.isEnabled('#publisher-game-form button[type="submit"]'), true);
    const stored = await page.evaluate(() => Object.entries(localStorage).filter(([key]) => key.startsWith('ulvara-publisher-upload:')));
    assert.equal(stored.length, 1);
    const [key, value] = stored[0];
    const record = JSON.parse(value);
    assert.equal(key, `ulvara-publisher-upload:${record.gameId}:1.0.0:${bigZip.size}:${bigZip.sha256}:`);
    assert.deepEqual(Object.keys(record), ['sessionId', 'gameId', 'version', 'fileName', 'fileSize', 'sha256']);

    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('authenticated'));
    await showView(page, 'publisher-nav');
    await waitForText(page, '#publisher-games .publisher-review-note', 'Upload at least one build before submitting.');
    await fillDraftForm(page, 'Lantern Keep');
    await chooseArchive(page, bigZip.path);
    await waitForText(page, '#publisher-zip-meta', ready);
    await recordLabels(page, 'publisher-upload-progress-label');
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-notice', 'Private game draft and build saved to ULVARA storage.');
    assert.deepEqual(await labels(page), [
      'Checking saved upload progress…', 'Resuming · part 1 of 3 already saved', 'Uploading part 2 of 3', 'Uploaded 2 of 3 parts',
      'Uploading part 3 of 3', 'Uploaded 3 of 3 parts', 'Finalizing build…', 'Build uploaded privately · version 1.0.0',
    ]);

    assert.equal((await requests('POST', '/api/publisher/games')).filter((entry) => entry.path === '/api/publisher/games').length, 1);
    const parts = (await requests('PUT', '/api/publisher/uploads/')).map((entry) => `${entry.path.split('/').pop()}:${entry.status}`);
    assert.deepEqual(parts, ['1:200', '2:503', '2:400', '2:200', '3:200']);
    const { uploads } = await env.control('GET', '/uploads');
    assert.deepEqual(uploads.map((upload) => [upload.status, upload.sha256, upload.size]), [['completed', bigZip.sha256, bigZip.size]]);
    assert.equal(await page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('ulvara-publisher-upload:'))), false);
    await waitForText(page, '#publisher-game-count', '1');
    assert.match(await page.locator('.publisher-game-card p').first().textContent(), /^Puzzle · Windows · Free · 1 build\(s\) · 1\.0\.0$/);
    assert.equal(await text(page, '#publisher-zip-meta'), 'No archive selected · multipart upload supports large ZIP packages');
    assert.equal(await text(page, '#publisher-zip-button'), 'Choose .ZIP file');
    await assertClean(session);
  });

  it('refuses archives that are not ZIP files, empty ones, and saves a draft without a build', async () => {
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    const cases = [
      [{ name: 'build.rar', mimeType: 'application/octet-stream', buffer: Buffer.from('PK\x03\x04') }, 'Choose a .zip archive.'],
      [{ name: 'empty.zip', mimeType: 'application/zip', buffer: Buffer.alloc(0) }, 'Archive must be within the storage multipart file limit.'],
      [{ name: 'fake.zip', mimeType: 'application/zip', buffer: Buffer.from('MZ not a zip') }, 'The file does not appear to be a valid ZIP archive.'],
    ];
    for (const [file, message] of cases) {
      await chooseArchive(page, file);
      await waitForText(page, '#publisher-zip-meta', message);
      assert.equal(await page.evaluate(() => document.getElementById('publisher-zip-input').files.length), 0, file.name);
    }
    // A newer choice while an archive is fingerprinted wins; the older result never shows.
    const small = zipBytes([{ name: 'Game/Game.exe', size: 100 }]);
    await chooseArchive(page, bigZip.path);
    await page.waitForFunction(() => document.getElementById('publisher-zip-meta').textContent.startsWith('Calculating SHA-256'));
    await chooseArchive(page, { name: 'small.zip', mimeType: 'application/zip', buffer: small });
    const smallReady = `small.zip · ${small.length} B · SHA-256 ${sha256(small).slice(0, 20)}… · ready to upload`;
    await waitForText(page, '#publisher-zip-meta', smallReady);
    await page.waitForTimeout(1500);
    assert.equal(await text(page, '#publisher-zip-meta'), smallReady);
    await chooseArchive(page, []);
    assert.equal(await text(page, '#publisher-zip-meta'), 'No archive selected');

    await fillDraftForm(page, '<img src=x onerror=alert(1)>');
    await page.fill('#publisher-game-form [name="price"]', '19.99');
    await page.fill('#publisher-game-form [name="languages"]', 'English,, Italian\n');
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-notice', 'Private game draft saved. You can add a build later.');
    await waitForText(page, '.publisher-game-card h3', '<img src=x onerror=alert(1)>');
    assert.equal(await page.locator('.publisher-game-card img').count(), 0);
    assert.equal(await text(page, '.publisher-game-card .publisher-status'), 'DRAFT');
    assert.equal(await page.locator('.publisher-game-card > div > p').first().textContent(), 'Puzzle · Windows · 19.99 EUR · No builds uploaded');
    assert.deepEqual((await requests('PUT', '/api/publisher/uploads/')), []);
    await assertClean(session);
  });

  it('a save pressed while the archive is fingerprinted ends the fingerprint with the form', async () => {
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await fillDraftForm(page, 'Lantern Keep');
    await chooseArchive(page, bigZip.path);
    await page.waitForFunction(() => document.getElementById('publisher-zip-meta').textContent.startsWith('Calculating SHA-256'));
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-notice', 'Private game draft saved. You can add a build later.');
    // Long enough for the 70 MiB fingerprint to have finished had it gone on.
    await page.waitForTimeout(3000);
    const noArchive = 'No archive selected · multipart upload supports large ZIP packages';
    assert.equal(await text(page, '#publisher-zip-meta'), noArchive);
    assert.equal(await text(page, '#publisher-zip-button'), 'Choose .ZIP file');

    await fillDraftForm(page, 'Moth & Lamp');
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-game-count', '2');
    await waitForText(page, '#publisher-notice', 'Private game draft saved. You can add a build later.');
    const drafts = (await requests('POST', '/api/publisher/games')).filter((entry) => entry.path === '/api/publisher/games');
    assert.equal(drafts.length, 2);
    assert.deepEqual(await requests('POST', '/api/publisher/games/'), []);
    assert.deepEqual(await requests('PUT', '/api/publisher/uploads/'), []);
    await assertClean(session);
  });

  // An upload broken off at part 2, then changed on the service before the next save.
  const resumeCases = [
    {
      name: 'parts that vanished on the service are sent again',
      change: (sessionId) => env.control('POST', '/uploads/drop-parts', { sessionId, parts: [1] }),
      lookup: 200,
      labels: ['Checking saved upload progress…'],
      sessions: ['completed'],
    },
    {
      name: 'an expired upload session (410) gives way to a new one',
      change: (sessionId) => env.control('POST', '/uploads/expire', { sessionId }),
      lookup: 410,
      labels: ['Checking saved upload progress…', 'Starting secure upload…'],
      sessions: ['expired', 'completed'],
    },
  ];
  for (const { name, change, lookup, labels: start, sessions } of resumeCases) {
    it(`resumes a broken upload: ${name}`, async () => {
      const session = await open(ACCOUNTS.publisher);
      const { page } = session;
      await showView(page, 'publisher-nav');
      await fillDraftForm(page, 'Moth & Lamp');
      await chooseArchive(page, twoPartZip.path);
      await waitForText(page, '#publisher-zip-meta', `moth-lamp.zip · 33.0 MB · SHA-256 ${twoPartZip.sha256.slice(0, 20)}… · ready to upload`);
      await env.control('POST', '/upload-faults', { faults: [{ part: 2, status: 400, body: { error: 'Part 2 refused by the test.' } }] });
      await page.click('#publisher-game-form button[type="submit"]');
      await waitForText(page, '#publisher-notice', 'Draft saved. Upload did not finish: Part 2 refused by the test.');
      const { sessionId } = await page.evaluate(() => JSON.parse(Object.entries(localStorage).find(([key]) => key.startsWith('ulvara-publisher-upload:'))[1]));
      await change(sessionId);

      await recordLabels(page, 'publisher-upload-progress-label');
      await page.click('#publisher-game-form button[type="submit"]');
      await waitForText(page, '#publisher-notice', 'Private game draft and build saved to ULVARA storage.');
      assert.deepEqual(await labels(page), [
        ...start, 'Uploading part 1 of 2', 'Uploaded 1 of 2 parts', 'Uploading part 2 of 2', 'Uploaded 2 of 2 parts',
        'Finalizing build…', 'Build uploaded privately · version 1.0.0',
      ]);
      assert.deepEqual((await requests('GET', '/api/publisher/uploads/')).map((entry) => entry.status), [lookup]);
      const parts = (await requests('PUT', '/api/publisher/uploads/')).map((entry) => `${entry.path.split('/').pop()}:${entry.status}`);
      assert.deepEqual(parts, ['1:200', '2:400', '1:200', '2:200']);
      const { uploads } = await env.control('GET', '/uploads');
      assert.deepEqual(uploads.map((upload) => upload.status), sessions);
      assert.equal(uploads.at(-1).sha256, twoPartZip.sha256);
      assert.equal((await requests('POST', '/api/publisher/games')).filter((entry) => entry.path === '/api/publisher/games').length, 1);
      await assertClean(session);
    });
  }

  it('sends a draft with a build for review through the dialog', async () => {
    const session = await open(ACCOUNTS.publisher);
    const { page, token } = session;
    await draftWithBuild(token, 'Moth & Lamp');
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    assert.equal(await text(page, '#submit-review-copy'),
      'You are about to send “Moth & Lamp” and its uploaded Windows build to the ULVARA review queue. The submission will become read-only while it is under review. Continue?');
    await page.click('#cancel-review-submit');
    assert.equal(await page.evaluate(() => document.getElementById('submit-review-dialog').open), false);
    assert.deepEqual(await requests('POST', '/api/publisher/games/'), []);
    await page.click('.publisher-game-actions button');
    await page.click('#confirm-review-submit');
    await waitForText(page, '#publisher-notice', 'Submission received and added to the review queue. Email notifications are not configured yet; check Publisher for status updates.');
    await waitForText(page, '.publisher-status', 'PENDING REVIEW');
    assert.equal(await text(page, '.publisher-release-row span'), 'v1.0.0 · processing', 'the build went to review with the game');
    assert.equal(await page.locator('.publisher-game-actions').count(), 0);
    await assertClean(session);
  });
});

describe('builds of games not yet approved', () => {
  const card = (page, title) => page.locator('.publisher-game-card', { has: page.locator(`h3:text-is("${title}")`) });
  const actionTexts = (page, title) => card(page, title).locator('.publisher-game-actions > *').allTextContents();
  const smallZip = (size) => ({ name: 'build.zip', mimeType: 'application/zip', buffer: zipBytes([{ name: 'Game/Game.exe', size }]) });

  // Whether each control of the card's actions lies whole inside the card, clear of the others.
  const actionsFit = (page, title) => card(page, title).evaluate((article) => {
    const inside = (inner, outer) => inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
    const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    const boxes = [...article.querySelectorAll('.publisher-game-actions > *')].map((control) => control.getBoundingClientRect());
    const text = article.firstElementChild.getBoundingClientRect();
    return boxes.every((box, i) => inside(box, article.getBoundingClientRect()) && apart(box, text) && boxes.slice(i + 1).every((other) => apart(box, other)));
  });

  it('a draft saved without a build gets its first one through "Upload build", then goes to review with it, at 1360×860 and 960×640', async () => {
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await fillDraftForm(page, 'Lantern Keep');
    await page.click('#publisher-game-form button[type="submit"]');
    await waitForText(page, '#publisher-notice', 'Private game draft saved. You can add a build later.');
    await waitForText(page, '#publisher-game-count', '1');
    assert.deepEqual(await actionTexts(page, 'Lantern Keep'), ['Upload at least one build before submitting.', 'Upload build']);
    for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      await atRest(page);
      assert.equal(await actionsFit(page, 'Lantern Keep'), true, `${size.width}×${size.height}`);
    }

    await card(page, 'Lantern Keep').locator('button:text-is("Upload build")').click();
    const dialog = await page.evaluate(() => ['publisher-release-title', 'publisher-release-game-title', 'publisher-release-notice', 'publisher-release-submit']
      .map((id) => document.getElementById(id).textContent));
    assert.deepEqual(dialog, [
      'Upload a build', 'New build · Lantern Keep',
      'Uploading a build does not publish the game; submit the game for review once its build is uploaded.', 'Upload build',
    ]);
    assert.equal(await page.inputValue('#publisher-release-version'), '1.0.0');
    await page.setInputFiles('#publisher-release-zip', smallZip(600));
    await page.fill('#publisher-release-notes', 'First build.');
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-notice', 'Version 1.0.0 uploaded. Submit the game for review when it is ready.');
    assert.equal(await page.evaluate(() => document.getElementById('publisher-release-dialog').open), false);
    await page.waitForFunction(() => document.querySelector('.publisher-game-card h3 + p')?.textContent.endsWith('1 build(s) · 1.0.0'));
    assert.deepEqual(await actionTexts(page, 'Lantern Keep'), ['Submit for Review', 'Upload build']);
    assert.match(await card(page, 'Lantern Keep').locator('.publisher-release-row').textContent(), /^v1\.0\.0 · draft/);
    assert.deepEqual(await requests('POST', '/api/publisher/releases/'), [], 'the build alone is not sent for review');
    assert.equal((await requests('POST', '/api/publisher/games')).filter((entry) => entry.path === '/api/publisher/games').length, 1, 'one draft');

    await card(page, 'Lantern Keep').locator('button:text-is("Submit for Review")').click();
    await page.click('#confirm-review-submit');
    await waitForText(page, '.publisher-status', 'PENDING REVIEW');
    assert.match(await card(page, 'Lantern Keep').locator('.publisher-release-row').textContent(), /^v1\.0\.0 · processing/);
    assert.equal(await card(page, 'Lantern Keep').locator('.publisher-game-actions').count(), 0);
    await assertClean(session);
  });

  it('a game sent back by its review takes a new build, and its next submission sends that one', async () => {
    const publisher = await apiSession(ACCOUNTS.publisher);
    const admin = await apiSession(ACCOUNTS.admin);
    const decisions = [['Moth & Lamp', 'rejected', 'Crashes at start.'], ['Lantern Keep', 'changes_requested', 'Add a menu.']];
    const ids = {};
    for (const [title, action, note] of decisions) {
      ids[title] = (await draftWithBuild(publisher.accessToken, title, { submit: true })).gameId;
      await env.as(admin.accessToken, 'POST', `/api/admin/reviews/${ids[title]}/decision`, { action, note });
    }
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await waitForText(page, '#publisher-game-count', '2');
    for (const [title, action, note] of decisions) {
      assert.equal(await card(page, title).locator('.publisher-review-note').first().textContent(), `Latest review note: ${note}`);
      assert.deepEqual(await actionTexts(page, title), ['Submit for Review', 'Upload build'], action);
    }

    const rejected = card(page, 'Moth & Lamp');
    await rejected.locator('button:text-is("Upload build")').click();
    assert.equal(await page.inputValue('#publisher-release-version'), '1.0.1');
    await page.setInputFiles('#publisher-release-zip', smallZip(800));
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-notice', 'Version 1.0.1 uploaded. Submit the game for review when it is ready.');
    await page.waitForFunction(() => document.querySelectorAll('.publisher-release-row').length === 3);
    assert.deepEqual((await rejected.locator('.publisher-release-row > span').allTextContents()), ['v1.0.1 · draft', 'v1.0.0 · rejected']);
    await rejected.locator('button:text-is("Submit for Review")').click();
    await page.click('#confirm-review-submit');
    await page.waitForFunction(() => [...document.querySelectorAll('.publisher-status')].some((status) => status.textContent === 'PENDING REVIEW'));
    const [item] = (await env.as(admin.accessToken, 'GET', '/api/admin/reviews')).reviews;
    assert.deepEqual([item.title, item.build_version], ['Moth & Lamp', '1.0.1'], 'the new build is the one reviewed');

    // Sent to review from another window while its dialog is open: the upload is refused, and says why.
    await card(page, 'Lantern Keep').locator('button:text-is("Upload build")').click();
    await env.as(publisher.accessToken, 'POST', `/api/publisher/games/${ids['Lantern Keep']}/submit`, {});
    await page.setInputFiles('#publisher-release-zip', smallZip(900));
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-release-notice', 'This game is under review. Wait for the decision before uploading another build.');
    assert.equal(await page.isEnabled('#publisher-release-submit'), true);
    assert.equal(await text(page, '#publisher-release-submit'), 'Upload build');
    await page.click('#publisher-release-cancel-secondary');
    await assertClean(session);
  });
});

describe('update releases', () => {
  it('closing the dialog while the build is fingerprinted stops the run: nothing is uploaded', async () => {
    const { gameId } = await approvedGame('Lantern Keep');
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    await page.fill('#publisher-release-executable', 'Game\\Game.exe');
    await page.setInputFiles('#publisher-release-zip', bigZip.path);
    await page.click('#publisher-release-submit');
    await page.waitForFunction(() => document.getElementById('publisher-release-notice').textContent.startsWith('Calculating'));
    await page.click('#publisher-release-cancel');
    // The run is over when its submit button is enabled again; it uploaded nothing.
    await page.waitForFunction(() => !document.getElementById('publisher-release-submit').disabled, null, { timeout: 60000 });
    assert.deepEqual(await requests('POST', `/api/publisher/games/${gameId}/uploads`), []);
    await assertClean(session);
  });

  it('uploads a new release of an approved game and sends it for review; each refusal goes when its field changes', async () => {
    const { publisher } = await approvedGame('Lantern Keep');
    const stays = 'The current published version stays available until this update is approved.';

    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    assert.equal(await text(page, '#publisher-release-game-title'), 'New release · Lantern Keep');
    assert.equal(await page.inputValue('#publisher-release-version'), '1.0.1');
    await page.fill('#publisher-release-version', '1.1.0');
    await page.fill('#publisher-release-executable', '..\\Game.exe');
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-release-notice', 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.');
    await page.fill('#publisher-release-notes', 'x');
    assert.equal(await text(page, '#publisher-release-notice'), 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.');
    // A path the launcher could not read from the download is refused before anything is sent.
    await page.fill('#publisher-release-executable', 'ゲーム\\ゲーム.exe');
    await waitForText(page, '#publisher-release-notice', stays);
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-release-notice', UNREADABLE_PATH_TEXT);
    await page.screenshot({ path: `${process.env.ULVARA_SCREENSHOTS ?? '/tmp'}/ulvara-release-unreadable-path.png` });
    await page.fill('#publisher-release-executable', 'Game\\Game.exe');
    await waitForText(page, '#publisher-release-notice', stays);
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-release-notice', 'Choose a valid ZIP build first.');

    const update = zipBytes([{ name: 'Game/Game.exe', size: 900 }]);
    await page.setInputFiles('#publisher-release-zip', { name: 'update.zip', mimeType: 'application/zip', buffer: update });
    await waitForText(page, '#publisher-release-notice', stays);
    assert.equal(await page.locator('#publisher-release-notice').getAttribute('class'), 'notice');
    assert.equal(update.length, 1024);
    assert.equal(await text(page, '#publisher-release-file-meta'), 'update.zip · 1.0 KB');
    await page.fill('#publisher-release-notes', '  Brighter <b>lanterns</b>.  ');
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-notice', 'Version 1.1.0 submitted for review. The current published build remains available.');
    assert.equal(await page.evaluate(() => document.getElementById('publisher-release-dialog').open), false);
    await waitForText(page, '.publisher-game-actions .publisher-review-note', 'An update is waiting for review.');
    const release = await page.locator('.publisher-release-row').first();
    assert.match(await release.textContent(), /^v1\.1\.0 · processing/);
    assert.equal(await release.locator('p').textContent(), 'Brighter <b>lanterns</b>.');
    const { uploads } = await env.control('GET', '/uploads');
    assert.deepEqual(uploads.map((upload) => [upload.version, upload.executable_path, upload.release_notes]).at(-1),
      ['1.1.0', 'Game/Game.exe', 'Brighter <b>lanterns</b>.']);

    // Rejected meanwhile: back in the view, the list tells it and the old success text is gone.
    const { games } = await env.as(publisher.accessToken, 'GET', '/api/publisher/games');
    const admin = await apiSession(ACCOUNTS.admin);
    await env.as(admin.accessToken, 'POST', `/api/admin/releases/${games[0].releases[0].id}/decision`, { action: 'rejected', note: 'Crashes.' });
    await page.click('.nav-item[data-view="overview"]');
    await showView(page, 'publisher-nav');
    await page.waitForFunction(() => /^v1\.1\.0 · rejected/.test(document.querySelector('.publisher-release-row')?.textContent ?? ''));
    assert.equal(await text(page, '#publisher-notice'), '');
    await assertClean(session);
  });

  // The release dialog of Lantern Keep, approved, with the 33 MiB build chosen for version 1.2.0;
  // part 2 of its upload is held by the page's network until the test lets it go. `beforeRun`
  // sees the dialog filled in, before the run starts.
  async function releaseWithPartTwoHeld({ size, beforeRun } = {}) {
    const { gameId } = await approvedGame('Lantern Keep');
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    if (size) await page.setViewportSize(size);
    const partTwo = `${env.devUrl}/api/publisher/uploads/*/parts/2`;
    let held;
    const arrived = new Promise((resolve) => { held = resolve; });
    await page.route(partTwo, (route) => held(route));
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    await page.fill('#publisher-release-version', '1.2.0');
    await page.setInputFiles('#publisher-release-zip', twoPartZip.path);
    await beforeRun?.(page);
    await recordLabels(page, 'publisher-notice');
    await page.click('#publisher-release-submit');
    const route = await arrived;
    await waitForText(page, '#publisher-release-progress-label', 'Uploading part 2 of 2');
    return { session, page, gameId, route, release: () => page.unroute(partTwo) };
  }

  const submissions = async () => (await requests('POST', '/api/publisher/releases/')).filter((entry) => entry.path.endsWith('/submit'));

  // Where the dialog's buttons are at rest, and every place they stood at any change of the
  // dialog afterwards, with the notice of that moment.
  async function watchButtons(page) {
    await page.locator('#publisher-release-cancel-secondary').scrollIntoViewIfNeeded();
    await atRest(page);
    await page.evaluate(() => {
      const ids = ['publisher-release-cancel-secondary', 'publisher-release-submit', 'publisher-release-cancel'];
      const places = () => ids.map((id) => {
        const { x, y, width, height } = document.getElementById(id).getBoundingClientRect();
        return `${id} ${x},${y} ${width}×${height}`;
      });
      window.__atRest = places();
      window.__moved = [];
      const dialog = document.getElementById('publisher-release-dialog');
      new MutationObserver(() => {
        if (!dialog.open) return;
        const notice = document.getElementById('publisher-release-notice').textContent;
        for (const place of places()) if (!window.__atRest.includes(place)) window.__moved.push(`${place} at "${notice}"`);
      }).observe(dialog, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  }

  for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
    it(`at ${size.width}×${size.height} the buttons stay where they are through a run, and the notice tells the step under way`, async () => {
      const { session, page, route, release } = await releaseWithPartTwoHeld({ size, beforeRun: watchButtons });
      // The fingerprint is over: the progress block tells the upload.
      assert.equal(await text(page, '#publisher-release-notice'), 'The current published version stays available until this update is approved.');
      await route.continue();
      await waitForText(page, '#publisher-notice', 'Version 1.2.0 submitted for review. The current published build remains available.');
      await release();
      const moved = await page.evaluate(() => window.__moved);
      assert.deepEqual(moved, [], `at rest: ${await page.evaluate(() => window.__atRest.join('; '))}`);
      await assertClean(session);
    });
  }

  it('Cancel during the upload stops it and sends nothing for review; the same build then resumes from the parts sent', async () => {
    const { session, page, route, release } = await releaseWithPartTwoHeld();
    await page.click('#publisher-release-cancel-secondary');
    await waitForText(page, '#publisher-notice',
      'Upload of version 1.2.0 cancelled; nothing was sent for review. Uploading the same build again resumes from the parts already sent.');
    assert.equal(await page.evaluate(() => document.getElementById('publisher-release-dialog').open), false);
    assert.equal(await page.isEnabled('#publisher-release-submit'), true);
    await route.abort().catch(() => {});
    await release();
    assert.deepEqual(await requests('POST', '/api/publisher/uploads/'), [], 'the build was not completed');
    assert.deepEqual(await submissions(), []);
    const { uploads } = await env.control('GET', '/uploads');
    assert.deepEqual(uploads.map((upload) => [upload.version, upload.status]), [['1.0.0', 'completed'], ['1.2.0', 'uploading']]);

    // The same build again: part 1 is not sent twice.
    await page.click('.publisher-game-actions button');
    await page.fill('#publisher-release-version', '1.2.0');
    await page.setInputFiles('#publisher-release-zip', twoPartZip.path);
    await recordLabels(page, 'publisher-release-progress-label');
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-notice', 'Version 1.2.0 submitted for review. The current published build remains available.');
    assert.deepEqual((await labels(page)).slice(0, 3), ['Checking saved upload progress…', 'Resuming · part 1 of 2 already saved', 'Uploading part 2 of 2']);
    assert.equal((await submissions()).length, 1);
    await assertClean(session);
  });

  it('closing the dialog during the upload another way lets it go on, told in the Publisher view to its end', async () => {
    const { session, page, route, release } = await releaseWithPartTwoHeld();
    await page.click('#publisher-release-cancel');
    const goesOn = 'Version 1.2.0 goes on uploading in the background; its progress shows here, and it is sent for review when the upload ends.';
    await waitForText(page, '#publisher-notice', goesOn);
    // Still under way, so still told when the view is shown again.
    await page.click('.nav-item[data-view="overview"]');
    await showView(page, 'publisher-nav');
    assert.equal(await text(page, '#publisher-notice'), goesOn);
    await route.continue();
    await waitForText(page, '#publisher-notice', 'Version 1.2.0 submitted for review. The current published build remains available.');
    await release();
    const told = await labels(page);
    assert.ok(told.includes('Version 1.2.0 in the background · Uploaded 2 of 2 parts'), told.join('\n'));
    assert.ok(told.includes('Version 1.2.0 in the background · Build uploaded. Sending it for review…'), told.join('\n'));
    assert.equal((await submissions()).length, 1);
    await assertClean(session);
  });

  it('a refusal clears the progress and is drawn as an error, in both themes', async () => {
    const { gameId, publisher } = await approvedGame('Lantern Keep');
    await uploadViaApi(publisher.accessToken, gameId, '1.1.0', zipBytes([{ name: 'Game/Game.exe', size: 700 }]));
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    const refusal = 'Version 1.1.0 of this game was already uploaded. Choose a new version.';
    for (const [theme, colour] of [['dark', 'rgb(255, 155, 134)'], ['light', 'rgb(168, 50, 31)']]) {
      await page.evaluate((name) => { document.documentElement.dataset.theme = name; }, theme);
      await page.click('.publisher-game-actions button');
      assert.equal(await page.locator('#publisher-release-notice').getAttribute('class'), 'notice', 'a fresh dialog tells no error');
      await page.fill('#publisher-release-version', '1.1.0');
      await page.setInputFiles('#publisher-release-zip', { name: 'update.zip', mimeType: 'application/zip', buffer: zipBytes([{ name: 'Game/Game.exe', size: 900 }]) });
      await page.click('#publisher-release-submit');
      await waitForText(page, '#publisher-release-notice', refusal);
      const shown = await page.evaluate(() => ({
        progressHidden: document.getElementById('publisher-release-progress').hidden,
        notice: document.getElementById('publisher-release-notice').className,
        colour: getComputedStyle(document.getElementById('publisher-release-notice')).color,
      }));
      assert.deepEqual(shown, { progressHidden: true, notice: 'notice error', colour }, theme);
      await page.click('#publisher-release-cancel-secondary');
    }
    await assertClean(session);
  });

  it('the service\'s refusal of the executable path is told as the path field\'s, and goes when the path changes', async () => {
    const { gameId } = await approvedGame('Lantern Keep');
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    await env.control('POST', '/faults', {
      method: 'POST', path: `/api/publisher/games/${gameId}/uploads`, kind: 'json', status: 400, body: { error: UNREADABLE_PATH_TEXT, code: 'INVALID_EXECUTABLE' },
    });
    await page.fill('#publisher-release-version', '1.1.0');
    await page.fill('#publisher-release-executable', 'Game/Game.exe');
    await page.setInputFiles('#publisher-release-zip', { name: 'update.zip', mimeType: 'application/zip', buffer: zipBytes([{ name: 'Game/Game.exe', size: 900 }]) });
    await page.click('#publisher-release-submit');
    await waitForText(page, '#publisher-release-notice', UNREADABLE_PATH_TEXT);
    assert.equal(await page.locator('#publisher-release-notice').getAttribute('data-field-error'), '', 'drawn as a field\'s error');
    await page.fill('#publisher-release-notes', 'x');
    assert.equal(await text(page, '#publisher-release-notice'), UNREADABLE_PATH_TEXT, 'another field changed');
    await page.fill('#publisher-release-executable', 'Game/Other.exe');
    await waitForText(page, '#publisher-release-notice', 'The current published version stays available until this update is approved.');
    await assertClean(session);
  });

  it('refuses a bad version and a file that is not a ZIP archive without opening an upload', async () => {
    const { gameId } = await approvedGame('Lantern Keep');
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    const zip = { name: 'update.zip', mimeType: 'application/zip', buffer: zipBytes([{ name: 'Game/Game.exe', size: 900 }]) };
    // The version field's pattern stops a bad version first, saying the rule in the dialog's line;
    // the page's own check must still hold when the handler runs anyway.
    for (const [version, file, blockedByField, notice] of [
      ['1.2', zip, true, 'Use a version such as 1.2.0.'],
      ['01.2.0', zip, true, 'Use a version such as 1.2.0.'],
      ['1.1.0', { name: 'update.zip', mimeType: 'application/zip', buffer: Buffer.from('MZ not a zip at all') }, false,
        'The selected file is not a valid ZIP archive.'],
    ]) {
      await page.fill('#publisher-release-version', version);
      await page.setInputFiles('#publisher-release-zip', file);
      await page.evaluate(() => { document.getElementById('publisher-release-notice').textContent = ''; });
      await page.click('#publisher-release-submit');
      const mismatch = await page.$eval('#publisher-release-version', (field) => field.validity.patternMismatch);
      assert.equal(mismatch, blockedByField, version);
      if (blockedByField) {
        await waitForText(page, '#publisher-release-notice', 'Use a version such as 1.2.0.');
        await page.evaluate(() => { document.getElementById('publisher-release-notice').textContent = ''; });
        await page.$eval('#publisher-release-form', (form) => form.dispatchEvent(new Event('submit', { cancelable: true })));
      }
      await waitForText(page, '#publisher-release-notice', notice);
      assert.equal(await page.evaluate(() => document.getElementById('publisher-release-dialog').open), true, version);
      assert.equal(await page.isEnabled('#publisher-release-submit'), true, version);
    }
    assert.deepEqual(await requests('POST', `/api/publisher/games/${gameId}/uploads`), []);
    await assertClean(session);
  });
});

describe('light theme', () => {
  it('the tiles, the form and the release fields turn light with dark text', async () => {
    const { gameId } = await approvedGame('Lantern Keep');
    const session = await open(ACCOUNTS.publisher);
    const { page } = session;
    await page.evaluate(() => { document.documentElement.dataset.theme = 'light'; });
    await showView(page, 'publisher-nav');
    await page.click('.publisher-game-actions button');
    const colours = (selector) => page.$eval(selector, (node) => [getComputedStyle(node).color, getComputedStyle(node).backgroundColor]);
    const white = 'rgb(255, 255, 255)';
    const dark = 'rgb(32, 37, 29)';
    for (const [selector, expected] of [
      ['.publisher-overview > div', [dark, white]],
      ['#publisher-game-count', [dark, 'rgba(0, 0, 0, 0)']],
      ['.publisher-form', [dark, white]],
      ['#publisher-game-form [name="title"]', [dark, white]],
      ['#publisher-release-version', [dark, white]],
      ['#publisher-release-notes', [dark, white]],
    ]) assert.deepEqual(await colours(selector), expected, selector);
    await assertClean(session);
  });
});

describe('review queue', () => {
  it('records each decision at its own endpoint, after confirmation, with the note as typed', async () => {
    const { publisher, ...first } = await approvedGame('Lantern Keep');
    const update = await uploadViaApi(publisher.accessToken, first.gameId, '1.1.0', zipBytes([{ name: 'Game/Game.exe', size: 700 }]), 'Fixes <script>x</script>');
    await env.as(publisher.accessToken, 'POST', `/api/publisher/releases/${update}/submit`, {});
    const second = await draftWithBuild(publisher.accessToken, 'Moth <i>&</i> Lamp', { submit: true });

    const session = await open(ACCOUNTS.admin);
    const { page } = session;
    await showView(page, 'admin-review-nav');
    await waitForText(page, '#admin-review-count', '2');
    assert.equal(await text(page, '#admin-review-notice'),
      'Email notifications are not configured yet. Decisions will be saved, but no emails will be sent until a verified sender and Resend API key are configured.');
    const cards = page.locator('.admin-review-card');
    const releaseCard = cards.filter({ hasText: 'UPDATE RELEASE' });
    const gameCard = cards.filter({ hasText: 'NEW GAME' });
    assert.equal(await gameCard.locator('h2').textContent(), 'Moth <i>&</i> Lamp');
    const build = zipBytes([{ name: 'Game/Game.exe', size: 500 }]);
    assert.equal(await gameCard.locator('.admin-review-details p').nth(2).textContent(), `Archive size: ${build.length} B · SHA-256: ${sha256(build)}`);
    assert.equal(await releaseCard.locator('.admin-review-details p').last().textContent(), 'Release notes: Fixes <script>x</script>');
    assert.equal(await page.locator('.admin-review-card i, .admin-review-card script').count(), 0);

    // A rejection without a note asks for one and sends nothing.
    await gameCard.locator('button', { hasText: 'Reject' }).click();
    await waitForText(page, '#admin-review-notice', 'Add a note before rejecting or requesting changes.');
    assert.equal(await gameCard.locator('textarea').evaluate((note) => note === document.activeElement), true);

    // Declining the confirmation sends nothing either.
    await releaseCard.locator('textarea').fill(' Needs <b>work</b> ');
    await releaseCard.locator('button', { hasText: 'Request changes' }).click();
    assert.equal(await text(page, '#app-modal-message'), "Record the decision 'Request changes' for Lantern Keep v1.1.0?");
    await page.click('#app-modal-cancel');
    assert.equal(await releaseCard.locator('button', { hasText: 'Request changes' }).isEnabled(), true);
    assert.deepEqual(await requests('POST', '/api/admin/'), []);

    // Each recorded decision stays told once the queue has loaded again.
    const told = ' The publisher has been notified by email if email delivery is configured.';
    await releaseCard.locator('button', { hasText: 'Request changes' }).click();
    await page.click('#app-modal-ok');
    await waitForText(page, '#admin-review-count', '1');
    await waitForText(page, '#admin-review-notice', `Requested changes to Lantern Keep v1.1.0.${told}`);
    await gameCard.locator('button', { hasText: 'Approve' }).click();
    assert.equal(await text(page, '#app-modal-message'), "Record the decision 'Approve' for Moth <i>&</i> Lamp?");
    await page.click('#app-modal-ok');
    await waitForText(page, '#admin-review-count', '0');
    await waitForText(page, '#admin-review-list .profile-empty', 'The review queue is empty.');
    await waitForText(page, '#admin-review-notice', `Approved Moth <i>&</i> Lamp.${told}`);

    const decisions = (await requests('POST', '/api/admin/')).map((entry) => `${entry.path} ${entry.status}`);
    assert.deepEqual(decisions, [`/api/admin/releases/${update}/decision 200`, `/api/admin/reviews/${second.gameId}/decision 200`]);
    const { games } = await env.as(publisher.accessToken, 'GET', '/api/publisher/games');
    const byTitle = new Map(games.map((game) => [game.title, game]));
    assert.equal(byTitle.get('Lantern Keep').latest_review_note, ' Needs <b>work</b> ');
    assert.equal(byTitle.get('Lantern Keep').releases[0].status, 'changes_requested');
    assert.equal(byTitle.get('Moth <i>&</i> Lamp').status, 'approved');
    await assertClean(session);
  });

  it('a queue that cannot be read shows why as the list alone, and loads again later', async () => {
    const publisher = await apiSession(ACCOUNTS.publisher);
    await draftWithBuild(publisher.accessToken, 'Lantern Keep', { submit: true });
    const session = await open(ACCOUNTS.admin);
    const { page } = session;
    // The service's record with a screenshot list that is not JSON.
    const reviews = `${env.devUrl}/api/admin/reviews`;
    await page.route(reviews, async (route) => {
      const response = await route.fetch();
      const json = await response.json();
      json.reviews[0].screenshots_json = '["https://a.test/1.png"';
      await route.fulfill({ response, json });
    });
    const notice = await text(page, '#admin-review-notice');
    const parseMessage = await page.evaluate(() => {
      try {
        JSON.parse('["https://a.test/1.png"');
        return '';
      } catch (error) {
        return error.message;
      }
    });
    assert.notEqual(parseMessage, '');
    await showView(page, 'admin-review-nav');
    await waitForText(page, '#admin-review-list', parseMessage);
    assert.deepEqual(await page.$$eval('#admin-review-list > *', (nodes) => nodes.map((node) => node.className)), ['profile-empty']);
    assert.equal(await text(page, '#admin-review-count'), '0');
    assert.equal(await text(page, '#admin-review-notice'), notice);

    await page.unroute(reviews);
    await page.click('.nav-item[data-view="overview"]');
    await showView(page, 'admin-review-nav');
    await waitForText(page, '#admin-review-count', '1');
    assert.equal(await page.locator('.admin-review-card h2').textContent(), 'Lantern Keep');
    await assertClean(session);
  });

  it('tells the administrator when another one decided first, and keeps the button usable', async () => {
    const publisher = await apiSession(ACCOUNTS.publisher);
    const { gameId } = await draftWithBuild(publisher.accessToken, 'Lantern Keep', { submit: true });
    const session = await open(ACCOUNTS.admin);
    const { page, token } = session;
    await showView(page, 'admin-review-nav');
    await waitForText(page, '#admin-review-count', '1');
    await env.as(token, 'POST', `/api/admin/reviews/${gameId}/decision`, { action: 'rejected', note: 'Decided elsewhere.' });
    const approve = page.locator('.admin-review-card button', { hasText: 'Approve' });
    await approve.click();
    await page.click('#app-modal-ok');
    await waitForText(page, '#admin-review-notice', 'Another administrator already recorded a decision for this submission.');
    assert.equal(await approve.isEnabled(), true);
    assert.equal(await page.locator('.admin-review-card').count(), 1);
  });
});
