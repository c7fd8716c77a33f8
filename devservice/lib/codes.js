// One-time six-digit codes (sign-in, e-mail verification, password reset), kept in the database
// by their SHA-256 only. Instead of e-mail they are printed to the service's log, and the last
// codes sent are kept in memory for tests (GET /__control/codes/last).

import { randomInt, createHash } from 'node:crypto';
import { normalizeEmail } from './users.js';

export const CODE_TTL_MS = 15 * 60 * 1000;
export const CODE_ATTEMPTS = 5;
const OUTBOX_LIMIT = 200;

const digest = (text) => createHash('sha256').update(text).digest('hex');

const SCHEMA = [
  `CREATE TABLE one_time_codes (
    purpose TEXT NOT NULL,
    email TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (purpose, email)
  )`,
];

export function createCodes({ db, schemas, log, clock = () => Date.now() }) {
  schemas.define('codes', { steps: SCHEMA, tables: ['one_time_codes'] });
  let outbox = [];

  const select = db.prepare('SELECT * FROM one_time_codes WHERE purpose = ? AND email = ?');
  const remove = db.prepare('DELETE FROM one_time_codes WHERE purpose = ? AND email = ?');

  function send(purpose, email) {
    const address = normalizeEmail(email);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    db.prepare(`INSERT INTO one_time_codes (purpose, email, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?, 0)
      ON CONFLICT (purpose, email) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, attempts = 0`)
      .run(purpose, address, digest(code), clock() + CODE_TTL_MS);
    outbox.push({ email: address, purpose, code, sentAt: new Date(clock()).toISOString() });
    if (outbox.length > OUTBOX_LIMIT) outbox = outbox.slice(-OUTBOX_LIMIT);
    log(`[mail] to=${address} purpose=${purpose} code=${code}`);
    return code;
  }

  // True once for the right code within its time and attempts; a wrong try counts.
  const check = db.transaction((purpose, email, code) => {
    const address = normalizeEmail(email);
    const row = select.get(purpose, address);
    if (!row || row.expires_at <= clock()) {
      remove.run(purpose, address);
      return false;
    }
    if (typeof code === 'string' && digest(code) === row.code_hash) {
      remove.run(purpose, address);
      return true;
    }
    if (row.attempts + 1 >= CODE_ATTEMPTS) remove.run(purpose, address);
    else db.prepare('UPDATE one_time_codes SET attempts = attempts + 1 WHERE purpose = ? AND email = ?').run(purpose, address);
    return false;
  });

  function last(email, purpose = null) {
    const address = normalizeEmail(email);
    for (let i = outbox.length - 1; i >= 0; i -= 1) {
      const mail = outbox[i];
      if (mail.email === address && (purpose === null || mail.purpose === purpose)) return mail;
    }
    return null;
  }

  // The mail log goes; the codes go with the tables.
  function reset() {
    outbox = [];
  }

  return { send, check, last, reset };
}
