#!/usr/bin/env node
// The local development service: game packages and their download tickets, with a control
// API for tests under /__control/.
//
//   node devservice/server.js --port P --data DIR [--host 127.0.0.1] [--tls-dir DIR]
//
// Port 0 picks a free port. When ready, the first line on standard output is
// "listening http://HOST:PORT" (https with --tls-dir, whose ca.pem is the authority to trust).
// Route modules live in devservice/routes/ and export register(service).

import http from 'node:http';
import https from 'node:https';
import { mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { ensureTestCertificates, readTlsOptions } from './lib/tls.js';

const ROUTES_DIR = fileURLToPath(new URL('./routes/', import.meta.url));
const CONTROL_PREFIX = '/__control';

function createRouter() {
  const routes = [];
  const add = (method, pattern, handler) => {
    const keys = [];
    const source = pattern.split('/').map((segment) => {
      if (!segment.startsWith(':')) return segment.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      keys.push(segment.slice(1));
      return '([^/]+)';
    }).join('/');
    routes.push({ method, regex: new RegExp(`^${source}$`), keys, handler });
  };
  const match = (method, path) => {
    for (const route of routes) {
      const found = route.regex.exec(path);
      if (!found || route.method !== method) continue;
      const params = Object.create(null);
      route.keys.forEach((key, index) => { params[key] = decodeURIComponent(found[index + 1]); });
      return { handler: route.handler, params };
    }
    return null;
  };
  return { add, match };
}

function sendJson(res, status, body) {
  if (res.headersSent || res.destroyed) return;
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function readJson(req) {
  return new Promise((done, failed) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', failed);
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      try {
        done(text === '' ? {} : JSON.parse(text));
      } catch {
        done({});
      }
    });
  });
}

export async function startDevService({ port = 0, host = '127.0.0.1', dataDir, tlsDir, log = () => {} } = {}) {
  const folder = dataDir ? resolve(dataDir) : mkdtempSync(join(tmpdir(), 'ulvara-devservice-'));
  mkdirSync(folder, { recursive: true });
  const router = createRouter();
  const resetHooks = [];
  const service = {
    router,
    dataDir: folder,
    log,
    onReset: (hook) => resetHooks.push(hook),
    control: (method, subpath, handler) => router.add(method, `${CONTROL_PREFIX}${subpath}`, handler),
    reset: () => resetHooks.forEach((hook) => hook()),
  };
  service.control('POST', '/reset', () => {
    service.reset();
    return { body: { ok: true } };
  });
  for (const name of readdirSync(ROUTES_DIR).filter((n) => n.endsWith('.js') && !n.endsWith('.test.js')).sort()) {
    const module = await import(pathToFileURL(join(ROUTES_DIR, name)).href);
    await module.register(service);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://devservice.invalid');
    try {
      const found = router.match(req.method, url.pathname);
      if (!found) return sendJson(res, 404, { error: 'This endpoint does not exist.', code: 'NOT_FOUND' });
      let body;
      const ctx = {
        req, res, url, path: url.pathname, params: found.params, query: url.searchParams, service, corsHeaders: {},
        body: () => (body ??= readJson(req)),
      };
      const result = await found.handler(ctx);
      sendJson(res, result?.status ?? 200, result?.body ?? {});
    } catch (error) {
      log(`[error] ${req.method} ${url.pathname}: ${error?.stack ?? error}`);
      if (res.headersSent) res.destroy();
      else sendJson(res, 500, { error: 'The development service failed. See its log.', code: 'INTERNAL_ERROR' });
    } finally {
      log(`[http] ${req.method} ${url.pathname} ${res.statusCode}`);  // never the query: it may hold a ticket
    }
  }

  const tls = tlsDir ? ensureTestCertificates(resolve(tlsDir)) : null;
  const server = tls ? https.createServer(readTlsOptions(tls), handle) : http.createServer(handle);
  server.keepAliveTimeout = 2000;
  await new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(port, host, done);
  });
  const address = server.address();
  const url = `${tls ? 'https' : 'http'}://${address.address}:${address.port}`;
  const close = () => new Promise((done) => {
    service.reset();
    server.close(() => done());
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
      'tls-dir': { type: 'string' },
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
    tlsDir: values['tls-dir'],
    log: (line) => console.log(line),
  });
  console.log(`listening ${running.url}`);
  console.log(`[info] data folder ${running.dataDir}; control API under ${running.url}/__control/`);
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
