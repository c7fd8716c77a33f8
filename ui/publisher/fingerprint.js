// The SHA-256 fingerprint of a build archive, fed in 8 MiB slices. The next slice is already
// being read while the current one is hashed, so the reads hide behind the hashing; the loop
// runs in a worker (hash-worker.js) so that a multi-GiB archive never holds the page.
//
//   const hex = await hashSlices({ size, readSlice, onProgress });

import { createSha256 } from './sha256.js';
import { DIGEST_SLICE_BYTES } from './archive.js';

export const CHANGED_WHILE_READING = 'The archive changed while it was being read. Choose it again.';

/**
 * @param {object} input
 * @param {number} input.size bytes of the file
 * @param {(start: number, end: number) => Promise<Uint8Array>} input.readSlice
 * @param {((done: number, total: number) => void) | null} [input.onProgress]
 * @param {number} [input.sliceBytes]
 * @returns {Promise<string>} 64 lower-case hex digits
 */
export async function hashSlices({ size, readSlice, onProgress = null, sliceBytes = DIGEST_SLICE_BYTES }) {
  const digest = createSha256();
  /** @param {number} start */
  const read = (start) => {
    const end = Math.min(start + sliceBytes, size);
    const pending = readSlice(start, end).then((bytes) => {
      if (bytes.length !== end - start) throw new Error(CHANGED_WHILE_READING);
      return bytes;
    });
    // Waited for on the next turn; a failure must not count as unhandled meanwhile.
    pending.catch(() => {});
    return pending;
  };
  let next = size > 0 ? read(0) : null;
  for (let offset = 0; offset < size; offset += sliceBytes) {
    const bytes = await /** @type {Promise<Uint8Array>} */ (next);
    const following = offset + sliceBytes;
    next = following < size ? read(following) : null;
    digest.update(bytes);
    onProgress?.(Math.min(offset + bytes.length, size), size);
  }
  return digest.hex();
}
