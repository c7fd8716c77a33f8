import test from 'node:test';
import assert from 'node:assert/strict';
import { createGameUpdates, loadGameUpdatePrefs, readSkippedFrom, isSkippedIn, recordSkip, removeSkip, PREFS_KEY, SKIPPED_KEY, LAST_RUN_KEY } from './updates.js';
import { memoryStorage, settle, setupQueue, game, installedRecord } from './queue-fixture.test.js';

// The update check over a real queue with scripted effects.
function setup({ prefs = { autoInstall: true }, catalogue = [game('a', '1.1.0'), game('b', '1.0.0')], at = new Date(2025, 4, 6, 3, 0, 20) } = {}) {
  const q = setupQueue({ catalogue });
  q.state.installed.set('a', installedRecord('a', '1.0.0'));
  q.state.installed.set('b', installedRecord('b', '1.0.0'));
  q.storage.setItem(PREFS_KEY, JSON.stringify(prefs));
  const shown = [];
  const clock = { at: at.getTime() };
  q.state.catalogueFailure = null;
  // What the manual check's fresh load finds: it may change the state; answers its failure.
  q.state.reload = () => null;
  const updates = createGameUpdates({
    storage: q.storage,
    now: () => clock.at,
    currentUser: () => q.state.user,
    catalogueGames: () => q.state.catalogue,
    catalogueFailure: () => q.state.catalogueFailure,
    reloadCatalogue: async () => q.state.reload(),
    installedBySlug: () => q.state.installed,
    hasNewerVersion: (g) => q.state.installed.has(g.slug) && g.version !== q.state.installed.get(g.slug).version,
    downloadEntries: () => q.queue.entries,
    enqueueDownload: (g, b, update, options) => q.queue.enqueueDownload(g, b, update, options),
    newButton: () => ({ disabled: false, textContent: '' }),
    renderDownloads: () => shown.push('render'),
    showView: (view) => shown.push(view),
  });
  return { ...q, updates, shown, clock };
}

test('preferences: the stored object laid over the defaults; anything unreadable gives the defaults', () => {
  const storage = memoryStorage({ [PREFS_KEY]: JSON.stringify({ autoInstall: true, future: 1 }) });
  assert.deepEqual(loadGameUpdatePrefs(storage), { autoInstall: true, scheduled: false, time: '03:00', future: 1 });
  for (const bad of ['nope', '[1]', '"x"', 'null']) {
    assert.deepEqual(loadGameUpdatePrefs(memoryStorage({ [PREFS_KEY]: bad })), { autoInstall: false, scheduled: false, time: '03:00' });
  }
});

test('skipped versions: one per game, exact texts, outside slugs harmless', () => {
  const storage = memoryStorage({ [SKIPPED_KEY]: '{"__proto__": "1.0", "a": 3}' });
  assert.equal(isSkippedIn(storage, '__proto__', '1.0'), true);
  assert.equal(isSkippedIn(storage, 'a', '3'), false);
  recordSkip(storage, 'b', '1.1');
  recordSkip(storage, 'b', '1.2');
  assert.deepEqual([isSkippedIn(storage, 'b', '1.1'), isSkippedIn(storage, 'b', '1.2'), isSkippedIn(storage, 'b', '')], [false, true, false]);
  removeSkip(storage, 'b');
  assert.equal(readSkippedFrom(storage).b, undefined);
  assert.deepEqual({ ...readSkippedFrom(memoryStorage({ [SKIPPED_KEY]: '[1,2]' })) }, {});
});

test('the automatic check queues newer versions once, and skips a skipped version until a newer one comes', async () => {
  const t = setup();
  recordSkip(t.storage, 'b', '1.0.1');
  assert.equal(await t.updates.checkGameUpdates(), 1);
  assert.deepEqual(t.queue.entries.map((e) => [e.slug, e.version, e.forceUpdate, e.automaticUpdate]), [['a', '1.1.0', true, true]]);
  assert.equal(await t.updates.checkGameUpdates(), 0, 'not again while it is on its way');
  t.state.catalogue = [game('a', '1.1.0'), game('b', '1.0.1')];
  assert.equal(await t.updates.checkGameUpdates(), 0, 'b 1.0.1 is skipped');
  t.state.catalogue = [game('a', '1.1.0'), game('b', '1.0.2')];
  assert.equal(await t.updates.checkGameUpdates(), 1, 'a newer release is no longer skipped');
  assert.deepEqual(t.shown, ['render', 'render']);
});

test('the manual check ignores skips and shows Downloads; nothing without an account or catalogue', async () => {
  const t = setup();
  recordSkip(t.storage, 'a', '1.1.0');
  assert.equal(await t.updates.checkGameUpdates(true), 1);
  assert.deepEqual(t.shown, ['render', 'downloads']);
  assert.equal(t.queue.entries[0].automaticUpdate, undefined);
  const none = setup();
  none.state.user = null;
  assert.equal(await none.updates.checkGameUpdates(true), 0);
  none.state.user = { id: 7 };
  none.state.catalogue = 'not a list';
  assert.equal(await none.updates.checkGameUpdates(true), 0);
});

test('the manual check says up to date only when it could compare and nothing newer waits', async () => {
  const cases = [
    ['the last catalogue load failed', (t) => { t.state.catalogueFailure = 'The service is down.'; },
      'The update check could not run: The service is down.'],
    ['no catalogue loaded yet', (t) => { t.state.catalogueFailure = undefined; },
      'The update check could not run: The game catalogue has not been loaded yet. Open Discover, then check again.'],
    ['a newer version to queue', () => {}, 'Game updates have been added to Downloads.'],
    ['an update left Interrupted', async (t) => {
      await t.updates.checkGameUpdates(true);
      await settle();
      t.install('a').answer.reject('Download server returned 500 Internal Server Error');
      await settle();
      assert.equal(t.entry('a').status, 'Interrupted');
    }, 'Not every installed game is up to date. Still pending in Downloads: A 1.1.0 (Interrupted).'],
    ['nothing newer', (t) => { t.state.catalogue = [game('a', '1.0.0'), game('b', '1.0.0')]; }, 'All installed games are up to date.'],
  ];
  for (const [name, prepare, expected] of cases) {
    const t = setup();
    await prepare(t);
    assert.equal(await t.updates.checkGameUpdatesNow(), expected, name);
  }
});

test('the manual check compares what the service and this PC hold now, not the last load', async () => {
  const cases = [
    ['a version published since the last load', (t) => {
      t.state.catalogue = [game('a', '1.0.0'), game('b', '1.0.0')];
      t.state.reload = () => { t.state.catalogue = [game('a', '1.1.0'), game('b', '1.0.0')]; return null; };
    }, 'Game updates have been added to Downloads.'],
    ['a newer version installed since the last load', (t) => {
      t.state.reload = () => { t.state.installed.set('a', installedRecord('a', '1.1.0')); return null; };
    }, 'All installed games are up to date.'],
    ['the fresh load fails though the last one loaded', (t) => { t.state.reload = () => 'The service is down.'; },
      'The update check could not run: The service is down.'],
    ['the installed games cannot be read', (t) => { t.state.reload = () => 'Installed games list is invalid: line 1'; },
      'The update check could not run: Installed games list is invalid: line 1'],
  ];
  for (const [name, prepare, expected] of cases) {
    const t = setup();
    prepare(t);
    assert.equal(await t.updates.checkGameUpdatesNow(), expected, name);
    assert.equal(t.queue.entries.length, expected === 'Game updates have been added to Downloads.' ? 1 : 0, name);
  }
});

test('a cancelled automatic update is skipped by the next automatic check', async () => {
  const t = setup();
  t.effects.skipUpdateVersion = (slug, version) => recordSkip(t.storage, slug, version);
  await t.updates.checkGameUpdates();
  await settle();
  await t.queue.cancelDownload(t.entry('a'));
  t.install('a').answer.reject('Download cancelled.');
  await settle();
  assert.equal(await t.updates.checkGameUpdates(), 0);
  assert.equal(await t.updates.checkGameUpdates(true), 1);
});

test('an update that failed for good is not queued again by the automatic check, a newer release is', async () => {
  const t = setup();
  await t.updates.checkGameUpdates();
  await settle();
  t.install('a').answer.reject('The package contains an unsafe file path.');
  await settle();
  assert.equal(t.entry('a').status, 'Failed');
  for (let tick = 0; tick < 3; tick += 1) assert.equal(await t.updates.checkGameUpdates(), 0);
  await settle();
  assert.deepEqual([t.installs.length, t.entry('a').status], [1, 'Failed']);
  t.state.catalogue = [game('a', '1.2.0'), game('b', '1.0.0')];
  assert.equal(await t.updates.checkGameUpdates(), 1);
  await settle();
  assert.deepEqual([t.installs.length, t.installs.at(-1).args.version], [2, '1.2.0']);
});

test('an automatic update whose version was replaced before it downloaded goes on with the current version once the catalogue is read again', async () => {
  const t = setup();
  const refusal = Object.assign(new Error('A 1.1.0 is no longer offered: the current version is 1.2.0. Start the download again to get 1.2.0.'),
    { status: 409, code: 'VERSION_NOT_CURRENT' });
  t.scripted.ticket = async () => { throw refusal; };
  // The page's fresh load: the catalogue as the service has it now, then the automatic check.
  t.effects.reloadCatalogue = () => {
    t.state.catalogue = [game('a', '1.2.0'), game('b', '1.0.0')];
    t.scripted.ticket = null;
    return t.updates.checkGameUpdates();
  };
  assert.equal(await t.updates.checkGameUpdates(), 1);
  await settle();
  assert.deepEqual(t.tickets.map((ticket) => ticket.options.body), ['{"version":"1.1.0"}', '{"version":"1.2.0"}']);
  assert.equal(t.queue.entries.length, 1, 'the same entry');
  assert.deepEqual(t.installs.map((call) => call.args.version), ['1.2.0'], 'nothing was installed as 1.1.0');
  t.install('a').answer.resolve(installedRecord('a', '1.2.0'));
  await settle();
  assert.deepEqual([t.entry('a').status, t.entry('a').detail], ['Updated', 'Updated to 1.2.0 · /games/a/1.2.0']);
});

test('schedule off: every tick checks; automatic updates off: no tick checks', async () => {
  const t = setup({ prefs: { autoInstall: false } });
  t.updates.runScheduledUpdateCheck();
  await settle();
  assert.deepEqual(t.queue.entries, []);
  t.updates.saveGameUpdatePrefs({ autoInstall: true });
  assert.equal(JSON.parse(t.storage.getItem(PREFS_KEY)).autoInstall, true);
  t.updates.runScheduledUpdateCheck();
  await settle();
  assert.equal(t.queue.entries.length, 1);
});

test('schedule on: one check in the chosen local minute per day, none outside it', async () => {
  const t = setup({ prefs: { autoInstall: true, scheduled: true, time: '03:00' }, at: new Date(2025, 4, 6, 2, 59, 50) });
  const tick = async (at) => { t.clock.at = at.getTime(); t.updates.runScheduledUpdateCheck(); await settle(); };
  await tick(new Date(2025, 4, 6, 2, 59, 50));
  assert.equal(t.queue.entries.length, 0);
  await tick(new Date(2025, 4, 6, 3, 0, 50));
  assert.equal(t.queue.entries.length, 1);
  assert.equal(t.storage.getItem(LAST_RUN_KEY), '2025-05-06');
  t.state.catalogue = [game('a', '1.1.0'), game('b', '2.0.0')];
  await tick(new Date(2025, 4, 6, 3, 0, 55));
  assert.equal(t.queue.entries.length, 1, 'the same day does not check twice');
  await tick(new Date(2025, 4, 7, 3, 0, 5));
  assert.equal(t.queue.entries.length, 2, 'the next day checks again');
  t.storage.refuse = true;
  t.state.catalogue = [game('a', '1.1.0'), game('b', '2.0.0'), game('c', '9')];
  t.state.installed.set('c', installedRecord('c', '1'));
  await tick(new Date(2025, 4, 7, 3, 0, 30));
  assert.equal(t.queue.entries.length, 2, 'the stored date still guards when storage refuses writes');
});
