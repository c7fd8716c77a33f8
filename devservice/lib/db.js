// The service's database: one SQLite file in the data folder, in WAL mode, whose tables belong
// to the modules that declare them. A module names its schema as a list of steps; the steps not
// yet applied run at start, and its seed runs when its tables are new and at every test reset.
//
//   const db = openDatabase(join(dataDir, 'service.sqlite'));
//   const store = createSchemas(db);
//   store.define('carts', { steps: ['CREATE TABLE carts (…)'], tables: ['carts'], seed: () => {} });
//   store.reset();   // every module's rows deleted, then every seed again

import Database from 'better-sqlite3';

// The layout of the bookkeeping itself, kept in PRAGMA user_version.
const LAYOUT_VERSION = 1;

export function openDatabase(file) {
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.pragma('busy_timeout = 5000');
  const version = db.pragma('user_version', { simple: true });
  if (version > LAYOUT_VERSION) {
    db.close();
    throw new Error(`${file} was written by a newer service (layout ${version}); this one knows ${LAYOUT_VERSION}.`);
  }
  db.exec(`CREATE TABLE IF NOT EXISTS schema_steps (
    module TEXT NOT NULL,
    step INTEGER NOT NULL,
    applied_at TEXT NOT NULL,
    PRIMARY KEY (module, step)
  )`);
  db.pragma(`user_version = ${LAYOUT_VERSION}`);
  return db;
}

export function createSchemas(db) {
  const modules = [];
  const appliedSteps = db.prepare('SELECT COUNT(*) AS count FROM schema_steps WHERE module = ?').pluck();
  const recordStep = db.prepare('INSERT INTO schema_steps (module, step, applied_at) VALUES (?, ?, ?)');

  // Applies the module's missing steps in one transaction.
  function define(name, { steps, tables = [], seed = () => {} }) {
    if (modules.some((module) => module.name === name)) throw new Error(`Schema ${name} is defined twice`);
    const done = appliedSteps.get(name);
    if (done > steps.length) throw new Error(`Schema ${name} has ${done} steps applied but knows only ${steps.length}`);
    db.transaction(() => {
      for (let step = done; step < steps.length; step += 1) {
        db.exec(steps[step]);
        recordStep.run(name, step, new Date().toISOString());
      }
    })();
    modules.push({ name, tables, seed, isNew: done === 0 });
  }

  // Seeds, in order of definition, the modules whose tables were created by this start.
  const seedNew = db.transaction(() => {
    for (const module of modules) {
      if (module.isNew) module.seed();
      module.isNew = false;
    }
  });

  // Back to the seeded state: rows deleted in the reverse order of definition (so that tables
  // that refer to earlier ones go first), then every seed in order.
  const reset = db.transaction(() => {
    for (const module of [...modules].reverse()) {
      for (const table of [...module.tables].reverse()) db.exec(`DELETE FROM "${table}"`);
    }
    for (const module of modules) module.seed();
  });

  return { define, seedNew: () => seedNew(), reset: () => reset(), names: () => modules.map((module) => module.name) };
}
