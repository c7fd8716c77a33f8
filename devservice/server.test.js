import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from './server.js';
import { hashingPool } from './lib/passwords.js';

let dev;
const lines = [];
const lineWaiters = [];

// Resolves once `count` lines that match have been logged since the test began.
function logLines(pattern, count = 1) {
  const waiter = { ready: () => lines.filter((line) => pattern.test(line)).length >= count };
  if (waiter.ready()) return Promise.resolve();
  return new Promise((resolve) => { lineWaiters.push({ ...waiter, resolve }); });
}

function logged(line) {
  lines.push(line);
  for (const waiter of lineWaiters.filter((entry) => entry.ready())) {
    lineWaiters.splice(lineWaiters.indexOf(waiter), 1);
    waiter.resolve();
  }
}

before(async () => { dev = await startDevService({ log: logged, controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await call('POST', '/__control/reset'); lines.length = 0; });

async function call(method, path, { body, token, headers = {}, raw } = {}) {
  const response = await fetch(dev.url + path, {
    method,
    headers: {
      ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: raw ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: response.status, headers: response.headers, text, json };
}

const login = (email, password) => call('POST', '/api/auth/login', { body: { email, password } });
const lastCode = async (email, purpose) => (await call('GET', `/__control/codes/last?email=${encodeURIComponent(email)}&purpose=${purpose}`)).json.code;
const wrongFor = (code) => (code === '999999' ? '999998' : '999999');

test('the seeded player signs in and reads its account', async () => {
  const reply = await login('Player@Ulvara.test', 'player-password-1');
  assert.equal(reply.status, 200);
  assert.match(reply.headers.get('content-type'), /^application\/json/);
  const { accessToken, refreshToken, user } = reply.json;
  assert.ok(accessToken.length >= 1 && accessToken.length <= 2048);
  assert.ok(refreshToken.length >= 40 && refreshToken.length <= 128, 'fits the native store');
  assert.deepEqual(Object.keys(user).sort(), ['avatar_url', 'created_at', 'email', 'email_verified', 'id', 'role', 'username']);
  assert.equal(user.email, 'player@ulvara.test');
  const me = await call('GET', '/api/auth/me', { token: accessToken });
  assert.deepEqual(me.json.user, user);
  const rights = await call('GET', '/api/auth/publisher', { token: accessToken });
  assert.deepEqual(rights.json, { listed: false, role: 'player', reviewEmailConfigured: false });
});

test('wrong passwords and unknown accounts get the same 401', async () => {
  for (const reply of [await login('player@ulvara.test', 'wrong'), await login('nobody@ulvara.test', 'x')]) {
    assert.equal(reply.status, 401);
    assert.deepEqual(reply.json, { error: 'Invalid email or password.', code: 'INVALID_CREDENTIALS' });
  }
  assert.equal((await call('POST', '/api/auth/login', { body: {} })).status, 400);
});

test('a wrong password takes the same work whether the address has an account or not', async () => {
  const original = hashingPool.derive;
  const hashed = [];
  hashingPool.derive = (password, ...rest) => {
    hashed.push(String(password));
    return original(password, ...rest);
  };
  try {
    assert.equal((await login('player@ulvara.test', 'wrong-password-1')).status, 401);
    assert.equal((await login('nobody@ulvara.test', 'wrong-password-2')).status, 401);
  } finally {
    hashingPool.derive = original;
  }
  assert.deepEqual(hashed, ['wrong-password-1', 'wrong-password-2']);
});

test('publisher and administrator rights', async () => {
  const publisher = await login('publisher@ulvara.test', 'publisher-password-1');
  const rights = await call('GET', '/api/auth/publisher', { token: publisher.json.accessToken });
  assert.deepEqual(rights.json, { listed: true, role: 'publisher', reviewEmailConfigured: false });
});

test('the administrator signs in with the six-digit code step', async () => {
  const first = await login('admin@ulvara.test', 'admin-password-1');
  const { loginToken } = first.json;
  assert.deepEqual(first.json, { loginRequired: true, email: 'admin@ulvara.test', loginToken });
  const code = await lastCode('admin@ulvara.test', 'login');
  assert.match(code, /^\d{6}$/);
  assert.ok(lines.some((line) => line === `[mail] to=admin@ulvara.test purpose=login code=${code}`), 'the code is printed');
  const wrong = await call('POST', '/api/auth/login/confirm', { body: { email: 'admin@ulvara.test', code: code === '000000' ? '111111' : '000000', loginToken } });
  assert.equal(wrong.status, 400);
  assert.equal(wrong.json.code, 'INVALID_CODE');
  const confirmed = await call('POST', '/api/auth/login/confirm', { body: { email: 'admin@ulvara.test', code, loginToken } });
  assert.equal(confirmed.status, 200);
  const rights = await call('GET', '/api/auth/publisher', { token: confirmed.json.accessToken });
  assert.equal(rights.json.role, 'admin');
  const again = await call('POST', '/api/auth/login/confirm', { body: { email: 'admin@ulvara.test', code, loginToken } });
  assert.equal(again.status, 400, 'a code works once');
});

test('a code stops working after five wrong tries', async () => {
  const { loginToken } = (await login('admin@ulvara.test', 'admin-password-1')).json;
  const code = await lastCode('admin@ulvara.test', 'login');
  const wrongCode = code === '999999' ? '999998' : '999999';
  for (let i = 0; i < 5; i += 1) await call('POST', '/api/auth/login/confirm', { body: { email: 'admin@ulvara.test', code: wrongCode, loginToken } });
  const late = await call('POST', '/api/auth/login/confirm', { body: { email: 'admin@ulvara.test', code, loginToken } });
  assert.equal(late.status, 400);
});

test('asking for a new code and guessing again gets nowhere: wrong tries and codes asked for are limited per address', async () => {
  const resetRequest = (email) => call('POST', '/api/auth/password-reset/request', { body: { email } });
  const resetTry = (email, code) => call('POST', '/api/auth/password-reset/confirm', { body: { email, code, password: 'taken-over-password' } });
  const admin = 'admin@ulvara.test';
  const answers = [];
  for (let round = 0; round < 3; round += 1) {
    answers.push((await resetRequest(admin)).status);
    const code = await lastCode(admin, 'password-reset');
    for (let i = 0; i < 5; i += 1) answers.push((await resetTry(admin, wrongFor(code))).status);
  }
  assert.deepEqual(answers, [200, 400, 400, 400, 400, 400, 200, 400, 400, 400, 400, 400, 200, 429, 429, 429, 429, 429]);
  const right = await resetTry(admin, await lastCode(admin, 'password-reset'));
  assert.deepEqual([right.status, right.json.code], [429, 'TOO_MANY_WRONG_CODES'], 'the right code is refused too');
  assert.match(right.json.error, /^Too many wrong codes were entered for this address\. Try again in (60|59) minutes\.$/);
  assert.equal((await login(admin, 'admin-password-1')).status, 200, 'the password is unchanged');

  // Two more codes, then the sixth request within the hour is refused, with or without an account.
  for (const email of [admin, 'nobody@ulvara.test']) {
    const statuses = [];
    while (statuses.length < 6) statuses.push((await resetRequest(email)).status);
    assert.deepEqual(statuses, email === admin ? [200, 200, 429, 429, 429, 429] : [200, 200, 200, 200, 200, 429], email);
    const refused = await resetRequest(email);
    assert.equal(refused.json.code, 'TOO_MANY_CODE_REQUESTS');
    assert.match(refused.json.error, /^Too many codes were requested for this address\. Try again in (60|59) minutes\.$/);
  }

  // Sign-in of an unverified account past the limit sends no code and says so.
  const unverified = [];
  while (unverified.length < 6) unverified.push((await login('unverified@ulvara.test', 'unverified-password-1')).json.emailSent);
  assert.deepEqual(unverified, [true, true, true, true, true, false]);
});

test('banned and unverified accounts', async () => {
  const banned = await login('banned@ulvara.test', 'banned-password-1');
  assert.equal(banned.status, 403);
  assert.equal(banned.json.code, 'ACCOUNT_BANNED');
  const unverified = await login('unverified@ulvara.test', 'unverified-password-1');
  assert.equal(unverified.status, 403);
  assert.equal(unverified.json.code, 'EMAIL_NOT_VERIFIED');
  assert.equal(unverified.json.emailSent, true);
  const code = await lastCode('unverified@ulvara.test', 'verify-email');
  const verified = await call('POST', '/api/auth/verify-email/confirm', { body: { email: 'unverified@ulvara.test', code } });
  assert.deepEqual([verified.status, verified.json], [200, { ok: true, username: 'unverified' }]);
  assert.equal((await login('unverified@ulvara.test', 'unverified-password-1')).status, 200);
});

test('registration: checks, a verification code, no account enumeration', async () => {
  const bad = [
    [{ email: 'x', password: 'p'.repeat(12), username: 'abc' }, 'INVALID_EMAIL'],
    [{ email: 'a@b.test', password: 'short', username: 'abc' }, 'INVALID_PASSWORD'],
    [{ email: 'a@b.test', password: 'p'.repeat(12), username: 'a-b' }, 'INVALID_USERNAME'],
  ];
  for (const [body, code] of bad) assert.equal((await call('POST', '/api/auth/register', { body })).json.code, code);
  const created = await call('POST', '/api/auth/register', { body: { email: 'New@Ulvara.test', password: 'p'.repeat(12), username: 'new_player' } });
  assert.equal(created.status, 201);
  assert.equal(created.json.email, 'new@ulvara.test');
  assert.ok(created.json.message.length > 0);
  const existing = await call('POST', '/api/auth/register', { body: { email: 'player@ulvara.test', password: 'p'.repeat(12), username: 'other' } });
  assert.deepEqual(existing.json, { email: 'player@ulvara.test', message: created.json.message });
  const taken = await call('POST', '/api/auth/register', { body: { email: 'z@ulvara.test', password: 'p'.repeat(12), username: 'PLAYER' } });
  assert.equal(taken.status, 409);
  assert.equal((await login('new@ulvara.test', 'p'.repeat(12))).json.code, 'EMAIL_NOT_VERIFIED');
  const code = await lastCode('new@ulvara.test', 'verify-email');
  assert.equal((await call('POST', '/api/auth/verify-email/confirm', { body: { email: 'new@ulvara.test', code } })).status, 200);
  assert.equal((await login('new@ulvara.test', 'p'.repeat(12))).status, 200);
});

test('a registration of a pending address refused for its username changes nothing', async () => {
  const email = 'owner@ulvara.test';
  const register = (password, username) => call('POST', '/api/auth/register', { body: { email, password, username } });
  assert.equal((await register('the-owners-password', 'owner')).status, 201);
  const code = await lastCode(email, 'verify-email');
  assert.equal((await register('someone-elses-password', 'PLAYER')).status, 409, 'a username held by another account stays refused');
  assert.equal((await call('POST', '/api/auth/verify-email/confirm', { body: { email, code } })).status, 200);
  const owner = await login(email, 'the-owners-password');
  assert.deepEqual([owner.status, owner.json.user?.username], [200, 'owner']);
});

test('verification and reset requests answer alike for any address', async () => {
  for (const email of ['unverified@ulvara.test', 'nobody@ulvara.test', 'player@ulvara.test']) {
    assert.deepEqual((await call('POST', '/api/auth/verify-email/request', { body: { email } })).json, { ok: true });
    assert.deepEqual((await call('POST', '/api/auth/password-reset/request', { body: { email } })).json, { ok: true });
  }
  assert.equal((await call('GET', '/__control/codes/last?email=nobody@ulvara.test')).status, 404);
});

test('password reset changes the password and revokes every session', async () => {
  const before = await login('player@ulvara.test', 'player-password-1');
  await call('POST', '/api/auth/password-reset/request', { body: { email: 'player@ulvara.test' } });
  const code = await lastCode('player@ulvara.test', 'password-reset');
  const weak = await call('POST', '/api/auth/password-reset/confirm', { body: { email: 'player@ulvara.test', code, password: 'short' } });
  assert.equal(weak.json.code, 'INVALID_PASSWORD');
  const reset = await call('POST', '/api/auth/password-reset/confirm', { body: { email: 'player@ulvara.test', code, password: 'a-new-password-2' } });
  assert.equal(reset.status, 200);
  assert.equal((await call('GET', '/api/auth/me', { token: before.json.accessToken })).status, 401);
  assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: before.json.refreshToken } })).status, 401);
  assert.equal((await login('player@ulvara.test', 'player-password-1')).status, 401);
  assert.equal((await login('player@ulvara.test', 'a-new-password-2')).status, 200);
});

test('refresh tokens rotate; a spent one revokes the whole session', async () => {
  const first = (await login('player@ulvara.test', 'player-password-1')).json;
  const second = await call('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } });
  assert.equal(second.status, 200);
  assert.deepEqual(Object.keys(second.json).sort(), ['accessToken', 'refreshToken']);
  assert.notEqual(second.json.refreshToken, first.refreshToken);
  assert.equal((await call('GET', '/api/auth/me', { token: first.accessToken })).status, 401, 'the old access token ends');
  assert.equal((await call('GET', '/api/auth/me', { token: second.json.accessToken })).status, 200);
  const reused = await call('POST', '/api/auth/refresh', { body: { refreshToken: first.refreshToken } });
  assert.deepEqual([reused.status, reused.json.code], [401, 'SESSION_EXPIRED']);
  assert.equal((await call('GET', '/api/auth/me', { token: second.json.accessToken })).status, 401, 'reuse revokes the family');
  assert.equal((await call('POST', '/api/auth/refresh', { body: {} })).status, 400);
});

test('expiry by control: access tokens, then refresh tokens', async () => {
  const session = (await login('player@ulvara.test', 'player-password-1')).json;
  assert.deepEqual((await call('POST', '/__control/expire', { body: { kind: 'access' } })).json, { expired: 1 });
  const me = await call('GET', '/api/auth/me', { token: session.accessToken });
  assert.deepEqual([me.status, me.json], [401, { error: 'Unauthorized. Sign in again.', code: 'UNAUTHORIZED' }]);
  await call('POST', '/__control/expire', { body: { kind: 'refresh', email: 'player@ulvara.test' } });
  assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: session.refreshToken } })).status, 401);
  assert.equal((await call('POST', '/__control/expire', { body: { kind: 'nope' } })).status, 400);
});

test('token lifetimes can be shortened for tests', async () => {
  const before = (await login('player@ulvara.test', 'player-password-1')).json;
  await call('POST', '/__control/config', { body: { accessTtlSeconds: 1 } });
  const session = (await login('player@ulvara.test', 'player-password-1')).json;
  // Past the shortened lifetime, however long the requests took: only the token issued after the
  // change has ended.
  await new Promise((resolve) => setTimeout(resolve, 1100));
  assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401);
  assert.equal((await call('GET', '/api/auth/me', { token: before.accessToken })).status, 200);
});

test('logout and revoking all sessions', async () => {
  const one = (await login('player@ulvara.test', 'player-password-1')).json;
  const two = (await login('player@ulvara.test', 'player-password-1')).json;
  assert.deepEqual((await call('POST', '/api/auth/logout', { token: one.accessToken, body: { refreshToken: one.refreshToken } })).json, { ok: true });
  assert.equal((await call('GET', '/api/auth/me', { token: one.accessToken })).status, 401);
  assert.equal((await call('POST', '/api/auth/refresh', { body: { refreshToken: one.refreshToken } })).status, 401);
  assert.equal((await call('GET', '/api/auth/me', { token: two.accessToken })).status, 200);
  assert.equal((await call('POST', '/api/auth/logout', { body: {} })).status, 401, 'logout without a session asks for one');
  assert.deepEqual((await call('POST', '/api/auth/sessions/revoke', { token: two.accessToken })).json, { ok: true, revoked: 1 });
  assert.equal((await call('GET', '/api/auth/me', { token: two.accessToken })).status, 401);
});

test('control: account flags', async () => {
  await call('POST', '/__control/users', { body: { email: 'player@ulvara.test', loginCodeRequired: true } });
  assert.equal((await login('player@ulvara.test', 'player-password-1')).json.loginRequired, true);
  const session = (await login('publisher@ulvara.test', 'publisher-password-1')).json;
  await call('POST', '/__control/users', { body: { email: 'publisher@ulvara.test', banned: true } });
  assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401, 'a ban ends the sessions');
  assert.equal((await call('POST', '/__control/users', { body: { email: 'nobody@x.test' } })).status, 404);
  assert.equal((await call('POST', '/__control/users', { body: { email: 'player@ulvara.test', role: 'root' } })).status, 400);
});

test('every reply is JSON, unknown paths and methods included', async () => {
  const replies = [
    await call('GET', '/api/nowhere'),
    await call('GET', '/api/auth/login'),
    await call('POST', '/api/auth/login', { raw: '{not json', headers: { 'content-type': 'application/json' } }),
    await call('POST', '/api/auth/login', { raw: '[1]', headers: { 'content-type': 'application/json' } }),
    await call('GET', '/api/auth/me'),
    await call('GET', '/api/games/%E0%A4%A/x'),
  ];
  assert.deepEqual(replies.map((r) => r.status), [404, 405, 400, 400, 401, 404]);
  for (const reply of replies) {
    assert.match(reply.headers.get('content-type'), /^application\/json/);
    assert.equal(typeof reply.json.error, 'string');
    assert.equal(typeof reply.json.code, 'string');
  }
  const big = await call('POST', '/api/auth/login', { raw: JSON.stringify({ email: 'x'.repeat(1100000) }), headers: { 'content-type': 'application/json' } });
  assert.equal(big.status, 413);
});

test('CORS: the app origin and loopback pages are allowed, with the preflight', async () => {
  for (const origin of ['app://ulvara', 'http://127.0.0.1:5173', 'http://localhost:1420']) {
    const preflight = await call('OPTIONS', '/api/auth/login', {
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,authorization' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), origin);
    assert.match(preflight.headers.get('access-control-allow-headers'), /authorization/);
    assert.match(preflight.headers.get('access-control-allow-methods'), /POST/);
    assert.match(preflight.headers.get('content-type'), /^application\/json/);
    const reply = await call('GET', '/api/auth/me', { headers: { origin } });
    assert.equal(reply.headers.get('access-control-allow-origin'), origin);
  }
  const foreign = await call('OPTIONS', '/api/auth/login', { headers: { origin: 'https://evil.example', 'access-control-request-method': 'POST' } });
  assert.equal(foreign.headers.get('access-control-allow-origin'), null);
});

test('faults: 401, 5xx, HTML, no JSON, empty JSON, custom JSON, delay and dropped connections', async () => {
  const script = async (fault) => call('POST', '/__control/faults', { body: fault });
  await script({ path: '/api/auth/me', kind: 'unauthorized' });
  const session = (await login('player@ulvara.test', 'player-password-1')).json;
  assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401);
  assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 200, 'once by default');

  await script({ method: 'POST', path: '/api/auth/login', kind: 'server-error', status: 500 });
  assert.deepEqual([(await login('a@b.c', 'x')).status], [500]);
  await script({ path: '/api/auth/*', kind: 'html', times: 2 });
  const html = await call('GET', '/api/auth/me', { headers: { origin: 'app://ulvara' } });
  assert.deepEqual([html.status, html.headers.get('content-type'), html.headers.get('access-control-allow-origin')], [502, 'text/html; charset=utf-8', 'app://ulvara']);
  assert.equal((await call('GET', '/api/auth/publisher')).status, 502);
  await script({ path: '/api/auth/login', kind: 'not-json' });
  const plain = await login('a@b.c', 'x');
  assert.deepEqual([plain.status, plain.headers.get('content-type'), plain.text], [200, 'text/plain; charset=utf-8', 'OK']);
  await script({ path: '/api/auth/login', kind: 'empty' });
  const empty = await login('a@b.c', 'x');
  assert.deepEqual([empty.status, empty.text], [200, '']);
  await script({ path: '/api/auth/login', kind: 'json', body: { user: { id: 1 } } });
  assert.deepEqual((await login('a@b.c', 'x')).json, { user: { id: 1 } });
  await script({ path: '/api/auth/login', kind: 'delay', delayMs: 300 });
  const started = Date.now();
  assert.equal((await login('player@ulvara.test', 'player-password-1')).status, 200);
  assert.ok(Date.now() - started >= 290);
  await script({ path: '/api/auth/login', kind: 'drop' });
  await assert.rejects(login('player@ulvara.test', 'player-password-1'));

  await script({ path: '/api/auth/login', kind: 'html' });
  const preflight = await call('OPTIONS', '/api/auth/login', { headers: { origin: 'app://ulvara', 'access-control-request-method': 'POST' } });
  assert.equal(preflight.status, 204, 'a preflight does not use up a fault');
  assert.equal((await call('GET', '/__control/faults')).json.faults.length, 1);
  await call('DELETE', '/__control/faults');
  assert.equal((await call('GET', '/__control/faults')).json.faults.length, 0);
  assert.equal((await script({ path: 'x' })).status, 400);
  assert.equal((await script({ path: '/x', kind: 'nope' })).status, 400);
});

test('the request log names who called, never a token', async () => {
  const session = (await login('player@ulvara.test', 'player-password-1')).json;
  await call('GET', '/api/auth/me', { token: session.accessToken, headers: { origin: 'app://ulvara' } });
  const { requests } = (await call('GET', '/__control/requests')).json;
  assert.deepEqual(requests.map((r) => [r.method, r.path, r.status, r.authorization]), [
    ['POST', '/api/auth/login', 200, 'none'], ['GET', '/api/auth/me', 200, 'bearer'],
  ]);
  assert.equal(requests[1].origin, 'app://ulvara');
  const everything = JSON.stringify(requests) + lines.join('\n');
  assert.equal(everything.includes(session.accessToken), false);
  assert.equal(everything.includes(session.refreshToken), false);
  assert.equal(everything.includes('player-password-1'), false);
});

test('reset brings back the seeded accounts and forgets sessions', async () => {
  const session = (await login('player@ulvara.test', 'player-password-1')).json;
  await call('POST', '/api/auth/register', { body: { email: 'n@ulvara.test', password: 'p'.repeat(12), username: 'nnn' } });
  await call('POST', '/__control/reset');
  assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401);
  assert.equal((await login('n@ulvara.test', 'p'.repeat(12))).status, 401);
  assert.equal((await call('GET', '/__control/requests')).json.requests.length, 2, 'only the calls since the reset');
});

test('the command line prints its address first and serves until stopped', async () => {
  const data = join(mkdtempSync(join(tmpdir(), 'ulvara-dev-cli-')), 'data');
  const child = spawn(process.execPath, [new URL('./server.js', import.meta.url).pathname, '--port', '0', '--data', data], { stdio: ['ignore', 'pipe', 'inherit'] });
  const first = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  assert.match(first, /^listening http:\/\/127\.0\.0\.1:\d+$/);
  const url = first.slice('listening '.length);
  const reply = await fetch(`${url}/api/auth/me`);
  assert.equal(reply.status, 401);
  // Without --control-api there is no control API.
  assert.equal((await fetch(`${url}/__control/reset`, { method: 'POST' })).status, 404);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  assert.equal(await exited, 0);
  // The database and the catalogue's images; packages only once they are laid out there.
  assert.deepEqual(readdirSync(data).filter((name) => !name.startsWith('service.sqlite-')).sort(), ['media', 'service.sqlite']);
});

test('a request body is read only when it is sent as application/json', async () => {
  const credentials = JSON.stringify({ email: 'player@ulvara.test', password: 'player-password-1' });
  const refused = [
    ['text/plain', credentials],
    ['application/x-www-form-urlencoded', credentials],
    ['application/jsonp', credentials],
    [undefined, new TextEncoder().encode(credentials)],
  ];
  for (const [type, raw] of refused) {
    const reply = await call('POST', '/api/auth/login', { raw, headers: type ? { 'content-type': type } : {} });
    assert.deepEqual([reply.status, reply.json?.error], [415, 'Send the request body as JSON, with the content type application/json.'], String(type));
  }
  const accepted = await call('POST', '/api/auth/login', { raw: credentials, headers: { 'content-type': 'Application/JSON; charset=utf-8' } });
  assert.equal(accepted.status, 200);
});

// Sends `text` as it is over a connection of its own; answers all the service sent back.
function rawExchange(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(new URL(dev.url).port, '127.0.0.1', () => socket.end(text));
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('error', reject);
  });
}

test('a request target that does not parse is a 400, and the service goes on', async () => {
  for (const target of ['//[', '//a:99999/', '//%zz/', 'http://[/', '//[::1/']) {
    const reply = await rawExchange(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    assert.match(reply, /^HTTP\/1\.1 400 /, target);
    assert.deepEqual(JSON.parse(reply.slice(reply.indexOf('\r\n\r\n') + 4)), { error: 'The request path is not valid.', code: 'INVALID_PATH' }, target);
  }
  assert.match(await rawExchange('NOT A REQUEST\r\n\r\n'), /^HTTP\/1\.1 400 Bad Request\r\n/, 'one that is no request at all');
  assert.equal((await call('GET', '/api/auth/me')).status, 401);
  assert.deepEqual(lines.filter((line) => line.startsWith('[error]')), []);
});

test('a failure after the reply has begun is logged once and the service goes on', async () => {
  dev.service.router.add('GET', '/api/test/write-after-end', (ctx) => {
    ctx.res.end();
    ctx.res.write('late');
  });
  await call('GET', '/api/test/write-after-end');
  await logLines(/^\[error\] GET \/api\/test\/write-after-end: Error \[ERR_STREAM_WRITE_AFTER_END\]/);
  assert.equal((await call('GET', '/api/auth/me')).status, 401);
  assert.equal(lines.filter((line) => line.startsWith('[error]')).length, 1);
});

const HALF_A_SIGN_IN = 'POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"email":';
const loginStatuses = async (service) => {
  const { requests } = await (await fetch(`${service.url}/__control/requests`)).json();
  return requests.filter((entry) => entry.path === '/api/auth/login').map((entry) => entry.status);
};

test('a client that drops mid-body is logged as a client abort, not as a failure', async () => {
  const clients = 20;
  for (let i = 0; i < clients; i += 1) {
    const socket = net.connect(new URL(dev.url).port, '127.0.0.1', () => {
      socket.write(HALF_A_SIGN_IN, () => socket.destroy());
    });
  }
  await logLines(/^\[http\] POST \/api\/auth\/login /, clients);
  assert.deepEqual([...new Set(await loginStatuses(dev))], [499]);
  assert.deepEqual(lines.filter((line) => line.startsWith('[error]')), []);
});

test('a request the service ends before its body arrived is recorded with the refusal it got, not as a client that left', async () => {
  const slow = await startDevService({ log: logged, controlApi: true, requestTimeoutMs: 200 });
  try {
    const cases = [
      ['a body that stops arriving', slow, HALF_A_SIGN_IN, '408 Request Timeout'],
      ['a body that breaks its chunked framing', dev, 'POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"a":\r\nzz\r\n', '400 Bad Request'],
    ];
    for (const [name, service, text, refusal] of cases) {
      lines.length = 0;
      // The client sends its part and waits: only the service can end the connection.
      const answer = await new Promise((resolve, reject) => {
        const socket = net.connect(new URL(service.url).port, '127.0.0.1', () => socket.write(text));
        const chunks = [];
        socket.on('data', (chunk) => chunks.push(chunk));
        socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
        socket.on('error', reject);
      });
      assert.ok(answer.startsWith(`HTTP/1.1 ${refusal}\r\n`), `${name}: ${answer}`);
      const status = Number.parseInt(refusal, 10);
      await logLines(/^\[http\] POST \/api\/auth\/login \d+ /);
      assert.deepEqual(lines.filter((line) => line.startsWith('[http] ')).map((line) => line.split(' ').slice(0, 4).join(' ')), [`[http] POST /api/auth/login ${status}`], name);
      assert.deepEqual((await loginStatuses(service)).slice(-1), [status], name);
      assert.deepEqual(lines.filter((line) => line.startsWith('[error]')), [], name);
    }
  } finally {
    await slow.close();
  }
});

test('the control API refuses a request that a page of another origin sent', async () => {
  const signedIn = (await login('player@ulvara.test', 'player-password-1')).json;
  const reset = (origin) => call('POST', '/__control/reset', { headers: origin ? { origin } : {} });
  for (const origin of ['https://evil.example', 'null', 'http://localhost.evil.example', dev.url.replace('127.0.0.1', '127.0.0.2')]) {
    const reply = await reset(origin);
    assert.deepEqual([reply.status, reply.json?.code], [403, 'FOREIGN_ORIGIN'], origin);
  }
  assert.equal((await call('GET', '/api/auth/me', { token: signedIn.accessToken })).status, 200, 'nothing was reset');
  for (const origin of [dev.url, dev.url.replace('127.0.0.1', 'localhost'), undefined]) assert.equal((await reset(origin)).status, 200, String(origin));
  assert.equal((await call('GET', '/api/auth/me', { token: signedIn.accessToken })).status, 401);
});

test('the control API answers only requests that name the service by its loopback name and port', async () => {
  const { port } = new URL(dev.url);
  // fetch sets Host itself: this request names the host it is given.
  const controlAt = (host) => new Promise((done, fail) => {
    const req = http.request({ host: '127.0.0.1', port, path: '/__control/codes/last?email=player%40ulvara.test', setHost: false, headers: { host } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => done({ status: res.statusCode, json: JSON.parse(text) }));
    });
    req.on('error', fail);
    req.end();
  });
  await call('POST', '/api/auth/password-reset/request', { body: { email: 'player@ulvara.test' } });
  const foreign = [`rebind.example:${port}`, 'rebind.example', `127.0.0.1.rebind.example:${port}`, `localhost:${Number(port) + 1}`,
    `127.0.0.2:${port}`, '127.0.0.1', `[::2]:${port}`, `user@127.0.0.1:${port}`];
  for (const host of foreign) {
    const reply = await controlAt(host);
    assert.deepEqual([reply.status, reply.json.code], [403, 'FOREIGN_HOST'], String(host));
  }
  for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LocalHost:${port}`, `[::1]:${port}`]) {
    const reply = await controlAt(host);
    assert.deepEqual([reply.status, reply.json.purpose], [200, 'password-reset'], host);
  }
});

test('a service started without the control API answers none of it', async () => {
  const plain = await startDevService();
  try {
    const requests = [
      ['POST', '/__control/reset', undefined],
      ['POST', '/__control/users', JSON.stringify({ email: 'player@ulvara.test', role: 'admin' })],
      ['GET', '/__control/codes/last?email=player%40ulvara.test', undefined],
    ];
    for (const [method, path, body] of requests) {
      const reply = await fetch(plain.url + path, { method, body, headers: body ? { 'content-type': 'application/json' } : {} });
      assert.deepEqual([reply.status, (await reply.json()).error], [404, 'This endpoint does not exist.'], path);
    }
    assert.equal(plain.service.users.byEmail('player@ulvara.test').role, 'player');
  } finally {
    await plain.close();
  }
});

test('a restart keeps accounts and sessions; the schema is not applied twice', async () => {
  const data = mkdtempSync(join(tmpdir(), 'ulvara-dev-restart-'));
  const first = await startDevService({ dataDir: data, controlApi: true });
  const registered = await fetch(`${first.url}/api/auth/register`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'kept@ulvara.test', password: 'kept-password-123', username: 'kept_one' }),
  });
  assert.equal(registered.status, 201);
  first.service.users.verify(first.service.users.byEmail('kept@ulvara.test').id);
  const { accessToken } = await (await fetch(`${first.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'kept@ulvara.test', password: 'kept-password-123' }),
  })).json();
  await first.close();

  const second = await startDevService({ dataDir: data, controlApi: true });
  try {
    const me = await fetch(`${second.url}/api/auth/me`, { headers: { authorization: `Bearer ${accessToken}` } });
    assert.equal(me.status, 200);
    assert.equal((await me.json()).user.username, 'kept_one');
    assert.equal(second.service.users.all().filter((user) => user.username === 'player').length, 1);
  } finally {
    await second.close();
  }
});
