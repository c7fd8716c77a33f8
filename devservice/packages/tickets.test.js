import test from 'node:test';
import assert from 'node:assert/strict';
import { createTickets, TICKETS_PER_GAME } from './tickets.js';
import { createExpiryQueue } from './expiry-queue.js';

test('expired tickets are dropped, not kept for ever, whatever order their lifetimes end in', () => {
  let now = 0;
  const tickets = createTickets({ now: () => now });
  const old = ['a', 'b', 'c'].map((name) => tickets.issue('star-run', { seconds: 60, ticket: name }));
  const long = tickets.issue('star-run', { seconds: 600, owner: 7 });
  const short = tickets.issue('star-run', { seconds: 30, owner: 7 });
  now += 30 * 1000;
  assert.equal(tickets.valid(short, 'star-run'), false, 'a ticket ends at its own time');
  now += 30 * 1000;
  const fresh = tickets.issue('star-run', { seconds: 60 });
  assert.deepEqual(old.map((ticket) => tickets.valid(ticket, 'star-run')), [false, false, false]);
  assert.deepEqual([tickets.valid(fresh, 'star-run'), tickets.valid(long, 'star-run')], [true, true]);
  assert.equal(tickets.held(), 2, 'only the live tickets are held');
  assert.equal(tickets.expireAll(), 2);
  assert.deepEqual([tickets.valid(fresh, 'star-run'), tickets.valid(long, 'star-run')], [false, false]);
  tickets.issue('star-run');
  assert.equal(tickets.held(), 1, 'tickets expired by hand go too');
});

test('an account holds a bounded number of live tickets per game; a new one replaces its oldest', () => {
  let now = 0;
  const tickets = createTickets({ now: () => now });
  const issued = [];
  for (let i = 0; i < 3 * TICKETS_PER_GAME; i += 1) {
    now += 1000;
    issued.push(tickets.issue('star-run', { owner: 7 }));
    assert.ok(tickets.held() <= TICKETS_PER_GAME, `${tickets.held()} held after ${i + 1} issued`);
  }
  const live = issued.map((ticket) => tickets.valid(ticket, 'star-run'));
  assert.deepEqual(live, issued.map((_, i) => i >= issued.length - TICKETS_PER_GAME), 'the newest ones live');

  // Another game, another account and the control API's tickets count apart.
  const otherGame = tickets.issue('moon-miner', { owner: 7 });
  const otherAccount = tickets.issue('star-run', { owner: 8 });
  const control = Array.from({ length: 2 * TICKETS_PER_GAME }, () => tickets.issue('star-run'));
  const oldest = issued.at(-TICKETS_PER_GAME);
  tickets.issue('star-run', { owner: 7 });
  assert.equal(tickets.valid(oldest, 'star-run'), false, 'the oldest of that account and game went');
  assert.ok(tickets.valid(otherGame, 'moon-miner') && tickets.valid(otherAccount, 'star-run'));
  assert.ok(control.every((ticket) => tickets.valid(ticket, 'star-run')));
  assert.equal(tickets.held(), TICKETS_PER_GAME + 2 + control.length);

  // A ticket that expired leaves room: nothing live is replaced.
  now += 15 * 60 * 1000;
  const afterExpiry = Array.from({ length: TICKETS_PER_GAME }, () => tickets.issue('star-run', { owner: 7 }));
  assert.deepEqual(afterExpiry.map((ticket) => tickets.valid(ticket, 'star-run')), Array(TICKETS_PER_GAME).fill(true));
  assert.equal(tickets.held(), TICKETS_PER_GAME);
});

test('the expiry queue gives its records soonest first, through any adds and removals', () => {
  let seed = 1;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  const queue = createExpiryQueue();
  const queued = new Set();
  for (let step = 0; step < 2000; step += 1) {
    if (queued.size > 0 && random() < 0.4) {
      const record = [...queued][Math.floor(random() * queued.size)];
      queue.remove(record);
      queued.delete(record);
    } else {
      const record = { expiresAt: Math.floor(random() * 100) };
      queue.add(record);
      queued.add(record);
    }
    assert.equal(queue.first()?.expiresAt, queued.size ? Math.min(...[...queued].map((r) => r.expiresAt)) : undefined, `step ${step}`);
  }
  const order = [];
  while (queue.first()) {
    order.push(queue.first().expiresAt);
    queue.remove(queue.first());
  }
  assert.deepEqual(order, [...queued].map((r) => r.expiresAt).sort((a, b) => a - b));
});
