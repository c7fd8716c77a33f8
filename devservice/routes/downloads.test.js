import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDevService } from '../server.js';

let dev;

before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await control('/reset'); });

async function control(path, body) {
  const response = await fetch(`${dev.url}/__control${path}`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body ?? {}),
  });
  return { status: response.status, json: await response.json() };
}

async function download(slug) {
  const { json } = await control('/tickets', { slug });
  const response = await fetch(`${dev.url}/api/games/${slug}/download?ticket=${json.ticket}`);
  return { status: response.status, bytes: Buffer.from(await response.arrayBuffer()), executable: response.headers.get('x-archive-executable') };
}

test('a generated package of any size becomes the current version and is served', async () => {
  const published = await control('/catalogue/package-version', { slug: 'quiet-orbit', version: '1.5', sizeBytes: 3 * 1024 * 1024 });
  assert.equal(published.status, 200, JSON.stringify(published.json));
  assert.deepEqual([published.json.version, published.json.size_bytes], ['1.5', 3 * 1024 * 1024]);
  const served = await download('quiet-orbit');
  assert.equal(served.bytes.length, 3 * 1024 * 1024);
  assert.equal(createHash('sha256').update(served.bytes).digest('hex'), published.json.sha256);
});

test('without a size the current package is published again under the new version, with its executable', async () => {
  const folder = join(dev.dataDir, 'packages');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'star-run.zip'), 'PK sample archive');
  const published = await control('/catalogue/package-version', { slug: 'star-run', version: '1.1.0' });
  assert.equal(published.status, 200, JSON.stringify(published.json));
  const served = await download('star-run');
  assert.deepEqual([served.bytes.toString(), served.executable], ['PK sample archive', 'star-run.exe']);
});

test('bad requests are refused with a text and publish nothing', async () => {
  const cases = [
    [{ slug: '../x', version: '2', sizeBytes: 5 }, 400, 'slug must be a game identifier.'],
    [{ slug: 'nobody', version: '2', sizeBytes: 5 }, 404, 'This game is not in the catalogue.'],
    [{ slug: 'field-day', version: '2', sizeBytes: 0 }, 400, /^sizeBytes must be a whole number/],
    [{ slug: 'field-day', version: '2', sizeBytes: 1.5 }, 400, /^sizeBytes must be a whole number/],
    [{ slug: 'field-day', version: '2', sizeBytes: 1e12 }, 400, /^sizeBytes must be a whole number/],
    [{ slug: 'field-day', version: '1.0', sizeBytes: 5 }, 409, 'Version 1.0 of field-day is already published.'],
    [{ slug: 'field-day', version: '../2', sizeBytes: 5 }, 400, /^version must be/],
    [{ slug: 'field-day', version: '2' }, 404, 'This game has no package to publish again.'],
  ];
  for (const [body, status, error] of cases) {
    const reply = await control('/catalogue/package-version', body);
    assert.equal(reply.status, status, JSON.stringify(body));
    if (error instanceof RegExp) assert.match(reply.json.error, error);
    else assert.equal(reply.json.error, error);
  }
  const { json } = await control('/tickets', { slug: 'field-day' });
  assert.equal((await fetch(`${dev.url}/api/games/field-day/download?ticket=${json.ticket}`)).status, 404);
});
