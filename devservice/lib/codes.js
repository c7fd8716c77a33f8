// One-time six-digit codes (sign-in, e-mail verification, password reset). Instead of e-mail
// they are printed to the service's log, and the last code sent to each address is kept for
// tests (GET /__control/codes/last).

import { randomInt } from 'node:crypto';
import { normalizeEmail } from './users.js';

export const CODE_TTL_MS = 15 * 60 * 1000;
export const CODE_ATTEMPTS = 5;

export function createCodes({ log, clock = () => Date.now() }) {
  let active = new Map();
  let outbox = [];

  function send(purpose, email) {
    const address = normalizeEmail(email);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    active.set(`${purpose}:${address}`, { code, expiresAt: clock() + CODE_TTL_MS, attempts: 0 });
    outbox.push({ email: address, purpose, code, sentAt: new Date(clock()).toISOString() });
    if (outbox.length > 200) outbox = outbox.slice(-200);
    log(`[mail] to=${address} purpose=${purpose} code=${code}`);
    return code;
  }

  // True once for the right code within its time and attempts; a wrong try counts.
  function check(purpose, email, code) {
    const key = `${purpose}:${normalizeEmail(email)}`;
    const entry = active.get(key);
    if (!entry || entry.expiresAt <= clock()) {
      active.delete(key);
      return false;
    }
    if (typeof code === 'string' && code === entry.code) {
      active.delete(key);
      return true;
    }
    entry.attempts += 1;
    if (entry.attempts >= CODE_ATTEMPTS) active.delete(key);
    return false;
  }

  function last(email, purpose = null) {
    const address = normalizeEmail(email);
    for (let i = outbox.length - 1; i >= 0; i -= 1) {
      const mail = outbox[i];
      if (mail.email === address && (purpose === null || mail.purpose === purpose)) return mail;
    }
    return null;
  }

  function reset() {
    active = new Map();
    outbox = [];
  }

  return { send, check, last, reset };
}
