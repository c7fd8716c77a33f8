// Password hashes: scrypt on the thread pool, never on the event loop, and at most
// HASHES_PER_CLIENT of them in flight for one client address, so that no client can queue work
// that everyone else waits behind; a request past that is answered 429 at once.
//
//   const passwords = createPasswordWork();
//   const passwordHash = await passwords.hash(clientOf(ctx.req), password);

import { scrypt, randomBytes, timingSafeEqual } from 'node:crypto';
import { ServiceError } from './http.js';

export const HASHES_PER_CLIENT = 2;
const KEY_LENGTH = 32;

// The stored hash of an account whose password is not set: no password verifies against it.
export const NO_PASSWORD = '';

// What a password is checked against when there is no hash to check, so that the check takes
// the same work: a salt and a key that no password derives.
export const DUMMY_PASSWORD_HASH = `${'00'.repeat(16)}:${'00'.repeat(KEY_LENGTH)}`;

const derive = (password, salt) => new Promise((resolve, reject) => {
  scrypt(password, salt, KEY_LENGTH, (error, key) => (error ? reject(error) : resolve(key)));
});

export async function hashPassword(password) {
  const salt = randomBytes(16);
  return `${salt.toString('hex')}:${(await derive(password, salt)).toString('hex')}`;
}

export async function verifyPassword(password, stored) {
  const [saltHex, hashHex] = (stored === NO_PASSWORD ? DUMMY_PASSWORD_HASH : stored).split(':');
  const key = await derive(password, Buffer.from(saltHex, 'hex'));
  return stored !== NO_PASSWORD && timingSafeEqual(key, Buffer.from(hashHex, 'hex'));
}

// The client a request came from: its peer address (an IPv4 address mapped into IPv6 as itself).
export const clientOf = (req) => String(req.socket.remoteAddress ?? '').replace(/^::ffff:(?=\d+\.)/, '');

export const TOO_MANY_HASHES = 'Too many password requests from this address are in progress. Try again in 1 second.';

export function createPasswordWork({ perClient = HASHES_PER_CLIENT, hash = hashPassword, verify = verifyPassword } = {}) {
  const inFlight = new Map();

  async function bounded(client, work) {
    const running = inFlight.get(client) ?? 0;
    if (running >= perClient) throw new ServiceError(429, TOO_MANY_HASHES, 'TOO_MANY_PASSWORD_REQUESTS', { retryAfterSeconds: 1 });
    inFlight.set(client, running + 1);
    try {
      return await work();
    } finally {
      const left = inFlight.get(client) - 1;
      if (left === 0) inFlight.delete(client);
      else inFlight.set(client, left);
    }
  }

  return {
    hash: (client, password) => bounded(client, () => hash(password)),
    verify: (client, password, stored) => bounded(client, () => verify(password, stored)),
  };
}
