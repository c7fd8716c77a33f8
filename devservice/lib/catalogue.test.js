import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openDatabase, createSchemas } from './db.js';
import { createCatalogue } from './catalogue.js';

function openCatalogue(dataDir) {
  const db = openDatabase(join(dataDir, 'service.sqlite'));
  const schemas = createSchemas(db);
  schemas.define('users', { steps: ['CREATE TABLE users (id INTEGER PRIMARY KEY)'], tables: ['users'] });
  const catalogue = createCatalogue({ db, schemas, dataDir });
  schemas.seedNew();
  return { db, catalogue };
}

const packagesOf = (dataDir) => readdirSync(join(dataDir, 'packages')).sort();
const served = (dataDir, slug) => readFileSync(join(dataDir, 'packages', `${slug}.zip`), 'utf8');

test('a publication that fails publishes nothing: no game, no version, the package before it still served', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'ulvara-catalogue-'));
  const { db, catalogue } = openCatalogue(dataDir);
  const refuse = () => { throw new Error('the decision could not be recorded'); };

  await assert.rejects(catalogue.publishVersion('new-game', {
    version: '1.0.0', archive: Buffer.from('first'), newGame: { title: 'New Game' }, alongside: refuse,
  }), /could not be recorded/);
  assert.equal(catalogue.record('new-game'), null);
  assert.deepEqual(packagesOf(dataDir), []);

  await catalogue.publishVersion('new-game', { version: '1.0.0', archive: Buffer.from('first'), newGame: { title: 'New Game' } });
  await assert.rejects(catalogue.publishVersion('new-game', { version: '1.1.0', archive: Buffer.from('second'), alongside: refuse }));
  assert.deepEqual(catalogue.versions('new-game').map((version) => version.version), ['1.0.0']);
  assert.equal(served(dataDir, 'new-game'), 'first');
  assert.deepEqual(packagesOf(dataDir), ['new-game.json', 'new-game.zip']);
  assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'packages', 'new-game.json'), 'utf8')), { version: '1.0.0' });

  // Refused before anything is copied: a version or slug the catalogue does not take.
  for (const [slug, fields] of [['new-game', { version: '.1.0.previous' }], ['.hidden', { version: '1.0.0', newGame: { title: 'Hidden' } }]]) {
    await assert.rejects(catalogue.publishVersion(slug, { archive: Buffer.from('x'), ...fields }), /not beginning with "\."/);
  }
  assert.deepEqual(packagesOf(dataDir), ['new-game.json', 'new-game.zip']);
  db.close();
});

test('start-up removes the copies a killed publication left and puts back a package it replaced without committing', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'ulvara-catalogue-'));
  const first = openCatalogue(dataDir);
  first.catalogue.publishGame({ slug: 'kept', title: 'Kept' });
  first.catalogue.addVersion('kept', { version: '1.0.0' });
  first.catalogue.publishGame({ slug: 'committed', title: 'Committed' });
  first.catalogue.addVersion('committed', { version: '1.0.0' });
  first.catalogue.addVersion('committed', { version: '2.0.0' });
  first.db.close();

  const folder = join(dataDir, 'packages');
  mkdirSync(folder);
  const files = {
    // Killed between the renames and the commit: the new package is taken back.
    'kept.zip': 'new', 'kept.json': '{"version":"2.0.0"}',
    '.kept.0123456789ab.zip.previous': 'old', '.kept.0123456789ab.zip.json.previous': '{"version":"1.0.0"}',
    // Killed after the commit: the old one goes.
    'committed.zip': 'new', 'committed.json': '{"version":"2.0.0"}', '.committed.00112233aabb.zip.previous': 'old',
    // Killed while copying.
    '.star-run.a1b2c3d4e5f6.zip': 'partial', '.star-run.a1b2c3d4e5f6.zip.json': '{}',
    // Not ours to touch.
    'star-run.zip': 'sample', '.notes.txt': 'a note',
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);

  const second = openCatalogue(dataDir);
  assert.deepEqual(packagesOf(dataDir), ['.notes.txt', 'committed.json', 'committed.zip', 'kept.json', 'kept.zip', 'star-run.zip']);
  assert.deepEqual([served(dataDir, 'kept'), served(dataDir, 'committed')], ['old', 'new']);
  assert.equal(readFileSync(join(folder, 'kept.json'), 'utf8'), '{"version":"1.0.0"}');
  second.db.close();
});
