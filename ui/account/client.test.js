import test from 'node:test';
import assert from 'node:assert/strict';
import { createAccountClient, createSession, beginSession, endSession, AccountError, TEXTS } from './client.js';
import { createFakeNative } from '../../tests/ui/fake-native.js';
import { createScriptedFetch, json } from '../../tests/ui/scripted-fetch.js';

const BASE = 'https://account.test';
const OLD = { accessToken: 'access-old', refreshToken: 'r'.repeat(64) };
const NEW = { accessToken: 'access-new', refreshToken: 'n'.repeat(64) };

// A client whose service accepts only the current access token.
function setup({ signedIn = true, routes = {} } = {}) {
  const native = createFakeNative({ stored: signedIn ? OLD : null });
  const session = createSession();
  if (signedIn) Object.assign(session, OLD, { currentUser: { id: 1 } });
  let validToken = OLD.accessToken;
  const service = createScriptedFetch({
    'GET /api/auth/me': (r) => (r.headers.authorization === `Bearer ${validToken}`
      ? json(200, { user: { id: 1 } }) : json(401, { error: 'Unauthorized. Sign in again.', code: 'UNAUTHORIZED' })),
    'POST /api/auth/refresh': () => { validToken = NEW.accessToken; return json(200, NEW); },
    ...routes,
  });
  const lost = [];
  const client = createAccountClient({ baseUrl: BASE, fetch: service.fetch, invoke: native.invoke, session, sessionLost: () => lost.push(session.currentUser) });
  return {
    native, session, service, client, lost,
    expire: () => { validToken = 'none'; },
    accept: (token) => { validToken = token; },
  };
}

const failure = (expected) => (error) => {
  assert.ok(error instanceof AccountError, `expected AccountError, got ${error}`);
  for (const [key, value] of Object.entries(expected)) assert.deepEqual(error[key], value, key);
  if (!('status' in expected)) assert.equal('status' in error, false, 'status must be absent');
  return true;
};

test('the request: URL, headers in order, method and body as given, other options passed through', async () => {
  const { client, service } = setup();
  await client.accountRequest('/api/auth/me');
  const [get] = service.requests;
  assert.equal(get.url, 'https://account.test/api/auth/me');
  assert.equal(get.method, 'GET');
  assert.deepEqual(Object.entries(get.headers), [['content-type', 'application/json'], ['authorization', 'Bearer access-old']]);

  service.once('PUT /api/publisher/uploads/s/parts/1', () => json(200, { ok: true }));
  const bytes = new Uint8Array([1, 2, 3]);
  const signal = new AbortController().signal;
  await client.accountRequest('/api/publisher/uploads/s/parts/1', {
    method: 'PUT', body: bytes, signal,
    headers: { 'content-type': 'application/octet-stream', authorization: 'Bearer forged', 'x-part': '1' },
  });
  const put = service.requests[1];
  assert.equal(put.body, bytes);
  assert.equal(put.init.signal, signal);
  assert.deepEqual(put.headers, { 'content-type': 'application/octet-stream', authorization: 'Bearer access-old', 'x-part': '1' });
});

test('without a token no authorization header is sent and a 401 is final', async () => {
  const { client, service } = setup({ signedIn: false });
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({
    message: 'Unauthorized. Sign in again.', code: 'UNAUTHORIZED', status: 401, emailSent: false,
  }));
  assert.equal('authorization' in service.requests[0].headers, false);
  service.once('GET /api/auth/me', () => json(401, {}));
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({
    message: 'The account request failed (HTTP 401).', code: null, status: 401,
  }));
  assert.equal(service.count('POST', '/api/auth/refresh'), 0);
});

// The reply table, against a fake fetch: [name, reply, expected result or failure].
const replyCases = [
  ['JSON with a charset and an empty body is an empty object',
    () => new Response('', { status: 200, headers: { 'content-type': 'application/json; charset=utf-8' } }), { value: {} }],
  ['JSON that does not parse is an empty object',
    () => new Response('{oops', { status: 200, headers: { 'content-type': 'Application/JSON' } }), { value: {} }],
  ['a JSON null body is an empty object', () => json(200, null), { value: {} }],
  ['a 204 without content type is unreadable',
    () => new Response(null, { status: 204 }), { error: { message: TEXTS.unreadable, code: 'INVALID_SERVER_RESPONSE' } }],
  ['a 200 with an HTML body is unreadable',
    () => new Response('<html>', { status: 200, headers: { 'content-type': 'text/html' } }),
    { error: { message: TEXTS.unreadable, code: 'INVALID_SERVER_RESPONSE' } }],
  ['a 502 with an HTML body is the temporary failure with code null',
    () => new Response('<html>Bad gateway</html>', { status: 502, headers: { 'content-type': 'text/html' } }),
    { error: { message: TEXTS.serverError, code: null, status: 502, emailSent: false } }],
  ['a 500 with JSON but no error text', () => json(500, {}), { error: { message: TEXTS.serverError, code: null, status: 500 } }],
  ['a 404 with an error text and no code', () => json(404, { error: 'No such game.' }),
    { error: { message: 'No such game.', code: 'ENDPOINT_NOT_FOUND', status: 404 } }],
  ['a 404 without JSON', () => new Response('nope', { status: 404 }),
    { error: { message: TEXTS.notFound, code: 'ENDPOINT_NOT_FOUND', status: 404 } }],
  ['a 403 with error, code and emailSent', () => json(403, { error: 'Not verified.', code: 'EMAIL_NOT_VERIFIED', emailSent: true }),
    { error: { message: 'Not verified.', code: 'EMAIL_NOT_VERIFIED', status: 403, emailSent: true } }],
  ['emailSent counts only when it is the JSON value true', () => json(403, { code: 'EMAIL_NOT_VERIFIED', emailSent: 'true' }),
    { error: { message: 'The account request failed (HTTP 403).', code: 'EMAIL_NOT_VERIFIED', status: 403, emailSent: false } }],
  ['an empty error text falls back to the status text', () => json(429, { error: '', code: '' }),
    { error: { message: 'The account request failed (HTTP 429).', code: null, status: 429 } }],
  ['an error reply with a non-text error', () => json(400, { error: { detail: 'x' } }),
    { error: { message: 'The account request failed (HTTP 400).', code: null, status: 400 } }],
  ['a network failure', () => { throw new TypeError('Failed to fetch'); },
    { error: { message: TEXTS.network, code: 'NETWORK_ERROR' } }],
  ['a 2xx JSON reply is returned', () => json(201, { id: 5 }), { value: { id: 5 } }],
];

for (const [name, reply, expected] of replyCases) {
  test(`reply: ${name}`, async () => {
    const { client, service } = setup();
    service.once('POST /api/store/checkout', reply);
    const call = client.accountRequest('/api/store/checkout', { method: 'POST', body: '{}' });
    if (expected.error) await assert.rejects(call, failure(expected.error));
    else assert.deepEqual(await call, expected.value);
  });
}

test('a GET carries content-type application/json', async () => {
  const { client, service } = setup({ signedIn: false });
  service.once('GET /api/discover', () => json(200, { games: [] }));
  await client.accountRequest('/api/discover');
  assert.equal(service.requests[0].headers['content-type'], 'application/json');
});

// Which paths renew on a 401 while a token and a refresh token are held.
const renewalPaths = [
  ['/api/auth/login', false],
  ['/api/auth/refresh', false],
  ['/api/auth/login/confirm', true],
  ['/api/auth/register', true],
  ['/api/store/cart', true],
  ['/api/auth/login/', true],
];
for (const [path, renews] of renewalPaths) {
  test(`a 401 to ${path} ${renews ? 'renews once and repeats' : 'never renews'}`, async () => {
    const { client, service } = setup();
    service.once(`POST ${path}`, () => json(401, { error: 'Expired.' }));
    service.once(`POST ${path}`, (r) => json(200, { repeatedWith: r.headers.authorization }));
    const call = client.accountRequest(path, { method: 'POST', body: '{}' });
    if (renews) {
      assert.deepEqual(await call, { repeatedWith: 'Bearer access-new' });
      assert.equal(service.count('POST', '/api/auth/refresh'), 1);
    } else {
      await assert.rejects(call, failure({ message: 'Expired.', status: 401, code: null }));
      assert.equal(service.count('POST', '/api/auth/refresh'), path === '/api/auth/refresh' ? 1 : 0);
      assert.equal(service.count('POST', path), 1);
    }
  });
}

test('the renewal request: POST with only content-type and the refresh token', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  await client.accountRequest('/api/auth/me');
  const refresh = service.requests.find((r) => r.path === '/api/auth/refresh');
  assert.deepEqual(refresh.headers, { 'content-type': 'application/json' });
  assert.equal(refresh.body, JSON.stringify({ refreshToken: OLD.refreshToken }));
  assert.deepEqual(native.storedSession(), NEW);
  assert.equal(session.accessToken, NEW.accessToken);
  assert.equal(session.refreshToken, NEW.refreshToken);
  assert.equal(session.pendingRefresh, null);
});

test('three requests that meet 401 together share one renewal, then each repeats once', async () => {
  const { client, service, expire } = setup();
  expire();
  const results = await Promise.all([1, 2, 3].map(() => client.accountRequest('/api/auth/me')));
  assert.equal(service.count('POST', '/api/auth/refresh'), 1);
  assert.equal(service.count('GET', '/api/auth/me'), 6);
  assert.deepEqual(results, [1, 2, 3].map(() => ({ user: { id: 1 } })));
  const repeats = service.requests.filter((r) => r.path === '/api/auth/me').slice(3);
  assert.ok(repeats.every((r) => r.headers.authorization === 'Bearer access-new'));
});

test('a renewal that fails with 503 fails all waiting requests alike; the next 401 renews again', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  service.once('POST /api/auth/refresh', () => json(503, {}));
  const outcomes = await Promise.allSettled([1, 2, 3].map(() => client.accountRequest('/api/auth/me')));
  assert.equal(service.count('POST', '/api/auth/refresh'), 1);
  const errors = outcomes.map((o) => o.reason);
  assert.ok(errors.every((e) => e === errors[0]), 'the same error object');
  failure({ message: TEXTS.renewRetry, code: 'REFRESH_RETRY', status: 503 })(errors[0]);
  assert.deepEqual(native.storedSession(), OLD);
  assert.equal(session.accessToken, OLD.accessToken);
  assert.equal(native.commandNames().includes('clear_session_token'), false);

  assert.deepEqual(await client.accountRequest('/api/auth/me'), { user: { id: 1 } });
  assert.equal(service.count('POST', '/api/auth/refresh'), 2);
});

test('renewal failures: texts, codes and statuses', async () => {
  const cases = [
    [() => json(409, {}), { message: TEXTS.renewRetry, code: 'REFRESH_RETRY', status: 409 }],
    [() => json(500, { error: 'Maintenance.', code: 'MAINTENANCE' }), { message: 'Maintenance.', code: 'MAINTENANCE', status: 500 }],
    [() => json(400, {}), { message: TEXTS.renewExpired, code: 'SESSION_EXPIRED', status: 400 }],
    [() => json(200, { accessToken: 'a' }), { message: TEXTS.renewExpired, code: 'SESSION_EXPIRED', status: 200 }],
    [() => json(200, { accessToken: '', refreshToken: 'x'.repeat(50) }), { message: TEXTS.renewExpired, code: 'SESSION_EXPIRED', status: 200 }],
    [() => new Response(JSON.stringify(NEW), { status: 502, headers: { 'content-type': 'text/html' } }),
      { message: TEXTS.renewRetry, code: 'REFRESH_RETRY', status: 502 }],
    [() => { throw new TypeError('offline'); }, { message: TEXTS.renewNetwork, code: 'NETWORK_ERROR' }],
  ];
  for (const [reply, expected] of cases) {
    const { client, service, expire, native, session } = setup();
    expire();
    service.once('POST /api/auth/refresh', reply);
    await assert.rejects(client.accountRequest('/api/auth/me'), failure(expected));
    assert.deepEqual(native.storedSession(), OLD, 'only a 401 clears the stored session');
    assert.equal(session.accessToken, OLD.accessToken);
    assert.equal(session.refreshToken, OLD.refreshToken);
  }
});

test('a renewal body is read as JSON whatever its content type', async () => {
  const { client, service, expire, accept, session } = setup();
  expire();
  service.once('POST /api/auth/refresh', () => {
    accept(NEW.accessToken);
    return new Response(JSON.stringify(NEW), { status: 200, headers: { 'content-type': 'text/plain' } });
  });
  await client.accountRequest('/api/auth/me');
  assert.equal(session.accessToken, NEW.accessToken);
});

test('a renewal refused with 401 clears the stored session and both tokens; the user stays', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  service.once('POST /api/auth/refresh', () => json(401, { error: 'Refresh token expired.', code: 'REFRESH_EXPIRED' }));
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({ message: 'Refresh token expired.', code: 'REFRESH_EXPIRED', status: 401 }));
  assert.equal(native.storedText(), null);
  assert.equal(session.accessToken, null);
  assert.equal(session.refreshToken, null);
  assert.deepEqual(session.currentUser, { id: 1 });
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({ status: 401 }));
  assert.equal('authorization' in service.requests.at(-1).headers, false);
  assert.equal(service.count('POST', '/api/auth/refresh'), 1);
});

test('a failing clear_session_token after a refused renewal is ignored', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  native.fail('clear_session_token', 'Secure credential store unavailable: locked');
  service.once('POST /api/auth/refresh', () => json(401, {}));
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({ message: TEXTS.renewExpired, code: 'SESSION_EXPIRED', status: 401 }));
  assert.equal(session.accessToken, null);
});

test('a renewed refresh token of 200 bytes is refused by the store: CREDENTIAL_STORE_ERROR, old tokens stay', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  service.once('POST /api/auth/refresh', () => json(200, { accessToken: 'a2', refreshToken: 'x'.repeat(200) }));
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({ message: TEXTS.renewStore, code: 'CREDENTIAL_STORE_ERROR' }));
  assert.deepEqual(native.storedSession(), OLD);
  assert.equal(session.accessToken, OLD.accessToken);
  assert.equal(session.refreshToken, OLD.refreshToken);
});

test('the repeated request answering 401 again is a plain HTTP failure, with no second renewal', async () => {
  const { client, service } = setup();
  service.once('GET /api/auth/me', () => json(401, {}));
  service.once('GET /api/auth/me', () => json(401, { error: 'Still refused.' }));
  await assert.rejects(client.accountRequest('/api/auth/me'), failure({ message: 'Still refused.', status: 401, code: null }));
  assert.equal(service.count('POST', '/api/auth/refresh'), 1);
});

test('a stale 401 (token replaced meanwhile) repeats at once with the current token, without renewing', async () => {
  const { client, service, session } = setup();
  service.once('GET /api/auth/games', () => {
    session.accessToken = 'access-replaced';
    return json(401, {});
  });
  service.once('GET /api/auth/games', (r) => json(200, { auth: r.headers.authorization }));
  assert.deepEqual(await client.accountRequest('/api/auth/games'), { auth: 'Bearer access-replaced' });
  assert.equal(service.count('POST', '/api/auth/refresh'), 0);
});

test('a stale 401 after a refused renewal cleared the tokens is final', async () => {
  const { client, service, session } = setup();
  service.once('GET /api/auth/games', () => {
    session.accessToken = null;
    session.refreshToken = null;
    return json(401, {});
  });
  await assert.rejects(client.accountRequest('/api/auth/games'), failure({ status: 401 }));
  assert.equal(service.count('GET', '/api/auth/games'), 1);
});

test('a sign-out while the renewal runs is not undone by the renewal', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  const refresh = heldReply(() => json(200, NEW));
  service.once('POST /api/auth/refresh', refresh.answer);
  const call = client.accountRequest('/api/auth/me');
  await refresh.reached;
  // Sign-out: clear the store and forget the tokens.
  await native.invoke('clear_session_token');
  Object.assign(session, { accessToken: null, refreshToken: null, currentUser: null });
  refresh.release();
  await assert.rejects(call, failure({ code: 'SESSION_CHANGED' }));
  assert.equal(native.storedText(), null);
  assert.equal(session.accessToken, null);
  assert.equal(native.commandNames().includes('set_session_credentials'), false);
});

test('a refused renewal does not clear a session that replaced it meanwhile', async () => {
  const { client, service, expire, native, session } = setup();
  expire();
  const refresh = heldReply(() => json(401, {}));
  service.once('POST /api/auth/refresh', refresh.answer);
  const call = client.accountRequest('/api/auth/me');
  await refresh.reached;
  native.setStored(NEW);
  Object.assign(session, NEW);
  refresh.release();
  await assert.rejects(call, failure({ code: 'SESSION_CHANGED' }));
  assert.deepEqual(native.storedSession(), NEW);
  assert.equal(session.accessToken, NEW.accessToken);
});

// A reply that waits until the test lets it go; `reached` settles when its request has come.
function heldReply(reply) {
  let release, arrived;
  const reached = new Promise((resolve) => { arrived = resolve; });
  const answer = new Promise((resolve) => { release = () => resolve(reply()); });
  return { answer: () => { arrived(); return answer; }, release, reached };
}

const PUBLISHER = { accessToken: 'access-publisher', refreshToken: 'p'.repeat(64) };

// What happens to the session between a request's send and its late 401.
const sessionChanges = [
  ['a sign-out', (session) => endSession(session)],
  ['a sign-out and the next account\'s sign-in', (session) => {
    endSession(session);
    beginSession(session, PUBLISHER.accessToken, PUBLISHER.refreshToken);
  }],
];
for (const [name, change] of sessionChanges) {
  test(`a 401 that arrives after ${name} is final: never renewed, never sent again`, async () => {
    const { client, service, session } = setup();
    const late = heldReply(() => json(401, { error: 'Unauthorized.' }));
    service.once('POST /api/auth/profile', late.answer);
    service.once('POST /api/auth/profile', () => json(200, { renamed: true }));
    const call = client.accountRequest('/api/auth/profile', { method: 'POST', body: '{"username":"typed_by_player"}' });
    await late.reached;
    change(session);
    late.release();
    await assert.rejects(call, failure({ message: 'Unauthorized.', status: 401, code: null }));
    assert.equal(service.count('POST', '/api/auth/profile'), 1);
    assert.equal(service.count('POST', '/api/auth/refresh'), 0);
  });
}

test('a request whose renewal ends after the session changed is not sent again', async () => {
  const { client, service, expire, session } = setup();
  expire();
  const refresh = heldReply(() => json(200, NEW));
  service.once('POST /api/auth/refresh', refresh.answer);
  const call = client.accountRequest('/api/auth/me');
  await refresh.reached;
  endSession(session);
  beginSession(session, PUBLISHER.accessToken, PUBLISHER.refreshToken);
  refresh.release();
  await assert.rejects(call, failure({ code: 'SESSION_CHANGED' }));
  assert.equal(service.count('GET', '/api/auth/me'), 1);
  assert.equal(session.accessToken, PUBLISHER.accessToken);
});

test('the next session never joins a renewal of the one before', async () => {
  const { client, service, expire, session } = setup();
  expire();
  const oldRefresh = heldReply(() => json(200, NEW));
  service.once('POST /api/auth/refresh', oldRefresh.answer);
  const old = client.accountRequest('/api/auth/me');
  await oldRefresh.reached;
  endSession(session);
  beginSession(session, PUBLISHER.accessToken, PUBLISHER.refreshToken);
  service.once('GET /api/auth/games', () => json(401, {}));
  service.once('POST /api/auth/refresh', () => json(200, { accessToken: 'access-publisher-2', refreshToken: 'q'.repeat(64) }));
  service.once('GET /api/auth/games', (r) => json(200, { auth: r.headers.authorization }));
  assert.deepEqual(await client.accountRequest('/api/auth/games'), { auth: 'Bearer access-publisher-2' });
  oldRefresh.release();
  await assert.rejects(old, failure({ code: 'SESSION_CHANGED' }));
  assert.equal(session.refreshToken, 'q'.repeat(64));
});

test('a renewal refused with 401 ends the session on the page once; an overtaken one does not', async () => {
  const { client, service, expire, session, lost } = setup();
  expire();
  service.once('POST /api/auth/refresh', () => json(401, {}));
  const calls = [client.accountRequest('/api/auth/me'), client.accountRequest('/api/auth/me')];
  for (const call of calls) await assert.rejects(call, failure({ code: 'SESSION_EXPIRED', status: 401 }));
  assert.deepEqual(lost, [{ id: 1 }], 'told once, while the account was still on the page');
  assert.equal(session.accessToken, null);

  const overtaken = setup();
  overtaken.expire();
  const refresh = heldReply(() => json(401, {}));
  overtaken.service.once('POST /api/auth/refresh', refresh.answer);
  const call = overtaken.client.accountRequest('/api/auth/me');
  await refresh.reached;
  endSession(overtaken.session);
  refresh.release();
  await assert.rejects(call, failure({ code: 'SESSION_CHANGED' }));
  assert.deepEqual(overtaken.lost, []);
});
