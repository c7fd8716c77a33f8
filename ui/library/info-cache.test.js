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

it('asks each time a menu opens: free space changes under us; menus opening meanwhile share the request', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  const first = cache.request(record());
  const second = cache.request(record());
  assert.equal(native.calls.length, 1);
  assert.deepEqual(native.calls[0].args, { slug: 'star-run' });
  native.calls[0].resolve(info(5));
  assert.deepEqual([await first, await second], [info(5), info(5)]);
  const reopened = cache.request(record());
  assert.equal(native.calls.length, 2, 'the next opening asks again');
  native.calls[1].resolve({ ...info(5), freeBytes: 0 });
  assert.equal((await reopened).freeBytes, 0, 'the disk filled meanwhile');
});

it('a failure or a forget leaves nothing kept', async () => {
  const native = heldNative();
  const cache = createLibraryInfoCache(native.invoke);
  const failing = cache.request(record('2.0'));
  native.calls.at(-1).reject('Game not found in the installed library.');
  await assert.rejects(failing, (error) => error === 'Game not found in the installed library.');
  assert.equal(cache.knownSize(record('2.0')), undefined);
  void cache.request(record('2.0'));
  assert.equal(native.calls.length, 2, 'a failed request is not shared afterwards');

  const stale = cache.request(record('3.0'));
  cache.forgetAll();
  native.calls.at(-1).resolve(info(1));
  await stale;
  assert.equal(cache.knownSize(record('3.0')), undefined, 'an answer for a forgotten game is not kept');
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
