// Download tickets: opaque random texts, each good for one game until it expires; expired
// ones are dropped as new ones are issued.

import { randomBytes } from 'node:crypto';

export const DEFAULT_TICKET_SECONDS = 15 * 60;

export function createTickets({ now = () => Date.now() } = {}) {
  let tickets = new Map();

  function issue(slug, seconds = DEFAULT_TICKET_SECONDS, chosen = undefined) {
    // Expired tickets go as new ones come, so the map holds only the live ones.
    for (const [held, entry] of tickets) if (entry.expiresAt <= now()) tickets.delete(held);
    const ticket = chosen ?? randomBytes(32).toString('base64url');
    tickets.set(ticket, { slug, expiresAt: now() + seconds * 1000 });
    return ticket;
  }

  const valid = (ticket, slug) => {
    const entry = typeof ticket === 'string' ? tickets.get(ticket) : undefined;
    return Boolean(entry && entry.slug === slug && entry.expiresAt > now());
  };

  function expireAll() {
    for (const entry of tickets.values()) entry.expiresAt = 0;
    return tickets.size;
  }

  return { issue, valid, expireAll, reset: () => { tickets = new Map(); } };
}
