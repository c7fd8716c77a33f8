// The catalogue: published games, their versions with the packages the download route serves,
// and which account owns which game. Other modules reach it as `service.catalogue`:
//
//   const game = catalogue.publishGame({ slug: 'star-run', title: 'Star Run', price_cents: 0 });
//   await catalogue.publishVersion('star-run', { version: '1.1.0', archive: '/tmp/upload.zip' });
//   catalogue.grantOwnership(user.id, ['star-run']);
//   catalogue.owns(user.id, 'star-run');                 // true
//   catalogue.records(user.id, { origin });              // what GET /api/discover lists
//
// Image addresses stored with a leading "/" are the service's own files (GET /media/…); they are
// made absolute with the origin of the request that asks, since the page runs elsewhere.

import { createHash, randomBytes } from 'node:crypto';
import { createReadStream, existsSync, linkSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { copyFile } from 'node:fs/promises';
import { join } from 'node:path';
import { ServiceError } from './http.js';
import { isSlug } from '../packages/catalog.js';
import { compareVersions } from '../../ui/store/versions.js';

const SCHEMA = [
  `CREATE TABLE games (
    id INTEGER PRIMARY KEY,
    slug TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    publisher TEXT NOT NULL DEFAULT '',
    publisher_id INTEGER REFERENCES users (id) ON DELETE SET NULL,
    genre TEXT NOT NULL DEFAULT '',
    platforms TEXT NOT NULL DEFAULT '["windows"]',
    short_description TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    languages TEXT NOT NULL DEFAULT '[]',
    price_cents INTEGER NOT NULL DEFAULT 0 CHECK (price_cents >= 0),
    currency TEXT NOT NULL DEFAULT 'EUR',
    logo_url TEXT NOT NULL DEFAULT '',
    screenshots TEXT NOT NULL DEFAULT '[]',
    requirements TEXT NOT NULL DEFAULT '{}',
    banner_url TEXT NOT NULL DEFAULT '',
    header_image TEXT NOT NULL DEFAULT '',
    hero_image TEXT NOT NULL DEFAULT '',
    cover_url TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
  )`,
  `CREATE TABLE game_versions (
    id INTEGER PRIMARY KEY,
    game_id INTEGER NOT NULL REFERENCES games (id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    release_notes TEXT NOT NULL DEFAULT '',
    executable TEXT,
    size_bytes INTEGER,
    sha256 TEXT,
    created_at TEXT NOT NULL,
    UNIQUE (game_id, version)
  )`,
  `CREATE TABLE game_ownership (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    game_id INTEGER NOT NULL REFERENCES games (id) ON DELETE CASCADE,
    source TEXT NOT NULL,
    acquired_at TEXT NOT NULL,
    PRIMARY KEY (user_id, game_id)
  )`,
  'CREATE INDEX game_ownership_game ON game_ownership (game_id)',
];

const TEXT_FIELDS = Object.freeze({
  title: 120, publisher: 120, genre: 60, short_description: 300, description: 20000,
  logo_url: 2000, banner_url: 2000, header_image: 2000, hero_image: 2000, cover_url: 2000,
});
const LIST_FIELDS = Object.freeze({ platforms: 10, languages: 40, screenshots: 20 });
const REQUIREMENT_KEYS = Object.freeze(['os', 'processor', 'memory', 'graphics', 'storage']);
const CURRENCY = /^[A-Z]{3}$/;
const MAX_PRICE_CENTS = 100_000_00;

const invalid = (message) => new ServiceError(400, message, 'INVALID_GAME');

// The refusal of a version that would take a game back: versions compare as the page compares
// them, so what players are offered as an update is always newer than what they have.
export const notNewer = (version, published, advice = '') => new ServiceError(409,
  `Version ${version} is not newer than the published version ${published}.${advice ? ` ${advice}` : ''}`, 'VERSION_NOT_NEWER');

// The columns of a game from publishing fields, every value checked; what is not given is left
// out (the table's defaults, or the value it has).
function gameColumns(fields) {
  if (!fields || typeof fields !== 'object') throw invalid('A game needs its fields as an object.');
  const columns = {};
  for (const [key, max] of Object.entries(TEXT_FIELDS)) {
    const value = fields[key];
    if (value === undefined) continue;
    if (typeof value !== 'string' || value.length > max) throw invalid(`${key} must be a text of at most ${max} characters.`);
    columns[key] = value;
  }
  for (const [key, max] of Object.entries(LIST_FIELDS)) {
    const value = fields[key];
    if (value === undefined) continue;
    if (!Array.isArray(value) || value.length > max || value.some((item) => typeof item !== 'string' || item.length > 2000)) {
      throw invalid(`${key} must be a list of at most ${max} texts.`);
    }
    columns[key] = JSON.stringify(value);
  }
  if (fields.requirements !== undefined) {
    const given = fields.requirements;
    if (!given || typeof given !== 'object' || Array.isArray(given)) throw invalid('requirements must be an object of texts.');
    const requirements = {};
    for (const key of REQUIREMENT_KEYS) {
      if (given[key] === undefined) continue;
      if (typeof given[key] !== 'string' || given[key].length > 300) throw invalid(`requirements.${key} must be a text.`);
      requirements[key] = given[key];
    }
    columns.requirements = JSON.stringify(requirements);
  }
  if (fields.price_cents !== undefined) {
    const price = fields.price_cents;
    if (!Number.isSafeInteger(price) || price < 0 || price > MAX_PRICE_CENTS) {
      throw invalid('price_cents must be a whole number from 0 to 10000000.');
    }
    columns.price_cents = price;
  }
  if (fields.currency !== undefined) {
    if (typeof fields.currency !== 'string' || !CURRENCY.test(fields.currency)) throw invalid('currency must be a three-letter code such as EUR.');
    columns.currency = fields.currency;
  }
  if (fields.publisher_id !== undefined && fields.publisher_id !== null && !Number.isSafeInteger(fields.publisher_id)) {
    throw invalid('publisher_id must be an account id.');
  }
  if (fields.publisher_id !== undefined) columns.publisher_id = fields.publisher_id;
  return columns;
}

function parseJson(text, fallback) {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

// "http://127.0.0.1:8787" for a request that came to that address; null when its Host is odd.
export function originOf(req) {
  const host = req.headers.host;
  if (typeof host !== 'string' || !/^[A-Za-z0-9.:[\]-]{1,300}$/.test(host)) return null;
  return `${req.socket.encrypted ? 'https' : 'http'}://${host}`;
}

const absolute = (address, origin) => (origin && address.startsWith('/') && !address.startsWith('//') ? origin + address : address);

// packages/.<slug>.<hex>.zip and its .json: a package being published; with ".previous": the
// package it replaces, kept until the publication committed.
const PUBLISHING = /^\.(.+)\.[0-9a-f]{12}\.zip(\.json)?(\.previous)?$/;

// Copies the archive next to its final place and measures it; answers the temporary path.
async function stageArchive(archive, folder, slug) {
  const staged = join(folder, `.${slug}.${randomBytes(6).toString('hex')}.zip`);
  if (Buffer.isBuffer(archive)) writeFileSync(staged, archive, { flag: 'wx' });
  else await copyFile(archive, staged);
  const hash = createHash('sha256');
  let size = 0;
  try {
    for await (const chunk of createReadStream(staged)) {
      hash.update(chunk);
      size += chunk.length;
    }
  } catch (error) {
    rmSync(staged, { force: true });
    throw error;
  }
  return { staged, size, sha256: hash.digest('hex') };
}

export function createCatalogue({ db, schemas, dataDir, seed = () => {} }) {
  const packagesFolder = join(dataDir, 'packages');
  schemas.define('catalogue', { steps: SCHEMA, tables: ['games', 'game_versions', 'game_ownership'], seed: () => seed(api) });

  const selectGame = db.prepare('SELECT * FROM games WHERE slug = ?');
  const selectVersions = db.prepare('SELECT * FROM game_versions WHERE game_id = ? ORDER BY id');
  sweepPackages();
  const selectAllVersions = db.prepare('SELECT * FROM game_versions ORDER BY id');
  const selectOwned = db.prepare('SELECT 1 FROM game_ownership WHERE user_id = ? AND game_id = ?').pluck();
  const selectOwnedIds = db.prepare('SELECT game_id FROM game_ownership WHERE user_id = ?').pluck();
  const insertOwnership = db.prepare(`INSERT INTO game_ownership (user_id, game_id, source, acquired_at)
    VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING`);
  const insertVersion = db.prepare(`INSERT INTO game_versions
    (game_id, version, release_notes, executable, size_bytes, sha256, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)`);

  // Whether the version the served package of `slug` describes is recorded.
  function servedVersionRecorded(slug) {
    let meta;
    try {
      meta = JSON.parse(readFileSync(join(packagesFolder, `${slug}.json`), 'utf8'));
    } catch {
      return false;
    }
    const row = selectGame.get(slug);
    return Boolean(row) && selectVersions.all(row.id).some((known) => known.version === meta?.version);
  }

  // What a killed publication left: copies being staged go; a replaced package comes back unless
  // the publication that replaced it committed.
  function sweepPackages() {
    let names;
    try {
      names = readdirSync(packagesFolder);
    } catch {
      return;
    }
    const restore = new Map();
    const restoring = (slug) => {
      if (!restore.has(slug)) restore.set(slug, !servedVersionRecorded(slug));
      return restore.get(slug);
    };
    for (const name of names) {
      const found = PUBLISHING.exec(name);
      if (!found) continue;
      const [, slug, meta, previous] = found;
      const path = join(packagesFolder, name);
      if (previous && restoring(slug)) renameSync(path, join(packagesFolder, `${slug}${meta ? '.json' : '.zip'}`));
      else rmSync(path, { force: true });
    }
  }

  // The record the page reads, for one account (`owned`) and one origin (image addresses).
  function toRecord(row, versions, owned, origin) {
    const current = versions.at(-1);
    const requirements = parseJson(row.requirements, {});
    return {
      id: row.id,
      slug: row.slug,
      title: row.title,
      publisher: row.publisher,
      genre: row.genre,
      platforms: parseJson(row.platforms, ['windows']),
      short_description: row.short_description,
      description: row.description,
      languages: parseJson(row.languages, []),
      price_cents: row.price_cents,
      currency: row.currency,
      build_version: current ? current.version : '',
      owned,
      logo_url: absolute(row.logo_url, origin),
      screenshots: parseJson(row.screenshots, []).map((address) => absolute(address, origin)),
      requirements,
      banner_url: absolute(row.banner_url, origin),
      header_image: absolute(row.header_image, origin),
      hero_image: absolute(row.hero_image, origin),
      cover_url: absolute(row.cover_url, origin),
      created_at: row.created_at,
      releases: versions.map((version) => ({
        version: version.version,
        status: 'published',
        created_at: version.created_at,
        release_notes: version.release_notes,
      })).reverse(),
    };
  }

  function gameRow(slug) {
    const row = typeof slug === 'string' ? selectGame.get(slug) : undefined;
    if (!row) throw new ServiceError(404, 'This game is not in the catalogue.', 'GAME_NOT_FOUND');
    return row;
  }

  // The insertion of a new game, every field checked first; run it to insert the row.
  function gameInsertion(fields) {
    if (!isSlug(fields?.slug)) throw invalid('slug must be 1 to 80 letters, digits, ".", "_" or "-", not beginning with ".".');
    if (typeof fields.title !== 'string' || fields.title.trim() === '') throw invalid('A game needs a title.');
    const columns = gameColumns(fields);
    const names = ['slug', ...Object.keys(columns), 'created_at'];
    const values = [fields.slug, ...Object.values(columns), fields.created_at ?? new Date().toISOString()];
    const refuseTaken = () => {
      if (selectGame.get(fields.slug)) throw new ServiceError(409, `A game with the slug ${fields.slug} is already published.`, 'GAME_EXISTS');
    };
    refuseTaken();
    return () => {
      refuseTaken();
      db.prepare(`INSERT INTO games (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`).run(...values);
      return selectGame.get(fields.slug);
    };
  }

  // Publishes a new game (no version yet) and answers its record.
  function publishGame(fields) {
    gameInsertion(fields)();
    return record(fields.slug);
  }

  // Changes the store fields of a published game (not its slug); answers its record.
  function updateGame(slug, fields) {
    const row = gameRow(slug);
    if (fields?.title !== undefined && (typeof fields.title !== 'string' || fields.title.trim() === '')) throw invalid('A game needs a title.');
    const columns = gameColumns(fields);
    const names = Object.keys(columns);
    if (names.length > 0) {
      db.prepare(`UPDATE games SET ${names.map((name) => `${name} = ?`).join(', ')} WHERE id = ?`).run(...Object.values(columns), row.id);
    }
    return record(slug);
  }

  function checkVersionFields(row, version, releaseNotes, executable) {
    if (!isSlug(version)) throw invalid('version must be 1 to 80 letters, digits, ".", "_" or "-", not beginning with ".".');
    if (typeof releaseNotes !== 'string' || releaseNotes.length > 20000) throw invalid('releaseNotes must be a text.');
    if (executable !== null && (typeof executable !== 'string' || executable === '' || executable.length > 400)) {
      throw invalid('executable must be the path of the game\'s program inside the archive.');
    }
    if (selectVersions.all(row.id).some((known) => known.version === version)) {
      throw new ServiceError(409, `Version ${version} of ${row.slug} is already published.`, 'VERSION_EXISTS');
    }
  }

  // The version players get now, or null (an unknown game, or one without versions).
  function currentVersion(slug) {
    const row = typeof slug === 'string' ? selectGame.get(slug) : undefined;
    return row ? selectVersions.all(row.id).at(-1)?.version ?? null : null;
  }

  function refuseNotNewer(row, version) {
    const current = row.id === null ? undefined : selectVersions.all(row.id).at(-1);
    if (current && compareVersions(version, current.version) !== 1) throw notNewer(version, current.version);
  }

  // A new current version without a package of its own (the sample games' packages are laid
  // out by the build); answers {version, size_bytes, sha256}.
  function addVersion(slug, { version, releaseNotes = '', executable = null, createdAt } = {}) {
    const row = gameRow(slug);
    checkVersionFields(row, version, releaseNotes, executable);
    insertVersion.run(row.id, version, releaseNotes, executable, null, null, createdAt ?? new Date().toISOString());
    return { version, size_bytes: null, sha256: null };
  }

  // Publishes a new current version with its package (`archive`: a ZIP file's path or its
  // bytes), which the package route serves from then on; with `newGame` (publishing fields) the
  // game itself too, and `alongside` runs in the same transaction (a throw undoes it all). The
  // archive is copied beside the served package and renamed into place just before the commit,
  // the package it replaces kept until the commit succeeded and put back otherwise, so a
  // download never sees half a file and a failure publishes nothing. With `onlyNewer` a version
  // that is not newer than the current one is refused (checked again in the transaction, so
  // that of two publications at once the older one fails). Answers {version, size_bytes, sha256}.
  async function publishVersion(slug, { version, releaseNotes = '', executable = null, archive, createdAt, newGame = null, onlyNewer = false, alongside = () => {} } = {}) {
    const insertGame = newGame ? gameInsertion({ ...newGame, slug }) : null;
    const current = () => (insertGame ? { id: null, slug } : gameRow(slug));
    checkVersionFields(current(), version, releaseNotes, executable);
    if (onlyNewer) refuseNotNewer(current(), version);
    if (!Buffer.isBuffer(archive) && typeof archive !== 'string') throw invalid('A version needs its package archive.');
    mkdirSync(packagesFolder, { recursive: true });
    const { staged, size, sha256 } = await stageArchive(archive, packagesFolder, slug);
    const stagedMeta = `${staged}.json`;
    // The description first: a kill between the two renames leaves the old package described
    // by the new version, which start-up knows as not committed (see sweepPackages).
    const swap = [[stagedMeta, join(packagesFolder, `${slug}.json`)], [staged, join(packagesFolder, `${slug}.zip`)]]
      .map(([from, to]) => ({ from, to, kept: `${from}.previous` }));
    let placed = false;
    try {
      writeFileSync(stagedMeta, `${JSON.stringify(executable === null ? { version } : { version, executable })}\n`, { flag: 'wx' });
      db.transaction(() => {
        const row = insertGame ? insertGame() : current();
        // Checked again: another publication may have come in while the archive was copied.
        checkVersionFields(row, version, releaseNotes, executable);
        if (onlyNewer) refuseNotNewer(row, version);
        insertVersion.run(row.id, version, releaseNotes, executable, size, sha256, createdAt ?? new Date().toISOString());
        alongside();
        placed = true;
        for (const { from, to, kept } of swap) {
          if (existsSync(to)) linkSync(to, kept);
          renameSync(from, to);
        }
      })();
      placed = false;
    } finally {
      for (const { from, to, kept } of swap) {
        if (placed) {
          if (existsSync(kept)) renameSync(kept, to);
          else if (!existsSync(from)) rmSync(to, { force: true });
        }
        rmSync(kept, { force: true });
        rmSync(from, { force: true });
      }
    }
    return { version, size_bytes: size, sha256 };
  }

  function versionsByGame() {
    const byGame = new Map();
    for (const version of selectAllVersions.all()) {
      if (!byGame.has(version.game_id)) byGame.set(version.game_id, []);
      byGame.get(version.game_id).push(version);
    }
    return byGame;
  }

  // Every published game for one account (null: nobody), in catalogue order.
  function records(userId = null, { origin = null } = {}) {
    const owned = new Set(userId === null ? [] : selectOwnedIds.all(userId));
    const versions = versionsByGame();
    return db.prepare('SELECT * FROM games ORDER BY id').all()
      .map((row) => toRecord(row, versions.get(row.id) ?? [], owned.has(row.id), origin));
  }

  function record(slug, userId = null, { origin = null } = {}) {
    const row = selectGame.get(slug);
    if (!row) return null;
    const owned = userId !== null && selectOwned.get(userId, row.id) === 1;
    return toRecord(row, selectVersions.all(row.id), owned, origin);
  }

  // Records the account as owner of the games; answers the slugs it did not own before.
  const grantOwnership = db.transaction((userId, slugs, source = 'grant') => {
    const now = new Date().toISOString();
    return slugs.filter((slug) => insertOwnership.run(userId, gameRow(slug).id, source, now).changes === 1);
  });

  const api = {
    publishGame,
    updateGame,
    publishVersion,
    addVersion,
    currentVersion,
    records,
    record,
    grantOwnership,
    // Whether the account owns the game (false for a game that is not in the catalogue).
    owns(userId, slug) {
      const row = typeof slug === 'string' ? selectGame.get(slug) : undefined;
      return Boolean(row) && selectOwned.get(userId, row.id) === 1;
    },
    revokeOwnership(userId, slug) {
      return db.prepare('DELETE FROM game_ownership WHERE user_id = ? AND game_id = ?').run(userId, gameRow(slug).id).changes === 1;
    },
    // The records of the games the account owns, in catalogue order.
    ownedGames: (userId, options) => records(userId, options).filter((game) => game.owned),
    // The records of the games an account published, in catalogue order.
    publishedBy: (userId, options) => {
      const ids = new Set(db.prepare('SELECT id FROM games WHERE publisher_id = ?').pluck().all(userId));
      return records(null, options).filter((game) => ids.has(game.id));
    },
    // The versions of a game, oldest first: {version, release_notes, executable, size_bytes, sha256, created_at}.
    versions: (slug) => selectVersions.all(gameRow(slug).id).map(({ id, game_id: gameId, ...version }) => version),
    count: () => db.prepare('SELECT COUNT(*) FROM games').pluck().get(),
  };
  return api;
}
