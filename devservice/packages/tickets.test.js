import test from 'node:test';
import assert from 'node:assert/strict';
import { createTickets } from './tickets.js';

test('expired tickets are dropped, not kept for ever', () => {
  let now = 0;
  const tickets = createTickets({ now: () => now });
  const old = ['a', 'b', 'c'].map((name) => tickets.issue('star-run', 60, name));
  now += 60 * 1000;
  const fresh = tickets.issue('star-run', 60);
  assert.deepEqual(old.map((ticket) => tickets.valid(ticket, 'star-run')), [false, false, false]);
  assert.equal(tickets.valid(fresh, 'star-run'), true);
  assert.equal(tickets.expireAll(), 1, 'only the fresh ticket is still held');
  tickets.issue('star-run');
  assert.equal(tickets.expireAll(), 1, 'tickets expired by hand go too');
});
