// Sessions of the development service: short-lived access tokens and rotating refresh tokens.
// A refresh token works once; using a spent one again revokes its whole session family.

import { randomBytes } from 'node:crypto';

export const DEFAULT_TTL = Object.freeze({ accessTtlSeconds: 900, refreshTtlSeconds: 30 * 24 * 3600 });

const token = (prefix, bytes) => `${prefix}${randomBytes(bytes).toString('base64url')}`;

export function createSessions(clock = () => Date.now()) {
  let access = new Map();
  let refresh = new Map();
  let spent = new Map();
  let ttl = { ...DEFAULT_TTL };

  function issue(userId, family = randomBytes(8).toString('hex')) {
    const now = clock();
    const accessToken = token('uat_', 32);
    const refreshToken = token('urt_', 48);
    access.set(accessToken, { userId, family, expiresAt: now + ttl.accessTtlSeconds * 1000 });
    refresh.set(refreshToken, { userId, family, expiresAt: now + ttl.refreshTtlSeconds * 1000 });
    return { accessToken, refreshToken };
  }

  function revokeFamily(family) {
    for (const [key, entry] of access) if (entry.family === family) access.delete(key);
    for (const [key, entry] of refresh) if (entry.family === family) refresh.delete(key);
  }

  function revokeUser(userId) {
    const families = new Set([...access.values(), ...refresh.values()].filter((e) => e.userId === userId).map((e) => e.family));
    for (const family of families) revokeFamily(family);
    return families.size;
  }

  // The session of a valid access token, or null.
  function verifyAccess(accessToken) {
    const entry = access.get(accessToken);
    if (!entry) return null;
    if (entry.expiresAt <= clock()) {
      access.delete(accessToken);
      return null;
    }
    return entry;
  }

  // New tokens for a valid refresh token (the old one is spent), or null.
  function rotate(refreshToken) {
    if (spent.has(refreshToken)) {
      revokeFamily(spent.get(refreshToken));
      return null;
    }
    const entry = refresh.get(refreshToken);
    if (!entry) return null;
    refresh.delete(refreshToken);
    if (entry.expiresAt <= clock()) return null;
    spent.set(refreshToken, entry.family);
    for (const [key, value] of access) if (value.family === entry.family) access.delete(key);
    return { userId: entry.userId, tokens: issue(entry.userId, entry.family) };
  }

  function familyOfRefresh(refreshToken) {
    return refresh.get(refreshToken)?.family ?? null;
  }

  // Test control: make tokens of one kind (of one user, or of everybody) expire now.
  function expire(kind, userId = null) {
    const now = clock() - 1;
    const stores = kind === 'access' ? [access] : kind === 'refresh' ? [refresh] : [access, refresh];
    let count = 0;
    for (const store of stores) {
      for (const entry of store.values()) {
        if (userId === null || entry.userId === userId) {
          entry.expiresAt = now;
          count += 1;
        }
      }
    }
    return count;
  }

  function configure(values) {
    ttl = { ...ttl, ...values };
    return { ...ttl };
  }

  function reset() {
    access = new Map();
    refresh = new Map();
    spent = new Map();
    ttl = { ...DEFAULT_TTL };
  }

  return { issue, verifyAccess, rotate, revokeFamily, revokeUser, familyOfRefresh, expire, configure, reset, ttl: () => ({ ...ttl }) };
}
