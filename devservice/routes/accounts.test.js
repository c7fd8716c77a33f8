// The account routes under abuse: password hashing that never holds up other requests, sign-in
// codes that a stranger cannot lock, a budget of wrong passwords, registrations of one address
// that each keep their own details, and code requests that do the same work for every address.

import test, { before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../server.js';
import { WRONG_PASSWORD_LIMIT } from '../lib/wrong-passwords.js';
import { HASHES_PER_CLIENT, hashingPool } from '../lib/passwords.js';

let dev;
const lines = [];

before(async () => { dev = await startDevService({ log: (line) => lines.push(line), controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await call('POST', '/__control/reset'); lines.length = 0; });

// One request, sent from `from` (another loopback address is another client).
function call(method, path, { body, token, from = '127.0.0.1', raw = false } = {}) {
  const text = body === undefined ? undefined : JSON.stringify(body);
  const headers = {
    ...(text === undefined ? {} : { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) }),
    ...(token ? { authorization: `Bearer ${token}` } : {}),
  };
  return new Promise((resolve, reject) => {
    const request = http.request(dev.url + path, { method, headers, localAddress: from, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: response.statusCode, headers: response.headers, bytes, json: raw ? null : JSON.parse(bytes.toString() || 'null') });
      });
    });
    request.on('error', reject);
    request.end(text);
  });
}

const login = (email, password, from) => call('POST', '/api/auth/login', { body: { email, password }, from });
const register = (email, password, username, from) => call('POST', '/api/auth/register', { body: { email, password, username }, from });

// Holds every thread that reads and writes files (libuv's pool): an open of a FIFO for reading
// blocks its thread until a writer comes. Answers what lets them go.
function holdThreadPool() {
  const dir = mkdtempSync(join(tmpdir(), 'ulvara-pool-'));
  const fifo = join(dir, 'held');
  execFileSync('mkfifo', [fifo]);
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const readers = Array.from({ length: threads }, () => open(fifo, 'r'));
  return async () => {
    // Read and write at once: the opens waiting on the pool finish, and this one never blocks.
    const both = openSync(fifo, 'r+');
    const handles = await Promise.all(readers);
    closeSync(both);
    await Promise.all(handles.map((handle) => handle.close()));
    rmSync(dir, { recursive: true });
  };
}

test('password hashing has threads of its own: with every file thread held, sign-ins and registrations are answered', { timeout: 60_000 }, async () => {
  const release = holdThreadPool();
  try {
    assert.equal((await login('player@ulvara.test', 'player-password-1')).status, 200);
    assert.equal((await register('own_threads@ulvara.test', 'own-threads-password', 'own_threads')).status, 201);
  } finally {
    await release();
  }
});

// Sends what `send` sends and waits until the service's password work was asked for by each of
// `clients` (their hashes then wait for a thread, or were refused); answers what `send` answered.
async function askingForPasswordWork(clients, send) {
  const { passwords } = dev.service;
  const originals = { hash: passwords.hash, verify: passwords.verify };
  const notYet = new Set(clients);
  let everyone;
  const asked = new Promise((resolve) => { everyone = resolve; });
  for (const [name, original] of Object.entries(originals)) {
    passwords[name] = (client, ...args) => {
      notYet.delete(client);
      if (notYet.size === 0) everyone();
      return original(client, ...args);
    };
  }
  try {
    const sent = send();
    await asked;
    return sent;
  } finally {
    Object.assign(passwords, originals);
  }
}

test('with every hashing thread held, files are still served; each client past its own bound gets 429, and a crowd refuses nobody else', async () => {
  const { accessToken } = (await login('player@ulvara.test', 'player-password-1')).json;
  const { sha256 } = (await call('POST', '/__control/catalogue/package-version', { body: { slug: 'star-run', version: '9.0.0', sizeBytes: 1 << 20 } })).json;
  const { ticket } = (await call('POST', '/__control/tickets', { body: { slug: 'star-run' } })).json;
  const release = hashingPool.hold();
  // A crowd of clients, each with one registration past its own bound.
  const clients = 8;
  let waiting;
  let others;
  try {
    const answered = [];
    waiting = Array.from({ length: clients }, (_, client) => Array.from({ length: HASHES_PER_CLIENT + 1 }, (__, i) => {
      const name = `crowd_${client}_${i}`;
      return register(`${name}@ulvara.test`, `${name}-password`, name, `127.0.0.${client + 2}`).then((reply) => {
        answered.push(reply);
        return reply;
      });
    }));
    const firstAnswers = await Promise.all(waiting.map((registrations) => Promise.race(registrations)));
    assert.deepEqual(firstAnswers.map((reply) => reply.json.code), Array(clients).fill('TOO_MANY_PASSWORD_REQUESTS'),
      'while nothing can hash, each client\'s first answer is the refusal of its surplus registration');

    // Clients with nothing waiting wait their turn behind the crowd, and are not refused.
    others = await askingForPasswordWork(['127.0.1.2', '127.0.1.3'], () => [
      register('late@ulvara.test', 'late-password-1', 'late_one', '127.0.1.2'), login('publisher@ulvara.test', 'publisher-password-1', '127.0.1.3'),
    ]);
    assert.equal((await call('GET', '/api/auth/me', { token: accessToken })).status, 200);
    const download = await call('GET', `/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`, { raw: true });
    assert.deepEqual([download.status, createHash('sha256').update(download.bytes).digest('hex')], [200, sha256]);
    assert.equal(answered.length, clients, 'no registration finished while no thread was free to hash its password');
  } finally {
    await release();
  }
  const statuses = (await Promise.all(waiting.flat())).map((reply) => reply.status).sort();
  assert.deepEqual(statuses, [...Array(clients * HASHES_PER_CLIENT).fill(201), ...Array(clients).fill(429)]);
  assert.deepEqual((await Promise.all(others)).map((reply) => reply.status), [201, 200]);
});

const lastCode = async (email, purpose) => (await call('GET', `/__control/codes/last?email=${encodeURIComponent(email)}&purpose=${purpose}`)).json.code;
const wrongFor = (code) => (code === '999999' ? '999998' : '999999');

test('a sign-in code is tried only with the token of its password step: a stranger spoils nothing', async () => {
  const admin = 'admin@ulvara.test';
  const confirm = async (code, loginToken) => (await call('POST', '/api/auth/login/confirm', { body: { email: admin, code, loginToken } })).status;
  const wrongTries = async (code, count, loginToken) => {
    const statuses = [];
    while (statuses.length < count) statuses.push(await confirm(wrongFor(code), loginToken));
    return statuses;
  };
  const signIn = async () => {
    const { json } = await login(admin, 'admin-password-1');
    assert.match(json.loginToken, /^usi_[A-Za-z0-9_-]{43}$/);
    return { token: json.loginToken, code: await lastCode(admin, 'login') };
  };

  // A stranger keeps posting wrong codes, with no token, a guessed one, or the owner's last one.
  const spent = await signIn();
  assert.equal(await confirm(spent.code, spent.token), 200);
  const { token, code } = await signIn();
  const strangers = [undefined, '', 'usi_guess', spent.token, token.slice(0, -1), 42];
  for (const stranger of strangers) {
    assert.deepEqual(await wrongTries(code, 10, stranger), Array(10).fill(400), String(stranger));
    assert.equal(await confirm(code, stranger), 400, `the right code without the token: ${stranger}`);
  }
  assert.deepEqual(await wrongTries(code, 4, token), Array(4).fill(400), 'the owner mistypes');
  assert.equal(await confirm(code, token), 200, 'and signs in');
  assert.equal(await confirm(code, token), 400, 'a token works once');

  // The owner's own wrong tries are limited; the next sign-in starts afresh.
  const mistyped = await signIn();
  assert.deepEqual(await wrongTries(mistyped.code, 5, mistyped.token), Array(5).fill(400));
  assert.equal(await confirm(mistyped.code, mistyped.token), 400, 'spent');
  const fresh = await signIn();
  assert.equal(await confirm(fresh.code, mistyped.token), 400, "the last sign-in's token does not try the new code");
  assert.equal(await confirm(fresh.code, fresh.token), 200);
  assert.ok(lines.every((line) => !line.includes(fresh.token)), 'the token is never logged');
});

const resetPassword = async (email, password) => {
  await call('POST', '/api/auth/password-reset/request', { body: { email } });
  const reply = await call('POST', '/api/auth/password-reset/confirm', { body: { email, code: await lastCode(email, 'password-reset'), password } });
  assert.equal(reply.status, 200);
};

test('a password reset and "Sign out all devices" end the sign-in code steps begun before them, as they end the sessions', async () => {
  const email = 'player@ulvara.test';
  const confirm = (step) => call('POST', '/api/auth/login/confirm', { body: { email, code: step.code, loginToken: step.loginToken } });
  const passwordStep = async (password) => {
    const { json } = await login(email, password);
    assert.equal(json.loginRequired, true);
    return { loginToken: json.loginToken, code: await lastCode(email, 'login') };
  };
  const endings = [
    ['a password reset', () => resetPassword(email, 'a-new-password-2'), 'a-new-password-2'],
    ['"Sign out all devices"', (session) => call('POST', '/api/auth/sessions/revoke', { token: session.accessToken, body: {} }), 'player-password-1'],
  ];
  for (const [name, end, passwordAfter] of endings) {
    await call('POST', '/__control/reset');
    await call('POST', '/__control/users', { body: { email, loginCodeRequired: true } });
    const session = (await confirm(await passwordStep('player-password-1'))).json;
    const pending = await passwordStep('player-password-1');
    await end(session);
    const refused = await confirm(pending);
    assert.deepEqual([refused.status, refused.json], [400, { error: 'That sign-in code is invalid or has expired.', code: 'INVALID_CODE' }], name);
    assert.equal((await call('GET', '/api/auth/me', { token: session.accessToken })).status, 401, name);
    assert.equal((await confirm(await passwordStep(passwordAfter))).status, 200, `${name}: a sign-in begun after it goes through`);
  }
});

test('a sign-in whose password was being checked when a reset changed it goes on with the new password', async () => {
  const email = 'player@ulvara.test';
  for (const codeStep of [false, true]) {
    await call('POST', '/__control/reset');
    await call('POST', '/__control/users', { body: { email, loginCodeRequired: codeStep } });
    // The first password check is held, once done, until the reset is through.
    const { passwords } = dev.service;
    const verify = passwords.verify;
    let checked;
    const passwordChecked = new Promise((resolve) => { checked = resolve; });
    let releaseCheck;
    const resetDone = new Promise((resolve) => { releaseCheck = resolve; });
    passwords.verify = async (...args) => {
      passwords.verify = verify;
      const matches = await verify.apply(passwords, args);
      checked();
      await resetDone;
      return matches;
    };
    let signIn;
    try {
      signIn = login(email, 'player-password-1');
      await passwordChecked;
      await resetPassword(email, 'a-new-password-2');
    } finally {
      passwords.verify = verify;
      releaseCheck();
    }
    const reply = await signIn;
    assert.deepEqual([reply.status, reply.json.code], [401, 'INVALID_CREDENTIALS'], `code step ${codeStep}`);
    assert.equal((await call('GET', `/__control/codes/last?email=${email}&purpose=login`)).status, 404, 'no sign-in code went out');
  }
});

// `count` wrong passwords for the address, from four clients at once; answers their statuses.
async function guessPasswords(email, count) {
  const clients = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5'];
  const guesses = async (from, share) => {
    const statuses = [];
    while (statuses.length < share) statuses.push((await login(email, `guess-${from}-${statuses.length}`, from)).status);
    return statuses;
  };
  const shares = clients.map((from, i) => guesses(from, Math.floor(count / 4) + (i < count % 4 ? 1 : 0)));
  return (await Promise.all(shares)).flat();
}

test('wrong passwords per address: past the budget a 429 says when, the right password included, until the control API resets', async () => {
  const began = Date.now();
  for (const email of ['player@ulvara.test', 'nobody@ulvara.test']) {
    assert.deepEqual(await guessPasswords(email, WRONG_PASSWORD_LIMIT), Array(WRONG_PASSWORD_LIMIT).fill(401), email);
  }
  for (const [email, password] of [['Player@Ulvara.test ', 'player-password-1'], ['nobody@ulvara.test', 'x']]) {
    const refused = await login(email, password);
    assert.deepEqual([refused.status, refused.json.code], [429, 'TOO_MANY_WRONG_PASSWORDS'], email);
    // The oldest wrong password leaves the hour at the earliest an hour after the guessing began.
    const wait = refused.json.retryAfterSeconds;
    const elapsed = Math.ceil((Date.now() - began) / 1000);
    assert.ok(wait <= 60 * 60 && wait >= 60 * 60 - elapsed, `${wait} s to wait, ${elapsed} s after the first guess`);
    assert.equal(refused.json.error, `Too many wrong passwords were entered for this address. Try again in ${Math.ceil(wait / 60)} minutes.`);
  }
  assert.equal((await login('publisher@ulvara.test', 'publisher-password-1')).status, 200, 'another address counts apart');

  // The counts are in the database: a second service on the same data refuses too.
  const again = await startDevService({ dataDir: dev.dataDir });
  try {
    const reply = await fetch(`${again.url}/api/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'player@ulvara.test', password: 'player-password-1' }),
    });
    assert.equal(reply.status, 429);
  } finally {
    await again.close();
  }
  await call('POST', '/__control/reset');
  assert.equal((await login('player@ulvara.test', 'player-password-1')).status, 200);
});

test('only wrong passwords count: neither right ones nor sign-ins refused for hashes in flight', async () => {
  const email = 'publisher@ulvara.test';
  const burst = await Promise.all(Array.from({ length: 8 }, (_, i) => login(email, `burst-${i}`)));
  const wrong = burst.filter((reply) => reply.status === 401).length;
  assert.equal(wrong + burst.filter((reply) => reply.json.code === 'TOO_MANY_PASSWORD_REQUESTS').length, 8);
  for (let i = 0; i < 3; i += 1) assert.equal((await login(email, 'publisher-password-1')).status, 200);
  assert.deepEqual(await guessPasswords(email, WRONG_PASSWORD_LIMIT - wrong), Array(WRONG_PASSWORD_LIMIT - wrong).fill(401));
  assert.equal((await login(email, 'publisher-password-1')).json.code, 'TOO_MANY_WRONG_PASSWORDS');
});

// The calls of the named methods of `target` while `work` runs, each as `describe` tells it.
async function callsDuring(target, names, describe, work) {
  const originals = Object.fromEntries(names.map((name) => [name, target[name]]));
  const calls = [];
  for (const [name, original] of Object.entries(originals)) {
    target[name] = function traced(...args) {
      calls.push(describe(name, this));
      return original.apply(this, args);
    };
  }
  try {
    await work();
  } finally {
    Object.assign(target, originals);
  }
  return calls;
}

// The statements the service's database runs while `work` runs, by kind and SQL text.
const statementsDuring = (work) => callsDuring(Object.getPrototypeOf(dev.service.db.prepare('SELECT 1')), ['run', 'get', 'all', 'iterate'],
  (name, statement) => `${name} ${statement.source}`, work);

// What the service's password work is asked to do while `work` runs, call by call.
const passwordWorkDuring = (work) => callsDuring(dev.service.passwords, ['hash', 'verify'], (name) => name, work);

test('a request for a reset or verification code does the same work and gets the same answer whoever holds the address', async () => {
  const requests = [
    ['/api/auth/password-reset/request', ['player@ulvara.test', 'nobody@ulvara.test', 'banned@ulvara.test']],
    ['/api/auth/verify-email/request', ['unverified@ulvara.test', 'player@ulvara.test', 'nobody@ulvara.test', 'banned@ulvara.test']],
  ];
  for (const [path, addresses] of requests) {
    const seen = [];
    for (const email of addresses) {
      lines.length = 0;
      let reply;
      const statements = await statementsDuring(async () => { reply = await call('POST', path, { body: { email } }); });
      const mailLines = lines.filter((line) => line.startsWith(`[mail] to=${email} `)).length;
      seen.push({ answer: [reply.status, reply.json], statements, mailLines });
    }
    assert.equal(seen[0].mailLines, 1, 'a code is made, stored and logged');
    for (const [i, other] of seen.entries()) assert.deepEqual(other, seen[0], `${path} ${addresses[i]}`);
  }
  // Only an address that may use the code receives it.
  const mailed = async (email, purpose) => (await call('GET', `/__control/codes/last?email=${email}&purpose=${purpose}`)).status;
  assert.deepEqual(await Promise.all([
    mailed('player@ulvara.test', 'password-reset'), mailed('unverified@ulvara.test', 'verify-email'),
    mailed('nobody@ulvara.test', 'password-reset'), mailed('banned@ulvara.test', 'password-reset'), mailed('player@ulvara.test', 'verify-email'),
  ]), [200, 200, 404, 404, 404]);
});

test('registrations of an address pending verification each keep their own details; once two passwords met, none stands', async () => {
  const email = 'owner@ulvara.test';
  const owner = ['the-owners-password', 'owner'];
  const other = ['someone-elses-password', 'squatter'];
  const verify = async (code) => (await call('POST', '/api/auth/verify-email/confirm', { body: { email, code } })).status;
  const cases = [
    // [name, registrations in order, the code entered (its index, or "asked for" later), username and password after]
    ["the owner's code after another registration", [owner, other], 0, 'owner', null],
    ["the other registration's code, from the owner's inbox", [owner, other], 1, 'squatter', null],
    ['a code asked for later', [other, owner], 'asked for', 'squatter', null],
    ['the same password twice, the first code', [owner, ['the-owners-password', 'owner_two']], 0, 'owner', 'the-owners-password'],
    ['the same password twice, the second code', [owner, ['the-owners-password', 'owner_two']], 1, 'owner_two', 'the-owners-password'],
    ['a single registration', [owner], 0, 'owner', 'the-owners-password'],
  ];
  for (const [name, registrations, entered, username, password] of cases) {
    await call('POST', '/__control/reset');
    const codes = [];
    for (const [pass, user] of registrations) {
      assert.equal((await register(email, pass, user)).status, 201, name);
      codes.push(await lastCode(email, 'verify-email'));
    }
    if (entered === 'asked for') {
      await call('POST', '/api/auth/verify-email/request', { body: { email } });
      codes.push(await lastCode(email, 'verify-email'));
    }
    const code = entered === 'asked for' ? codes.at(-1) : codes[entered];
    assert.equal(await verify(code), 200, name);
    for (const other of codes.filter((each) => each !== code)) assert.equal(await verify(other), 400, `${name}: the other codes are spent`);

    if (password === null) {
      for (const [pass] of registrations) {
        const refused = await login(email, pass);
        assert.deepEqual([refused.status, refused.json], [403, {
          error: 'No password is set for this account. Use "Forgot password?" to set one with a code sent to your email.',
          code: 'PASSWORD_NOT_SET',
        }], name);
      }
      await call('POST', '/api/auth/password-reset/request', { body: { email } });
      const reset = { email, code: await lastCode(email, 'password-reset'), password: 'a-password-from-the-inbox' };
      assert.equal((await call('POST', '/api/auth/password-reset/confirm', { body: reset })).status, 200, name);
    }
    const signedIn = await login(email, password ?? 'a-password-from-the-inbox');
    assert.deepEqual([signedIn.status, signedIn.json.user?.username, signedIn.json.user?.email_verified], [200, username, true], name);
    const otherNames = registrations.map(([, user]) => user).filter((user) => user !== username);
    for (const free of otherNames) assert.equal((await register(`${free}@ulvara.test`, 'p'.repeat(12), free)).status, 201, `${name}: ${free} is free`);
  }
});

test('registration answers alike and does the same work whoever holds the address, and holds no username', async () => {
  const addresses = [
    ['no account', 'nobody@ulvara.test'],
    ['a verified account', 'player@ulvara.test'],
    ['a suspended account', 'banned@ulvara.test'],
    ['an unverified account', 'unverified@ulvara.test'],
    ['a registration waiting for its code', 'waiting@ulvara.test'],
  ];
  const seen = [];
  for (const [name, email] of addresses) {
    await call('POST', '/__control/reset');
    await register('waiting@ulvara.test', 'the-waiting-password', 'first_name');
    lines.length = 0;
    let reply;
    let statements;
    const work = await passwordWorkDuring(async () => {
      statements = await statementsDuring(async () => { reply = await register(email, 'a-new-password', 'fresh_name'); });
    });
    const mailLines = lines.filter((line) => line.startsWith(`[mail] to=${email} purpose=verify-email `)).length;
    // The probe of the issue: another address with the same new name.
    const other = await register('someone@ulvara.test', 'another-password', 'fresh_name');
    seen.push({ name, answer: [reply.status, { ...reply.json, email: reply.json.email === email }], statements, work, mailLines, other: other.status });
  }
  assert.deepEqual(seen[0].work, ['hash', 'verify']);
  assert.equal(seen[0].other, 201, 'a name asked for is not held');
  for (const each of seen) assert.deepEqual({ ...each, name: seen[0].name }, seen[0], each.name);

  // A name is held once an account has it, whoever asks.
  for (const email of ['player@ulvara.test', 'nobody@ulvara.test']) {
    const taken = await register(email, 'a-new-password', 'Publisher');
    assert.deepEqual([taken.status, taken.json.code], [409, 'USERNAME_TAKEN'], email);
  }
});

test('a name taken before the code is entered: the account gets a free name made from it, and the reply says so', async () => {
  const verify = async (email, code) => call('POST', '/api/auth/verify-email/confirm', { body: { email, code } });
  for (const [email, password] of [['first@ulvara.test', 'first-password-1'], ['second@ulvara.test', 'second-password-1']]) {
    assert.equal((await register(email, password, 'Wanted')).status, 201);
  }
  const firstCode = await lastCode('first@ulvara.test', 'verify-email');
  const secondCode = await lastCode('second@ulvara.test', 'verify-email');
  assert.deepEqual((await verify('second@ulvara.test', secondCode)).json, { ok: true, username: 'Wanted' });
  const late = await verify('first@ulvara.test', firstCode);
  assert.equal(late.status, 200);
  assert.match(late.json.username, /^Wanted_\d{1,5}$/);
  assert.deepEqual(late.json, { ok: true, username: late.json.username, takenUsername: 'Wanted' });
  for (const [email, password, username] of [['first@ulvara.test', 'first-password-1', late.json.username], ['second@ulvara.test', 'second-password-1', 'Wanted']]) {
    const signedIn = await login(email, password);
    assert.deepEqual([signedIn.status, signedIn.json.user.username], [200, username], email);
  }
});

test('a registration never verified is removed after a day; each registration of its address gives it another day', async () => {
  const email = 'late@ulvara.test';
  const pendingUntil = () => dev.service.users.byEmail(email)?.pendingUntil;
  const dayLater = (before) => before + 24 * 60 * 60 * 1000;
  let before = Date.now();
  await register(email, 'the-late-password', 'late_one');
  assert.ok(pendingUntil() >= dayLater(before) && pendingUntil() <= dayLater(Date.now()));
  const expire = () => dev.service.db.prepare('UPDATE users SET pending_until = ? WHERE email = ?').run(Date.now() - 1, email);
  expire();
  before = Date.now();
  await register(email, 'the-late-password', 'late_one');
  assert.ok(pendingUntil() >= dayLater(before), 'a registration gone by the time of the next one');
  const code = await lastCode(email, 'verify-email');
  expire();
  assert.equal((await login(email, 'the-late-password')).json.code, 'INVALID_CREDENTIALS', 'gone');
  assert.equal(dev.service.users.byEmail(email), null);
  assert.equal((await call('POST', '/api/auth/verify-email/confirm', { body: { email, code } })).status, 400);
});

test('the same registration sent twice at once keeps its password', async () => {
  const email = 'twice@ulvara.test';
  const registration = () => register(email, 'the-twice-password', 'twice');
  // Both passwords are hashed before either registration goes on, so that each reads the
  // address before the other has registered it.
  const { passwords } = dev.service;
  const hash = passwords.hash;
  let hashed = 0;
  let bothHashed;
  const bothIn = new Promise((resolve) => { bothHashed = resolve; });
  passwords.hash = async (...args) => {
    const result = await hash.apply(passwords, args);
    hashed += 1;
    if (hashed === 2) bothHashed();
    await bothIn;
    return result;
  };
  let replies;
  try {
    replies = await Promise.all([registration(), registration()]);
  } finally {
    passwords.hash = hash;
  }
  assert.deepEqual(replies.map((reply) => reply.status), [201, 201]);
  const code = await lastCode(email, 'verify-email');
  assert.equal((await call('POST', '/api/auth/verify-email/confirm', { body: { email, code } })).status, 200);
  const signedIn = await login(email, 'the-twice-password');
  assert.deepEqual([signedIn.status, signedIn.json.user?.username], [200, 'twice']);
});
