// One-time six-digit codes (sign-in, e-mail verification, password reset), kept in the database
// by their SHA-256 only. Instead of e-mail they are printed to the service's log, and the last
// codes sent are kept in memory for tests (GET /__control/codes/last).
//
// Guessing is held off per address and purpose over a sliding window: at most CODE_LIMITS.sent
// codes asked for and, for e-mail verification and password reset, CODE_LIMITS.wrong wrong
// tries; past either, a 429 says when to try again. A new code never lifts the count of wrong
// tries, and a refused request sends nothing, so the code already on its way stays good.
// A sign-in code goes out only after the right password, together with a holder: a secret the
// caller hands to whoever passed the password step, kept here by its SHA-256 only. The code is
// tried only with that holder, so that nobody else can spoil it, and its wrong tries count
// against it alone (CODE_ATTEMPTS, then it is spent); the next sign-in sends a new code with a
// new holder and fresh tries.
//
// A code may carry what it stands for (a registration's username), given back by `check`. An
// e-mail verification code stays good beside newer ones, so that each registration of an
// address keeps its own; a new sign-in or reset code replaces the pending one.

import { randomInt, createHash } from 'node:crypto';
import { normalizeEmail } from './users.js';
import { minutesText, waitPastLimit, tooMany } from './sliding-window.js';

export const CODE_TTL_MS = 15 * 60 * 1000;
export const CODE_ATTEMPTS = 5;
export const CODE_WINDOW_MS = 60 * 60 * 1000;
export const CODE_LIMITS = Object.freeze({ sent: 5, wrong: 10 });
const OUTBOX_LIMIT = 200;
const PURPOSES = Object.freeze({
  login: { keepsEarlier: false, wrongTriesPerAddress: false, held: true },
  'verify-email': { keepsEarlier: true, wrongTriesPerAddress: true, held: false },
  'password-reset': { keepsEarlier: false, wrongTriesPerAddress: true, held: false },
});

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
  // Several codes of one purpose per address, each with what it carries (JSON, or null).
  'DROP TABLE one_time_codes',
  `CREATE TABLE one_time_codes (
    id INTEGER PRIMARY KEY,
    purpose TEXT NOT NULL,
    email TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    carries TEXT
  )`,
  'CREATE INDEX one_time_codes_key ON one_time_codes (purpose, email)',
  // The SHA-256 of the holder a held code is tried with; null for the others.
  'ALTER TABLE one_time_codes ADD COLUMN holder_hash TEXT',
];

export function createCodes({ db, schemas, log, clock = () => Date.now() }) {
  schemas.define('codes', { steps: SCHEMA, tables: ['one_time_codes', 'code_events'] });
  let outbox = [];

  const selectLive = db.prepare('SELECT * FROM one_time_codes WHERE purpose = ? AND email = ? AND expires_at > ?');
  const insertCode = db.prepare(`INSERT INTO one_time_codes (purpose, email, code_hash, expires_at, attempts, carries, holder_hash)
    VALUES (?, ?, ?, ?, 0, ?, ?)`);
  const removeAll = db.prepare('DELETE FROM one_time_codes WHERE purpose = ? AND email = ?');
  const removeExpired = db.prepare('DELETE FROM one_time_codes WHERE purpose = ? AND email = ? AND expires_at <= ?');
  const countTry = db.prepare('UPDATE one_time_codes SET attempts = attempts + 1 WHERE purpose = ? AND email = ? AND holder_hash IS ?');
  const removeSpent = db.prepare('DELETE FROM one_time_codes WHERE purpose = ? AND email = ? AND attempts >= ?');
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

  const policy = (purpose) => {
    if (!Object.hasOwn(PURPOSES, purpose)) throw new Error(`Unknown code purpose ${purpose}`);
    return PURPOSES[purpose];
  };

  // A new code for the address, carrying `carries`; throws the 429 instead when too many were
  // asked for. Without `deliver` (an address that may not use the code) the same work is done,
  // the code made, stored and logged, and only its delivery is withheld: neither the answer nor
  // its time tells which addresses have accounts. A sign-in code needs its `holder`.
  const send = db.transaction((purpose, email, { deliver = true, carries = null, holder = null } = {}) => {
    const { keepsEarlier, held } = policy(purpose);
    if (held !== (typeof holder === 'string' && holder.length > 0)) throw new Error(`A ${purpose} code ${held ? 'needs' : 'takes no'} holder`);
    const address = normalizeEmail(email);
    const now = clock();
    refuseOverLimit(purpose, address, 'sent');
    insertEvent.run(purpose, address, 'sent', now);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    // The new code starts its own count of tries; the address's wrong tries stay counted.
    if (keepsEarlier) removeExpired.run(purpose, address, now);
    else removeAll.run(purpose, address);
    insertCode.run(purpose, address, digest(code), now + CODE_TTL_MS, carries === null ? null : JSON.stringify(carries), held ? digest(holder) : null);
    outbox.push({ email: address, purpose, code, sentAt: new Date(now).toISOString(), delivered: deliver });
    if (outbox.length > OUTBOX_LIMIT) outbox = outbox.slice(-OUTBOX_LIMIT);
    log(`[mail] to=${address} purpose=${purpose} ${deliver ? `code=${code}` : 'withheld: no account here may use it'}`);
    return code;
  });

  // For the right code within its time and attempts: what it carries (an empty object when
  // nothing), and every code of that address and purpose is spent. Otherwise null, and the try
  // counts against each pending code. Where wrong tries count per address, a wrong try counts
  // also for an address without a code, and the 429 is thrown while the address has too many of
  // them, the right code included. A held code is tried only with its `holder`: any other try
  // is answered null and touches nothing.
  const check = db.transaction((purpose, email, code, { holder = null } = {}) => {
    const { wrongTriesPerAddress, held } = policy(purpose);
    const address = normalizeEmail(email);
    const now = clock();
    if (wrongTriesPerAddress) refuseOverLimit(purpose, address, 'wrong');
    const holderHash = held ? digest(typeof holder === 'string' ? holder : '') : null;
    const live = selectLive.all(purpose, address, now).filter((row) => row.holder_hash === holderHash);
    if (held && live.length === 0) return null;
    const entered = typeof code === 'string' ? digest(code) : null;
    const right = live.find((row) => row.code_hash === entered);
    if (right) {
      removeAll.run(purpose, address);
      return right.carries === null ? {} : JSON.parse(right.carries);
    }
    if (wrongTriesPerAddress) insertEvent.run(purpose, address, 'wrong', now);
    removeExpired.run(purpose, address, now);
    countTry.run(purpose, address, holderHash);
    removeSpent.run(purpose, address, CODE_ATTEMPTS);
    return null;
  });

  // Every pending code of that address and purpose is spent, unused.
  function withdraw(purpose, email) {
    policy(purpose);
    removeAll.run(purpose, normalizeEmail(email));
  }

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

  return { send, check, withdraw, last, reset };
}
