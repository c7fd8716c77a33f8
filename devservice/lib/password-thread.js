// One thread of the password hashing pool (lib/passwords.js): derives scrypt keys one at a time,
// synchronously, so that the work stays on this thread and never reaches the threads that read
// and write files.
//
//   → { password, salt }    ← { key } or { error }
//   → { hold }              (tests) waits until the shared flag is set, then ← {}

import { parentPort } from 'node:worker_threads';
import { scryptSync } from 'node:crypto';

const KEY_LENGTH = 32;

parentPort.on('message', (job) => {
  if (job.hold) {
    Atomics.wait(new Int32Array(job.hold), 0, 0);
    parentPort.postMessage({});
    return;
  }
  try {
    parentPort.postMessage({ key: scryptSync(job.password, job.salt, KEY_LENGTH) });
  } catch (error) {
    parentPort.postMessage({ error: String(error?.message ?? error) });
  }
});
