// Game packages: download tickets, the package download with Range support and its archive
// headers, and the control endpoints that tests use to script the download's faults.
//
//   POST /api/games/:slug/download-ticket {version?}
//                                                → {ticket}, for a signed-in owner of the game; an
//                                                  account's new ticket past the bound of live
//                                                  ones for that game replaces its oldest. With a
//                                                  version: only for the version of the package
//                                                  served now (409 VERSION_NOT_CURRENT otherwise),
//                                                  and the ticket fetches that version's bytes only
//   GET  /api/games/:slug/download?ticket=…      → the package (200, or 206 for a Range); 409
//                                                  VERSION_NOT_CURRENT when another version has
//                                                  been published since the ticket was issued; 403
//                                                  when its declared executable path cannot reach
//                                                  the launcher intact
//
// Control (under /__control/):
//   GET    /packages                  the packages in the data folder with size, sha256, executable
//   POST   /tickets {slug, ttlSeconds?, ticket?}   → {ticket} (a chosen ticket text, or a new one;
//                                                  of no account, so outside the bound)
//   POST   /tickets/expire            every ticket issued so far expires now
//   POST   /download-faults           one fault or {faults: [...]} (see packages/download-faults.js) → {ids}
//   GET    /download-faults           the faults still waiting
//   DELETE /download-faults
//   GET    /downloads                 the download requests so far: {slug, range, ticket, status, bytesSent}
//   POST   /downloads/release         ends every stalled reply (their connections close)

import { createCatalog } from '../packages/catalog.js';
import { createTickets, DEFAULT_TICKET_SECONDS } from '../packages/tickets.js';
import { createDownloadFaults, FaultError } from '../packages/download-faults.js';
import { parseRange } from '../packages/byte-range.js';
import { requireUser } from '../lib/auth.js';
import { ServiceError, isJsonType } from '../lib/http.js';
import { isSlug } from '../packages/catalog.js';
import { holdUntilClosed, sendPackage } from '../packages/send-package.js';
import { reachesLauncherIntact } from '../../ui/publisher/archive.js';

const DOWNLOAD_LOG_LIMIT = 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const refusal = (status, error, code) => ({ status, body: { error, code } });

// The version a ticket request names; null when it names none (older callers send no version).
async function requestedVersion(ctx) {
  if (!isJsonType(ctx.req.headers['content-type'])) return null;
  const { version } = await ctx.body();
  if (version === undefined) return null;
  if (!isSlug(version)) {
    throw new ServiceError(400, 'version must be the version to download: 1 to 80 letters, digits, ".", "_" or "-".', 'INVALID_REQUEST');
  }
  return version;
}

// The version of the bytes served for a game: what its package says it is, else the catalogue's
// current version; null when neither is known.
const servedVersion = (pkg, game) => pkg.version ?? (game?.build_version || null);

function versionNotCurrent(game, version, served) {
  const published = game.releases.some((release) => release.version === version);
  const why = published ? `${game.title} ${version} is no longer offered` : `${game.title} has no version ${version}`;
  return refusal(409, `${why}: the current version is ${served}. Start the download again to get ${served}.`, 'VERSION_NOT_CURRENT');
}

// Short enough to be read whole where the launcher tells a refused download.
export const UNREADABLE_EXECUTABLE_TEXT = 'This version declares an executable path the launcher cannot read. The publisher must upload it again.';

function sendText(res, status, contentType, body, corsHeaders) {
  const headers = { ...corsHeaders, 'cache-control': 'no-store', 'content-length': Buffer.byteLength(body) };
  if (contentType) headers['content-type'] = contentType;
  res.writeHead(status, headers);
  res.end(body);
}

export function register(service) {
  const catalog = createCatalog(service.dataDir);
  const tickets = createTickets();
  const faults = createDownloadFaults();
  const held = new Set();
  let downloads = [];

  const releaseHeld = () => {
    for (const release of [...held]) release();
  };

  service.onReset(() => {
    tickets.reset();
    faults.clear();
    releaseHeld();
    downloads = [];
  });

  service.router.add('POST', '/api/games/:slug/download-ticket', async (ctx) => {
    const { user } = requireUser(ctx);
    const { slug } = ctx.params;
    const version = await requestedVersion(ctx);
    const game = service.catalogue.record(slug);
    if (!game) return refusal(404, 'This game is not in the catalogue.', 'GAME_NOT_FOUND');
    if (!service.catalogue.owns(user.id, slug)) {
      return refusal(403, 'Your account does not own this game. Claim it in the store first.', 'GAME_NOT_OWNED');
    }
    const pkg = await catalog.find(slug);
    if (!pkg) return refusal(404, 'This game has no package to download.', 'NOT_FOUND');
    // The page installs the bytes under the version it asked for: a ticket is never issued for
    // a version whose bytes are not the ones served.
    const served = servedVersion(pkg, game);
    if (version !== null && served !== null && version !== served) return versionNotCurrent(game, version, served);
    return { body: { ticket: tickets.issue(pkg.slug, { owner: user.id, version }) } };
  });

  service.router.add('GET', '/api/games/:slug/download', async (ctx) => {
    const { slug } = ctx.params;
    const entry = {
      at: new Date().toISOString(),
      slug,
      range: ctx.req.headers.range ?? null,
      ticket: ctx.query.has('ticket') ? 'given' : 'none',  // never the ticket itself
      status: null,
      bytesSent: 0,
    };
    downloads.push(entry);
    if (downloads.length > DOWNLOAD_LOG_LIMIT) downloads = downloads.slice(-DOWNLOAD_LOG_LIMIT);

    const fault = faults.take(slug);
    if (fault?.delayMs) await sleep(fault.delayMs);
    if (fault?.stallBeforeHead) {
      entry.status = 'stalled';
      await holdUntilClosed(ctx.res, held);
      return undefined;
    }
    if (fault?.status !== undefined) {
      entry.status = fault.status;
      const body = fault.bodyBase64 !== undefined ? Buffer.from(fault.bodyBase64, 'base64') : fault.body ?? '';
      sendText(ctx.res, fault.status, fault.contentType ?? 'application/json', body, ctx.corsHeaders);
      return undefined;
    }
    const issued = tickets.live(ctx.query.get('ticket'), slug);
    if (!issued) {
      entry.status = 401;
      return refusal(401, 'The download ticket is missing, invalid or has expired.', 'INVALID_TICKET');
    }
    const pkg = await catalog.find(slug);
    if (!pkg) {
      entry.status = 404;
      return refusal(404, 'This game has no package to download.', 'NOT_FOUND');
    }
    // A version published since the ticket was issued: its bytes are not the ticket's version,
    // whether the download starts now or resumes one begun before.
    if (issued.version !== null) {
      const game = service.catalogue.record(slug);
      const served = servedVersion(pkg, game);
      if (served !== null && served !== issued.version) {
        entry.status = 409;
        return refusal(409, `This download ticket is for ${game?.title ?? slug} ${issued.version}, which is no longer offered: ` +
          `the current version is ${served}. Ask for a new download ticket.`, 'VERSION_NOT_CURRENT');
      }
    }
    // A declared path the header cannot carry would reach the launcher garbled or not at all.
    if (pkg.executable !== null && fault?.executable === undefined && !fault?.omitExecutable && !reachesLauncherIntact(pkg.executable)) {
      entry.status = 403;
      return refusal(403, UNREADABLE_EXECUTABLE_TEXT, 'UNREADABLE_EXECUTABLE_PATH');
    }
    const range = parseRange(ctx.req.headers.range, pkg.size);
    if (range?.unsatisfiable && !fault?.ignoreRange) {
      entry.status = 416;
      sendText(ctx.res, 416, 'application/json',
        JSON.stringify({ error: 'The requested range is outside the package.', code: 'RANGE_NOT_SATISFIABLE' }),
        { ...ctx.corsHeaders, 'content-range': `bytes */${pkg.size}` });
      return undefined;
    }
    entry.status = range && !range.unsatisfiable && !fault?.ignoreRange ? 206 : 200;
    const sent = await sendPackage({
      res: ctx.res,
      pkg,
      range: range?.unsatisfiable ? null : range,
      fault,
      held,
      corsHeaders: ctx.corsHeaders,
    });
    entry.bytesSent = sent.bytesSent;
    return undefined;
  });

  service.control('GET', '/packages', async () => ({ body: { packages: await catalog.list() } }));

  service.control('POST', '/tickets', async (ctx) => {
    const body = await ctx.body();
    const seconds = body.ttlSeconds ?? DEFAULT_TICKET_SECONDS;
    const chosen = body.ticket;
    if (typeof body.slug !== 'string' || !Number.isSafeInteger(seconds) || seconds < 1 ||
        (chosen !== undefined && (typeof chosen !== 'string' || chosen === ''))) {
      return refusal(400, 'Give a slug and, optionally, ttlSeconds of 1 or more and a ticket text.', 'INVALID_REQUEST');
    }
    return { body: { ticket: tickets.issue(body.slug, { seconds, ticket: chosen }) } };
  });

  service.control('POST', '/tickets/expire', () => ({ body: { expired: tickets.expireAll() } }));

  service.control('POST', '/download-faults', async (ctx) => {
    const body = await ctx.body();
    const specs = Array.isArray(body.faults) ? body.faults : [body];
    try {
      return { body: { ids: specs.map((spec) => faults.add(spec)) } };
    } catch (error) {
      if (error instanceof FaultError) return refusal(400, error.message, 'INVALID_FAULT');
      throw error;
    }
  });
  service.control('GET', '/download-faults', () => ({ body: { faults: faults.list() } }));
  service.control('DELETE', '/download-faults', () => {
    faults.clear();
    return { body: { ok: true } };
  });

  service.control('GET', '/downloads', () => ({ body: { downloads: [...downloads] } }));
  service.control('POST', '/downloads/release', () => {
    const count = held.size;
    releaseHeld();
    return { body: { released: count } };
  });
}
