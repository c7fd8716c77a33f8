import test from 'node:test';
import assert from 'node:assert/strict';
import { openDatabase, createSchemas } from './db.js';
import { createWrongPasswords, WRONG_PASSWORD_LIMIT, WRONG_PASSWORD_WINDOW_MS } from './wrong-passwords.js';

const MINUTE = 60 * 1000;

test('the budget of wrong passwords slides: the oldest leaving the window lets one more in, the text says when, a forgiven one never counted', () => {
  let now = Date.parse('2030-01-01T00:00:00Z');
  const db = openDatabase(':memory:');
  const budget = createWrongPasswords({ db, schemas: createSchemas(db), clock: () => now });
  budget.forgive(budget.countAttempt('player@ulvara.test'));
  // Half the budget at the start of the hour, half twenty minutes later; the forgiven one left none.
  for (let i = 0; i < WRONG_PASSWORD_LIMIT; i += 1) {
    if (i === WRONG_PASSWORD_LIMIT / 2) now += 20 * MINUTE;
    budget.countAttempt('Player@Ulvara.test');
  }
  now += 10 * MINUTE;
  const refusal = () => {
    try {
      budget.countAttempt('player@ulvara.test');
      return null;
    } catch (error) {
      return [error.status, error.code, error.message, error.extra.retryAfterSeconds];
    }
  };
  assert.deepEqual(refusal(), [429, 'TOO_MANY_WRONG_PASSWORDS', 'Too many wrong passwords were entered for this address. Try again in 30 minutes.', 30 * 60]);
  now += 30 * MINUTE - 1;
  assert.match(refusal()[2], /Try again in 1 minute\.$/);
  now += 1;
  for (let i = 0; i < WRONG_PASSWORD_LIMIT / 2; i += 1) assert.equal(refusal(), null, 'the first half left the window');
  assert.equal(refusal()?.[1], 'TOO_MANY_WRONG_PASSWORDS');
  now += WRONG_PASSWORD_WINDOW_MS;
  assert.equal(refusal(), null);
});
