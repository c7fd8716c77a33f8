#!/usr/bin/env node
// The local account and store service for development and tests.
//
//   node devservice/server.js --port P --data DIR [--host 127.0.0.1] [--allow-origin ORIGIN]…
//                             [--tls-dir DIR] [--control-api]
//
// Port 0 picks a free port. When ready, the first line on standard output is
// "listening http://HOST:PORT". One-time codes are printed to the log instead of e-mailed.
// The control API for tests (/__control/) answers only with --control-api, and only requests
// addressed to 127.0.0.1, localhost or [::1] at its port.
// With --tls-dir the service speaks HTTPS ("listening https://…") with a certificate made for
// 127.0.0.1 and localhost; DIR/ca.pem is the authority a client must trust.

import http from 'node:http';
import https from 'node:https';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { createService } from './lib/service.js';
import { answerClientError } from './lib/http.js';
import { ensureTestCertificates, readTlsOptions } from './lib/tls.js';

// Node's own time for a whole request, which every request but a build part keeps.
const REQUEST_TIMEOUT_MS = 300_000;

// Starts the service; answers its base URL, the service object and a close function. Tests may
// shorten the whole-request time-out and the silence a build part may keep (`partSilenceMs`).
export async function startDevService({
  port = 0, host = '127.0.0.1', dataDir, log = () => {}, allowOrigins = [], tlsDir, controlApi = false,
  requestTimeoutMs = REQUEST_TIMEOUT_MS, partSilenceMs,
} = {}) {
  const folder = dataDir ? resolve(dataDir) : mkdtempSync(join(tmpdir(), 'ulvara-devservice-'));
  mkdirSync(folder, { recursive: true });
  const { service, handle, close: closeService } = await createService({ dataDir: folder, log, allowOrigins, controlApi, partSilenceMs });
  const tls = tlsDir ? ensureTestCertificates(resolve(tlsDir)) : null;
  const timeouts = { requestTimeout: requestTimeoutMs, connectionsCheckingInterval: Math.min(30_000, Math.ceil(requestTimeoutMs / 10)) };
  const server = tls ? https.createServer({ ...readTlsOptions(tls), ...timeouts }, handle) : http.createServer(timeouts, handle);
  server.on('clientError', answerClientError);
  server.keepAliveTimeout = 2000;
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const address = server.address();
  const shownHost = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  const url = `${tls ? 'https' : 'http'}://${shownHost}:${address.port}`;
  const close = () => new Promise((done) => {
    server.close(() => {
      closeService();
      done();
    });
    server.closeAllConnections();
  });
  return { url, service, server, dataDir: folder, caFile: tls?.ca ?? null, close };
}

async function main() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '8787' },
      host: { type: 'string', default: '127.0.0.1' },
      data: { type: 'string' },
      'allow-origin': { type: 'string', multiple: true, default: [] },
      'tls-dir': { type: 'string' },
      'control-api': { type: 'boolean', default: false },
    },
  });
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`Invalid --port ${values.port}`);
    process.exit(2);
  }
  const running = await startDevService({
    port,
    host: values.host,
    dataDir: values.data,
    allowOrigins: values['allow-origin'],
    tlsDir: values['tls-dir'],
    controlApi: values['control-api'],
    log: (line) => console.log(line),
  });
  console.log(`listening ${running.url}`);
  console.log(values['control-api']
    ? `[info] data folder ${running.dataDir}; control API under ${running.url}/__control/`
    : `[info] data folder ${running.dataDir}; control API off (--control-api turns it on for tests)`);
  if (values['control-api'] && !/^(127\.|localhost$|::1$|\[::1\]$)/.test(values.host)) {
    console.log('[warning] listening beyond loopback: anyone who reaches this address can use the control API');
  }
  const stop = async () => {
    await running.close();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(error?.stack ?? error);
    process.exit(1);
  });
}
