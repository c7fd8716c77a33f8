// The development service's core: the database, the accounts and the catalogue, the router, CORS,
// scripted faults, the request log, and the route modules of devservice/routes/ (each exports
// `register(service)`; a new route group is a new file there, and declares its tables with
// `service.schemas.define`).
//
//   const { handle, service } = await createService({ dataDir, log, controlApi: true });
//   http.createServer(handle).listen(0);

import { readdirSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { isIP } from 'node:net';
import { createRouter } from './router.js';
import { createCorsPolicy } from './cors.js';
import { createFaults } from './faults.js';
import { createUsers } from './users.js';
import { createSessions } from './sessions.js';
import { createCodes } from './codes.js';
import { createPasswordWork } from './passwords.js';
import { createWrongPasswords } from './wrong-passwords.js';
import { createCatalogue } from './catalogue.js';
import { seedCatalogue } from './catalogue-seed.js';
import { openDatabase, createSchemas } from './db.js';
import { ServiceError, ClientGone, endedStatus, sendJson, sendRaw, readJson, trackReply, JSON_TYPE } from './http.js';
import { INVALID_PATH_TEXT } from './router.js';
import { bearerToken } from './auth.js';

export const ROUTES_DIR = fileURLToPath(new URL('../routes/', import.meta.url));
const REQUEST_LOG_LIMIT = 1000;
export const DATABASE_FILE = 'service.sqlite';
const CONTROL_PREFIX = '/__control';
// A build part on a slow line takes as long as it keeps arriving: only a minute without a byte
// ends it, long past any stall of a working connection.
export const PART_SILENCE_MS = 60_000;
const INTERNAL_ERROR = Object.freeze({ error: 'The development service failed. See its log.', code: 'INTERNAL_ERROR' });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The origins of the address a request came to: a page of another origin (another site, or
// one that rebinds its name to this address) may send a control request without asking first.
function ownOrigins(req) {
  const { localAddress, localPort, encrypted } = req.socket;
  const scheme = encrypted ? 'https' : 'http';
  const address = (localAddress ?? '').replace(/^::ffff:(?=\d+\.)/, '');
  const hosts = [isIP(address) === 6 ? `[${address}]` : address];
  if (/^127\.|^\[::1\]$/.test(hosts[0])) hosts.push('localhost');
  return hosts.map((host) => `${scheme}://${host}:${localPort}`);
}

// Whether the request names the service by its own loopback name and port: a page whose name is
// rebound to this address sends that name in Host, and its requests carry no Origin of ours.
const LOOPBACK_NAMES = ['127.0.0.1', 'localhost', '[::1]'];
function isOwnLoopbackHost(req) {
  const { localPort, encrypted } = req.socket;
  const host = (req.headers.host ?? '').toLowerCase();
  const portShown = localPort === (encrypted ? 443 : 80) ? ['', `:${localPort}`] : [`:${localPort}`];
  return LOOPBACK_NAMES.some((name) => portShown.some((port) => host === `${name}${port}`));
}

// `controlApi`: whether /__control/ answers (tests only; it takes no credentials).
// `partSilenceMs`: how long a build part may stop arriving before it is refused with 408.
export async function createService({ dataDir, log = console.log, allowOrigins = [], routesDir = ROUTES_DIR, controlApi = false, partSilenceMs = PART_SILENCE_MS } = {}) {
  const db = openDatabase(join(dataDir, DATABASE_FILE));
  const schemas = createSchemas(db);
  const router = createRouter();
  const cors = createCorsPolicy(allowOrigins);
  const faults = createFaults();
  const users = await createUsers(db, schemas);
  const sessions = createSessions(db, schemas);
  const codes = createCodes({ db, schemas, log });
  const wrongPasswords = createWrongPasswords({ db, schemas });
  const catalogue = createCatalogue({ db, schemas, dataDir, seed: (games) => seedCatalogue(games, users) });
  const resetHooks = [];
  const closeHooks = [];
  let requestLog = [];

  const service = {
    router,
    db,
    schemas,
    users,
    sessions,
    codes,
    passwords: createPasswordWork(),
    wrongPasswords,
    catalogue,
    faults,
    dataDir,
    log,
    partSilenceMs,
    // Route modules bring the state they keep in memory back to its start here; their tables
    // go back to their seeds through `schemas`.
    onReset: (hook) => resetHooks.push(hook),
    // Route modules stop their timers here when the service closes.
    onClose: (hook) => closeHooks.push(hook),
    // A control endpoint for tests: /__control<subpath>, without CORS, faults or request log.
    control: (method, subpath, handler) => router.add(method, `${CONTROL_PREFIX}${subpath}`, handler),
    requests: () => [...requestLog],
    reset() {
      schemas.reset();
      sessions.reset();
      codes.reset();
      faults.clear();
      requestLog = [];
      for (const hook of resetHooks) hook();
    },
  };

  const modules = readdirSync(routesDir).filter((name) => name.endsWith('.js') && !name.endsWith('.test.js')).sort();
  for (const name of modules) {
    const module = await import(pathToFileURL(join(routesDir, name)).href);
    await module.register(service);
  }
  schemas.seedNew();

  function record(req, path, status, started) {
    const entry = {
      at: new Date(started).toISOString(),
      method: req.method,
      path,
      status,
      origin: req.headers.origin ?? null,
      authorization: bearerToken(req) ? 'bearer' : 'none',
    };
    requestLog.push(entry);
    if (requestLog.length > REQUEST_LOG_LIMIT) requestLog = requestLog.slice(-REQUEST_LOG_LIMIT);
    log(`[http] ${req.method} ${path} ${status} ${Date.now() - started}ms`);
  }

  // One request from its first byte to its last. Nothing it raises leaves here: a request
  // target that does not parse is a 400, a connection ended mid-body is a 499 (the client
  // closed it) or the refusal the service wrote (408 for a body too slow) without an error line,
  // and any other failure is a 500, logged once.
  async function answer(req, res) {
    const started = Date.now();
    let path = req.url;
    let isControl = false;
    let corsHeaders = {};
    const finish = (status) => { if (!isControl) record(req, path, status, started); };
    try {
      corsHeaders = cors.headers(req);
      let url;
      try {
        url = new URL(req.url, 'http://devservice.invalid');
      } catch {
        throw new ServiceError(400, INVALID_PATH_TEXT, 'INVALID_PATH');
      }
      path = url.pathname;
      isControl = path === CONTROL_PREFIX || path.startsWith(`${CONTROL_PREFIX}/`);
      if (isControl) corsHeaders = {};
      if (!isControl && req.method === 'OPTIONS') {
        res.writeHead(204, { ...cors.preflightHeaders(req), 'content-type': JSON_TYPE });
        res.end();
        finish(204);
        return;
      }
      const fault = isControl ? null : faults.take(req.method, path);
      if (fault) {
        if (fault.delayMs > 0) await sleep(fault.delayMs);
        if (fault.reply?.drop) {
          req.socket.destroy();
          finish('dropped');
          return;
        }
        if (fault.reply) {
          sendRaw(res, fault.reply.status, fault.reply.contentType, fault.reply.body, corsHeaders);
          finish(fault.reply.status);
          return;
        }
      }
      if (isControl && controlApi && !isOwnLoopbackHost(req)) {
        throw new ServiceError(403, 'The control API answers only at the loopback address of this service (127.0.0.1, localhost or [::1]).', 'FOREIGN_HOST');
      }
      if (isControl && controlApi && req.headers.origin !== undefined && !ownOrigins(req).includes(req.headers.origin)) {
        throw new ServiceError(403, 'The control API answers no page of another origin.', 'FOREIGN_ORIGIN');
      }
      const found = isControl && !controlApi ? null : router.match(req.method, path);
      if (!found) throw new ServiceError(404, 'This endpoint does not exist.', 'NOT_FOUND');
      if (found.allow) throw new ServiceError(405, 'This method is not allowed here.', 'METHOD_NOT_ALLOWED');
      let body;
      const ctx = {
        req, res, url, path, params: found.params, query: url.searchParams, service, corsHeaders,
        body: () => (body ??= readJson(req)),
      };
      const result = await found.handler(ctx);
      if (!res.headersSent) sendJson(res, result?.status ?? 200, result?.body ?? {}, { ...corsHeaders, ...result?.headers });
      finish(res.statusCode);
    } catch (error) {
      if (error instanceof ClientGone) {
        res.destroy();
        finish(endedStatus(req.socket));
        return;
      }
      if (res.headersSent) {
        res.destroy();
        finish('aborted');
        return;
      }
      if (error instanceof ServiceError) {
        const retry = error.extra.retryAfterSeconds;
        sendJson(res, error.status, error.body, Number.isInteger(retry) ? { ...corsHeaders, 'retry-after': String(retry) } : corsHeaders);
      } else {
        log(`[error] ${req.method} ${path}: ${error?.stack ?? error}`);
        sendJson(res, 500, INTERNAL_ERROR, corsHeaders);
      }
      finish(res.statusCode);
    }
  }

  function handle(req, res) {
    trackReply(req, res);
    // A reply written to after its end, or a socket failing under it, must not end the process.
    res.on('error', (error) => log(`[error] ${req.method} ${req.url}: ${error?.stack ?? error}`));
    return answer(req, res).catch((error) => {
      log(`[error] ${req.method} ${req.url}: ${error?.stack ?? error}`);
      try {
        if (!res.headersSent) return sendJson(res, 500, INTERNAL_ERROR);
      } catch {
        // Nothing more can be told to this client.
      }
      return res.destroy();
    });
  }

  function close() {
    for (const hook of closeHooks) hook();
    db.close();
  }

  return { service, handle, close };
}
