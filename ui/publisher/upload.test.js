import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  runUpload, resumeKey, isTransientFailure, knownParts, partIsHeld, resumeOutcome, UPLOAD_TEXTS, RESUME_PREFIX,
} from './upload.js';
import { partCount, partRange, uploadPartBytes, maxArchiveBytes } from './archive.js';
import { memoryStorage } from '../../tests/ui/memory-storage.js';

const MiB = 2 ** 20;

/** @param {number} status */
const failure = (status, message = `HTTP ${status}`) => Object.assign(new Error(message), { status });
const networkFailure = () => new Error('Cannot connect to the ULVARA account service. Check your connection and try again.');

// A service script: `answer(call)` answers each request, by default a healthy service.
function fakeService(answer = () => undefined) {
  const calls = [];
  const request = async (path, options = {}) => {
    const call = { method: options.method ?? 'GET', path, body: options.body, headers: options.headers, signal: options.signal };
    calls.push(call);
    const scripted = await answer(call, calls);
    if (scripted !== undefined) return scripted;
    if (call.method === 'POST' && path.endsWith('/uploads')) return { uploadSessionId: 'session-1' };
    if (call.method === 'PUT') return { etag: `etag-${path.split('/').pop()}` };
    if (path.endsWith('/complete')) return { releaseId: 77 };
    throw new Error(`unexpected ${call.method} ${path}`);
  };
  const puts = () => calls.filter((call) => call.method === 'PUT').map((call) => Number(call.path.split('/').pop()));
  return { request, calls, puts };
}

const fakeFile = (size) => ({ size, slice: (start, end) => /** @type {Blob} */ (/** @type {unknown} */ ({ start, end })) });

async function upload({
  size = 70 * MiB, service = fakeService(), storage = memoryStorage(), executablePath = '', attemptTimeoutMs, signal, onSleep = () => {},
} = {}) {
  const sleeps = [];
  const labels = [];
  const build = { gameId: 12, file: fakeFile(size), fileName: 'build.zip', version: '1.0.0', sha256: 'ab'.repeat(32), executablePath };
  const run = runUpload({
    request: service.request,
    storage,
    sleep: async (ms) => { sleeps.push(ms); onSleep(); },
    progress: (fraction, label) => labels.push([fraction, label]),
    attemptTimeoutMs,
    signal,
  }, build);
  const outcome = await run.then((releaseId) => ({ releaseId }), (error) => ({ error }));
  const key = resumeKey({ ...build, size });
  return { ...outcome, sleeps, labels, service, storage, key, record: () => JSON.parse(storage.getItem(key) ?? 'null') };
}

describe('part boundaries', () => {
  it('cuts a file into 32 MiB parts, only the last one shorter', () => {
    const cases = [
      [1, 1, { start: 0, end: 1 }],
      [uploadPartBytes, 1, { start: 0, end: uploadPartBytes }],
      [uploadPartBytes + 1, 2, { start: uploadPartBytes, end: uploadPartBytes + 1 }],
      [70 * MiB, 3, { start: 64 * MiB, end: 70 * MiB }],
      [maxArchiveBytes, 256, { start: 255 * uploadPartBytes, end: maxArchiveBytes }],
    ];
    for (const [size, count, last] of cases) {
      assert.equal(partCount(size), count, `count of ${size}`);
      assert.deepEqual(partRange(count, size), last, `last part of ${size}`);
    }
  });

  it('sends each part as its slice of the file, in order', async () => {
    const { service, releaseId } = await upload({ size: 70 * MiB });
    assert.equal(releaseId, 77);
    const bodies = service.calls.filter((call) => call.method === 'PUT').map((call) => call.body);
    assert.deepEqual(bodies, [{ start: 0, end: 32 * MiB }, { start: 32 * MiB, end: 64 * MiB }, { start: 64 * MiB, end: 70 * MiB }]);
    assert.deepEqual(service.calls.map((call) => `${call.method} ${call.path}`), [
      'POST /api/publisher/games/12/uploads',
      'PUT /api/publisher/uploads/session-1/parts/1',
      'PUT /api/publisher/uploads/session-1/parts/2',
      'PUT /api/publisher/uploads/session-1/parts/3',
      'POST /api/publisher/uploads/session-1/complete',
    ]);
    assert.deepEqual(service.calls[1].headers, { 'content-type': 'application/octet-stream' });
    assert.equal(service.calls[4].body, '{}');
    assert.deepEqual(JSON.parse(service.calls[0].body), {
      name: 'build.zip', size: 70 * MiB, version: '1.0.0', sha256: 'ab'.repeat(32), releaseNotes: '', executablePath: '',
    });
  });
});

describe('transient and final failures', () => {
  it('retries only failures without a status, 408, 429 and 5xx', () => {
    const cases = [
      [networkFailure(), true], [new Error('not JSON'), true], [failure(408), true], [failure(429), true],
      [failure(500), true], [failure(503), true], [failure(400), false], [failure(401), false],
      [failure(403), false], [failure(404), false], [failure(409), false], [failure(413), false],
    ];
    for (const [error, transient] of cases) assert.equal(isTransientFailure(error), transient, error.message);
  });

  it('waits 700, 1,400 and 2,800 ms between attempts, then gives the last failure', async () => {
    const service = fakeService((call) => { if (call.path.endsWith('/parts/2')) throw failure(503, 'busy'); });
    const result = await upload({ service });
    assert.equal(result.error.message, 'busy');
    assert.deepEqual(result.sleeps, [700, 1400, 2800]);
    assert.deepEqual(service.puts(), [1, 2, 2, 2, 2]);
    const partTwo = result.labels.filter(([, label]) => label.includes('part 2')).map(([fraction, label]) => `${fraction.toFixed(3)} ${label}`);
    assert.deepEqual(partTwo, [
      '0.333 Uploading part 2 of 3',
      '0.333 Connection interrupted · retrying part 2 (1/3)',
      '0.333 Uploading part 2 of 3 · retry 1/3',
      '0.333 Connection interrupted · retrying part 2 (2/3)',
      '0.333 Uploading part 2 of 3 · retry 2/3',
      '0.333 Connection interrupted · retrying part 2 (3/3)',
      '0.333 Uploading part 2 of 3 · retry 3/3',
    ]);
    assert.deepEqual(result.record(), {
      sessionId: 'session-1', gameId: 12, version: '1.0.0', fileName: 'build.zip', fileSize: 70 * MiB, sha256: 'ab'.repeat(32),
    });
  });

  it('ends at once on a status that is not transient', async () => {
    const service = fakeService((call) => { if (call.path.endsWith('/parts/1')) throw failure(400, 'Part too large.'); });
    const result = await upload({ service });
    assert.equal(result.error.message, 'Part too large.');
    assert.deepEqual(result.sleeps, []);
    assert.deepEqual(service.puts(), [1]);
    assert.equal(result.record().sessionId, 'session-1');
  });

  it('counts a reply without etag and a dropped connection as transient, and recovers', async () => {
    const service = fakeService((call, calls) => {
      const tries = calls.filter((other) => other.path === call.path).length;
      if (call.path.endsWith('/parts/1') && tries === 1) return {};
      if (call.path.endsWith('/parts/3') && tries === 1) throw networkFailure();
    });
    const result = await upload({ service });
    assert.equal(result.releaseId, 77);
    assert.deepEqual(service.puts(), [1, 1, 2, 3, 3]);
    assert.deepEqual(result.sleeps, [700, 700]);
    assert.equal(result.record(), null);
  });

  it('fails with the etag text when the last attempt has no etag', async () => {
    const service = fakeService((call) => (call.method === 'PUT' ? { etag: '' } : undefined));
    const result = await upload({ service, size: 10 });
    assert.equal(result.error.message, UPLOAD_TEXTS.notConfirmed(1));
    assert.deepEqual(service.puts(), [1, 1, 1, 1]);
  });

  it('ends an attempt that gets no answer in time and retries it', async () => {
    const service = fakeService((call, calls) => {
      if (call.method !== 'PUT' || calls.filter((other) => other.method === 'PUT').length > 1) return undefined;
      return new Promise((_, reject) => call.signal.addEventListener('abort', () => reject(networkFailure())));
    });
    const result = await upload({ service, size: 10, attemptTimeoutMs: 5 });
    assert.equal(result.releaseId, 77);
    assert.deepEqual(service.puts(), [1, 1]);

    const silent = fakeService((call) => (call.method === 'PUT'
      ? new Promise((_, reject) => call.signal.addEventListener('abort', () => reject(networkFailure())))
      : undefined));
    const failed = await upload({ service: silent, size: 10, attemptTimeoutMs: 5 });
    assert.equal(failed.error.message, UPLOAD_TEXTS.timedOut(1));
  });

  describe('stopped by its caller', () => {
    const stopped = new Error('Stopped by the test.');
    const untilAborted = (call) => new Promise((_, reject) => call.signal.addEventListener('abort', () => reject(networkFailure())));

    it('while a part is on its way: that request is abandoned, nothing more is sent, and the record stays for a resume', async () => {
      const controller = new AbortController();
      const service = fakeService((call) => {
        if (call.method !== 'PUT' || !call.path.endsWith('/parts/2')) return undefined;
        setTimeout(() => controller.abort(stopped));
        return untilAborted(call);
      });
      const result = await upload({ service, signal: controller.signal });
      assert.equal(result.error, stopped);
      assert.deepEqual(service.puts(), [1, 2], 'no retry, no part 3');
      assert.equal(service.calls.some((call) => call.path.endsWith('/complete')), false);
      assert.equal(result.record().sessionId, 'session-1');
    });

    it('while it waits to retry a part: the retry is not sent', async () => {
      const controller = new AbortController();
      const service = fakeService((call) => { if (call.method === 'PUT') throw failure(503); });
      const result = await upload({ service, size: 10, signal: controller.signal, onSleep: () => controller.abort(stopped) });
      assert.equal(result.error, stopped);
      assert.deepEqual(service.puts(), [1]);
    });

    it('while the build is completed or the saved session looked up: no further request', async () => {
      for (const step of ['/complete', '/uploads/session-1']) {
        const controller = new AbortController();
        const storage = memoryStorage();
        if (step !== '/complete') {
          storage.setItem(resumeKey({ gameId: 12, version: '1.0.0', size: 10, sha256: 'ab'.repeat(32) }), JSON.stringify({ sessionId: 'session-1' }));
        }
        const service = fakeService((call) => {
          if (!call.path.endsWith(step)) return undefined;
          setTimeout(() => controller.abort(stopped));
          return untilAborted(call);
        });
        const result = await upload({ service, storage, size: 10, signal: controller.signal });
        assert.equal(result.error, stopped, step);
        assert.ok(service.calls.at(-1).path.endsWith(step), step);
        assert.equal(result.record().sessionId, 'session-1', step);
      }
    });

    it('before it began: no request at all', async () => {
      const service = fakeService();
      const result = await upload({ service, signal: AbortSignal.abort(stopped) });
      assert.equal(result.error, stopped);
      assert.deepEqual(service.calls, []);
    });
  });

  it('writes no record when the session cannot be opened', async () => {
    const result = await upload({ service: fakeService((call) => { if (call.method === 'POST') throw failure(409, 'Version exists.'); }) });
    assert.equal(result.error.message, 'Version exists.');
    assert.equal(result.storage.values.size, 0);
  });
});

describe('resume records', () => {
  it('keys a build by game, version, size, digest and executable path', () => {
    const base = { gameId: 3, version: '1.2.0', size: 5, sha256: 'ff' };
    assert.equal(resumeKey(base), `${RESUME_PREFIX}3:1.2.0:5:ff:`);
    assert.equal(resumeKey({ ...base, executablePath: 'Binaries/Win64/Game.exe' }), `${RESUME_PREFIX}3:1.2.0:5:ff:Binaries/Win64/Game.exe`);
  });

  it('writes the whole record when the session opens and removes it at the end', async () => {
    const seen = [];
    const storage = memoryStorage();
    const service = fakeService((call) => { if (call.method === 'PUT') seen.push(storage.getItem([...storage.values.keys()][0])); });
    const result = await upload({ service, storage, size: 10, executablePath: 'Game.exe' });
    assert.deepEqual(JSON.parse(seen[0]), {
      sessionId: 'session-1', gameId: 12, version: '1.0.0', fileName: 'build.zip', fileSize: 10, sha256: 'ab'.repeat(32), executablePath: 'Game.exe',
    });
    assert.ok(result.key.endsWith(':Game.exe'));
    assert.equal(storage.values.size, 0);
  });

  const saved = (key) => memoryStorage({ [key]: JSON.stringify({ sessionId: 'old' }) });
  const keyOf = (size = 70 * MiB) => resumeKey({ gameId: 12, version: '1.0.0', size, sha256: 'ab'.repeat(32) });
  const lookup = (reply) => fakeService((call) => {
    if (call.path === '/api/publisher/uploads/old') {
      if (reply instanceof Error) throw reply;
      return reply;
    }
  });

  it('follows the saved session as the service reports it', async () => {
    const cases = [
      {
        name: 'completed with a release id answers at once',
        reply: { status: 'completed', releaseId: 5 },
        requests: ['GET /api/publisher/uploads/old'], releaseId: 5, record: null,
      },
      {
        name: 'completed without a release id cannot be recovered',
        reply: { status: 'completed' },
        requests: ['GET /api/publisher/uploads/old'], error: UPLOAD_TEXTS.completedWithoutRelease, record: 'old',
      },
      {
        name: 'another status starts a new session',
        reply: { status: 'failed' },
        requests: ['GET /api/publisher/uploads/old', 'POST /api/publisher/games/12/uploads', 'PUT 1', 'PUT 2', 'PUT 3', 'complete'], releaseId: 77, record: null,
      },
      {
        name: '410 starts a new session under the same key',
        reply: failure(410, 'Gone'),
        requests: ['GET /api/publisher/uploads/old', 'POST /api/publisher/games/12/uploads', 'PUT 1', 'PUT 2', 'PUT 3', 'complete'], releaseId: 77, record: null,
      },
      {
        name: '404 starts a new session',
        reply: failure(404, 'Not found'),
        requests: ['GET /api/publisher/uploads/old', 'POST /api/publisher/games/12/uploads', 'PUT 1', 'PUT 2', 'PUT 3', 'complete'], releaseId: 77, record: null,
      },
      {
        name: 'another failure of the lookup ends the upload and keeps the record',
        reply: failure(503, 'Unavailable'),
        requests: ['GET /api/publisher/uploads/old'], error: 'Unavailable', record: 'old',
      },
      {
        name: 'an open session sends only the parts it lacks',
        reply: {
          status: 'uploading',
          parts: [
            { partNumber: '1', etag: 'a', size: 32 * MiB },
            { partNumber: 2, etag: 'b', size: 1 },
            { partNumber: 3, size: 6 * MiB },
            { partNumber: 9, etag: 'x', size: 1 },
          ],
        },
        requests: ['GET /api/publisher/uploads/old', 'PUT 2', 'PUT 3', 'complete'], releaseId: 77, record: null,
      },
      {
        name: 'a later entry of the same part replaces an earlier one',
        reply: { status: 'uploading', parts: [{ partNumber: 1, etag: '', size: 0 }, { partNumber: 1, etag: 'a', size: 32 * MiB }] },
        requests: ['GET /api/publisher/uploads/old', 'PUT 2', 'PUT 3', 'complete'], releaseId: 77, record: null,
      },
    ];
    const short = (call) => {
      if (call.method === 'PUT') return `PUT ${call.path.split('/').pop()}`;
      if (call.path.endsWith('/complete')) return 'complete';
      return `${call.method} ${call.path}`;
    };
    for (const { name, reply, requests, releaseId, error, record } of cases) {
      const service = lookup(reply);
      const result = await upload({ service, storage: saved(keyOf()) });
      assert.deepEqual(service.calls.map(short), requests, name);
      if (error) assert.equal(result.error?.message, error, name);
      else assert.equal(result.releaseId, releaseId, name);
      const sessionAfter = result.record()?.sessionId ?? null;
      assert.equal(sessionAfter, record ?? (result.error ? 'session-1' : null), name);
    }
  });

  it('shows the labels of a resumed upload', async () => {
    const service = lookup({ status: 'uploading', parts: [{ partNumber: 1, etag: 'a', size: 32 * MiB }] });
    const result = await upload({ service, storage: saved(keyOf()) });
    assert.deepEqual(result.labels.map(([fraction, label]) => `${Math.round(fraction * 100)} ${label}`), [
      '0 Checking saved upload progress…',
      '33 Resuming · part 1 of 3 already saved',
      '33 Uploading part 2 of 3',
      '67 Uploaded 2 of 3 parts',
      '67 Uploading part 3 of 3',
      '100 Uploaded 3 of 3 parts',
      '98 Finalizing build…',
      '100 Build uploaded privately · version 1.0.0',
    ]);
  });

  it('treats an unreadable record as none', async () => {
    const storage = memoryStorage({ [keyOf()]: '{not json' });
    const result = await upload({ storage });
    assert.equal(result.releaseId, 77);
    assert.equal(result.service.calls[0].path, '/api/publisher/games/12/uploads');
  });

  it('reads the parts of a session by number, within the part count', () => {
    const known = knownParts([{ partNumber: '2', etag: 'e', size: '7' }, { partNumber: 4, etag: 'f', size: 1 }, null], 3);
    assert.deepEqual([...known.keys()], [2]);
    assert.equal(partIsHeld(known, 2, 7), true);
    assert.equal(partIsHeld(known, 2, 8), false);
    assert.equal(resumeOutcome({ status: 'completed', releaseId: 0 }), 'completed');
    assert.equal(resumeOutcome({ status: 'completed', releaseId: '' }), 'unrecoverable');
  });
});
