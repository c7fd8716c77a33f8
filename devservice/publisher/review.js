// The administrators' review: the queue of submitted games and update releases, and one
// decision per submission. An approval publishes the game or release to the catalogue, whose
// package route then serves the uploaded build to the players who own the game.
//
//   const review = createReview({ records, uploads, catalogue, users });
//   review.queue();                                   // what GET /api/admin/reviews lists
//   await review.decideGame(admin, gameId, { action: 'approved', note: '' });

import { ServiceError } from '../lib/http.js';

export const ACTIONS = Object.freeze(['approved', 'changes_requested', 'rejected']);

export const REVIEW_TEXTS = Object.freeze({
  adminsOnly: 'Only ULVARA administrators can review submissions.',
  badAction: 'Choose approve, request changes or reject.',
  longNote: 'A reviewer note has at most 2,000 characters.',
  noteNeeded: 'Add a note before rejecting or requesting changes.',
  noGame: 'This submission does not exist.',
  noRelease: 'This release does not exist.',
  decided: 'Another administrator already recorded a decision for this submission.',
  notSubmitted: 'This game was not submitted for review.',
  releaseNotSubmitted: 'This release was not submitted for review.',
  busy: 'Another administrator is recording a decision for this submission right now.',
  noBuild: 'This game has no uploaded build to publish.',
  buildMissing: (version) => `The uploaded build of version ${version} is missing on the service. Request changes so that the publisher uploads it again.`,
});

// The builds a submission may name (see the submit route).
const CANDIDATES = ['draft', 'processing', 'rejected'];

// A catalogue slug from a title: lower-case words joined by "-", at most 80 characters.
export function slugFromTitle(title, taken) {
  const base = title.toLowerCase().normalize('NFKD').replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 72).replace(/-+$/, '') || 'game';
  for (let n = 1; ; n++) {
    const slug = n === 1 ? base : `${base}-${n}`;
    if (!taken(slug)) return slug;
  }
}

function decisionFields(body) {
  const { action, note = '' } = body;
  if (!ACTIONS.includes(action)) throw new ServiceError(400, REVIEW_TEXTS.badAction, 'INVALID_DECISION');
  if (typeof note !== 'string' || note.length > 2000) throw new ServiceError(400, REVIEW_TEXTS.longNote, 'INVALID_DECISION');
  if (action !== 'approved' && note.trim() === '') throw new ServiceError(400, REVIEW_TEXTS.noteNeeded, 'NOTE_REQUIRED');
  return { action, note };
}

export function requireAdmin(user) {
  if (user.role !== 'admin') throw new ServiceError(403, REVIEW_TEXTS.adminsOnly, 'ADMIN_ONLY');
}

export function createReview({ records, uploads, catalogue, users }) {
  // One decision at a time per submission: a second administrator meanwhile is refused.
  const deciding = new Set();

  function reviewItem(game, release, type) {
    const publisher = users.byId(game.publisher_id);
    return {
      id: game.id,
      review_type: type,
      ...(type === 'release' ? { release_id: release.id, release_version: release.version } : {}),
      title: game.title,
      publisher_email: publisher?.email ?? '',
      genre: game.genre,
      build_version: release?.version ?? '',
      archive_name: release?.archive_name ?? '',
      description: game.description,
      short_description: game.short_description,
      price_cents: game.price_cents,
      archive_size: release?.archive_size ?? 0,
      sha256: release?.sha256 ?? '',
      screenshots_json: game.screenshots,
      release_notes: release?.release_notes ?? '',
      executable_path: release?.executable_path ?? '',
      submitted_at: (type === 'release' ? release.submitted_at : game.submitted_at) ?? '',
    };
  }

  function queue() {
    const games = records.pendingGames().map((game) => reviewItem(game, submittedBuild(game), 'game'));
    const releases = records.pendingReleases().map((release) => reviewItem(records.game(release.game_id), release, 'release'));
    return [...games, ...releases].sort((a, b) => a.submitted_at.localeCompare(b.submitted_at));
  }

  async function decideOnce(key, work) {
    if (deciding.has(key)) throw new ServiceError(409, REVIEW_TEXTS.busy, 'DECISION_BUSY');
    deciding.add(key);
    try {
      return await work();
    } finally {
      deciding.delete(key);
    }
  }

  // The build the game's submission named, while it can still be published.
  function submittedBuild(game) {
    const release = game.submitted_release_id === null ? null : records.release(game.submitted_release_id);
    return release && CANDIDATES.includes(release.status) ? release : null;
  }

  // Publishes the release's build, and with it, in one transaction, whatever `alongside`
  // records (and the game itself with `newGame`): all of it or nothing. A build that is not
  // newer than the published version is refused, so an approval never takes the game back.
  async function publishRelease(slug, release, { newGame = null, alongside }) {
    try {
      await catalogue.publishVersion(slug, {
        version: release.version,
        archive: uploads.archivePath(release),
        executable: release.executable_path === '' ? null : release.executable_path,
        releaseNotes: release.release_notes,
        onlyNewer: true,
        newGame,
        alongside,
      });
    } catch (error) {
      if (error?.code === 'ENOENT') throw new ServiceError(409, REVIEW_TEXTS.buildMissing(release.version), 'BUILD_MISSING');
      throw error;
    }
  }

  // The catalogue fields of a game about to be published for the first time.
  function catalogueFields(game) {
    const publisher = users.byId(game.publisher_id);
    return {
      title: game.title,
      publisher: publisher?.username ?? '',
      publisher_id: game.publisher_id,
      genre: game.genre,
      platforms: JSON.parse(game.platforms),
      short_description: game.short_description,
      description: game.description,
      languages: JSON.parse(game.languages),
      price_cents: game.price_cents,
      currency: 'EUR',
      logo_url: game.logo_url,
      screenshots: JSON.parse(game.screenshots),
      requirements: JSON.parse(game.requirements),
    };
  }

  // The game's status and the decision, and for an approval the build the submission named,
  // published with the game in the same transaction.
  async function decideGame(admin, gameId, body) {
    const { action, note } = decisionFields(body);
    const game = gameId === null ? null : records.game(gameId);
    if (!game) throw new ServiceError(404, REVIEW_TEXTS.noGame, 'NOT_FOUND');
    return decideOnce(`game:${game.id}`, async () => {
      const current = records.game(game.id);
      if (current.status === 'draft') throw new ServiceError(409, REVIEW_TEXTS.notSubmitted, 'NOT_SUBMITTED');
      if (current.status !== 'pending_review') throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
      const published = action === 'approved' ? submittedBuild(current) : null;
      if (action === 'approved' && !published) throw new ServiceError(409, REVIEW_TEXTS.noBuild, 'NO_BUILD');
      const record = () => {
        if (!records.setGameStatus(game.id, ['pending_review'], action, { latest_review_note: note })) {
          throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
        }
        if (published) {
          records.setReleaseStatus(published.id, CANDIDATES, 'published');
          for (const other of records.releasesOf(game.id)) {
            if (other.id !== published.id) records.setReleaseStatus(other.id, ['draft', 'processing'], 'superseded');
          }
        } else {
          // The build that went to review with the game shares the game's decision.
          for (const sent of records.releasesOf(game.id)) records.setReleaseStatus(sent.id, ['processing'], action);
        }
        records.recordDecision({ gameId: game.id, releaseId: published?.id, adminId: admin.id, action, note });
      };
      if (!published) {
        records.transaction(record);
        return { decided: true, status: action };
      }
      // The slug is kept at once, so that a retry after a failed copy publishes under the same one.
      let slug = current.slug;
      if (!slug) {
        slug = slugFromTitle(current.title, (candidate) => records.slugTaken(candidate) || catalogue.record(candidate) !== null);
        records.setGameSlug(game.id, slug);
      }
      const newGame = catalogue.record(slug) ? null : catalogueFields(current);
      await publishRelease(slug, published, { newGame, alongside: record });
      return { decided: true, status: action, slug };
    });
  }

  async function decideRelease(admin, releaseId, body) {
    const { action, note } = decisionFields(body);
    const release = releaseId === null ? null : records.release(releaseId);
    if (!release) throw new ServiceError(404, REVIEW_TEXTS.noRelease, 'NOT_FOUND');
    return decideOnce(`release:${release.id}`, async () => {
      const current = records.release(release.id);
      const game = records.game(current.game_id);
      if (current.status === 'draft') throw new ServiceError(409, REVIEW_TEXTS.releaseNotSubmitted, 'NOT_SUBMITTED');
      if (current.status !== 'processing' || game.status !== 'approved') throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
      const status = action === 'approved' ? 'published' : action;
      const record = () => {
        if (!records.setReleaseStatus(current.id, ['processing'], status)) throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
        records.setReviewNote(game.id, note);
        records.recordDecision({ gameId: game.id, releaseId: current.id, adminId: admin.id, action, note });
      };
      if (action === 'approved') await publishRelease(game.slug, current, { alongside: record });
      else records.transaction(record);
      return { decided: true, status };
    });
  }

  return { queue, decideGame, decideRelease };
}
