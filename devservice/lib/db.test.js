import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Database from 'better-sqlite3';
import { openDatabase, createSchemas } from './db.js';

const folder = () => mkdtempSync(join(tmpdir(), 'ulvara-db-'));

function open(file, steps, seeds) {
  const db = openDatabase(file);
  const schemas = createSchemas(db);
  schemas.define('things', {
    steps,
    tables: ['things'],
    seed: () => { seeds.push('things'); db.prepare("INSERT INTO things (name) VALUES ('seeded')").run(); },
  });
  schemas.seedNew();
  return { db, schemas };
}

test('steps apply once, new steps apply on upgrade, seeds run only for new tables and on reset', () => {
  const file = join(folder(), 'service.sqlite');
  const seeds = [];
  const first = open(file, ['CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT)'], seeds);
  first.db.prepare("INSERT INTO things (name) VALUES ('added')").run();
  first.db.close();

  const upgraded = open(file, [
    'CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT)',
    "ALTER TABLE things ADD COLUMN colour TEXT NOT NULL DEFAULT 'grey'",
  ], seeds);
  assert.deepEqual(seeds, ['things']);
  assert.deepEqual(upgraded.db.prepare('SELECT name, colour FROM things ORDER BY id').all(),
    [{ name: 'seeded', colour: 'grey' }, { name: 'added', colour: 'grey' }]);

  upgraded.schemas.reset();
  assert.deepEqual(seeds, ['things', 'things']);
  assert.deepEqual(upgraded.db.prepare('SELECT id, name FROM things').all(), [{ id: 1, name: 'seeded' }]);
  upgraded.db.close();
});

test('a failing step leaves the schema as it was; a newer or foreign file is refused', () => {
  const file = join(folder(), 'service.sqlite');
  const db = openDatabase(file);
  const schemas = createSchemas(db);
  assert.throws(() => schemas.define('broken', { steps: ['CREATE TABLE a (x)', 'CREATE TABLE oops ('] }));
  assert.equal(db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'").pluck().get(), 0);
  schemas.define('users', { steps: [] });
  assert.throws(() => schemas.define('users', { steps: [] }), /defined twice/);
  db.close();

  const newer = new Database(file);
  newer.pragma('user_version = 99');
  newer.close();
  assert.throws(() => openDatabase(file), /newer service/);

  const junk = join(folder(), 'service.sqlite');
  writeFileSync(junk, 'not a database at all, just text that is long enough to have a header');
  assert.throws(() => openDatabase(junk), /not a database/);
});
