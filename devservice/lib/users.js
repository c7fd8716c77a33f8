// The accounts of the development service, in memory, seeded with one account of each kind.
// Passwords are kept as scrypt hashes; e-mail addresses compare in lower case.

import { scryptSync, scrypt, randomBytes, timingSafeEqual } from 'node:crypto';

export const SEED_ACCOUNTS = Object.freeze([
  { username: 'player', email: 'player@ulvara.test', password: 'player-password-1' },
  { username: 'publisher', email: 'publisher@ulvara.test', password: 'publisher-password-1', role: 'publisher', listedPublisher: true },
  { username: 'admin', email: 'admin@ulvara.test', password: 'admin-password-1', role: 'admin', loginCodeRequired: true },
  { username: 'banned', email: 'banned@ulvara.test', password: 'banned-password-1', banned: true },
  { username: 'unverified', email: 'unverified@ulvara.test', password: 'unverified-password-1', emailVerified: false },
]);

const KEY_LENGTH = 32;

export function hashPassword(password) {
  const salt = randomBytes(16);
  return `${salt.toString('hex')}:${scryptSync(password, salt, KEY_LENGTH).toString('hex')}`;
}

export function verifyPassword(password, stored) {
  const [saltHex, hashHex] = stored.split(':');
  return new Promise((resolve) => {
    scrypt(password, Buffer.from(saltHex, 'hex'), KEY_LENGTH, (error, derived) => {
      resolve(!error && timingSafeEqual(derived, Buffer.from(hashHex, 'hex')));
    });
  });
}

// Hashed once per process: a reset brings the seeds back without hashing again.
const seedHashes = new Map(SEED_ACCOUNTS.map((seed) => [seed.email, hashPassword(seed.password)]));

export const normalizeEmail = (email) => String(email).trim().toLowerCase();

export function createUsers() {
  let byId = new Map();
  let nextId = 1;

  function add({ username, email, passwordHash, role = 'player', listedPublisher = false, banned = false, emailVerified = true, loginCodeRequired = false }) {
    const user = {
      id: nextId++,
      username,
      email: normalizeEmail(email),
      passwordHash,
      role,
      listedPublisher,
      banned,
      emailVerified,
      loginCodeRequired,
      avatarUrl: '',
      createdAt: new Date().toISOString(),
    };
    byId.set(user.id, user);
    return user;
  }

  function reset() {
    byId = new Map();
    nextId = 1;
    for (const seed of SEED_ACCOUNTS) add({ ...seed, passwordHash: seedHashes.get(seed.email) });
  }

  reset();

  const byEmail = (email) => [...byId.values()].find((user) => user.email === normalizeEmail(email)) ?? null;
  const byUsername = (name) => [...byId.values()].find((user) => user.username.toLowerCase() === String(name).toLowerCase()) ?? null;

  return { add, reset, byEmail, byUsername, byId: (id) => byId.get(id) ?? null, all: () => [...byId.values()] };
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
