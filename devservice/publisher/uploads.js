// Resumable build uploads: a session per build, its parts kept as files in the data folder
// (`uploads/<session>/part-<n>`) and checked for their exact size, and the whole build put
// together on completion (`builds/<session>.zip`), refused unless its SHA-256 is the one the
// session was opened with and its central directory holds the declared executable. Tests
// script per-part faults (see addFault).
//
//   const uploads = createUploads({ records, dataDir, sessions, silenceMs });
//   const session = uploads.open(user, game, build);
//   await uploads.receivePart(ctx, requireUser, session.id, '2');
//   const releaseId = await uploads.complete(user, session.id);

import { createHash, randomUUID } from 'node:crypto';
import { createReadStream, createWriteStream, mkdirSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { rename, rm, stat } from 'node:fs/promises';
import { once } from 'node:events';
import { join } from 'node:path';
import { ServiceError, ClientGone, allowSlowBody } from '../lib/http.js';
import { createScriptedQueue } from '../lib/scripted-queue.js';
import { hasZipSignature, partCount, partRange } from '../../ui/publisher/archive.js';
import { holdsFile, zipEntryNames } from './zip-directory.js';

export const SESSION_DAYS = 7;
// How often the parts of expired sessions are looked for, besides at start and whenever a
// request meets an expired session.
const SWEEP_EVERY_MS = 60 * 60 * 1000;
// builds/.<session>-<uuid>.zip: a build being put together.
const ASSEMBLING = /^\.[0-9a-f-]{36}-[0-9a-f-]{36}\.zip$/;
// uploads/<session>/.part-<n>-<uuid>: a part being received.
const RECEIVING = /^\.part-[0-9]{1,4}-[0-9a-f-]{36}$/;

export const UPLOAD_TEXTS = Object.freeze({
  noSession: 'This upload session does not exist.',
  expired: 'This upload session has expired. Start the upload again.',
  completed: 'This upload is already complete.',
  failed: 'This upload failed its checks. Choose the archive again and upload it anew.',
  busy: 'This upload is being completed.',
  noPart: (given) => `There is no part ${given} in this upload.`,
  partTooLarge: (n, expected) => `Upload part ${n} is larger than its ${expected} bytes.`,
  partSize: (n, expected, received) => `Upload part ${n} must be ${expected} bytes; ${received} arrived.`,
  notZip: 'The uploaded file is not a ZIP archive.',
  incompleteZip: 'The uploaded build is not a complete ZIP archive.',
  silent: (n, seconds) => `Upload part ${n} stopped arriving for ${seconds} second${seconds === 1 ? '' : 's'}. Send it again.`,
  partMissing: (n) => `Upload part ${n} is missing on the server. Send it again.`,
  mismatch: 'The uploaded build does not match its SHA-256 fingerprint. Choose the archive again and upload it anew.',
  versionTaken: (version) => `Version ${version} of this game was already uploaded. Choose a new version.`,
  underReview: 'This game is under review. Wait for the decision before completing another build.',
  noExecutable: (path) => `The declared executable ${path} is not in the uploaded archive. Correct the executable path or choose the archive that holds it, and upload again.`,
});

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The part stopped arriving for longer than the silence allowed.
class PartSilent extends Error {}

// Reads a request body into a file, counting and hashing it; stops writing past `expected`, and
// gives up when no byte has come for `silenceMs` (never for the time the whole takes).
function receiveInto(req, file, { expected, dropAfterBytes, silenceMs }) {
  return new Promise((resolve, reject) => {
    const out = createWriteStream(file, { flags: 'wx' });
    const hash = createHash('sha256');
    let received = 0;
    let head = Buffer.alloc(0);
    let settled = false;
    let silence = null;
    const listen = () => {
      clearTimeout(silence);
      silence = setTimeout(() => fail(new PartSilent()), silenceMs);
    };
    const settle = () => {
      settled = true;
      clearTimeout(silence);
    };
    const fail = (error) => {
      if (settled) return;
      settle();
      out.destroy();
      reject(error);
    };
    listen();
    out.on('error', fail);
    req.on('data', (chunk) => {
      if (settled) return;
      listen();
      received += chunk.length;
      if (dropAfterBytes !== null && received >= dropAfterBytes) {
        req.socket.destroy();
        fail(new Error('dropped'));
        return;
      }
      if (received > expected) {
        settle();
        out.destroy();
        resolve({ received, overflow: true });
        return;
      }
      hash.update(chunk);
      if (head.length < 4) head = Buffer.concat([head, chunk.subarray(0, 4 - head.length)]);
      if (!out.write(chunk)) {
        // Waiting for the disk is no silence of the client's.
        clearTimeout(silence);
        req.pause();
        out.once('drain', () => {
          if (settled) return;
          listen();
          req.resume();
        });
      }
    });
    req.on('end', () => {
      if (settled) return;
      clearTimeout(silence);
      out.end(() => {
        if (settled) return;
        settle();
        resolve({ received, overflow: false, etag: hash.digest('hex'), head });
      });
    });
    req.on('close', () => {
      if (!req.complete) fail(new Error('The connection closed before the part arrived.'));
    });
  });
}

async function fileSize(path) {
  try {
    return (await stat(path)).size;
  } catch {
    return -1;
  }
}

// Removes the files in `folder` whose names match: what a killed service was writing.
function sweep(folder, pattern) {
  let names;
  try {
    names = readdirSync(folder);
  } catch {
    return;
  }
  for (const name of names) if (pattern.test(name)) rmSync(join(folder, name), { force: true });
}

// The builds a killed completion was putting together, the parts killed uploads were receiving,
// and the folders of sessions that take no more parts (`isOpen` says which do); the parts that
// arrived for an open session stay.
function sweepLeftovers(uploadsDir, buildsDir, isOpen) {
  sweep(buildsDir, ASSEMBLING);
  let sessions = [];
  try {
    sessions = readdirSync(uploadsDir, { withFileTypes: true }).filter((entry) => entry.isDirectory());
  } catch {
    // No uploads yet.
  }
  for (const session of sessions) {
    if (isOpen(session.name)) sweep(join(uploadsDir, session.name), RECEIVING);
    else rmSync(join(uploadsDir, session.name), { recursive: true, force: true });
  }
}

export function createUploads({ records, dataDir, sessions, silenceMs }) {
  const uploadsDir = join(dataDir, 'uploads');
  const buildsDir = join(dataDir, 'builds');
  const faults = createScriptedQueue();
  const completing = new Set();

  const folderOf = (sessionId) => join(uploadsDir, sessionId);
  const partPath = (sessionId, n) => join(folderOf(sessionId), `part-${n}`);
  const expired = (session) => session.status === 'expired' || (session.status === 'uploading' && Date.parse(session.expires_at) <= Date.now());
  const isOpen = (session) => session?.status === 'uploading' && !expired(session);

  // The parts of every session whose time is up go, files and rows; the session stays, and its
  // requests answer 410. A session being completed is left to its completion.
  function sweepExpired() {
    for (const id of records.expiredSessions(new Date().toISOString())) {
      if (completing.has(id)) continue;
      rmSync(folderOf(id), { recursive: true, force: true });
      records.closeExpired(id);
    }
  }
  sweepExpired();
  sweepLeftovers(uploadsDir, buildsDir, (id) => isOpen(records.session(id)));
  const sweeping = setInterval(sweepExpired, SWEEP_EVERY_MS).unref();

  // The session of this publisher; another account's session does not exist for it.
  function sessionOf(user, id) {
    const session = records.session(id);
    if (!session || session.publisher_id !== user.id) throw new ServiceError(404, UPLOAD_TEXTS.noSession, 'UPLOAD_NOT_FOUND');
    if (expired(session)) {
      sweepExpired();
      throw new ServiceError(410, UPLOAD_TEXTS.expired, 'UPLOAD_EXPIRED');
    }
    return session;
  }

  function openSession(user, game, build) {
    if (records.versionTaken(game.id, build.version)) throw new ServiceError(409, UPLOAD_TEXTS.versionTaken(build.version), 'VERSION_EXISTS');
    const expiresAt = new Date(Date.now() + SESSION_DAYS * 86400000).toISOString();
    const session = records.createSession({ id: randomUUID(), gameId: game.id, publisherId: user.id, expiresAt, ...build });
    mkdirSync(folderOf(session.id), { recursive: true });
    return session;
  }

  // The parts whose files are still there with their size; rows of vanished files are dropped.
  async function heldParts(session) {
    const held = [];
    for (const part of records.parts(session.id)) {
      if (await fileSize(partPath(session.id, part.part_number)) === part.size) held.push(part);
      else records.forgetPart(session.id, part.part_number);
    }
    return held;
  }

  async function describe(user, id) {
    const session = sessionOf(user, id);
    const parts = session.status === 'uploading' ? await heldParts(session) : [];
    return {
      uploadSessionId: session.id,
      status: session.status,
      releaseId: session.release_id,
      size: session.size,
      version: session.version,
      partCount: partCount(session.size),
      parts: parts.map((part) => ({ partNumber: part.part_number, etag: part.etag, size: part.size })),
      ...(session.failure ? { failure: session.failure } : {}),
    };
  }

  function takeFault(sessionId, n) {
    return faults.take((fault) => (fault.sessionId === null || fault.sessionId === sessionId) && (fault.part === null || fault.part === n));
  }

  // PUT of part n (`given`: the number as the path has it): the exact bytes of that part, or a
  // refusal with its text.
  async function receivePart(ctx, requireUser, id, given) {
    const n = /^[0-9]{1,4}$/.test(given) ? Number(given) : Number.NaN;
    const fault = takeFault(id, n);
    if (fault?.expireToken) {
      const owner = records.session(id)?.publisher_id;
      if (owner !== undefined) sessions.expire('access', owner);
    }
    const { user } = requireUser(ctx);
    const session = sessionOf(user, id);
    if (session.status === 'completed') throw new ServiceError(409, UPLOAD_TEXTS.completed, 'UPLOAD_COMPLETED');
    if (session.status !== 'uploading') throw new ServiceError(409, UPLOAD_TEXTS.failed, 'UPLOAD_FAILED');
    const count = partCount(session.size);
    if (!Number.isInteger(n) || n < 1 || n > count) throw new ServiceError(400, UPLOAD_TEXTS.noPart(given), 'INVALID_PART');
    const { start, end } = partRange(n, session.size);
    const expected = end - start;

    const temporary = join(folderOf(session.id), `.part-${n}-${randomUUID()}`);
    mkdirSync(folderOf(session.id), { recursive: true });
    let body;
    allowSlowBody(ctx.req);
    try {
      body = await receiveInto(ctx.req, temporary, { expected, dropAfterBytes: fault?.dropAfterBytes ?? null, silenceMs });
    } catch (error) {
      await rm(temporary, { force: true });
      if (ctx.req.socket.destroyed) throw new ClientGone();
      if (!(error instanceof PartSilent)) throw error;
      // The rest of the body may never come: the connection ends with the answer.
      ctx.res.setHeader('connection', 'close');
      throw new ServiceError(408, UPLOAD_TEXTS.silent(n, Math.ceil(silenceMs / 1000)), 'PART_TIMEOUT');
    }
    try {
      if (fault?.delayMs) await sleep(fault.delayMs);
      if (fault?.status !== undefined && fault.status !== null) {
        return { status: fault.status, body: fault.body ?? { error: `Part ${n} was refused by a scripted fault.`, code: 'SCRIPTED_FAULT' } };
      }
      if (body.overflow) throw new ServiceError(413, UPLOAD_TEXTS.partTooLarge(n, expected), 'PART_TOO_LARGE');
      if (body.received !== expected) throw new ServiceError(400, UPLOAD_TEXTS.partSize(n, expected, body.received), 'PART_SIZE');
      if (n === 1 && !hasZipSignature(body.head)) throw new ServiceError(422, UPLOAD_TEXTS.notZip, 'NOT_A_ZIP');
      if (fault?.omitEtag) return { status: 200, body: { partNumber: n, size: expected } };
      // Moved into place and recorded with no wait between: of two sends of one part at once,
      // the one recorded last is the one whose bytes stay; and a session that expired or ended
      // while the part arrived takes it no more.
      const now = records.session(session.id);
      if (expired(now)) throw new ServiceError(410, UPLOAD_TEXTS.expired, 'UPLOAD_EXPIRED');
      if (now.status === 'completed') throw new ServiceError(409, UPLOAD_TEXTS.completed, 'UPLOAD_COMPLETED');
      if (!isOpen(now)) throw new ServiceError(409, UPLOAD_TEXTS.failed, 'UPLOAD_FAILED');
      renameSync(temporary, partPath(session.id, n));
      records.savePart(session.id, n, expected, body.etag);
      return { status: 200, body: { partNumber: n, etag: body.etag, size: expected } };
    } finally {
      await rm(temporary, { force: true });
    }
  }

  // Puts the parts together in order while hashing them; answers the build's path and digest.
  async function assemble(session) {
    const count = partCount(session.size);
    const held = new Set((await heldParts(session)).map((part) => part.part_number));
    for (let n = 1; n <= count; n++) {
      if (!held.has(n)) throw new ServiceError(409, UPLOAD_TEXTS.partMissing(n), 'PART_MISSING');
    }
    mkdirSync(buildsDir, { recursive: true });
    const temporary = join(buildsDir, `.${session.id}-${randomUUID()}.zip`);
    const out = createWriteStream(temporary, { flags: 'wx' });
    const hash = createHash('sha256');
    try {
      for (let n = 1; n <= count; n++) {
        for await (const chunk of createReadStream(partPath(session.id, n), { highWaterMark: 1 << 20 })) {
          hash.update(chunk);
          if (!out.write(chunk)) await once(out, 'drain');
        }
      }
      out.end();
      await once(out, 'finish');
    } catch (error) {
      out.destroy();
      await rm(temporary, { force: true });
      throw error;
    }
    return { temporary, sha256: hash.digest('hex') };
  }

  function refuseBuild(session, text, code) {
    records.failSession(session.id, text);
    rmSync(folderOf(session.id), { recursive: true, force: true });
    return new ServiceError(422, text, code);
  }

  // A build completed while its game waits for a decision would not be the one reviewed.
  function refuseUnderReview(session) {
    if (records.game(session.game_id)?.status === 'pending_review') throw new ServiceError(409, UPLOAD_TEXTS.underReview, 'UNDER_REVIEW');
  }

  // Completes the session once: a completed one answers its release again.
  async function complete(user, id) {
    const session = sessionOf(user, id);
    if (session.status === 'completed') return session.release_id;
    if (session.status !== 'uploading') throw new ServiceError(409, session.failure || UPLOAD_TEXTS.failed, 'UPLOAD_FAILED');
    if (completing.has(session.id)) throw new ServiceError(409, UPLOAD_TEXTS.busy, 'UPLOAD_BUSY');
    refuseUnderReview(session);
    completing.add(session.id);
    let temporary = null;
    try {
      const built = await assemble(session);
      temporary = built.temporary;
      if (built.sha256 !== session.sha256) throw refuseBuild(session, UPLOAD_TEXTS.mismatch, 'SHA256_MISMATCH');
      const names = await zipEntryNames(temporary);
      if (names === null) throw refuseBuild(session, UPLOAD_TEXTS.incompleteZip, 'NOT_A_ZIP');
      if (session.executable_path !== '' && !holdsFile(names, session.executable_path)) {
        throw refuseBuild(session, UPLOAD_TEXTS.noExecutable(session.executable_path), 'EXECUTABLE_NOT_IN_ARCHIVE');
      }
      const archiveFile = join('builds', `${session.id}.zip`);
      await rename(temporary, join(dataDir, archiveFile));
      temporary = join(dataDir, archiveFile);
      // Checked with no wait before the record is written: two sessions of one version may
      // finish at once, and the second must get the text, not a constraint failure; the game
      // may have been submitted meanwhile.
      refuseUnderReview(session);
      if (records.versionTaken(session.game_id, session.version)) {
        throw refuseBuild(session, UPLOAD_TEXTS.versionTaken(session.version), 'VERSION_EXISTS');
      }
      const releaseId = records.completeSession(session, archiveFile);
      temporary = null;
      rmSync(folderOf(session.id), { recursive: true, force: true });
      return releaseId;
    } finally {
      completing.delete(session.id);
      if (temporary) await rm(temporary, { force: true });
    }
  }

  // A fault for the next matching part request(s): {part?, sessionId?, status?, body?,
  // omitEtag?, dropAfterBytes?, delayMs?, expireToken?, times?}.
  function addFault(spec) {
    const known = ['part', 'sessionId', 'status', 'body', 'omitEtag', 'dropAfterBytes', 'delayMs', 'expireToken', 'times'];
    const unknown = Object.keys(spec).filter((key) => !known.includes(key));
    const times = spec.times ?? 1;
    const whole = (value, min) => value === undefined || (Number.isSafeInteger(value) && value >= min);
    if (unknown.length > 0 || !whole(spec.part, 1) || !whole(spec.status, 100) || !whole(spec.dropAfterBytes, 0)
      || !whole(spec.delayMs, 0) || !Number.isSafeInteger(times) || times < 1
      || (spec.sessionId !== undefined && typeof spec.sessionId !== 'string')) {
      throw new ServiceError(400, `An upload fault takes ${known.join(', ')} (whole numbers where they count).`, 'INVALID_FAULT');
    }
    return faults.add({
      part: spec.part ?? null,
      sessionId: spec.sessionId ?? null,
      status: spec.status,
      body: spec.body,
      omitEtag: spec.omitEtag === true,
      dropAfterBytes: spec.dropAfterBytes ?? null,
      delayMs: spec.delayMs ?? 0,
      expireToken: spec.expireToken === true,
    }, times);
  }

  return {
    open: openSession,
    describe,
    receivePart,
    complete,
    addFault,
    faults: () => faults.entries(),
    clearFaults: faults.clear,
    archivePath: (release) => join(dataDir, release.archive_file),
    // Removes part files behind the service's back, as a failing disk would.
    async dropParts(sessionId, parts) {
      let removed = 0;
      for (const part of records.parts(sessionId)) {
        if (parts && !parts.includes(part.part_number)) continue;
        await rm(partPath(sessionId, part.part_number), { force: true });
        removed += 1;
      }
      return removed;
    },
    close: () => clearInterval(sweeping),
    reset() {
      faults.clear();
      completing.clear();
      rmSync(uploadsDir, { recursive: true, force: true });
      rmSync(buildsDir, { recursive: true, force: true });
    },
  };
}
