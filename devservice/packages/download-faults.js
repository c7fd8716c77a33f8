// Scripted misbehaviour of the package download, for tests: the next matching request(s)
// get the fault's changes instead of a correct reply. One fault may combine several fields.
//
//   faults.add({ slug: 'star-run', dropAfterBytes: 300000 });
//   faults.add({ status: 401, body: '{"error":"Ticket expired."}', times: 2 });
//
// Fields (all optional besides at least one change):
//   slug            only requests for this game (else any)
//   times           how many requests it applies to (1)
//   delayMs         wait before answering
//   status, body, contentType   answer with this status and body instead of the package
//   bodyBase64      the body as base64, for bytes that are not UTF-8
//   ignoreRange     answer 200 with the whole package although a Range was asked
//   contentRange    the Content-Range value of a 206 (a wrong one)
//   contentLength   the Content-Length sent; fewer bytes are sent to match it, or, when it is
//                   larger than the body, the connection is closed after the body
//   omitLength      no Content-Length (chunked transfer)
//   sha256, omitSha256          the x-archive-sha256 value, or none
//   executable, omitExecutable  the x-archive-executable value, or none
//   stallBeforeHead never answer
//   stallAfterBytes send the head and this many body bytes, then nothing more
//   dropAfterBytes  send this many body bytes, then close the connection
//   trickleBytesPerSecond, trickleChunkBytes   send the body slowly

import { createScriptedQueue } from '../lib/scripted-queue.js';

const NUMBER_FIELDS = ['times', 'delayMs', 'status', 'contentLength', 'stallAfterBytes', 'dropAfterBytes',
  'trickleBytesPerSecond', 'trickleChunkBytes'];
const TEXT_FIELDS = ['slug', 'body', 'bodyBase64', 'contentType', 'contentRange', 'sha256', 'executable'];
const FLAG_FIELDS = ['ignoreRange', 'omitLength', 'omitSha256', 'omitExecutable', 'stallBeforeHead'];

export class FaultError extends Error {}

// A checked copy of a fault description; throws FaultError with the reason.
export function checkFault(spec) {
  if (!spec || typeof spec !== 'object' || Array.isArray(spec)) throw new FaultError('A fault must be an object.');
  const fault = {};
  for (const [key, value] of Object.entries(spec)) {
    if (NUMBER_FIELDS.includes(key)) {
      if (!Number.isSafeInteger(value) || value < 0) throw new FaultError(`${key} must be a whole number of 0 or more.`);
    } else if (TEXT_FIELDS.includes(key)) {
      if (typeof value !== 'string') throw new FaultError(`${key} must be a text.`);
    } else if (FLAG_FIELDS.includes(key)) {
      if (typeof value !== 'boolean') throw new FaultError(`${key} must be true or false.`);
    } else {
      throw new FaultError(`Unknown fault field ${key}.`);
    }
    fault[key] = value;
  }
  if (fault.status !== undefined && (fault.status < 200 || fault.status > 599)) throw new FaultError('status must be 200 to 599.');
  if (fault.times === 0) throw new FaultError('times must be 1 or more.');
  if (fault.trickleBytesPerSecond === 0) throw new FaultError('trickleBytesPerSecond must be above 0.');
  return fault;
}

export function createDownloadFaults() {
  const queue = createScriptedQueue();
  return {
    add: (spec) => {
      const fault = checkFault(spec);
      return queue.add(fault, fault.times ?? 1);
    },
    // The fault for a request of `slug`, counted as used; null when none applies.
    take: (slug) => queue.take((entry) => entry.slug === undefined || entry.slug === slug),
    list: queue.entries,  // `times`: the requests each still applies to
    clear: queue.clear,
  };
}
