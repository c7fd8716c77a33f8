import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import { EventEmitter } from 'node:events';
import { Readable } from 'node:stream';
import { startDevService } from '../server.js';
import { imageType, photoUrl, PHOTO_ERRORS } from '../lib/photo-check.js';

let dev;

before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await call('POST', '/__control/reset'); });

async function call(method, path, { body, token } = {}) {
  const response = await fetch(dev.url + path, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, json: await response.json() };
}

const signIn = async (email = 'player@ulvara.test', password = 'player-password-1') =>
  (await call('POST', '/api/auth/login', { body: { email, password } })).json;
const photo = (url, fields) => call('POST', '/__control/photos', { body: { url, ...fields } });
const saveProfile = (token, username, avatarUrl) => call('POST', '/api/auth/profile', { token, body: { username, avatarUrl } });

test('a new username and photo are saved and answered as the account record', async () => {
  const { accessToken } = await signIn();
  await photo('https://img.example/me.png', { pngBytes: 4096 });
  const reply = await saveProfile(accessToken, 'Player_Two', 'https://img.example/me.png');
  assert.equal(reply.status, 200);
  assert.equal(reply.json.user.username, 'Player_Two');
  assert.equal(reply.json.user.avatar_url, 'https://img.example/me.png');
  assert.deepEqual((await call('GET', '/api/auth/me', { token: accessToken })).json.user, reply.json.user);

  const cleared = await saveProfile(accessToken, 'Player_Two', '');
  assert.equal(cleared.json.user.avatar_url, '');
});

test('the photo link is kept as the address that was checked, not as typed', async () => {
  const { accessToken } = await signIn();
  await photo('https://img.example/me.png', { pngBytes: 4096 });
  for (const typed of [' https://img.example/me.png', 'https://img.example/me.png\n', 'https://img.example/\tme.png', 'HTTPS://IMG.example/me.png']) {
    const reply = await saveProfile(accessToken, 'player', typed);
    assert.deepEqual([reply.status, reply.json.user.avatar_url], [200, 'https://img.example/me.png'], JSON.stringify(typed));
    assert.equal((await call('GET', '/api/auth/me', { token: accessToken })).json.user.avatar_url, 'https://img.example/me.png');
  }
});

test('usernames: the rule, and one holder at a time whatever the letter case', async () => {
  const { accessToken } = await signIn();
  const cases = [
    ['ab', 400, 'INVALID_USERNAME'],
    ['with-hyphen', 400, 'INVALID_USERNAME'],
    ['x'.repeat(21), 400, 'INVALID_USERNAME'],
    [42, 400, 'INVALID_USERNAME'],
    ['Publisher', 409, 'USERNAME_TAKEN'],
    ['PLAYER', 200, undefined],
  ];
  for (const [username, status, code] of cases) {
    const reply = await saveProfile(accessToken, username, '');
    assert.equal(reply.status, status, String(username));
    assert.equal(reply.json.code, code, String(username));
  }
});

// The next photo fetch waits, once asked for, until `release`; then it gets a small PNG.
function holdPhotoFetch() {
  const get = https.get;
  let asked;
  const fetching = new Promise((resolve) => { asked = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  https.get = (url, options, onResponse) => {
    https.get = get;
    const request = Object.assign(new EventEmitter(), { destroy: () => {} });
    asked();
    released.then(() => {
      const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);
      onResponse(Object.assign(Readable.from([png]), { statusCode: 200, headers: {} }));
      request.emit('close');
    });
    return request;
  };
  return { fetching, release: () => { https.get = get; release(); } };
}

test('a name taken while the photo is checked: the profile save that loses answers 409 and changes nothing', async () => {
  const wanted = 'Wanted';
  const competitors = [
    ['a verification', async () => {
      await call('POST', '/api/auth/register', { body: { email: 'rival@ulvara.test', password: 'rival-password-1', username: wanted } });
      const code = (await call('GET', '/__control/codes/last?email=rival@ulvara.test&purpose=verify-email')).json.code;
      return call('POST', '/api/auth/verify-email/confirm', { body: { email: 'rival@ulvara.test', code } });
    }],
    ['another profile save', async () => saveProfile((await signIn('publisher@ulvara.test', 'publisher-password-1')).accessToken, wanted.toUpperCase(), '')],
  ];
  for (const [name, takeName] of competitors) {
    await call('POST', '/__control/reset');
    const { accessToken } = await signIn();
    const held = holdPhotoFetch();
    let saving;
    try {
      saving = saveProfile(accessToken, wanted, 'https://93.184.216.34/me.png');
      await held.fetching;
      assert.equal((await takeName()).status, 200, name);
    } finally {
      held.release();
    }
    const lost = await saving;
    assert.deepEqual([lost.status, lost.json], [409, { error: 'That username is already taken.', code: 'USERNAME_TAKEN' }], name);
    const me = (await call('GET', '/api/auth/me', { token: accessToken })).json.user;
    assert.deepEqual([me.username, me.avatar_url], ['player', ''], `${name}: nothing was saved`);
  }
});

test('a photo that is not an image, too large, unreachable or not a public HTTPS link is refused with its text', async () => {
  const { accessToken } = await signIn();
  await photo('https://img.example/page.html', { bodyBase64: Buffer.from('<!doctype html><p>hi').toString('base64') });
  await photo('https://img.example/huge.png', { pngBytes: 2 * 1024 * 1024 + 1 });
  await photo('https://img.example/gone.png', { status: 404, pngBytes: 100 });
  const cases = [
    ['https://img.example/page.html', 'AVATAR_NOT_IMAGE', PHOTO_ERRORS.notImage],
    ['https://img.example/huge.png', 'AVATAR_TOO_LARGE', PHOTO_ERRORS.tooLarge],
    ['https://img.example/gone.png', 'AVATAR_UNREACHABLE', PHOTO_ERRORS.unreachable],
    ['http://img.example/me.png', 'INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps],
    ['https://127.0.0.1/me.png', 'INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps],
    [`https://img.example/${'a'.repeat(1000)}.png`, 'INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps],
    ['javascript:alert(1)', 'INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps],
  ];
  for (const [url, code, text] of cases) {
    const reply = await saveProfile(accessToken, 'player', url);
    assert.equal(reply.status, 400, url);
    assert.deepEqual(reply.json, { error: text, code }, url);
  }
  const me = (await call('GET', '/api/auth/me', { token: accessToken })).json.user;
  assert.equal(me.avatar_url, '', 'nothing was saved');
  assert.equal((await saveProfile('not-a-token', 'player', '')).status, 401);
});

test('image types are told by their first bytes', () => {
  const bytes = (...parts) => new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
  assert.equal(imageType(bytes([0x89], 'PNG', [0x0d, 0x0a, 0x1a, 0x0a])), 'png');
  assert.equal(imageType(bytes([0xff, 0xd8, 0xff, 0xe0])), 'jpeg');
  assert.equal(imageType(bytes('GIF89a')), 'gif');
  assert.equal(imageType(bytes('RIFF', [1, 2, 3, 4], 'WEBP')), 'webp');
  assert.equal(imageType(bytes('RIFF', [1, 2, 3, 4], 'WAVE')), null);
  assert.equal(imageType(bytes('<svg')), null);
  assert.equal(imageType(new Uint8Array()), null);
  for (const url of ['https://user:pw@img.example/a.png', 'https://localhost/a.png', 'https://[::1]/a.png', 'https://192.168.1.4/a.png', 'https://10.0.0.1/a']) {
    assert.equal(photoUrl(url), null, url);
  }
  assert.equal(photoUrl('https://img.example/a.png').hostname, 'img.example');
});

test('sign out all devices ends every refresh token of the account at once, and only its own', async () => {
  const first = await signIn();
  const second = await signIn();
  const other = await signIn('publisher@ulvara.test', 'publisher-password-1');
  const revoked = await call('POST', '/api/auth/sessions/revoke', { token: first.accessToken, body: {} });
  assert.deepEqual(revoked.json, { ok: true, revoked: 2 });
  for (const session of [first, second]) {
    assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: session.refreshToken } })).status, 401);
    assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401);
  }
  assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: other.refreshToken } })).status, 200);
  assert.equal((await call('POST', '/api/auth/sessions/revoke', { token: first.accessToken, body: {} })).status, 401);
});

test('logout with an expired access token asks for a renewal, and the renewed one ends the session', async () => {
  const session = await signIn();
  await call('POST', '/__control/expire', { body: { kind: 'access' } });
  assert.equal((await call('POST', '/api/auth/logout', { token: session.accessToken, body: {} })).status, 401);
  const renewed = (await call('POST', '/api/auth/refresh', { body: { refreshToken: session.refreshToken } })).json;
  assert.deepEqual((await call('POST', '/api/auth/logout', { token: renewed.accessToken, body: {} })).json, { ok: true });
  assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: renewed.refreshToken } })).status, 401);
});
