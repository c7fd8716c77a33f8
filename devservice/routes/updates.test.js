import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startDevService } from '../server.js';

let dev;
let scratch;
let ca;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'ulvara-updates-'));
  dev = await startDevService({ dataDir: join(scratch, 'data'), tlsDir: join(scratch, 'tls'), controlApi: true });
  ca = readFileSync(dev.caFile);
  mkdirSync(join(dev.dataDir, 'updates'), { recursive: true });
  writeFileSync(join(dev.dataDir, 'updates', 'launcher-0.1.27'), '#!/bin/sh\necho installing\n');
  writeFileSync(join(dev.dataDir, 'updates', 'launcher-0.1.27.minisig'), 'untrusted comment: signature\nRUQ…\n');
});
after(async () => {
  await dev.close();
  rmSync(scratch, { recursive: true, force: true });
});
beforeEach(async () => { await request('POST', '/__control/reset'); });

// Over HTTPS, trusting the service's test authority only.
function request(method, path, body) {
  return new Promise((done, fail) => {
    const req = https.request(dev.url + path, { method, ca, headers: body ? { 'content-type': 'application/json' } : {} }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* a package */ }
        done({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on('error', fail);
    req.end(body ? JSON.stringify(body) : undefined);
  });
}

test('nothing published: the manifest is a 404 with a text', async () => {
  const reply = await request('GET', '/latest.json');
  assert.equal(reply.status, 404);
  assert.equal(reply.json.error, 'No launcher release is published.');
});

test('a published release names its package on this service and carries its signature file in base64', async () => {
  assert.deepEqual((await request('POST', '/__control/updates', { version: '0.1.27', notes: 'Faster start', file: 'launcher-0.1.27' })).json, { ok: true, signed: true });
  const { json } = await request('GET', '/latest.json');
  const entry = { url: `${dev.url}/updates/launcher-0.1.27`, signature: Buffer.from('untrusted comment: signature\nRUQ…\n').toString('base64') };
  assert.deepEqual(json, { version: '0.1.27', notes: 'Faster start', platforms: { 'linux-x86_64': entry, 'linux-aarch64': entry } });
  const pkg = await request('GET', '/updates/launcher-0.1.27');
  assert.equal(pkg.status, 200);
  assert.equal(pkg.headers['content-length'], String('#!/bin/sh\necho installing\n'.length));
  assert.equal(pkg.text, '#!/bin/sh\necho installing\n');
});

test('an unsigned release leaves the signature out; another signature text replaces the file', async () => {
  await request('POST', '/__control/updates', { version: '0.1.27', file: 'launcher-0.1.27', signature: null });
  assert.equal((await request('GET', '/latest.json')).json.platforms['linux-x86_64'].signature, undefined);
  await request('POST', '/__control/updates', { version: '0.1.27', file: 'launcher-0.1.27', signature: 'other' });
  assert.equal((await request('GET', '/latest.json')).json.platforms['linux-x86_64'].signature, 'b3RoZXI=');
});

test('package names never leave the updates folder', async () => {
  for (const file of ['..%2Fservice.sqlite', '.hidden', 'missing']) {
    assert.equal((await request('GET', `/updates/${file}`)).status, 404, file);
  }
  assert.equal((await request('POST', '/__control/updates', { version: '1.0.0', file: '../service.sqlite' })).status, 404);
  assert.equal((await request('POST', '/__control/updates', { version: '1.0.0', file: 'missing' })).status, 400);
});
