import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { hashSlices, CHANGED_WHILE_READING } from './fingerprint.js';
import { createSha256 } from './sha256.js';

const MiB = 2 ** 20;
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

describe('SHA-256', () => {
  it('agrees with the reference digest whatever the lengths fed', () => {
    for (const size of [0, 1, 55, 56, 63, 64, 65, 119, 120, 4097, 100003]) {
      const bytes = randomBytes(size);
      const digest = createSha256();
      for (let offset = 0; offset < size;) {
        const step = 1 + ((offset * 7919) % 300);
        digest.update(bytes.subarray(offset, offset + step));
        offset += step;
      }
      assert.equal(digest.hex(), sha256(bytes), `${size} bytes`);
    }
  });

  it('refuses bytes after it finished', () => {
    const digest = createSha256();
    digest.hex();
    assert.throws(() => digest.update(new Uint8Array(1)), /already finished/);
  });
});

describe('fingerprint in slices', () => {
  it('reports progress after each 8 MiB slice and reads the next slice ahead', async () => {
    const file = randomBytes(20 * MiB);
    const events = [];
    const hex = await hashSlices({
      size: file.length,
      readSlice: async (start, end) => {
        events.push(`read ${start / MiB}-${end / MiB}`);
        return new Uint8Array(file.subarray(start, end));
      },
      onProgress: (done, total) => events.push(`${Math.round((done / total) * 100)}%`),
    });
    assert.equal(hex, sha256(file));
    assert.deepEqual(events, ['read 0-8', 'read 8-16', '40%', 'read 16-20', '80%', '100%']);
  });

  it('fails when a slice comes back short or its read fails, without an unhandled rejection', async () => {
    const short = hashSlices({ size: 10, sliceBytes: 4, readSlice: async (start, end) => new Uint8Array(end - start - (start === 4 ? 1 : 0)) });
    await assert.rejects(short, { message: CHANGED_WHILE_READING });
    const broken = hashSlices({
      size: 10, sliceBytes: 4,
      readSlice: (start) => (start === 4 ? Promise.reject(new Error('read failed')) : Promise.resolve(new Uint8Array(4))),
    });
    await assert.rejects(broken, { message: 'read failed' });
  });

  it('answers the empty digest for an empty file without reading', async () => {
    const hex = await hashSlices({ size: 0, readSlice: () => assert.fail('no read') });
    assert.equal(hex, sha256(Buffer.alloc(0)));
  });
});
