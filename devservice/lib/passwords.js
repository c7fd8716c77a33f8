// Password hashes: scrypt on a small pool of threads of its own, never on the event loop and
// never on the threads that read and write files, so that a crowd of sign-ins slows no download.
// At most HASHES_PER_CLIENT are in flight for one client address (past that 429). The threads
// take the client addresses with hashes waiting in turn, so that a client waits for the addresses
// ahead of it, not for how much each of them sends. At most HASHES_WAITING wait overall; past
// that the newest hash of the address with the most waiting is refused (503 with Retry-After),
// never one of an address that had nothing waiting.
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
// Two each for 1024 addresses: such a crowd waits its turn instead of getting a quick 503 that it
// would send again at once, so requests come no faster than hashes end and the event loop stays
// free. A newcomer waits one hash per address ahead (about 25 s behind 1024 at 50 ms a hash); a
// place holds a password of at most 128 characters and an open request (some 30 MiB when full).
export const HASHES_WAITING = 2048;
const KEY_LENGTH = 32;

// The stored hash of an account whose password is not set: no password verifies against it.
export const NO_PASSWORD = '';

// What a password is checked against when there is no hash to check, so that the check takes
// the same work: a salt and a key that no password derives.
export const DUMMY_PASSWORD_HASH = `${'00'.repeat(16)}:${'00'.repeat(KEY_LENGTH)}`;

export const TOO_MANY_HASHES = 'Too many password requests from this address are in progress. Try again in 1 second.';
export const HASHING_BUSY = 'The service is busy checking other passwords. Try again in 1 second.';

const busy = () => new ServiceError(503, HASHING_BUSY, 'PASSWORD_SERVICE_BUSY', { retryAfterSeconds: 1 });

// Whose hashes the service's own work (seeding accounts) counts as.
const OWN_WORK = Symbol('the service');

/**
 * Threads that derive scrypt keys, started on first use; a job finds a free thread or waits in
 * its client's line, and the lines are served in turn. Past `waiting` in all lines the newest job
 * of the client with the most waiting is refused with the 503 at once. Idle threads keep no
 * process alive.
 */
export function createHashingPool({ threads = HASHING_THREADS, waiting = HASHES_WAITING } = {}) {
  const idle = [];
  // Each client's jobs, the clients in the order of their turns: the first is served next and,
  // when it has more, goes to the back.
  const lines = new Map();
  let inLines = 0;
  let arrivals = 0;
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
      if (inLines > 0) next(startThread());
    });
    started += 1;
    return thread;
  }

  function takeTurn() {
    const [client, jobs] = lines.entries().next().value ?? [];
    if (!jobs) return null;
    lines.delete(client);
    if (jobs.length > 1) lines.set(client, jobs);
    inLines -= 1;
    return jobs.shift();
  }

  function next(thread) {
    const job = takeTurn();
    if (!job) {
      thread.worker.unref();
      idle.push(thread);
      return;
    }
    thread.job = job;
    thread.worker.ref();
    thread.worker.postMessage(job.message);
  }

  // The line with the most jobs; of equal ones, the one whose last job came last.
  function longestLine() {
    let longest = null;
    for (const [client, jobs] of lines) {
      const last = jobs.at(-1).arrival;
      const size = longest?.jobs.length ?? 0;
      if (jobs.length > size || (jobs.length === size && last > longest.last)) longest = { client, jobs, last };
    }
    return longest;
  }

  // Makes room for a job of `client` in full lines: answers false when its own line is the
  // longest (the new job is then its newest), else refuses the newest job of the longest.
  function makeRoom(client) {
    const longest = longestLine();
    if (!longest || (lines.get(client)?.length ?? 0) >= longest.jobs.length) return false;
    longest.jobs.pop().reject(busy());
    if (longest.jobs.length === 0) lines.delete(longest.client);
    inLines -= 1;
    return true;
  }

  function submit(message, client) {
    const full = idle.length === 0 && started >= threads && inLines >= waiting;
    if (full && !makeRoom(client)) return Promise.reject(busy());
    return new Promise((resolve, reject) => {
      arrivals += 1;
      const job = { message, resolve, reject, arrival: arrivals };
      const jobs = lines.get(client);
      if (jobs) jobs.push(job);
      else lines.set(client, [job]);
      inLines += 1;
      const thread = idle.pop() ?? (started < threads ? startThread() : null);
      if (thread) next(thread);
    });
  }

  return {
    derive: (password, salt, client = OWN_WORK) => submit({ password, salt }, client),
    // For tests: every thread is held until the answer is called, and jobs wait in their lines.
    hold() {
      const flag = new Int32Array(new SharedArrayBuffer(4));
      const holder = Symbol('held');
      const held = Array.from({ length: threads }, () => submit({ hold: flag.buffer }, holder));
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

// `client` is whose turn the hash waits for: a client address, or by default the service's own.
export async function hashPassword(password, client = undefined, pool = hashingPool) {
  const salt = randomBytes(16);
  return `${salt.toString('hex')}:${(await pool.derive(password, salt, client)).toString('hex')}`;
}

export async function verifyPassword(password, stored, client = undefined, pool = hashingPool) {
  const [saltHex, hashHex] = (stored === NO_PASSWORD ? DUMMY_PASSWORD_HASH : stored).split(':');
  const key = await pool.derive(password, Buffer.from(saltHex, 'hex'), client);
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
    hash: (client, password) => bounded(client, () => hash(password, client)),
    verify: (client, password, stored) => bounded(client, () => verify(password, stored, client)),
  };
}
