// The resumable build upload: one upload session per build on the service, 32 MiB parts sent
// one after another, transient failures retried after 700, 1,400 and 2,800 ms, and a resume
// record in local storage, so that a later attempt (after a restart too) sends only the parts
// that the service does not hold yet. An upload stopped by its caller sends nothing more and
// keeps its record, so the parts already sent are not sent again.
//
//   const releaseId = await runUpload(
//     { request: accountRequest, storage: localStorage, sleep, progress: (fraction, label) => … },
//     { gameId, file, version, sha256, releaseNotes, executablePath });

import { partCount, partRange } from './archive.js';

/** @import { AccountReply, AccountRequest, KeyValueStorage } from '../app/types.js' */

export const RESUME_PREFIX = 'ulvara-publisher-upload:';
// A stalled part must not hold the upload for ever; a 32 MiB part still gets through at
// about 60 KiB/s.
export const PART_ATTEMPT_TIMEOUT_MS = 10 * 60 * 1000;
const ATTEMPTS = 4;

export const UPLOAD_TEXTS = Object.freeze({
  checking: 'Checking saved upload progress…',
  starting: 'Starting secure upload…',
  alreadySaved: (/** @type {number} */ n, /** @type {number} */ count) => `Resuming · part ${n} of ${count} already saved`,
  uploading: (/** @type {number} */ n, /** @type {number} */ count, /** @type {number} */ attempt) =>
    `Uploading part ${n} of ${count}${attempt === 0 ? '' : ` · retry ${attempt}/3`}`,
  retrying: (/** @type {number} */ n, /** @type {number} */ attempt) => `Connection interrupted · retrying part ${n} (${attempt + 1}/3)`,
  uploaded: (/** @type {number} */ n, /** @type {number} */ count) => `Uploaded ${n} of ${count} parts`,
  finalizing: 'Finalizing build…',
  done: (/** @type {string} */ version) => `Build uploaded privately · version ${version}`,
  notConfirmed: (/** @type {number} */ n) => `The server did not confirm upload part ${n}.`,
  timedOut: (/** @type {number} */ n) => `Upload part ${n} got no answer in time.`,
  completedWithoutRelease: 'The upload was completed, but its release record could not be recovered. Contact ULVARA support before retrying.',
  noSession: 'ULVARA did not open an upload session. Try again.',
});

/**
 * The part of a file that the upload reads: its size and slices of it.
 * @typedef {{ size: number, slice(start: number, end: number): Blob }} UploadFile
 */

/**
 * @typedef {object} BuildToUpload
 * @property {string | number} gameId
 * @property {UploadFile} file
 * @property {string} fileName
 * @property {string} version
 * @property {string} sha256
 * @property {string} [releaseNotes]
 * @property {string} [executablePath]
 */

/**
 * @typedef {object} UploadEffects
 * @property {AccountRequest} request
 * @property {KeyValueStorage} storage
 * @property {(ms: number) => Promise<void>} sleep
 * @property {(fraction: number, label: string) => void} progress
 * @property {number} [attemptTimeoutMs]
 * @property {AbortSignal} [signal] stops the upload: the request under way is abandoned and no
 *   other is sent; the upload then fails with the signal's reason
 */

/**
 * @param {{ gameId: string | number, version: string, size: number, sha256: string, executablePath?: string }} build
 */
export function resumeKey({ gameId, version, size, sha256, executablePath = '' }) {
  return RESUME_PREFIX + [gameId, version, size, sha256, executablePath].join(':');
}

/** @param {number} attempt 0 to 2 */
export const retryDelayMs = (attempt) => 700 * 2 ** attempt;

// No status: no answer, an answer that is not JSON, a part without etag, a time-out.
/** @param {unknown} error */
export function isTransientFailure(error) {
  const status = /** @type {{ status?: unknown } | null} */ (error)?.status;
  if (typeof status !== 'number') return true;
  return status === 408 || status === 429 || status >= 500;
}

/** @param {unknown} value */
const isPresent = (value) => value !== undefined && value !== null && value !== '';

/**
 * What the lookup of a saved session means for the upload.
 * @param {AccountReply} reply
 * @returns {'completed' | 'unrecoverable' | 'restart' | 'continue'}
 */
export function resumeOutcome(reply) {
  if (reply.status === 'completed') return isPresent(reply.releaseId) ? 'completed' : 'unrecoverable';
  return reply.status === 'uploading' ? 'continue' : 'restart';
}

// The service no longer has the session: start a new one.
/** @param {unknown} error */
export const lookupRestarts = (error) => {
  const status = /** @type {{ status?: unknown } | null} */ (error)?.status;
  return status === 404 || status === 410;
};

/**
 * The parts a resumed session holds, by part number; a later entry replaces an earlier one.
 * @param {unknown} parts
 * @param {number} count
 * @returns {Map<number, { etag?: unknown, size?: unknown }>}
 */
export function knownParts(parts, count) {
  const known = new Map();
  for (const part of Array.isArray(parts) ? parts : []) {
    const n = Number(part?.partNumber);
    if (Number.isInteger(n) && n >= 1 && n <= count) known.set(n, part);
  }
  return known;
}

/**
 * @param {Map<number, { etag?: unknown, size?: unknown }>} known
 * @param {number} n
 * @param {number} length
 */
export function partIsHeld(known, n, length) {
  const part = known.get(n);
  return Boolean(part) && typeof part?.etag === 'string' && part.etag !== '' && Number(part?.size) === length;
}

/**
 * The saved session id under the key, or null.
 * @param {KeyValueStorage} storage
 * @param {string} key
 */
function savedSessionId(storage, key) {
  try {
    const record = JSON.parse(storage.getItem(key) ?? 'null');
    const id = record?.sessionId;
    return (typeof id === 'string' && id !== '') || typeof id === 'number' ? String(id) : null;
  } catch {
    return null;
  }
}

/**
 * @param {UploadEffects} effects
 * @param {BuildToUpload} build
 * @returns {Promise<unknown>} the release id that the service gives the build
 */
export async function runUpload(effects, build) {
  const { request, storage, sleep, progress, attemptTimeoutMs = PART_ATTEMPT_TIMEOUT_MS, signal } = effects;
  const stopIfAsked = () => signal?.throwIfAborted();
  const { gameId, file, fileName, version, sha256, releaseNotes = '', executablePath = '' } = build;
  const size = file.size;
  const count = partCount(size);
  const key = resumeKey({ gameId, version, size, sha256, executablePath });
  const segment = (/** @type {string | number} */ id) => encodeURIComponent(String(id));
  /** @param {Record<string, unknown>} record */
  const save = (record) => {
    try {
      storage.setItem(key, JSON.stringify(record));
    } catch {
      // A full or unavailable storage only costs the resume.
    }
  };
  const forget = () => {
    try {
      storage.removeItem(key);
    } catch {
      // As above.
    }
  };

  /** @type {string | null} */
  let sessionId = null;
  let known = knownParts([], count);

  /**
   * One attempt at part n, ended by a time-out that counts as transient.
   * @param {number} n
   * @param {Blob} body
   */
  async function attemptPart(n, body) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, attemptTimeoutMs);
    const stop = () => controller.abort();
    signal?.addEventListener('abort', stop);
    try {
      return await request(`/api/publisher/uploads/${segment(/** @type {string} */ (sessionId))}/parts/${n}`, {
        method: 'PUT',
        headers: { 'content-type': 'application/octet-stream' },
        body,
        signal: controller.signal,
      });
    } catch (error) {
      stopIfAsked();
      if (timedOut) throw new Error(UPLOAD_TEXTS.timedOut(n));
      throw error;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener('abort', stop);
    }
  }

  /**
   * @param {number} n
   * @param {Blob} body
   */
  async function sendPart(n, body) {
    for (let attempt = 0; ; attempt++) {
      stopIfAsked();
      progress((n - 1) / count, UPLOAD_TEXTS.uploading(n, count, attempt));
      try {
        const reply = await attemptPart(n, body);
        if (typeof reply.etag === 'string' && reply.etag !== '') return;
        throw new Error(UPLOAD_TEXTS.notConfirmed(n));
      } catch (error) {
        stopIfAsked();
        if (!isTransientFailure(error) || attempt === ATTEMPTS - 1) throw error;
        progress((n - 1) / count, UPLOAD_TEXTS.retrying(n, attempt));
        await sleep(retryDelayMs(attempt));
      }
    }
  }

  try {
    stopIfAsked();
    const saved = savedSessionId(storage, key);
    if (saved !== null) {
      progress(0, UPLOAD_TEXTS.checking);
      let reply = null;
      try {
        reply = await request(`/api/publisher/uploads/${segment(saved)}`, { signal });
      } catch (error) {
        stopIfAsked();
        if (!lookupRestarts(error)) throw error;
        forget();
      }
      if (reply) {
        sessionId = saved;
        const outcome = resumeOutcome(reply);
        if (outcome === 'completed') {
          forget();
          progress(1, UPLOAD_TEXTS.done(version));
          return reply.releaseId;
        }
        if (outcome === 'unrecoverable') throw new Error(UPLOAD_TEXTS.completedWithoutRelease);
        if (outcome === 'restart') {
          forget();
          sessionId = null;
        } else {
          known = knownParts(reply.parts, count);
        }
      }
    }

    if (sessionId === null) {
      progress(0, UPLOAD_TEXTS.starting);
      const opened = await request(`/api/publisher/games/${segment(gameId)}/uploads`, {
        method: 'POST',
        body: JSON.stringify({ name: fileName, size, version, sha256, releaseNotes, executablePath }),
        signal,
      });
      const id = opened.uploadSessionId;
      if (!((typeof id === 'string' && id !== '') || typeof id === 'number')) throw new Error(UPLOAD_TEXTS.noSession);
      sessionId = String(id);
      save({ sessionId, gameId, version, fileName, fileSize: size, sha256, executablePath });
    }

    for (let n = 1; n <= count; n++) {
      const { start, end } = partRange(n, size);
      if (partIsHeld(known, n, end - start)) {
        progress(n / count, UPLOAD_TEXTS.alreadySaved(n, count));
        continue;
      }
      await sendPart(n, file.slice(start, end));
      progress(n / count, UPLOAD_TEXTS.uploaded(n, count));
    }

    stopIfAsked();
    progress(0.98, UPLOAD_TEXTS.finalizing);
    const completed = await request(`/api/publisher/uploads/${segment(sessionId)}/complete`, { method: 'POST', body: '{}', signal });
    stopIfAsked();
    forget();
    progress(1, UPLOAD_TEXTS.done(version));
    return completed.releaseId;
  } catch (error) {
    if (sessionId !== null) save({ sessionId, gameId, version, fileName, fileSize: size, sha256 });
    // A request abandoned by the stop fails as a lost connection; the stop's own reason says why.
    stopIfAsked();
    throw error;
  }
}
