// The publishers' submissions in the service's database: game drafts, their releases (one per
// uploaded build), the upload sessions with the parts they hold, and the review decisions.
//
//   const records = createPublisherRecords(service.db, service.schemas);
//   const game = records.createGame(user.id, fields);
//   records.gamesOf(user.id);   // with their releases, newest first

const SCHEMA = [
  `CREATE TABLE publisher_games (
    id INTEGER PRIMARY KEY,
    publisher_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    genre TEXT NOT NULL,
    short_description TEXT NOT NULL,
    description TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    languages TEXT NOT NULL,
    platforms TEXT NOT NULL,
    logo_url TEXT NOT NULL,
    screenshots TEXT NOT NULL,
    requirements TEXT NOT NULL,
    content_notes TEXT NOT NULL,
    declared_archive TEXT,
    status TEXT NOT NULL DEFAULT 'draft',
    latest_review_note TEXT NOT NULL DEFAULT '',
    slug TEXT UNIQUE,
    submitted_at TEXT,
    created_at TEXT NOT NULL
  )`,
  `CREATE TABLE publisher_releases (
    id INTEGER PRIMARY KEY,
    game_id INTEGER NOT NULL REFERENCES publisher_games (id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft',
    release_notes TEXT NOT NULL,
    executable_path TEXT NOT NULL,
    archive_name TEXT NOT NULL,
    archive_size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    archive_file TEXT NOT NULL,
    submitted_at TEXT,
    created_at TEXT NOT NULL,
    UNIQUE (game_id, version)
  )`,
  `CREATE TABLE upload_sessions (
    id TEXT PRIMARY KEY,
    game_id INTEGER NOT NULL REFERENCES publisher_games (id) ON DELETE CASCADE,
    publisher_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    file_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    version TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    release_notes TEXT NOT NULL,
    executable_path TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'uploading',
    failure TEXT NOT NULL DEFAULT '',
    release_id INTEGER REFERENCES publisher_releases (id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
  )`,
  `CREATE TABLE upload_parts (
    session_id TEXT NOT NULL REFERENCES upload_sessions (id) ON DELETE CASCADE,
    part_number INTEGER NOT NULL,
    size INTEGER NOT NULL,
    etag TEXT NOT NULL,
    received_at TEXT NOT NULL,
    PRIMARY KEY (session_id, part_number)
  )`,
  `CREATE TABLE review_decisions (
    id INTEGER PRIMARY KEY,
    game_id INTEGER NOT NULL REFERENCES publisher_games (id) ON DELETE CASCADE,
    release_id INTEGER REFERENCES publisher_releases (id) ON DELETE CASCADE,
    admin_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    note TEXT NOT NULL,
    decided_at TEXT NOT NULL
  )`,
  // The build a submission names: the one its review sees and its approval publishes.
  'ALTER TABLE publisher_games ADD COLUMN submitted_release_id INTEGER REFERENCES publisher_releases (id) ON DELETE SET NULL',
  `UPDATE publisher_games SET submitted_release_id = (SELECT r.id FROM publisher_releases r WHERE r.game_id = publisher_games.id
    AND r.status IN ('draft', 'processing', 'rejected') ORDER BY r.id DESC LIMIT 1) WHERE status = 'pending_review'`,
];

export const TABLES = Object.freeze(['publisher_games', 'publisher_releases', 'upload_sessions', 'upload_parts', 'review_decisions']);

const now = () => new Date().toISOString();

// Platforms are stored by key and listed by name.
const PLATFORM_NAMES = Object.freeze({ windows: 'Windows' });

function parseList(text) {
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

export function createPublisherRecords(db, schemas) {
  schemas.define('publisher', { steps: SCHEMA, tables: TABLES });

  const selectGame = db.prepare('SELECT * FROM publisher_games WHERE id = ?');
  const selectReleases = db.prepare('SELECT * FROM publisher_releases WHERE game_id = ? ORDER BY id DESC');
  const selectRelease = db.prepare('SELECT * FROM publisher_releases WHERE id = ?');
  const selectSession = db.prepare('SELECT * FROM upload_sessions WHERE id = ?');
  const selectParts = db.prepare('SELECT part_number, size, etag FROM upload_parts WHERE session_id = ? ORDER BY part_number');

  // A game as GET /api/publisher/games lists it: with its releases, newest first.
  function submission(row) {
    const releases = selectReleases.all(row.id);
    return {
      id: row.id,
      title: row.title,
      genre: row.genre,
      platforms: parseList(row.platforms).map((platform) => PLATFORM_NAMES[platform] ?? platform),
      price_cents: row.price_cents,
      short_description: row.short_description,
      description: row.description,
      languages: parseList(row.languages),
      status: row.status,
      latest_review_note: row.latest_review_note,
      slug: row.slug,
      created_at: row.created_at,
      release_count: releases.length,
      release_versions: releases.map((release) => release.version).join(', '),
      releases: releases.map((release) => ({
        id: release.id,
        version: release.version,
        status: release.status,
        created_at: release.created_at,
        release_notes: release.release_notes,
      })),
    };
  }

  return {
    game: (id) => selectGame.get(id) ?? null,
    release: (id) => selectRelease.get(id) ?? null,
    releasesOf: (gameId) => selectReleases.all(gameId),
    gamesOf: (publisherId) => db.prepare('SELECT * FROM publisher_games WHERE publisher_id = ? ORDER BY id DESC').all(publisherId).map(submission),

    createGame(publisherId, fields) {
      const { lastInsertRowid } = db.prepare(`INSERT INTO publisher_games
        (publisher_id, title, genre, short_description, description, price_cents, languages, platforms, logo_url,
         screenshots, requirements, content_notes, declared_archive, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
        publisherId, fields.title, fields.genre, fields.shortDescription, fields.description, fields.priceCents,
        JSON.stringify(fields.languages), JSON.stringify(fields.platforms), fields.logoUrl, JSON.stringify(fields.screenshots),
        JSON.stringify(fields.requirements), fields.contentNotes, fields.archive ? JSON.stringify(fields.archive) : null, now(),
      );
      return submission(selectGame.get(lastInsertRowid));
    },

    // Moves a game from one of `from` to `to`; false when it was in none of them.
    setGameStatus(id, from, to, extra = {}) {
      const sets = ['status = ?', ...Object.keys(extra).map((column) => `${column} = ?`)];
      const marks = from.map(() => '?').join(', ');
      return db.prepare(`UPDATE publisher_games SET ${sets.join(', ')} WHERE id = ? AND status IN (${marks})`)
        .run(to, ...Object.values(extra), id, ...from).changes === 1;
    },
    setReleaseStatus(id, from, to, extra = {}) {
      const sets = ['status = ?', ...Object.keys(extra).map((column) => `${column} = ?`)];
      const marks = from.map(() => '?').join(', ');
      return db.prepare(`UPDATE publisher_releases SET ${sets.join(', ')} WHERE id = ? AND status IN (${marks})`)
        .run(to, ...Object.values(extra), id, ...from).changes === 1;
    },
    setGameSlug: (id, slug) => db.prepare('UPDATE publisher_games SET slug = ? WHERE id = ?').run(slug, id),
    setReviewNote: (id, note) => db.prepare('UPDATE publisher_games SET latest_review_note = ? WHERE id = ?').run(note, id),
    slugTaken: (slug) => db.prepare('SELECT 1 FROM publisher_games WHERE slug = ?').pluck().get(slug) === 1,

    session: (id) => selectSession.get(id) ?? null,
    createSession(fields) {
      db.prepare(`INSERT INTO upload_sessions
        (id, game_id, publisher_id, file_name, size, version, sha256, release_notes, executable_path, created_at, expires_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
        fields.id, fields.gameId, fields.publisherId, fields.fileName, fields.size, fields.version, fields.sha256,
        fields.releaseNotes, fields.executablePath, now(), fields.expiresAt,
      );
      return selectSession.get(fields.id);
    },
    failSession: (id, failure) => db.prepare("UPDATE upload_sessions SET status = 'failed', failure = ? WHERE id = ?").run(failure, id),
    expireSessions: (id) => (id === undefined
      ? db.prepare("UPDATE upload_sessions SET expires_at = ? WHERE status = 'uploading'").run(now()).changes
      : db.prepare('UPDATE upload_sessions SET expires_at = ? WHERE id = ?').run(now(), id).changes),
    sessions: () => db.prepare('SELECT * FROM upload_sessions ORDER BY created_at').all(),
    // Sessions open for parts whose time is up at `at` (an ISO time).
    expiredSessions: (at) => db.prepare("SELECT id FROM upload_sessions WHERE status = 'uploading' AND expires_at <= ?").pluck().all(at),
    // An expired session keeps its row, so that its requests answer 410, and loses its parts.
    closeExpired: db.transaction((id) => {
      db.prepare("UPDATE upload_sessions SET status = 'expired' WHERE id = ? AND status = 'uploading'").run(id);
      db.prepare('DELETE FROM upload_parts WHERE session_id = ?').run(id);
    }),
    parts: (sessionId) => selectParts.all(sessionId),
    savePart: (sessionId, n, size, etag) => db.prepare(`INSERT INTO upload_parts (session_id, part_number, size, etag, received_at)
      VALUES (?, ?, ?, ?, ?) ON CONFLICT (session_id, part_number) DO UPDATE SET size = excluded.size, etag = excluded.etag,
      received_at = excluded.received_at`).run(sessionId, n, size, etag, now()),
    forgetPart: (sessionId, n) => db.prepare('DELETE FROM upload_parts WHERE session_id = ? AND part_number = ?').run(sessionId, n),

    // The session's build becomes a draft release of its game, in one step with the session.
    completeSession: db.transaction((session, archiveFile) => {
      const { lastInsertRowid } = db.prepare(`INSERT INTO publisher_releases
        (game_id, version, release_notes, executable_path, archive_name, archive_size, sha256, archive_file, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
        session.game_id, session.version, session.release_notes, session.executable_path, session.file_name, session.size,
        session.sha256, archiveFile, now(),
      );
      db.prepare("UPDATE upload_sessions SET status = 'completed', release_id = ? WHERE id = ?").run(lastInsertRowid, session.id);
      db.prepare('DELETE FROM upload_parts WHERE session_id = ?').run(session.id);
      return Number(lastInsertRowid);
    }),

    versionTaken: (gameId, version) => db.prepare('SELECT 1 FROM publisher_releases WHERE game_id = ? AND version = ?').pluck().get(gameId, version) === 1,

    // Submissions waiting for review: games first submitted, then update releases, oldest first.
    pendingGames: () => db.prepare("SELECT * FROM publisher_games WHERE status = 'pending_review' ORDER BY submitted_at, id").all(),
    pendingReleases: () => db.prepare(`SELECT r.* FROM publisher_releases r JOIN publisher_games g ON g.id = r.game_id
      WHERE r.status = 'processing' AND g.status = 'approved' ORDER BY r.submitted_at, r.id`).all(),
    recordDecision: (decision) => db.prepare(`INSERT INTO review_decisions (game_id, release_id, admin_id, action, note, decided_at)
      VALUES (?, ?, ?, ?, ?, ?)`).run(decision.gameId, decision.releaseId ?? null, decision.adminId, decision.action, decision.note, now()),
    transaction: (work) => db.transaction(work)(),
  };
}
