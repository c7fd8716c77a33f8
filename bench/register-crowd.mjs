#!/usr/bin/env node
// Another user's request while a crowd registers: the development service runs as its own
// process; `--clients` addresses (127.0.0.2 and on) each keep `--each` registrations in flight
// (most past the service's bound are refused at once), and meanwhile one signed-in user asks
// GET /api/auth/me again and again. Prints that user's reply times (median, 95th percentile, max)
// beside the same requests with nothing else running. Aim: under 50 ms at the 95th percentile.
//
// Usage: node bench/register-crowd.mjs [--clients N] [--each N] [--runs N]

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import http from 'node:http';

const { values } = parseArgs({ options: {
  clients: { type: 'string', default: '8' }, each: { type: 'string', default: '8' }, runs: { type: 'string', default: '5' },
} });
const [clients, each, runs] = [values.clients, values.each, values.runs].map(Number);

const sorted = (list) => [...list].sort((a, b) => a - b);
const at = (list, share) => sorted(list)[Math.min(list.length - 1, Math.ceil(list.length * share) - 1)];
const format = (list) => `median ${at(list, 0.5).toFixed(1)} ms, p95 ${at(list, 0.95).toFixed(1)}, max ${Math.max(...list).toFixed(1)} (${list.length} requests)`;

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
      response.on('end', () => resolve({ status: response.statusCode, json: JSON.parse(Buffer.concat(chunks).toString() || 'null') }));
    });
    request.on('error', reject);
    request.end(text);
  });
}

// `/me` one after another until `until` settles; answers each reply's time.
async function timeMe(url, token, until) {
  let done = false;
  until.then(() => { done = true; });
  const times = [];
  do {
    const start = performance.now();
    const reply = await call(url, 'GET', '/api/auth/me', { token });
    if (reply.status !== 200) throw new Error(`GET /api/auth/me answered ${reply.status}`);
    times.push(performance.now() - start);
  } while (!done);
  return times;
}

const dataDir = mkdtempSync(join(tmpdir(), 'ulvara-register-crowd-'));
const service = spawn(process.execPath, ['devservice/server.js', '--port', '0', '--data', dataDir, '--control-api'], { stdio: ['ignore', 'pipe', 'inherit'] });
try {
  const url = await new Promise((resolve, reject) => {
    service.once('exit', (code) => reject(new Error(`the service stopped (${code})`)));
    createInterface({ input: service.stdout }).on('line', (line) => {
      const found = /^listening (\S+)/.exec(line);
      if (found) resolve(found[1]);
    });
  });
  const quiet = [];
  const crowded = [];
  for (let run = 0; run < runs; run += 1) {
    await call(url, 'POST', '/__control/reset');
    const { accessToken } = (await call(url, 'POST', '/api/auth/login', { body: { email: 'player@ulvara.test', password: 'player-password-1' } })).json;
    const idle = new Promise((resolve) => { setTimeout(resolve, 500); });
    quiet.push(...await timeMe(url, accessToken, idle));
    const registrations = [];
    for (let client = 0; client < clients; client += 1) {
      for (let i = 0; i < each; i += 1) {
        const name = `crowd_${run}_${client}_${i}`;
        registrations.push(call(url, 'POST', '/api/auth/register', { body: { email: `${name}@ulvara.test`, password: `${name}-password`, username: name }, from: `127.0.0.${client + 2}` }));
      }
    }
    crowded.push(...await timeMe(url, accessToken, Promise.all(registrations)));
  }
  console.log(`GET /api/auth/me alone:                        ${format(quiet)}`);
  console.log(`GET /api/auth/me while ${clients} clients register ${each} each: ${format(crowded)}`);
} finally {
  service.kill();
  rmSync(dataDir, { recursive: true, force: true });
}
