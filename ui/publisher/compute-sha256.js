// `computeFileSha256` of the page: hands the file to the hashing worker, whose address the
// build writes into `<meta name="ulvara-hash-worker">`, and relays its progress.
//
//   const hex = await computeFileSha256(file, (done, total) => …);
//   computeFileSha256(file, null, controller.signal);   // abort() ends the worker at once

export const HASH_WORKER_META = 'ulvara-hash-worker';
const WORKER_FAILED = 'Could not calculate the SHA-256 fingerprint of this archive.';

/**
 * @param {Blob} file
 * @param {((done: number, total: number) => void) | null} [onProgress]
 * @param {AbortSignal} [signal] ends a fingerprint nobody waits for any more
 * @returns {Promise<string>}
 */
export function computeFileSha256(file, onProgress = null, signal) {
  return new Promise((resolve, reject) => {
    const meta = /** @type {HTMLMetaElement | null} */ (document.querySelector(`meta[name="${HASH_WORKER_META}"]`));
    let worker;
    try {
      worker = new Worker(meta?.content ?? '');
    } catch {
      reject(new Error(WORKER_FAILED));
      return;
    }
    /** @param {() => void} settle */
    const finish = (settle) => {
      worker.terminate();
      settle();
    };
    worker.addEventListener('message', (event) => {
      const message = event.data;
      if (message.type === 'progress') onProgress?.(message.done, message.total);
      else if (message.type === 'done') finish(() => resolve(message.sha256));
      else finish(() => reject(new Error(message.message || WORKER_FAILED)));
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      finish(() => reject(new Error(WORKER_FAILED)));
    });
    signal?.addEventListener('abort', () => finish(() => reject(signal.reason)), { once: true });
    worker.postMessage({ file });
  });
}
