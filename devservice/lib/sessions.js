// Sessions of the service: short-lived access tokens and rotating refresh tokens, kept in the
// database by their SHA-256 only. A refresh token works once; using a spent one again revokes
// its whole session family.

import { randomBytes, createHash } from 'node:crypto';

export const DEFAULT_TTL = Object.freeze({ accessTtlSeconds: 900, refreshTtlSeconds: 30 * 24 * 3600 });

const token = (prefix, bytes) => `${prefix}${randomBytes(bytes).toString('base64url')}`;
const digest = (text) => createHash('sha256').update(String(text)).digest('hex');

const SCHEMA = [
  `CREATE TABLE session_tokens (
    token_hash TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    family TEXT NOT NULL,
    expires_at INTEGER NOT NULL
  )`,
  'CREATE INDEX session_tokens_family ON session_tokens (family)',
  'CREATE INDEX session_tokens_user ON session_tokens (user_id)',
  `CREATE TABLE spent_refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    family TEXT NOT NULL
  )`,
];

export function createSessions(db, schemas, clock = () => Date.now()) {
  schemas.define('sessions', { steps: SCHEMA, tables: ['session_tokens', 'spent_refresh_tokens'] });
  let ttl = { ...DEFAULT_TTL };

  const insert = db.prepare('INSERT INTO session_tokens (token_hash, kind, user_id, family, expires_at) VALUES (?, ?, ?, ?, ?)');
  const select = db.prepare('SELECT * FROM session_tokens WHERE token_hash = ? AND kind = ?');
  const remove = db.prepare('DELETE FROM session_tokens WHERE token_hash = ?');

  function issue(userId, family = randomBytes(8).toString('hex')) {
    const now = clock();
    const accessToken = token('uat_', 32);
    const refreshToken = token('urt_', 48);
    insert.run(digest(accessToken), 'access', userId, family, now + ttl.accessTtlSeconds * 1000);
    insert.run(digest(refreshToken), 'refresh', userId, family, now + ttl.refreshTtlSeconds * 1000);
    return { accessToken, refreshToken };
  }

  function revokeFamily(family) {
    db.prepare('DELETE FROM session_tokens WHERE family = ?').run(family);
  }

  // Ends every session of the account at once; answers how many there were.
  function revokeUser(userId) {
    const families = db.prepare('SELECT COUNT(DISTINCT family) FROM session_tokens WHERE user_id = ?').pluck().get(userId);
    db.prepare('DELETE FROM session_tokens WHERE user_id = ?').run(userId);
    return families;
  }

  // The session of a valid access token ({userId, family}), or null.
  function verifyAccess(accessToken) {
    const row = select.get(digest(accessToken), 'access');
    if (!row) return null;
    if (row.expires_at <= clock()) {
      remove.run(row.token_hash);
      return null;
    }
    return { userId: row.user_id, family: row.family };
  }

  // New tokens for a valid refresh token (the old one is spent), or null.
  const rotate = db.transaction((refreshToken) => {
    const hash = digest(refreshToken);
    const spent = db.prepare('SELECT family FROM spent_refresh_tokens WHERE token_hash = ?').pluck().get(hash);
    if (spent !== undefined) {
      revokeFamily(spent);
      return null;
    }
    const row = select.get(hash, 'refresh');
    if (!row) return null;
    remove.run(hash);
    if (row.expires_at <= clock()) return null;
    db.prepare('INSERT INTO spent_refresh_tokens (token_hash, family) VALUES (?, ?)').run(hash, row.family);
    db.prepare("DELETE FROM session_tokens WHERE family = ? AND kind = 'access'").run(row.family);
    return { userId: row.user_id, tokens: issue(row.user_id, row.family) };
  });

  function familyOfRefresh(refreshToken) {
    return select.get(digest(refreshToken), 'refresh')?.family ?? null;
  }

  // Test control: make tokens of one kind (of one user, or of everybody) expire now.
  function expire(kind, userId = null) {
    const kinds = kind === 'all' ? ['access', 'refresh'] : [kind];
    const marks = kinds.map(() => '?').join(', ');
    const byUser = userId === null ? '' : ' AND user_id = ?';
    const args = userId === null ? kinds : [...kinds, userId];
    return db.prepare(`UPDATE session_tokens SET expires_at = ? WHERE kind IN (${marks})${byUser}`).run(clock() - 1, ...args).changes;
  }

  function configure(values) {
    ttl = { ...ttl, ...values };
    return { ...ttl };
  }

  // The token lifetimes go back to their defaults; the tokens themselves go with the tables.
  function reset() {
    ttl = { ...DEFAULT_TTL };
  }

  return { issue, verifyAccess, rotate, revokeFamily, revokeUser, familyOfRefresh, expire, configure, reset, ttl: () => ({ ...ttl }) };
}
