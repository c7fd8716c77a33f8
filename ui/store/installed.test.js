import test from 'node:test';
import assert from 'node:assert/strict';
import { installedMapFrom, createInstalledLoader, createFreshInstalls, PLAY_SETTLE_MS } from './installed.js';

const game = (slug, version) => ({ slug, name: slug, version, installDir: `/g/${slug}/${version}`, executablePath: `/g/${slug}/${version}/x.exe` });

test('a game just installed settles half a second, on the clock given; other games never do', () => {
  let clock = 1000;
  const fresh = createFreshInstalls(() => clock);
  assert.equal(fresh.settlingMs('a'), 0);
  fresh.installed('a');
  const seen = [];
  for (const at of [0, 1, PLAY_SETTLE_MS - 1, PLAY_SETTLE_MS]) {
    clock = 1000 + at;
    seen.push(fresh.settlingMs('a'));
  }
  assert.deepEqual(seen, [PLAY_SETTLE_MS, PLAY_SETTLE_MS - 1, 1, 0]);
  assert.equal(fresh.settlingMs('b'), 0);
  // A clock set back never holds a Play for longer than the settling time.
  fresh.installed('a');
  clock -= 60_000;
  assert.equal(fresh.settlingMs('a'), PLAY_SETTLE_MS);
});

test('the map keeps list order; a repeated slug keeps its first place with the later record', () => {
  const map = installedMapFrom([game('a', '1'), game('b', '1'), game('a', '2')]);
  assert.deepEqual([...map.keys()], ['a', 'b']);
  assert.equal(map.get('a')?.version, '2');
});

test('answers that are not lists, and records without a slug, give nothing', () => {
  for (const answer of [null, {}, 'a', 3, { slug: 'a' }]) assert.equal(installedMapFrom(answer).size, 0);
  assert.deepEqual([...installedMapFrom([null, { name: 'x' }, game('c', '1')]).keys()], ['c']);
});

test('a failed load empties the map, tells why and logs the error; a load that answers tells no failure', async () => {
  /** @type {[Map<string, unknown>, string | null][]} */
  const replaced = [];
  const errors = [];
  const original = console.error;
  console.error = (...args) => errors.push(args.join(' '));
  try {
    const failing = createInstalledLoader(async () => { throw 'native failure'; }, (map, failure) => replaced.push([map, failure]));
    await failing();
    assert.deepEqual([replaced.at(-1)?.[0].size, replaced.at(-1)?.[1]], [0, 'native failure']);
    assert.match(errors[0], /^ULVARA installed games: native failure/);
    await createInstalledLoader(async () => { throw new Error(''); }, (map, failure) => replaced.push([map, failure]))();
    assert.equal(replaced.at(-1)?.[1], 'Could not read the games installed on this PC.');
    await createInstalledLoader(async () => [game('a', '1')], (map, failure) => replaced.push([map, failure]))();
    assert.deepEqual([replaced.at(-1)?.[0].size, replaced.at(-1)?.[1]], [1, null]);
  } finally {
    console.error = original;
  }
});
