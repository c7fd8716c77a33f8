// The budget of wrong passwords per address: at most WRONG_PASSWORD_LIMIT in any
// WRONG_PASSWORD_WINDOW_MS, with or without an account behind the address. Past it every
// sign-in with that address is answered 429 with when to try again, the right password included,
// so that guessing stops there. The counts live in the database: a restart lifts nothing, and
// only POST /__control/reset clears them.
//
// A sign-in counts as a wrong password from the moment it is checked until its password proves
// right, so that sign-ins running at once never pass the budget together.
//
//   const attempt = wrongPasswords.countAttempt(email);   // throws the 429 past the budget
//   if (passwordIsRight) wrongPasswords.forgive(attempt);

import { normalizeEmail } from './users.js';
import { minutesText, waitPastLimit, tooMany } from './sliding-window.js';

// NIST SP 800-63B allows at most 100 failed attempts on one account; 100 in an hour also means
// that keeping an owner out takes a stranger a steady 100 wrong passwords an hour.
export const WRONG_PASSWORD_LIMIT = 100;
export const WRONG_PASSWORD_WINDOW_MS = 60 * 60 * 1000;

export const WRONG_PASSWORD_TEXT = (wait) => `Too many wrong passwords were entered for this address. Try again in ${minutesText(wait)}.`;

const SCHEMA = [
  `CREATE TABLE wrong_passwords (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL,
    at INTEGER NOT NULL
  )`,
  'CREATE INDEX wrong_passwords_key ON wrong_passwords (email, at)',
];

export function createWrongPasswords({ db, schemas, clock = () => Date.now() }) {
  schemas.define('wrong-passwords', { steps: SCHEMA, tables: ['wrong_passwords'] });
  const recent = db.prepare('SELECT at FROM wrong_passwords WHERE email = ? AND at > ? ORDER BY at').pluck();
  const insert = db.prepare('INSERT INTO wrong_passwords (email, at) VALUES (?, ?)');
  const remove = db.prepare('DELETE FROM wrong_passwords WHERE id = ?');
  const forgetOld = db.prepare('DELETE FROM wrong_passwords WHERE at <= ?');

  const countAttempt = db.transaction((email) => {
    const address = normalizeEmail(email);
    const now = clock();
    forgetOld.run(now - WRONG_PASSWORD_WINDOW_MS);
    const wait = waitPastLimit(recent.all(address, now - WRONG_PASSWORD_WINDOW_MS), WRONG_PASSWORD_LIMIT, WRONG_PASSWORD_WINDOW_MS, now);
    if (wait > 0) throw tooMany(WRONG_PASSWORD_TEXT, 'TOO_MANY_WRONG_PASSWORDS', wait);
    return Number(insert.run(address, now).lastInsertRowid);
  });

  return { countAttempt, forgive: (attempt) => { remove.run(attempt); } };
}
