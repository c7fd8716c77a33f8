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
  busy: 'Another administrator is recording a decision for this submission right now.',
  noBuild: 'This game has no uploaded build to publish.',
});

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
    const games = records.pendingGames().map((game) => reviewItem(game, records.releasesOf(game.id)[0], 'game'));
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

  async function publishRelease(slug, release) {
    await catalogue.publishVersion(slug, {
      version: release.version,
      archive: uploads.archivePath(release),
      executable: release.executable_path === '' ? null : release.executable_path,
      releaseNotes: release.release_notes,
    });
  }

  // A new game: publishes it with its newest build, which becomes its first version.
  async function approveGame(game) {
    const release = records.releasesOf(game.id).find((candidate) => ['draft', 'processing', 'rejected'].includes(candidate.status));
    if (!release) throw new ServiceError(409, REVIEW_TEXTS.noBuild, 'NO_BUILD');
    // The slug is kept at once, so that a retry after a failed copy publishes under the same one.
    let slug = game.slug;
    if (!slug) {
      slug = slugFromTitle(game.title, (candidate) => records.slugTaken(candidate) || catalogue.record(candidate) !== null);
      records.setGameSlug(game.id, slug);
    }
    if (!catalogue.record(slug)) {
      const publisher = users.byId(game.publisher_id);
      catalogue.publishGame({
        slug,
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
      });
    }
    await publishRelease(slug, release);
    return release;
  }

  async function decideGame(admin, gameId, body) {
    const { action, note } = decisionFields(body);
    const game = records.game(gameId);
    if (!game) throw new ServiceError(404, REVIEW_TEXTS.noGame, 'NOT_FOUND');
    return decideOnce(`game:${game.id}`, async () => {
      const current = records.game(game.id);
      if (current.status !== 'pending_review') throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
      const published = action === 'approved' ? await approveGame(current) : null;
      records.transaction(() => {
        records.setGameStatus(game.id, ['pending_review'], action, { latest_review_note: note });
        if (published) {
          records.setReleaseStatus(published.id, ['draft', 'processing', 'rejected'], 'published');
          for (const other of records.releasesOf(game.id)) {
            if (other.id !== published.id) records.setReleaseStatus(other.id, ['draft', 'processing'], 'superseded');
          }
        } else {
          // The build that went to review with the game shares the game's decision.
          for (const sent of records.releasesOf(game.id)) records.setReleaseStatus(sent.id, ['processing'], action);
        }
        records.recordDecision({ gameId: game.id, releaseId: published?.id, adminId: admin.id, action, note });
      });
      return { decided: true, status: action, ...(published ? { slug: records.game(game.id).slug } : {}) };
    });
  }

  async function decideRelease(admin, releaseId, body) {
    const { action, note } = decisionFields(body);
    const release = records.release(releaseId);
    if (!release) throw new ServiceError(404, REVIEW_TEXTS.noRelease, 'NOT_FOUND');
    return decideOnce(`release:${release.id}`, async () => {
      const current = records.release(release.id);
      const game = records.game(current.game_id);
      if (current.status !== 'processing' || game.status !== 'approved') throw new ServiceError(409, REVIEW_TEXTS.decided, 'ALREADY_DECIDED');
      if (action === 'approved') await publishRelease(game.slug, current);
      const status = action === 'approved' ? 'published' : action;
      records.transaction(() => {
        records.setReleaseStatus(current.id, ['processing'], status);
        records.setReviewNote(game.id, note);
        records.recordDecision({ gameId: game.id, releaseId: current.id, adminId: admin.id, action, note });
      });
      return { decided: true, status };
    });
  }

  return { queue, decideGame, decideRelease };
}
