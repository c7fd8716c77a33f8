// The accounts of the service, in its database, seeded with one account of each kind.
// Passwords are kept as scrypt hashes (lib/passwords.js); e-mail addresses compare in lower case.
//
// A registration not yet verified holds no username: its account stands under a placeholder
// name that no one can choose, with the name asked for beside it, and takes a name only when its
// address is verified. It is removed when PENDING_REGISTRATION_MS pass after the latest
// registration of its address without a verification.

import { randomBytes, randomInt } from 'node:crypto';
import { ServiceError, isText } from './http.js';
import { hashPassword } from './passwords.js';

export const SEED_ACCOUNTS = Object.freeze([
  { username: 'player', email: 'player@ulvara.test', password: 'player-password-1' },
  { username: 'publisher', email: 'publisher@ulvara.test', password: 'publisher-password-1', role: 'publisher', listedPublisher: true },
  { username: 'admin', email: 'admin@ulvara.test', password: 'admin-password-1', role: 'admin', loginCodeRequired: true },
  { username: 'banned', email: 'banned@ulvara.test', password: 'banned-password-1', banned: true },
  { username: 'unverified', email: 'unverified@ulvara.test', password: 'unverified-password-1', emailVerified: false },
]);

// Hashed once per process: a reset brings the seeds back without hashing again.
let seedHashes = null;
const hashSeeds = () => (seedHashes ??= Promise.all(SEED_ACCOUNTS.map(async (seed) => [seed.email, await hashPassword(seed.password)]))
  .then((pairs) => new Map(pairs)));

export const normalizeEmail = (email) => String(email).trim().toLowerCase();

export const PENDING_REGISTRATION_MS = 24 * 60 * 60 * 1000;
// Outside the usernames anyone can choose, so that it never takes one.
const placeholderName = () => `~pending-${randomBytes(12).toString('hex')}`;

const USERNAME_PATTERN = /^[A-Za-z0-9_]{3,20}$/;

export const isUsername = (value) => isText(value) && USERNAME_PATTERN.test(value);

export const usernameTaken = () => new ServiceError(409, 'That username is already taken.', 'USERNAME_TAKEN');

// The unique rule of the database decides who holds a name: a write that breaks it lost a race
// for the name (a check before it cannot see a request that takes the name meanwhile), and is
// refused as a name already taken.
function holdingNames(write) {
  try {
    return write();
  } catch (error) {
    if (error?.code === 'SQLITE_CONSTRAINT_UNIQUE' && /\busers\.username\b/.test(error.message)) throw usernameTaken();
    throw error;
  }
}

// A username of 3 to 20 letters, digits or underscores; throws the service's refusal otherwise.
export function usernameField(value) {
  if (!isUsername(value)) {
    throw new ServiceError(400, 'Choose a username of 3 to 20 letters, digits or underscores.', 'INVALID_USERNAME');
  }
  return value;
}

const SCHEMA = [
  `CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'player',
    listed_publisher INTEGER NOT NULL DEFAULT 0,
    banned INTEGER NOT NULL DEFAULT 0,
    email_verified INTEGER NOT NULL DEFAULT 1,
    login_code_required INTEGER NOT NULL DEFAULT 0,
    avatar_url TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
  )`,
  // A registration waiting for its verification: the name asked for, and when it goes.
  'ALTER TABLE users ADD COLUMN requested_username TEXT',
  'ALTER TABLE users ADD COLUMN pending_until INTEGER',
];

// camelCase field of the account record → column.
const COLUMNS = Object.freeze({
  username: 'username',
  email: 'email',
  passwordHash: 'password_hash',
  role: 'role',
  listedPublisher: 'listed_publisher',
  banned: 'banned',
  emailVerified: 'email_verified',
  loginCodeRequired: 'login_code_required',
  avatarUrl: 'avatar_url',
  requestedUsername: 'requested_username',
  pendingUntil: 'pending_until',
});
const FLAGS = new Set(['listedPublisher', 'banned', 'emailVerified', 'loginCodeRequired']);

function fromRow(row) {
  if (!row) return null;
  return {
    id: row.id,
    username: row.username,
    email: row.email,
    passwordHash: row.password_hash,
    role: row.role,
    listedPublisher: row.listed_publisher === 1,
    banned: row.banned === 1,
    emailVerified: row.email_verified === 1,
    loginCodeRequired: row.login_code_required === 1,
    avatarUrl: row.avatar_url,
    createdAt: row.created_at,
    requestedUsername: row.requested_username,
    pendingUntil: row.pending_until,
  };
}

const toColumn = (field, value) => (FLAGS.has(field) ? (value ? 1 : 0) : value);

export async function createUsers(db, schemas, { clock = () => Date.now() } = {}) {
  const hashes = await hashSeeds();

  function add({ username, email, passwordHash, role = 'player', listedPublisher = false, banned = false, emailVerified = true, loginCodeRequired = false }) {
    const { lastInsertRowid } = holdingNames(() => db.prepare(`INSERT INTO users
      (username, email, password_hash, role, listed_publisher, banned, email_verified, login_code_required, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
      username, normalizeEmail(email), passwordHash, role,
      listedPublisher ? 1 : 0, banned ? 1 : 0, emailVerified ? 1 : 0, loginCodeRequired ? 1 : 0, new Date().toISOString(),
    ));
    return byId(Number(lastInsertRowid));
  }

  function seed() {
    for (const account of SEED_ACCOUNTS) add({ ...account, passwordHash: hashes.get(account.email) });
  }

  schemas.define('users', { steps: SCHEMA, tables: ['users'], seed });

  const selectById = db.prepare('SELECT * FROM users WHERE id = ?');
  const selectByEmail = db.prepare('SELECT * FROM users WHERE email = ?');

  function byId(id) {
    return fromRow(selectById.get(id));
  }

  // One statement whoever holds the address, so that registering does the same work for every
  // address: a new registration under a placeholder name, or one still waiting for its
  // verification given `passwordHash` and a new time to go; a verified or suspended account
  // is left as it is.
  const upsertRegistration = db.prepare(`INSERT INTO users
      (username, email, password_hash, email_verified, requested_username, pending_until, created_at)
      VALUES (?, ?, ?, 0, ?, ?, ?)
    ON CONFLICT (email) DO UPDATE SET password_hash = excluded.password_hash, pending_until = excluded.pending_until
      WHERE email_verified = 0 AND banned = 0`);
  function register({ email, username, passwordHash }) {
    const now = clock();
    upsertRegistration.run(placeholderName(), normalizeEmail(email), passwordHash, username, now + PENDING_REGISTRATION_MS, new Date(now).toISOString());
  }

  const removeExpired = db.prepare('DELETE FROM users WHERE email_verified = 0 AND banned = 0 AND pending_until <= ?');
  const forgetExpiredRegistrations = () => removeExpired.run(clock());

  const selectByUsername = db.prepare('SELECT * FROM users WHERE username = ? COLLATE NOCASE');
  // `wanted` followed by "_" and digits, held by nobody.
  function freeUsername(wanted) {
    for (;;) {
      const name = `${wanted.slice(0, 14)}_${randomInt(100000)}`;
      if (!selectByUsername.get(name)) return name;
    }
  }

  // Changes the named fields of one account; answers the account as it is now. A username that
  // another account holds is refused (409) and nothing changes.
  function update(id, fields) {
    const names = Object.keys(fields).filter((field) => field in COLUMNS);
    if (names.length > 0) {
      const sets = names.map((field) => `${COLUMNS[field]} = ?`).join(', ');
      holdingNames(() => db.prepare(`UPDATE users SET ${sets} WHERE id = ?`).run(...names.map((field) => toColumn(field, fields[field])), id));
    }
    return byId(id);
  }

  // Verifies the account's address under `wanted`, else the name its registration asked for.
  // When another account holds that name, a registration gets a free name made from it (an
  // account that has a name keeps it). Answers the account and the name it could not have.
  function verify(id, wanted = null) {
    const user = byId(id);
    const name = wanted ?? user.requestedUsername;
    const verified = { emailVerified: true, requestedUsername: null, pendingUntil: null };
    if (name !== null) {
      try {
        return { user: update(id, { ...verified, username: name }), takenUsername: null };
      } catch (error) {
        if (!(error instanceof ServiceError && error.code === 'USERNAME_TAKEN')) throw error;
      }
    }
    const username = isUsername(user.username) ? user.username : freeUsername(name ?? 'player');
    return { user: update(id, { ...verified, username }), takenUsername: name };
  }

  return {
    add,
    update,
    register,
    verify,
    forgetExpiredRegistrations,
    byId,
    byEmail: (email) => fromRow(selectByEmail.get(normalizeEmail(email))),
    byUsername: (name) => fromRow(selectByUsername.get(String(name))),
    all: () => db.prepare('SELECT * FROM users ORDER BY id').all().map(fromRow),
  };
}

// The account record the page reads: id, username, email, email_verified, avatar_url.
export function publicUser(user) {
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    email_verified: user.emailVerified,
    avatar_url: user.avatarUrl,
    role: user.role,
    created_at: user.createdAt,
  };
}
