import { it } from 'node:test';
import assert from 'node:assert/strict';
import { createLibraryInfoCache } from './info-cache.js';

const record = (version = '1.0') => ({ slug: 'star-run', name: 'Star Run', version, installDir: `/g/star-run/${version}`, executablePath: `/g/star-run/${version}/s.exe` });
const info = (sizeBytes) => ({ sizeBytes, freeBytes: 1, versions: [] });

/** A native side whose answers the test releases one by one. */
function heldNative() {
  const calls = [];
  const invoke = (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  return { calls, invoke };
}

it('asks once per game, shares the request, and keeps the answer for the same installed record', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  const first = cache.request(record());
  const second = cache.request(record());
  assert.equal(native.calls.length, 1);
  assert.deepEqual(native.calls[0].args, { slug: 'star-run' });
  assert.equal(cache.known(record()), undefined);
  native.calls[0].resolve(info(5));
  assert.deepEqual([await first, await second], [info(5), info(5)]);
  assert.deepEqual(cache.known(record()), info(5));
  await cache.request(record());
  assert.equal(native.calls.length, 1);
});

it('asks again once the installed record changed, after a forget, and after a failure', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  const answered = (value) => { native.calls.at(-1).resolve(value); };

  void cache.request(record('1.0')); answered(info(1)); await Promise.resolve();
  assert.equal(cache.known(record('2.0')), undefined);
  void cache.request(record('2.0')); answered(info(2));
  assert.equal(native.calls.length, 2);

  cache.forget('star-run');
  const failing = cache.request(record('2.0'));
  native.calls.at(-1).reject('Game not found in the installed library.');
  await assert.rejects(failing, (error) => error === 'Game not found in the installed library.');
  assert.equal(cache.known(record('2.0')), undefined);
  void cache.request(record('2.0'));
  assert.equal(native.calls.length, 4);
});

it('does not keep an answer that arrives after its game was forgotten', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  const stale = cache.request(record());
  cache.forgetAll();
  native.calls[0].resolve(info(1));
  await stale;
  assert.equal(cache.known(record()), undefined);
});

it('knows a size only from a kept answer for the same installed record, and never asks for one', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  assert.equal(cache.knownSize(record()), undefined);
  assert.equal(native.calls.length, 0);
  const asked = cache.request(record());
  assert.equal(cache.knownSize(record()), undefined, 'not while the answer is on its way');
  native.calls[0].resolve(info(1_500_000));
  await asked;
  assert.deepEqual([cache.knownSize(record()), cache.knownSize(record('2.0'))], [1_500_000, undefined]);
  cache.forget('star-run');
  assert.equal(cache.knownSize(record()), undefined);

  for (const odd of [-1, Number.NaN, '12', null]) {
    const again = cache.request(record());
    native.calls.at(-1).resolve(info(odd));
    await again;
    assert.equal(cache.knownSize(record()), undefined, String(odd));
    cache.forget('star-run');
  }
});
