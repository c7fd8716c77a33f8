import test from 'node:test';
import assert from 'node:assert/strict';
import { restoreSession, STARTUP_NOTICES } from './startup.js';
import { createAccountClient, createSession, AccountError } from '../account/client.js';
import { createFakeNative } from '../../tests/ui/fake-native.js';
import { createScriptedFetch, json } from '../../tests/ui/scripted-fetch.js';
import { isAccountRecord } from '../account/gate-flows.js';

const STORED = { accessToken: 'at-1', refreshToken: 'r'.repeat(64) };
const USER = { id: 1, username: 'player' };

function setup({ stored = STORED, routes = {} } = {}) {
  const native = createFakeNative({ stored });
  const session = createSession();
  const service = createScriptedFetch({
    'GET /api/auth/me': (r) => (r.headers.authorization === 'Bearer at-1' || r.headers.authorization === 'Bearer at-2'
      ? json(200, { user: USER }) : json(401, { error: 'Unauthorized. Sign in again.' })),
    'POST /api/auth/refresh': () => json(200, { accessToken: 'at-2', refreshToken: 'n'.repeat(64) }),
    ...routes,
  });
  const { accountRequest } = createAccountClient({ baseUrl: 'https://a.test', fetch: service.fetch, invoke: native.invoke, session });
  const opened = [];
  const openApp = async (user) => {
    if (!isAccountRecord(user)) throw new AccountError('no account');
    session.currentUser = user;
    opened.push(user);
  };
  const run = () => restoreSession({ invoke: native.invoke, accountRequest, session, openApp });
  return { native, session, service, opened, run };
}

test('a verified stored session opens the application', async () => {
  const { run, opened, session, service } = setup();
  assert.deepEqual(await run(), { gate: false });
  assert.deepEqual(opened, [USER]);
  assert.equal(session.accessToken, 'at-1');
  assert.equal(service.requests[0].headers.authorization, 'Bearer at-1');
});

test('no stored session shows the sign-in notice without asking the service', async () => {
  const { run, service } = setup({ stored: null });
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.noSession });
  assert.equal(service.requests.length, 0);
});

test('a stored session with an empty access token is no session', async () => {
  const { run, service, session } = setup({ stored: { accessToken: '', refreshToken: 'r'.repeat(64) } });
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.noSession });
  assert.equal(service.requests.length, 0);
  assert.equal(session.refreshToken, 'r'.repeat(64));
});

test('a bare stored token is used without a refresh token', async () => {
  const { run, native, session } = setup({ stored: null });
  native.setStoredText('at-1');
  assert.deepEqual(await run(), { gate: false });
  assert.equal(session.refreshToken, null);
});

test('the credential store failing shows "Please sign in to continue."', async () => {
  const { run, native, service } = setup();
  native.fail('get_session_credentials', 'Secure credential store unavailable: no logon session');
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.pleaseSignIn });
  assert.equal(service.requests.length, 0);
});

test('an expired access token is renewed once and the application opens', async () => {
  const { run, service, native } = setup({
    routes: { 'GET /api/auth/me': (r) => (r.headers.authorization === 'Bearer at-2' ? json(200, { user: USER }) : json(401, {})) },
  });
  assert.deepEqual(await run(), { gate: false });
  assert.equal(service.count('POST', '/api/auth/refresh'), 1);
  assert.equal(native.storedSession().accessToken, 'at-2');
});

test('a refused renewal forgets the session: "Please sign in to continue."', async () => {
  const { run, service, native, session } = setup({ routes: { 'GET /api/auth/me': () => json(401, {}) } });
  service.once('POST /api/auth/refresh', () => json(401, { error: 'Refresh token expired.' }));
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.pleaseSignIn });
  assert.equal(native.storedText(), null);
  assert.equal(session.accessToken, null);
});

test('a 401 without a refresh token whose text says unauthorized clears the stored session', async () => {
  const { run, native, session } = setup({ stored: null });
  native.setStoredText('expired-token');
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.pleaseSignIn });
  assert.equal(native.storedText(), null);
  assert.equal(session.accessToken, null);
  assert.ok(native.commandNames().includes('clear_session_token'));
});

test('a 401 whose text does not say unauthorized keeps the token: "Can\'t verify…"', async () => {
  const { run, native, session } = setup({ stored: null, routes: { 'GET /api/auth/me': () => json(401, {}) } });
  native.setStoredText('token');
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.cannotVerify });
  assert.equal(native.storedText(), 'token');
  assert.equal(session.accessToken, 'token');
});

const unverifiable = [
  ['the service is unreachable', () => { throw new TypeError('Failed to fetch'); }],
  ['a 503', () => json(503, {})],
  ['an HTML reply', () => new Response('<html>', { status: 200, headers: { 'content-type': 'text/html' } })],
  ['a reply without user', () => json(200, { ok: true })],
  ['a renewal that fails with 500', 'renewal'],
];
for (const [name, reply] of unverifiable) {
  test(`${name}: the session stays stored and the gate says it cannot verify`, async () => {
    const { run, native, service, session } = setup();
    if (reply === 'renewal') {
      service.once('GET /api/auth/me', () => json(401, {}));
      service.once('POST /api/auth/refresh', () => json(500, {}));
    } else {
      service.once('GET /api/auth/me', reply);
    }
    assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.cannotVerify });
    assert.deepEqual(native.storedSession(), STORED);
    assert.equal(session.accessToken, 'at-1');
  });
}

test('a failing clear_session_token is ignored', async () => {
  const { run, native, session } = setup({ stored: null });
  native.setStoredText('expired-token');
  native.fail('clear_session_token', 'Could not clear saved session: locked');
  assert.deepEqual(await run(), { gate: true, notice: STARTUP_NOTICES.pleaseSignIn });
  assert.equal(session.accessToken, null);
});
