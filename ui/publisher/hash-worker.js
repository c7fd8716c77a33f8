// The worker that fingerprints a build archive off the page's thread. The page posts
// { file }; the worker answers { type: 'progress', done, total } after every slice, then
// { type: 'done', sha256 } or { type: 'error', message }.

import { hashSlices } from './fingerprint.js';

/** @param {MessageEvent<{ file: Blob }>} event */
async function fingerprint(event) {
  const { file } = event.data;
  try {
    const sha256 = await hashSlices({
      size: file.size,
      readSlice: async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer()),
      onProgress: (done, total) => postMessage({ type: 'progress', done, total }),
    });
    postMessage({ type: 'done', sha256 });
  } catch (error) {
    postMessage({ type: 'error', message: error instanceof Error ? error.message : '' });
  }
}

addEventListener('message', (event) => { fingerprint(/** @type {MessageEvent<{ file: Blob }>} */ (event)); });
