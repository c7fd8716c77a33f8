import test from 'node:test';
import assert from 'node:assert/strict';
import { scryptSync } from 'node:crypto';
import { createPasswordWork, createHashingPool, hashPassword, verifyPassword, NO_PASSWORD, DUMMY_PASSWORD_HASH, HASHES_PER_CLIENT, TOO_MANY_HASHES, HASHING_BUSY } from './passwords.js';
import { ServiceError } from './http.js';

// Hashes that finish when the test says so.
function heldHashes() {
  const held = [];
  const hash = (password) => new Promise((resolve, reject) => held.push({ password, finish: () => resolve(`hash of ${password}`), fail: reject }));
  return { held, work: createPasswordWork({ hash, verify: (password) => hash(password).then(() => true) }) };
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

test('the hashing threads: held, jobs wait in line up to the bound and past it are refused at once; let go, each job gets its own key', async () => {
  const pool = createHashingPool({ threads: 2, waiting: 3 });
  const release = pool.hold();
  const salt = Buffer.alloc(16, 7);
  const inLine = ['first', 'second', 'third'].map((password) => pool.derive(password, salt));
  const refused = await refusal(pool.derive('one too many', salt));
  assert.deepEqual(refused, [503, 'PASSWORD_SERVICE_BUSY', HASHING_BUSY, 1]);
  await release();
  const keys = await Promise.all(inLine);
  assert.deepEqual(keys.map((key) => key.toString('hex')), ['first', 'second', 'third'].map((password) => scryptSync(password, salt, 32).toString('hex')));
  assert.ok(await pool.derive('after the line', salt), 'the line has room again');
});
