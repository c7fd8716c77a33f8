#!/usr/bin/env node
// Other users while a crowd floods the password checks. The development service runs as its own
// process; for each count in `--clients`, that many source addresses (127.0.0.2 and on, 127.0.1.x
// past 127.0.0.254) each keep `--each` registrations in flight, each with a new e-mail address and
// the taken username `player` (answered 409 after its password work, nothing stored) and sent
// again as soon as it is answered. Meanwhile, and before with nothing else running, for
// `--seconds` each: one user signs in as the publisher every 100–200 ms (its answers counted: 200,
// the 503 of a busy service, or "error" for no answer), another downloads an 8 MiB package again and again, and a third
// asks GET /api/auth/me.
// Aims: every sign-in succeeds, with a median within 1 s under 9 addresses and within 5 s under
// 150 (its fair share of the two hashing threads: 151 clients at about 50 ms a hash); the
// download under the flood within 3 times its quiet time.
// `--flood plain` floods with requests that need no password (GET of an unknown path) instead:
// what answering that many requests costs by itself, to set the figures against.
//
// Usage: node bench/register-crowd.mjs [--clients N[,N…]] [--each N] [--seconds S] [--flood register|plain]

import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import http from 'node:http';

const FLOOD_THREADS = 4;
const PACKAGE_BYTES = 8 * 1024 * 1024;

const sorted = (list) => [...list].sort((a, b) => a - b);
const at = (list, share) => sorted(list)[Math.min(list.length - 1, Math.ceil(list.length * share) - 1)];
const times = (list) => (list.length === 0 ? 'none'
  : `median ${at(list, 0.5).toFixed(1)} ms, p95 ${at(list, 0.95).toFixed(1)}, max ${Math.max(...list).toFixed(1)} (${list.length})`);
const tally = (statuses) => Object.entries(statuses.reduce((counts, status) => ({ ...counts, [status]: (counts[status] ?? 0) + 1 }), {}))
  .map(([status, count]) => `${count}×${status}`).join(', ');

// The n-th flooding address: 127.0.0.2 … 127.0.0.254, then 127.0.1.1 and on.
const floodAddress = (n) => (n < 253 ? `127.0.0.${n + 2}` : `127.0.${1 + Math.floor((n - 253) / 254)}.${1 + ((n - 253) % 254)}`);

function call(url, method, path, { body, token, from = '127.0.0.1' } = {}) {
  const text = body === undefined ? undefined : JSON.stringify(body);
  const headers = {
    ...(text === undefined ? {} : { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) }),
    ...(token ? { authorization: `Bearer ${token}` } : {}),
  };
  return new Promise((resolve, reject) => {
    const request = http.request(url + path, { method, headers, localAddress: from, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const bytes = Buffer.concat(chunks);
        const isJson = /json/.test(response.headers['content-type'] ?? '');
        resolve({ status: response.statusCode, bytes, json: isJson ? JSON.parse(bytes.toString() || 'null') : null });
      });
    });
    request.on('error', reject);
    request.end(text);
  });
}

// Runs `once` until `until` settles, after each run waiting `pause()` ms; answers each run's time
// and result.
async function repeat(once, until, pause = () => 0) {
  let done = false;
  until.then(() => { done = true; });
  const runs = [];
  do {
    const start = performance.now();
    const result = await once();
    runs.push({ ms: performance.now() - start, result });
    const ms = pause();
    if (ms > 0 && !done) await new Promise((resolve) => { setTimeout(resolve, ms); });
  } while (!done);
  return runs;
}

// One source address's share of the flood until `until` settles: `each` requests in flight, each
// sent again as soon as it is answered, each with an e-mail address of its own so that no budget
// of one e-mail address stops it, and a username that an account holds so that none is stored. A
// request that gets no answer counts as "error".
async function flood(url, n, { each, plain }, until, statuses) {
  let done = false;
  until.then(() => { done = true; });
  const from = floodAddress(n);
  let sent = 0;
  const send = (name) => (plain
    ? call(url, 'GET', '/api/nowhere', { from })
    : call(url, 'POST', '/api/auth/register', { body: { email: `${name}@ulvara.test`, password: `${name}-password`, username: 'player' }, from }));
  const lane = async () => {
    while (!done) {
      sent += 1;
      statuses.push(await send(`flood_${n}_${sent}`).then((reply) => reply.status, () => 'error'));
    }
  };
  await Promise.all(Array.from({ length: each }, lane));
}

async function measure(url, { ticket, token, seconds }) {
  const window = new Promise((resolve) => { setTimeout(resolve, seconds * 1000); });
  const [downloads, signIns, mes] = await Promise.all([
    repeat(async () => {
      const reply = await call(url, 'GET', `/api/games/star-run/download?ticket=${encodeURIComponent(ticket)}`);
      if (reply.status !== 200 || reply.bytes.length !== PACKAGE_BYTES) throw new Error(`the download answered ${reply.status} with ${reply.bytes.length} bytes`);
    }, window),
    repeat(() => call(url, 'POST', '/api/auth/login', { body: { email: 'publisher@ulvara.test', password: 'publisher-password-1' } })
      .then((reply) => reply.status, () => 'error'), window, () => 100 + Math.random() * 100),
    repeat(async () => {
      const reply = await call(url, 'GET', '/api/auth/me', { token });
      if (reply.status !== 200) throw new Error(`GET /api/auth/me answered ${reply.status}`);
    }, window),
  ]);
  return { downloads, signIns, mes };
}

function report(name, { downloads, signIns, mes }) {
  const signedIn = signIns.filter((run) => run.result === 200).length;
  console.log(`${name}:`);
  console.log(`  8 MiB download:     ${times(downloads.map((run) => run.ms))}`);
  console.log(`  another's sign-in:  ${signedIn}/${signIns.length} signed in (${tally(signIns.map((run) => run.result))}); ${times(signIns.map((run) => run.ms))}`);
  console.log(`  GET /api/auth/me:   ${times(mes.map((run) => run.ms))}`);
}

// The flood from `clients` addresses on threads of their own while `measure` runs; answers what
// it measured and the flood's statuses once every flooding request is answered.
async function flooded(url, { clients, each, plain }, measured) {
  const threads = Array.from({ length: FLOOD_THREADS }, (_, t) => new Worker(new URL(import.meta.url), {
    workerData: { url, each, plain, first: Math.floor((clients * t) / FLOOD_THREADS), last: Math.floor((clients * (t + 1)) / FLOOD_THREADS) },
  }));
  const results = threads.map((thread) => new Promise((resolve) => {
    thread.on('message', (message) => { if (message.statuses) resolve(message.statuses); });
  }));
  await Promise.all(threads.map((thread) => new Promise((resolve) => { thread.once('message', resolve); })));
  const figures = await measured();
  for (const thread of threads) thread.postMessage('stop');
  return { figures, statuses: (await Promise.all(results)).flat() };
}

// A share of the flood on a thread of its own, so that the timed requests are not kept waiting
// by the client side of the flood: addresses `first` to `last`, until told to stop; answers the
// statuses it got.
async function floodThread({ url, first, last, each, plain }) {
  let stop;
  const stopped = new Promise((resolve) => { stop = resolve; });
  parentPort.once('message', stop);
  const statuses = [];
  let reported = false;
  const crowd = Promise.all(Array.from({ length: last - first }, (_, i) => flood(url, first + i, { each, plain }, stopped, statuses)));
  // Tells the main thread once every address has had an answer.
  const everyone = setInterval(() => {
    if (!reported && statuses.length >= last - first) {
      reported = true;
      parentPort.postMessage({ started: true });
    }
  }, 20);
  await crowd;
  clearInterval(everyone);
  parentPort.postMessage({ statuses });
}

async function main() {
  const { values } = parseArgs({ options: {
    clients: { type: 'string', default: '9,150' }, each: { type: 'string', default: '2' }, seconds: { type: 'string', default: '10' },
    flood: { type: 'string', default: 'register' },
  } });
  if (!['register', 'plain'].includes(values.flood)) throw new Error(`--flood is register or plain, not ${values.flood}`);
  const plain = values.flood === 'plain';
  const crowds = values.clients.split(',').map(Number);
  const [each, seconds] = [values.each, values.seconds].map(Number);
  if (![...crowds, each, seconds].every((n) => Number.isInteger(n) && n > 0)) throw new Error('--clients, --each and --seconds are whole numbers above 0');
  const dataDir = mkdtempSync(join(tmpdir(), 'ulvara-register-crowd-'));
  // The service's log goes to a file: a pipe read by this busy process would hold the service up.
  const logFile = join(dataDir, 'service.log');
  const service = spawn(process.execPath, ['devservice/server.js', '--port', '0', '--data', join(dataDir, 'data'), '--control-api'],
    { stdio: ['ignore', openSync(logFile, 'w'), 'inherit'] });
  try {
    let url = null;
    while (!url) {
      if (service.exitCode !== null) throw new Error(`the service stopped (${service.exitCode})`);
      url = /^listening (\S+)$/m.exec(readFileSync(logFile, 'utf8'))?.[1] ?? null;
      if (!url) await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    await call(url, 'POST', '/__control/catalogue/package-version', { body: { slug: 'star-run', version: '9.0.0', sizeBytes: PACKAGE_BYTES } });
    const { ticket } = (await call(url, 'POST', '/__control/tickets', { body: { slug: 'star-run', ttlSeconds: 3600 } })).json;
    const { accessToken: token } = (await call(url, 'POST', '/api/auth/login', { body: { email: 'player@ulvara.test', password: 'player-password-1' } })).json;

    // Each flood after a quiet spell of its own, so that the ratio holds the machine's load then.
    for (const clients of crowds) {
      const quiet = await measure(url, { ticket, token, seconds });
      report('quiet', quiet);
      const floodStart = performance.now();
      const { figures, statuses } = await flooded(url, { clients, each, plain }, () => measure(url, { ticket, token, seconds }));
      report(`flooded by ${clients} addresses × ${each} in flight${plain ? ', asking for an unknown path' : ', registering a taken name'}`, figures);
      console.log(`  the flood: ${tally(statuses)} in ${((performance.now() - floodStart) / 1000).toFixed(1)} s`);
      const ratio = at(figures.downloads.map((run) => run.ms), 0.5) / at(quiet.downloads.map((run) => run.ms), 0.5);
      console.log(`download, flooded against quiet (medians): ${ratio.toFixed(2)}×`);
    }
  } finally {
    if (service.exitCode === null) {
      service.kill('SIGINT');
      await new Promise((resolve) => { service.once('exit', resolve); });
    }
    rmSync(dataDir, { recursive: true, force: true });
  }
}

if (isMainThread) await main();
else await floodThread(workerData);
