import test from 'node:test';
import assert from 'node:assert/strict';
import { scryptSync } from 'node:crypto';
import { createPasswordWork, createHashingPool, hashPassword, verifyPassword, NO_PASSWORD, DUMMY_PASSWORD_HASH, HASHES_PER_CLIENT, TOO_MANY_HASHES, HASHING_BUSY } from './passwords.js';
import { ServiceError } from './http.js';

// Hashes that finish when the test says so.
function heldHashes() {
  const held = [];
  const hash = (password, client) => new Promise((resolve, reject) => held.push({ password, client, finish: () => resolve(`hash of ${password}`), fail: reject }));
  return { held, work: createPasswordWork({ hash, verify: (password, stored, client) => hash(password, client).then(() => true) }) };
}

async function refusal(promise) {
  try {
    await promise;
    return null;
  } catch (error) {
    assert.ok(error instanceof ServiceError, String(error));
    return [error.status, error.code, error.message, error.extra.retryAfterSeconds];
  }
}

test('one client has at most a few hashes in flight; past that a 429 says when to retry, and others go on', async () => {
  const { held, work } = heldHashes();
  const running = [];
  for (let i = 0; i < HASHES_PER_CLIENT; i += 1) running.push(i % 2 ? work.verify('10.0.0.1', `p${i}`, 'stored') : work.hash('10.0.0.1', `p${i}`));
  const tooMany = [429, 'TOO_MANY_PASSWORD_REQUESTS', TOO_MANY_HASHES, 1];
  assert.deepEqual(await refusal(work.hash('10.0.0.1', 'one more')), tooMany);
  assert.deepEqual(await refusal(work.verify('10.0.0.1', 'one more', 'stored')), tooMany);
  assert.equal(held.length, HASHES_PER_CLIENT, 'a refused request starts no hash');

  const other = work.hash('10.0.0.2', 'another client');
  assert.deepEqual(held.map((hash) => hash.client), [...Array(HASHES_PER_CLIENT).fill('10.0.0.1'), '10.0.0.2'], 'each hash waits for its own client\'s turn');
  held.at(-1).finish();
  assert.equal(await other, 'hash of another client');

  held[0].finish();
  await running[0];
  const next = work.hash('10.0.0.1', 'after one finished');
  held[1].fail(new Error('scrypt failed'));
  await assert.rejects(running[1], /scrypt failed/);
  const afterFailure = work.hash('10.0.0.1', 'after one failed');
  assert.deepEqual(held.slice(-2).map((hash) => hash.password), ['after one finished', 'after one failed'], 'a finished or failed hash frees its place');
  for (const hash of held.slice(-2)) hash.finish();
  assert.deepEqual(await Promise.all([next, afterFailure]), ['hash of after one finished', 'hash of after one failed']);
});

test('a hash verifies its own password only; no password verifies against an unset one or the dummy', async () => {
  const stored = await hashPassword('the-right-password');
  assert.equal(await verifyPassword('the-right-password', stored), true);
  assert.equal(await verifyPassword('the-wrong-password', stored), false);
  for (const password of ['', 'the-right-password']) {
    assert.equal(await verifyPassword(password, NO_PASSWORD), false);
    assert.equal(await verifyPassword(password, DUMMY_PASSWORD_HASH), false);
  }
});

test('the hashing threads take the clients with jobs waiting in turn, however many each sends; let go, each job gets its own key', async () => {
  // One thread, so that the order in which jobs end is the order in which they were taken.
  const pool = createHashingPool({ threads: 1, waiting: 16 });
  const release = pool.hold();
  const salt = Buffer.alloc(16, 7);
  // Each job's client is its name's letter.
  const sent = ['a1', 'a2', 'a3', 'b1', 'b2', 'c1'];
  const ended = [];
  const keys = sent.map((name) => pool.derive(name, salt, name[0]).then((key) => {
    ended.push(name);
    return key.toString('hex');
  }));
  await release();
  assert.deepEqual(await Promise.all(keys), sent.map((password) => scryptSync(password, salt, 32).toString('hex')));
  assert.deepEqual(ended, ['a1', 'b1', 'c1', 'a2', 'b2', 'a3'], 'c, the last to come, is not kept waiting behind all of a');
});

test('lines full: the newest hash of the client with the most waiting is refused at once, never one of a client with nothing waiting', async () => {
  const pool = createHashingPool({ threads: 1, waiting: 4 });
  const release = pool.hold();
  const refused = [];
  let refusedNext = null;
  const answers = [];
  // Hashes and checks alike; each job's client is its name's letter.
  const send = (name) => {
    const hashed = name.endsWith('1') ? hashPassword(name, name[0], pool) : verifyPassword(name, DUMMY_PASSWORD_HASH, name[0], pool);
    answers.push(refusal(hashed).then((answer) => {
      if (!answer) return name;
      assert.deepEqual(answer, [503, 'PASSWORD_SERVICE_BUSY', HASHING_BUSY, 1]);
      refused.push(name);
      refusedNext?.();
      return null;
    }));
  };
  const refusalOf = (name) => new Promise((resolve) => {
    refusedNext = resolve;
    send(name);
  });
  try {
    for (const name of ['a1', 'a2', 'b1', 'c1']) send(name);
    for (const [name, expected] of [
      ['d1', 'a2'], // d had nothing waiting: a, holding the most, makes room
      ['b2', 'b2'], // b would hold the most: its newest is refused
      ['e1', 'd1'], // each holds one: the newest of them makes room for e
      ['e2', 'e2'], // e would hold the most
    ]) {
      await refusalOf(name);
      assert.equal(refused.at(-1), expected, `after ${name}`);
    }
  } finally {
    await release();
  }
  assert.deepEqual((await Promise.all(answers)).filter(Boolean), ['a1', 'b1', 'c1', 'e1'], 'the others are answered once let go');
  assert.deepEqual(refused, ['a2', 'b2', 'd1', 'e2']);
});
