// Download tickets: opaque random texts, each good for one game until it expires, and for the
// version it was issued for when it names one. An account holds at most TICKETS_PER_GAME live
// tickets for a game: a new one replaces its oldest. Expired tickets are dropped as new ones are
// issued, soonest expiry first, without a walk over the rest.
//
//   const tickets = createTickets();
//   const ticket = tickets.issue('star-run', { owner: user.id, version: '1.0.0' });
//   tickets.valid(ticket, 'star-run');   // true until it expires or is replaced
//   tickets.live(ticket, 'star-run');    // {version: '1.0.0', …}, or null like valid's false

import { randomBytes } from 'node:crypto';
import { createExpiryQueue } from './expiry-queue.js';

export const DEFAULT_TICKET_SECONDS = 15 * 60;
// A page runs one download of a game at a time and renews its ticket at most twice; a few
// launchers of the same account may download the same game at once.
export const TICKETS_PER_GAME = 8;

/** @typedef {{ ticket: string, slug: string, version: string | null, expiresAt: number, group: string | null }} Ticket */

export function createTickets({ now = () => Date.now(), perGame = TICKETS_PER_GAME } = {}) {
  /** @type {Map<string, Ticket>} */
  let tickets = new Map();
  // An account and game (JSON of both) → its live tickets, oldest first.
  /** @type {Map<string, string[]>} */
  let groups = new Map();
  let expiry = createExpiryQueue();

  /** @param {Ticket} entry */
  function drop(entry) {
    tickets.delete(entry.ticket);
    expiry.remove(entry);
    const held = entry.group === null ? undefined : groups.get(entry.group);
    if (!held) return;
    held.splice(held.indexOf(entry.ticket), 1);
    if (held.length === 0) groups.delete(/** @type {string} */ (entry.group));
  }

  function dropExpired() {
    const at = now();
    for (let first = expiry.first(); first && first.expiresAt <= at; first = expiry.first()) {
      drop(/** @type {Ticket} */ (first));
    }
  }

  // `owner`: the account the ticket is for (the control API's tickets have none, and no bound);
  // `version`: the version whose bytes it may fetch (null: whatever the game's package is);
  // `ticket`: a chosen text instead of a random one.
  function issue(slug, { owner = null, version = null, seconds = DEFAULT_TICKET_SECONDS, ticket = randomBytes(32).toString('base64url') } = {}) {
    dropExpired();
    const replaced = tickets.get(ticket);
    if (replaced) drop(replaced);
    const group = owner === null ? null : JSON.stringify([owner, slug]);
    if (group !== null) {
      const held = groups.get(group) ?? [];
      while (held.length >= perGame) drop(/** @type {Ticket} */ (tickets.get(held[0])));
      held.push(ticket);
      groups.set(group, held);
    }
    const entry = { ticket, slug, version, expiresAt: now() + seconds * 1000, group };
    tickets.set(ticket, entry);
    expiry.add(entry);
    return ticket;
  }

  /** @returns {Ticket | null} the ticket when it is good for the game now */
  const live = (ticket, slug) => {
    const entry = typeof ticket === 'string' ? tickets.get(ticket) : undefined;
    return entry && entry.slug === slug && entry.expiresAt > now() ? entry : null;
  };
  const valid = (ticket, slug) => live(ticket, slug) !== null;

  // Every ticket held expires now; answers how many there were.
  function expireAll() {
    const count = tickets.size;
    reset();
    return count;
  }

  function reset() {
    tickets = new Map();
    groups = new Map();
    expiry = createExpiryQueue();
  }

  return { issue, valid, live, expireAll, reset, held: () => tickets.size };
}
