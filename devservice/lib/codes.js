// One-time six-digit codes (sign-in, e-mail verification, password reset), kept in the database
// by their SHA-256 only. Instead of e-mail they are printed to the service's log, and the last
// codes sent are kept in memory for tests (GET /__control/codes/last).
//
// Guessing is held off per address and purpose over a sliding window: at most CODE_LIMITS.sent
// codes asked for and, for e-mail verification and password reset, CODE_LIMITS.wrong wrong
// tries; past either, a 429 says when to try again. A new code never lifts the count of wrong
// tries, and a refused request sends nothing, so the code already on its way stays good.
// A sign-in code goes out only after the right password, so its wrong tries count against that
// pending code alone (CODE_ATTEMPTS, then it is spent): whoever lacks the password can spoil the
// code but never lock the owner out, and the next sign-in sends a new code with fresh tries.

import { randomInt, createHash } from 'node:crypto';
import { normalizeEmail } from './users.js';
import { minutesText, waitPastLimit, tooMany } from './sliding-window.js';

export const CODE_TTL_MS = 15 * 60 * 1000;
export const CODE_ATTEMPTS = 5;
export const CODE_WINDOW_MS = 60 * 60 * 1000;
export const CODE_LIMITS = Object.freeze({ sent: 5, wrong: 10 });
const OUTBOX_LIMIT = 200;
const WRONG_TRIES_PER_ADDRESS = new Set(['verify-email', 'password-reset']);

const digest = (text) => createHash('sha256').update(text).digest('hex');

export const CODE_LIMIT_TEXTS = Object.freeze({
  sent: (wait) => `Too many codes were requested for this address. Try again in ${minutesText(wait)}.`,
  wrong: (wait) => `Too many wrong codes were entered for this address. Try again in ${minutesText(wait)}.`,
});
const LIMIT_CODES = Object.freeze({ sent: 'TOO_MANY_CODE_REQUESTS', wrong: 'TOO_MANY_WRONG_CODES' });

const SCHEMA = [
  `CREATE TABLE one_time_codes (
    purpose TEXT NOT NULL,
    email TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (purpose, email)
  )`,
  // One row per code asked for ("sent") and per wrong try ("wrong").
  `CREATE TABLE code_events (
    purpose TEXT NOT NULL,
    email TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('sent', 'wrong')),
    at INTEGER NOT NULL
  )`,
  'CREATE INDEX code_events_key ON code_events (purpose, email, kind, at)',
];

export function createCodes({ db, schemas, log, clock = () => Date.now() }) {
  schemas.define('codes', { steps: SCHEMA, tables: ['one_time_codes', 'code_events'] });
  let outbox = [];

  const select = db.prepare('SELECT * FROM one_time_codes WHERE purpose = ? AND email = ?');
  const remove = db.prepare('DELETE FROM one_time_codes WHERE purpose = ? AND email = ?');
  const recentEvents = db.prepare(`SELECT at FROM code_events
    WHERE purpose = ? AND email = ? AND kind = ? AND at > ? ORDER BY at`).pluck();
  const insertEvent = db.prepare('INSERT INTO code_events (purpose, email, kind, at) VALUES (?, ?, ?, ?)');
  const forgetOld = db.prepare('DELETE FROM code_events WHERE at <= ?');

  // Throws the 429 when the window holds the limit of `kind` for this address and purpose; it
  // lifts once enough of them have left the window.
  function refuseOverLimit(purpose, address, kind) {
    const now = clock();
    forgetOld.run(now - CODE_WINDOW_MS);
    const wait = waitPastLimit(recentEvents.all(purpose, address, kind, now - CODE_WINDOW_MS), CODE_LIMITS[kind], CODE_WINDOW_MS, now);
    if (wait > 0) throw tooMany(CODE_LIMIT_TEXTS[kind], LIMIT_CODES[kind], wait);
  }

  // A new code for the address, replacing its pending one of that purpose; throws the 429
  // instead when too many were asked for. Without `deliver` (an address that may not use the
  // code) the same work is done, the code made, stored and logged, and only its delivery is
  // withheld: neither the answer nor its time tells which addresses have accounts.
  const send = db.transaction((purpose, email, { deliver = true } = {}) => {
    const address = normalizeEmail(email);
    refuseOverLimit(purpose, address, 'sent');
    insertEvent.run(purpose, address, 'sent', clock());
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    // The new code starts its own count of tries; the address's wrong tries stay counted.
    db.prepare(`INSERT INTO one_time_codes (purpose, email, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?, 0)
      ON CONFLICT (purpose, email) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, attempts = 0`)
      .run(purpose, address, digest(code), clock() + CODE_TTL_MS);
    outbox.push({ email: address, purpose, code, sentAt: new Date(clock()).toISOString(), delivered: deliver });
    if (outbox.length > OUTBOX_LIMIT) outbox = outbox.slice(-OUTBOX_LIMIT);
    log(`[mail] to=${address} purpose=${purpose} ${deliver ? `code=${code}` : 'withheld: no account here may use it'}`);
    return code;
  });

  // True once for the right code within its time and attempts. Where wrong tries count per
  // address, a wrong try counts also for an address without a code, and the 429 is thrown while
  // the address has too many of them, the right code included.
  const check = db.transaction((purpose, email, code) => {
    const address = normalizeEmail(email);
    const perAddress = WRONG_TRIES_PER_ADDRESS.has(purpose);
    if (perAddress) refuseOverLimit(purpose, address, 'wrong');
    const row = select.get(purpose, address);
    const live = row && row.expires_at > clock();
    if (live && typeof code === 'string' && digest(code) === row.code_hash) {
      remove.run(purpose, address);
      return true;
    }
    if (perAddress) insertEvent.run(purpose, address, 'wrong', clock());
    if (!live || row.attempts + 1 >= CODE_ATTEMPTS) remove.run(purpose, address);
    else db.prepare('UPDATE one_time_codes SET attempts = attempts + 1 WHERE purpose = ? AND email = ?').run(purpose, address);
    return false;
  });

  function last(email, purpose = null) {
    const address = normalizeEmail(email);
    for (let i = outbox.length - 1; i >= 0; i -= 1) {
      const { delivered, ...mail } = outbox[i];
      if (delivered && mail.email === address && (purpose === null || mail.purpose === purpose)) return mail;
    }
    return null;
  }

  // The mail log goes; the codes and the counts go with the tables.
  function reset() {
    outbox = [];
  }

  return { send, check, last, reset };
}
