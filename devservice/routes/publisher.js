// The publisher workspace of listed publishers: game drafts, resumable build uploads, and the
// submissions for review; and the administrators' review queue, whose approvals publish to the
// catalogue.
//
//   GET  /api/publisher/games                          → {games} with their releases, newest first
//   POST /api/publisher/games                          draft → 201 {game}
//   POST /api/publisher/games/:id/submit               → {submitted, status: "pending_review", releaseId, version}
//                                                      (the newest build, the one reviewed and published)
//   POST /api/publisher/games/:id/uploads              {name, size, version, sha256, releaseNotes, executablePath}
//                                                      → 201 {uploadSessionId, partSize, partCount}
//   GET  /api/publisher/uploads/:id                    → {status, releaseId, parts: [{partNumber, etag, size}]}
//   PUT  /api/publisher/uploads/:id/parts/:n           the part's bytes → {partNumber, etag, size}
//   POST /api/publisher/uploads/:id/complete           → {releaseId, status: "completed"}
//   POST /api/publisher/releases/:id/submit            → {submitted, status: "processing"}
//   GET  /api/admin/reviews                            → {reviews} (administrators only)
//   POST /api/admin/reviews/:id/decision               {action, note} → {decided, status}
//   POST /api/admin/releases/:id/decision              {action, note} → {decided, status}
//
// Control (under /__control/):
//   POST   /upload-faults     {part?, sessionId?, status?, body?, omitEtag?, dropAfterBytes?, delayMs?,
//                             expireToken?, times?} or {faults: [...]} → {ids}
//   GET    /upload-faults, DELETE /upload-faults
//   GET    /uploads           every upload session with the parts it holds
//   POST   /uploads/expire    {sessionId?}: that session (or every open one) expires now
//   POST   /uploads/drop-parts {sessionId, parts?}: part files vanish from the data folder

import { ServiceError } from '../lib/http.js';
import { requireUser } from '../lib/auth.js';
import { uploadPartBytes, partCount } from '../../ui/publisher/archive.js';
import { createPublisherRecords } from '../publisher/records.js';
import { draftFields, uploadFields } from '../publisher/fields.js';
import { createUploads } from '../publisher/uploads.js';
import { createReview, requireAdmin } from '../publisher/review.js';
import { notNewer } from '../lib/catalogue.js';
import { compareVersions } from '../../ui/store/versions.js';

export const PUBLISHER_TEXTS = Object.freeze({
  notListed: 'Your account is not a listed ULVARA publisher.',
  noGame: 'This game is not one of your submissions.',
  noRelease: 'This release is not one of your submissions.',
  underReview: 'This game is under review. Wait for the decision before uploading another build.',
  notSubmittable: 'This game cannot be submitted for review in its current state.',
  noBuild: 'Upload at least one build before submitting.',
  releaseNotSubmittable: 'Only a draft or rejected release of an approved game can be submitted for review.',
  higherVersion: 'Choose a higher version.',
});

const EDITABLE = ['draft', 'changes_requested', 'rejected'];
// The builds a first submission may name: not yet published nor superseded.
const SUBMITTABLE_BUILDS = ['draft', 'processing', 'changes_requested', 'rejected'];

// A record id from the path: decimal digits only.
const idOf = (text) => (/^[0-9]{1,15}$/.test(text) ? Number(text) : null);

const now = () => new Date().toISOString();

export function register(service) {
  const { router, control, catalogue, users } = service;
  const records = createPublisherRecords(service.db, service.schemas);
  const uploads = createUploads({ records, dataDir: service.dataDir, sessions: service.sessions, silenceMs: service.partSilenceMs });
  const review = createReview({ records, uploads, catalogue, users });
  service.onReset(() => uploads.reset());
  service.onClose(() => uploads.close());

  function requirePublisher(ctx) {
    const { user } = requireUser(ctx);
    if (!user.listedPublisher) throw new ServiceError(403, PUBLISHER_TEXTS.notListed, 'PUBLISHER_ONLY');
    return user;
  }

  function ownGame(user, id) {
    const game = records.game(idOf(id));
    if (!game || game.publisher_id !== user.id) throw new ServiceError(404, PUBLISHER_TEXTS.noGame, 'NOT_FOUND');
    return game;
  }

  router.add('GET', '/api/publisher/games', (ctx) => {
    const user = requirePublisher(ctx);
    return { body: { games: records.gamesOf(user.id) } };
  });

  router.add('POST', '/api/publisher/games', async (ctx) => {
    const user = requirePublisher(ctx);
    const game = records.createGame(user.id, draftFields(await ctx.body()));
    return { status: 201, body: { game } };
  });

  router.add('POST', '/api/publisher/games/:id/submit', (ctx) => {
    const user = requirePublisher(ctx);
    const game = ownGame(user, ctx.params.id);
    if (!EDITABLE.includes(game.status)) throw new ServiceError(409, PUBLISHER_TEXTS.notSubmittable, 'NOT_SUBMITTABLE');
    // The newest build is the one submitted, named in the submission: what the review sees
    // and the approval publishes, whatever is uploaded later. It reads as under review too.
    const build = records.releasesOf(game.id).find((release) => SUBMITTABLE_BUILDS.includes(release.status));
    if (!build) throw new ServiceError(409, PUBLISHER_TEXTS.noBuild, 'NO_BUILD');
    const submitted = records.transaction(() => {
      if (!records.setGameStatus(game.id, EDITABLE, 'pending_review', { submitted_at: now(), submitted_release_id: build.id })) return false;
      records.setReleaseStatus(build.id, SUBMITTABLE_BUILDS, 'processing', { submitted_at: now() });
      return true;
    });
    if (!submitted) throw new ServiceError(409, PUBLISHER_TEXTS.notSubmittable, 'NOT_SUBMITTABLE');
    return { body: { submitted: true, status: 'pending_review', releaseId: build.id, version: build.version } };
  });

  router.add('POST', '/api/publisher/games/:id/uploads', async (ctx) => {
    const user = requirePublisher(ctx);
    const game = ownGame(user, ctx.params.id);
    const build = uploadFields(await ctx.body());
    if (game.status === 'pending_review') throw new ServiceError(409, PUBLISHER_TEXTS.underReview, 'UNDER_REVIEW');
    // An update must be newer than what players have; said before any byte is sent.
    const published = game.slug ? catalogue.currentVersion(game.slug) : null;
    if (published !== null && compareVersions(build.version, published) !== 1) throw notNewer(build.version, published, PUBLISHER_TEXTS.higherVersion);
    const session = uploads.open(user, game, build);
    return { status: 201, body: { uploadSessionId: session.id, partSize: uploadPartBytes, partCount: partCount(session.size) } };
  });

  router.add('GET', '/api/publisher/uploads/:id', async (ctx) => ({ body: await uploads.describe(requirePublisher(ctx), ctx.params.id) }));

  // The part route authenticates after its scripted fault had its say (an expired token).
  router.add('PUT', '/api/publisher/uploads/:id/parts/:n', (ctx) => (
    uploads.receivePart(ctx, (request) => ({ user: requirePublisher(request) }), ctx.params.id, ctx.params.n)));

  router.add('POST', '/api/publisher/uploads/:id/complete', async (ctx) => {
    const releaseId = await uploads.complete(requirePublisher(ctx), ctx.params.id);
    return { body: { releaseId, status: 'completed' } };
  });

  router.add('POST', '/api/publisher/releases/:id/submit', (ctx) => {
    const user = requirePublisher(ctx);
    const release = records.release(idOf(ctx.params.id));
    const game = release && records.game(release.game_id);
    if (!game || game.publisher_id !== user.id) throw new ServiceError(404, PUBLISHER_TEXTS.noRelease, 'NOT_FOUND');
    if (game.status !== 'approved' || !records.setReleaseStatus(release.id, ['draft', 'rejected'], 'processing', { submitted_at: now() })) {
      throw new ServiceError(409, PUBLISHER_TEXTS.releaseNotSubmittable, 'NOT_SUBMITTABLE');
    }
    return { body: { submitted: true, status: 'processing' } };
  });

  function requireAdminUser(ctx) {
    const { user } = requireUser(ctx);
    requireAdmin(user);
    return user;
  }

  router.add('GET', '/api/admin/reviews', (ctx) => {
    requireAdminUser(ctx);
    return { body: { reviews: review.queue() } };
  });
  router.add('POST', '/api/admin/reviews/:id/decision', async (ctx) => {
    const admin = requireAdminUser(ctx);
    return { body: await review.decideGame(admin, idOf(ctx.params.id), await ctx.body()) };
  });
  router.add('POST', '/api/admin/releases/:id/decision', async (ctx) => {
    const admin = requireAdminUser(ctx);
    return { body: await review.decideRelease(admin, idOf(ctx.params.id), await ctx.body()) };
  });

  control('POST', '/upload-faults', async (ctx) => {
    const body = await ctx.body();
    const specs = Array.isArray(body.faults) ? body.faults : [body];
    return { body: { ids: specs.map((spec) => uploads.addFault(spec)) } };
  });
  control('GET', '/upload-faults', () => ({ body: { faults: uploads.faults() } }));
  control('DELETE', '/upload-faults', () => {
    uploads.clearFaults();
    return { body: { ok: true } };
  });
  control('GET', '/uploads', () => ({
    body: { uploads: records.sessions().map((session) => ({ ...session, parts: records.parts(session.id) })) },
  }));
  control('POST', '/uploads/expire', async (ctx) => {
    const { sessionId } = await ctx.body();
    if (sessionId !== undefined && typeof sessionId !== 'string') throw new ServiceError(400, 'sessionId must be a text.', 'INVALID_REQUEST');
    return { body: { expired: records.expireSessions(sessionId) } };
  });
  control('POST', '/uploads/drop-parts', async (ctx) => {
    const { sessionId, parts } = await ctx.body();
    if (typeof sessionId !== 'string' || (parts !== undefined && (!Array.isArray(parts) || !parts.every(Number.isInteger)))) {
      throw new ServiceError(400, 'Give a sessionId and, optionally, a list of part numbers.', 'INVALID_REQUEST');
    }
    return { body: { removed: await uploads.dropParts(sessionId, parts) } };
  });
}
