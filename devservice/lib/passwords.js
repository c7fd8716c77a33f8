// Password hashes: scrypt on a small pool of threads of its own, never on the event loop and
// never on the threads that read and write files, so that a crowd of sign-ins slows no download.
// At most HASHES_PER_CLIENT are in flight for one client address (past that 429), and at most
// HASHES_WAITING wait for a thread overall (past that 503 with Retry-After): a request that cannot
// be hashed soon is answered at once rather than queued behind everyone else's.
//
//   const passwords = createPasswordWork();
//   const passwordHash = await passwords.hash(clientOf(ctx.req), password);

import { randomBytes, timingSafeEqual } from 'node:crypto';
import { availableParallelism } from 'node:os';
import { Worker } from 'node:worker_threads';
import { ServiceError } from './http.js';

export const HASHES_PER_CLIENT = 2;
// A hash takes one core for about 50 ms. Two threads answer some 40 sign-ins a second, far more
// than people sign in, and under a flood they leave the other cores to the event loop, the file
// threads and the games; one thread alone would make every sign-in wait behind one slow hash.
export const HASHING_THREADS = Math.max(1, Math.min(2, availableParallelism() - 1));
// Sixteen waiting drain in about eight hash times (under half a second when quiet, a second or so
// on a loaded machine): a request let in is answered in good time, and a burst of sign-ins, such
// as a test suite's or a classroom's, still fits.
export const HASHES_WAITING = 16;
const KEY_LENGTH = 32;

// The stored hash of an account whose password is not set: no password verifies against it.
export const NO_PASSWORD = '';

// What a password is checked against when there is no hash to check, so that the check takes
// the same work: a salt and a key that no password derives.
export const DUMMY_PASSWORD_HASH = `${'00'.repeat(16)}:${'00'.repeat(KEY_LENGTH)}`;

export const TOO_MANY_HASHES = 'Too many password requests from this address are in progress. Try again in 1 second.';
export const HASHING_BUSY = 'The service is busy checking other passwords. Try again in 1 second.';

const busy = () => new ServiceError(503, HASHING_BUSY, 'PASSWORD_SERVICE_BUSY', { retryAfterSeconds: 1 });

/**
 * Threads that derive scrypt keys, started on first use; a job finds a free thread or waits in
 * line, and past `waiting` in line it is refused with the 503 at once. Idle threads keep no
 * process alive.
 */
export function createHashingPool({ threads = HASHING_THREADS, waiting = HASHES_WAITING } = {}) {
  const idle = [];
  const line = [];
  let started = 0;

  function startThread() {
    const worker = new Worker(new URL('./password-thread.js', import.meta.url));
    const thread = { worker, job: null };
    worker.on('message', (reply) => {
      const { job } = thread;
      thread.job = null;
      if (reply.error) job.reject(new Error(reply.error));
      else job.resolve(reply.key ? Buffer.from(reply.key.buffer, reply.key.byteOffset, reply.key.length) : undefined);
      next(thread);
    });
    // A thread that dies fails its job and is replaced.
    worker.on('error', (error) => thread.job?.reject(error));
    worker.on('exit', () => {
      thread.job?.reject(new Error('A password hashing thread stopped.'));
      thread.job = null;
      started -= 1;
      const at = idle.indexOf(thread);
      if (at !== -1) idle.splice(at, 1);
      if (line.length > 0) next(startThread());
    });
    started += 1;
    return thread;
  }

  function next(thread) {
    const job = line.shift();
    if (!job) {
      thread.worker.unref();
      idle.push(thread);
      return;
    }
    thread.job = job;
    thread.worker.ref();
    thread.worker.postMessage(job.message);
  }

  function submit(message) {
    if (idle.length === 0 && started >= threads && line.length >= waiting) return Promise.reject(busy());
    return new Promise((resolve, reject) => {
      line.push({ message, resolve, reject });
      const thread = idle.pop() ?? (started < threads ? startThread() : null);
      if (thread) next(thread);
    });
  }

  return {
    derive: (password, salt) => submit({ password, salt }),
    // For tests: every thread is held until the answer is called, and jobs wait in line.
    hold() {
      const flag = new Int32Array(new SharedArrayBuffer(4));
      const held = Array.from({ length: threads }, () => submit({ hold: flag.buffer }));
      return async () => {
        Atomics.store(flag, 0, 1);
        Atomics.notify(flag, 0);
        await Promise.all(held);
      };
    },
  };
}

// The pool of this process: threads are the machine's, whichever service asks.
export const hashingPool = createHashingPool();

export async function hashPassword(password, pool = hashingPool) {
  const salt = randomBytes(16);
  return `${salt.toString('hex')}:${(await pool.derive(password, salt)).toString('hex')}`;
}

export async function verifyPassword(password, stored, pool = hashingPool) {
  const [saltHex, hashHex] = (stored === NO_PASSWORD ? DUMMY_PASSWORD_HASH : stored).split(':');
  const key = await pool.derive(password, Buffer.from(saltHex, 'hex'));
  return stored !== NO_PASSWORD && timingSafeEqual(key, Buffer.from(hashHex, 'hex'));
}

// The client a request came from: its peer address (an IPv4 address mapped into IPv6 as itself).
export const clientOf = (req) => String(req.socket.remoteAddress ?? '').replace(/^::ffff:(?=\d+\.)/, '');

export function createPasswordWork({ perClient = HASHES_PER_CLIENT, hash = hashPassword, verify = verifyPassword } = {}) {
  const inFlight = new Map();

  async function bounded(client, work) {
    const running = inFlight.get(client) ?? 0;
    if (running >= perClient) throw new ServiceError(429, TOO_MANY_HASHES, 'TOO_MANY_PASSWORD_REQUESTS', { retryAfterSeconds: 1 });
    inFlight.set(client, running + 1);
    try {
      return await work();
    } finally {
      const left = inFlight.get(client) - 1;
      if (left === 0) inFlight.delete(client);
      else inFlight.set(client, left);
    }
  }

  return {
    hash: (client, password) => bounded(client, () => hash(password)),
    verify: (client, password, stored) => bounded(client, () => verify(password, stored)),
  };
}
