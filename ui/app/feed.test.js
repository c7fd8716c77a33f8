import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFeed } from './feed.js';
import { accountIdOf } from './account-scope.js';

function fixture() {
  /** @type {Array<() => void>} */
  const frames = [];
  const reported = [];
  const feed = createFeed({ requestFrame: (draw) => frames.push(draw), report: (...parts) => reported.push(parts) });
  const frame = () => frames.splice(0).forEach((draw) => draw());
  return { feed, frames, frame, reported };
}

test('a view redraws once at the next frame, however many of its topics changed', () => {
  const { feed, frames, frame } = fixture();
  const drawn = [];
  feed.follow(['cart', 'catalogue'], () => drawn.push('discover'));
  feed.follow(['downloads'], () => drawn.push('downloads'));
  feed.publish('cart');
  feed.publish('catalogue');
  feed.publish('cart');
  assert.deepEqual(drawn, [], 'nothing is drawn before the frame');
  assert.equal(frames.length, 1, 'one frame asked for');
  frame();
  assert.deepEqual(drawn, ['discover']);
  frame();
  assert.deepEqual(drawn, ['discover'], 'no change, no redraw');
  feed.publish('downloads');
  frame();
  assert.deepEqual(drawn, ['discover', 'downloads']);
});

test('a view drawn now is not drawn again at the frame', () => {
  const { feed, frame } = fixture();
  let draws = 0;
  const drawNow = feed.follow(['library-prefs'], () => { draws += 1; });
  feed.publish('library-prefs');
  drawNow();
  frame();
  assert.equal(draws, 1);
});

test('handlers run within the publish, in order, with its detail; a failing one stops neither the rest nor the views', () => {
  const { feed, frame, reported } = fixture();
  const seen = [];
  feed.on('signed-out', () => seen.push('cart'));
  feed.on('signed-out', () => { throw new Error('broken'); });
  feed.on('signed-out', () => seen.push('library'));
  feed.on('signed-in', (user) => seen.push(user.id));
  feed.follow(['signed-out'], () => { throw new Error('view broken'); });
  feed.follow(['signed-out'], () => seen.push('redrawn'));
  feed.publish('signed-out');
  feed.publish('signed-in', { id: 7 });
  assert.deepEqual(seen, ['cart', 'library', 7]);
  frame();
  assert.deepEqual(seen, ['cart', 'library', 7, 'redrawn']);
  assert.deepEqual(reported.map(([where, error]) => `${where} ${error.message}`), ['ULVARA signed-out: broken', 'ULVARA view redraw: view broken']);
});

test('an unknown topic is refused where it is named', () => {
  const { feed } = fixture();
  assert.throws(() => feed.publish(/** @type {any} */ ('carts')), /No change topic carts/);
  assert.throws(() => feed.follow([/** @type {any} */ ('carts')], () => {}), /No change topic carts/);
});

test('an account is known by its id, whatever record carries it', () => {
  for (const [user, id] of [
    [{ id: 4, username: 'old' }, '4'], [{ id: 'u-4' }, 'u-4'], [{ id: '' }, null], [{ id: Number.NaN }, null], [{}, null], [null, null], [undefined, null],
  ]) assert.equal(accountIdOf(user), id, JSON.stringify(user));
  assert.equal(accountIdOf({ id: 4, username: 'old' }), accountIdOf({ id: 4, username: 'new' }));
});
