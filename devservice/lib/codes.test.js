import test from 'node:test';
import assert from 'node:assert/strict';
import { openDatabase, createSchemas } from './db.js';
import { createCodes, CODE_LIMITS, CODE_WINDOW_MS, CODE_ATTEMPTS, CODE_TTL_MS } from './codes.js';
import { ServiceError } from './http.js';

const MINUTE = 60 * 1000;

function setup() {
  let now = Date.parse('2030-01-01T00:00:00Z');
  const db = openDatabase(':memory:');
  const codes = createCodes({ db, schemas: createSchemas(db), log: () => {}, clock: () => now });
  return { codes, advance: (ms) => { now += ms; } };
}

// The refusal `work` throws, as [status, code, text], or null when it throws none.
function refusal(work) {
  try {
    work();
    return null;
  } catch (error) {
    assert.ok(error instanceof ServiceError, String(error));
    return [error.status, error.code, error.message];
  }
}

const wrongFor = (code) => (code === '000000' ? '111111' : '000000');

test('codes asked for: the limit per address and purpose, a text that says when, a window that slides', () => {
  const { codes, advance } = setup();
  let pending;
  for (let i = 0; i < CODE_LIMITS.sent; i += 1) {
    pending = codes.send('password-reset', 'Player@Ulvara.test');
    advance(10 * MINUTE);
  }
  // Sent at 0, 10, …, 40 minutes; now it is 50 minutes.
  const refused = [429, 'TOO_MANY_CODE_REQUESTS', 'Too many codes were requested for this address. Try again in 10 minutes.'];
  assert.deepEqual(refusal(() => codes.send('password-reset', 'player@ulvara.test')), refused);
  assert.deepEqual(refusal(() => codes.send('password-reset', 'player@ulvara.test', { deliver: false })), refused, 'a request that delivers nothing counts alike');
  assert.equal(refusal(() => codes.send('verify-email', 'player@ulvara.test')), null, 'another purpose counts apart');
  assert.equal(refusal(() => codes.send('password-reset', 'other@ulvara.test')), null, 'another address counts apart');
  assert.equal(codes.last('player@ulvara.test', 'password-reset').code, pending, 'a refused request sends nothing');
  assert.deepEqual(codes.check('password-reset', 'player@ulvara.test', pending), {}, 'the code on its way stays good');

  advance(9 * MINUTE + 59 * 1000);
  assert.match(refusal(() => codes.send('password-reset', 'player@ulvara.test', { deliver: false }))[2], /Try again in 1 minute\.$/);
  advance(1000);
  assert.equal(refusal(() => codes.send('password-reset', 'player@ulvara.test')), null, 'the first one left the window');
  assert.equal(refusal(() => codes.send('password-reset', 'player@ulvara.test'))?.[0], 429, 'the refused requests never counted');
});

test('wrong tries: a new code never lifts their count; past the limit even the right code is refused', () => {
  const { codes, advance } = setup();
  let code = codes.send('password-reset', 'admin@ulvara.test');
  for (let i = 0; i < CODE_LIMITS.wrong; i += 1) {
    if (i === 5) code = codes.send('password-reset', 'admin@ulvara.test');
    assert.equal(codes.check('password-reset', 'admin@ulvara.test', wrongFor(code)), null);
    advance(MINUTE);
  }
  code = codes.send('password-reset', 'admin@ulvara.test');
  const refused = [429, 'TOO_MANY_WRONG_CODES', 'Too many wrong codes were entered for this address. Try again in 50 minutes.'];
  assert.deepEqual(refusal(() => codes.check('password-reset', 'admin@ulvara.test', code)), refused);
  assert.equal(refusal(() => codes.check('verify-email', 'admin@ulvara.test', '123456')), null, 'another purpose counts apart');

  advance(CODE_WINDOW_MS - 10 * MINUTE - 1);
  assert.equal(refusal(() => codes.check('password-reset', 'admin@ulvara.test', code))?.[0], 429);
  advance(1);
  code = codes.send('password-reset', 'admin@ulvara.test');
  assert.deepEqual(codes.check('password-reset', 'admin@ulvara.test', code), {}, 'the oldest wrong try left the window');
});

test('wrong tries for an address without a code: counted for verification and reset, not for sign-in', () => {
  const { codes } = setup();
  for (const [purpose, held] of [['verify-email', {}], ['password-reset', {}], ['login', { holder: 'usi_token' }]]) {
    for (let i = 0; i < CODE_LIMITS.wrong; i += 1) assert.equal(codes.check(purpose, 'nobody@ulvara.test', '123456', held), null);
    const code = codes.send(purpose, 'nobody@ulvara.test', held);
    assert.equal(refusal(() => codes.check(purpose, 'nobody@ulvara.test', code, held))?.[1], purpose === 'login' ? undefined : 'TOO_MANY_WRONG_CODES', purpose);
  }
});

test('a sign-in code is tried only with its holder, takes a few wrong tries, then is spent; a new code starts afresh', () => {
  const { codes } = setup();
  const admin = 'admin@ulvara.test';
  assert.throws(() => codes.send('login', admin), /needs holder/);
  assert.throws(() => codes.send('password-reset', admin, { holder: 'usi_x' }), /takes no holder/);
  // Two rounds: more wrong tries than the address-wide limit, within the codes one may ask for.
  for (let round = 0; round < 2; round += 1) {
    const holder = { holder: `usi_round_${round}` };
    let code = codes.send('login', admin, holder);
    for (let i = 0; i < CODE_ATTEMPTS; i += 1) assert.equal(codes.check('login', admin, wrongFor(code), holder), null);
    assert.equal(codes.check('login', admin, code, holder), null, 'spent');
    code = codes.send('login', admin, holder);
    // Whoever lacks the holder spoils nothing, however often, and never gets in.
    for (const other of [undefined, {}, { holder: '' }, { holder: 'usi_guess' }, { holder: 'usi_round_9' }, { holder: 42 }]) {
      for (let i = 0; i < 3 * CODE_ATTEMPTS; i += 1) assert.equal(codes.check('login', admin, wrongFor(code), other), null);
      assert.equal(codes.check('login', admin, code, other), null, 'the right code without the holder');
    }
    assert.equal(codes.check('login', 'player@ulvara.test', code, holder), null, 'another address');
    for (let i = 1; i < CODE_ATTEMPTS; i += 1) assert.equal(codes.check('login', admin, wrongFor(code), holder), null);
    assert.deepEqual(codes.check('login', admin, code, holder), {}, `round ${round}`);
    assert.equal(codes.check('login', admin, code, holder), null, 'the holder goes with its code');
  }
  // A new sign-in replaces the pending code, and its holder with it.
  const owner = 'owner@ulvara.test';
  const first = { holder: 'usi_first' };
  const second = { holder: 'usi_second' };
  const firstCode = codes.send('login', owner, first);
  const secondCode = codes.send('login', owner, second);
  assert.equal(codes.check('login', owner, firstCode, first), null);
  assert.equal(codes.check('login', owner, secondCode, first), null);
  assert.deepEqual(codes.check('login', owner, secondCode, second), {});
});

test('each verification code stays good beside newer ones and gives back what it carries; a new reset code replaces the pending one', () => {
  const { codes, advance } = setup();
  const first = codes.send('verify-email', 'owner@ulvara.test', { carries: { username: 'first' } });
  const second = codes.send('verify-email', 'Owner@Ulvara.test', { carries: { username: 'second' } });
  const asked = codes.send('verify-email', 'owner@ulvara.test');
  assert.deepEqual(codes.check('verify-email', 'owner@ulvara.test', second), { username: 'second' });
  assert.equal(codes.check('verify-email', 'owner@ulvara.test', first), null, 'one right code spends them all');
  assert.equal(codes.check('verify-email', 'owner@ulvara.test', asked), null);

  const late = codes.send('verify-email', 'late@ulvara.test');
  const plain = codes.send('verify-email', 'late@ulvara.test');
  advance(CODE_TTL_MS);
  assert.equal(codes.check('verify-email', 'late@ulvara.test', late), null, 'expired');
  assert.equal(codes.check('verify-email', 'late@ulvara.test', plain), null, 'expired');

  const oldReset = codes.send('password-reset', 'owner@ulvara.test');
  const newReset = codes.send('password-reset', 'owner@ulvara.test');
  if (oldReset !== newReset) assert.equal(codes.check('password-reset', 'owner@ulvara.test', oldReset), null);
  assert.deepEqual(codes.check('password-reset', 'owner@ulvara.test', newReset), {});
});
