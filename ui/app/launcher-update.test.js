import test from 'node:test';
import assert from 'node:assert/strict';
import { createLauncherUpdates, offeredUpdate, progressStatus, switchIsOn, UPDATE_TEXTS, CONFIRM_KEY } from './launcher-update.js';
import { formatBytes } from './bytes.js';

function storageWith(values = {}) {
  const map = new Map(Object.entries(values));
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v), removeItem: (k) => map.delete(k) };
}

// The page's status and detail lines, the shell's updater and the user, all scripted.
function fixture({ offer = null, checkFails = null, installFails = null, progress = [], confirmAnswer = true, stored = {} } = {}) {
  const lines = { status: UPDATE_TEXTS.readyStatus, detail: UPDATE_TEXTS.readyDetail };
  const history = [];
  const calls = { check: 0, install: 0, confirm: [], reports: [], logged: [] };
  const updater = {
    async check() {
      calls.check += 1;
      await null;
      if (checkFails) throw checkFails;
      return offer;
    },
    async downloadAndInstall(onProgress) {
      calls.install += 1;
      for (const message of progress) onProgress(message);
      if (installFails) throw installFails;
      return null;
    },
  };
  const updates = createLauncherUpdates({
    updater,
    confirm: async (message) => { calls.confirm.push(message); return confirmAnswer; },
    storage: storageWith(stored),
    show: (texts) => {
      Object.assign(lines, Object.fromEntries(Object.entries(texts).filter(([, v]) => v !== undefined)));
      history.push({ ...lines });
    },
    reportError: (text) => calls.reports.push(text),
    logError: (...parts) => calls.logged.push(parts),
    formatBytes,
  });
  return { updates, lines, history, calls };
}

const newer = { version: '0.1.27', body: 'Faster start' };

test('no update: checking, then up to date', async () => {
  const { updates, history, calls } = fixture();
  await updates.checkForAppUpdate();
  assert.deepEqual(history, [
    { status: 'Checking for updates…', detail: 'Connecting to the ULVARA signed release channel.' },
    { status: 'You are up to date', detail: 'ULVARA Launcher is running the latest available version.' },
  ]);
  assert.equal(calls.install, 0);
});

test('an accepted update downloads with progress and ends installing', async () => {
  const progress = [
    { event: 'Started', data: { contentLength: 3 * 1048576 } },
    { event: 'Progress', data: { chunkLength: 1048576 } },
    { event: 'Progress', data: { chunkLength: 2 * 1048576 } },
    { event: 'Finished' },
  ];
  const { updates, history, calls, lines } = fixture({ offer: newer, progress });
  await updates.checkForAppUpdate();
  assert.deepEqual(calls.confirm, [UPDATE_TEXTS.confirm('0.1.27')]);
  assert.equal(calls.confirm[0], 'ULVARA Launcher 0.1.27 is available. Install it now? The Launcher will close while the update is applied and should reopen automatically.');
  assert.deepEqual(history.map((h) => h.status), [
    'Checking for updates…', 'Update available · 0.1.27', 'Downloading update…',
    'Downloading update… 1.0 MB / 3.0 MB', 'Downloading update… 3.0 MB / 3.0 MB', 'Installing update…',
  ]);
  assert.equal(history[1].detail, 'Faster start');
  assert.equal(lines.detail, UPDATE_TEXTS.installingDetail);
  assert.deepEqual(calls.reports, []);
});

test('declining postpones without a failure; "Ask before installing" off skips the question', async () => {
  const declined = fixture({ offer: { version: '0.2.0' }, confirmAnswer: false });
  await declined.updates.checkForAppUpdate();
  assert.deepEqual(declined.lines, { status: 'Update available · 0.2.0', detail: UPDATE_TEXTS.postponedDetail });
  assert.equal(declined.calls.install, 0);
  assert.deepEqual(declined.calls.reports, []);
  assert.equal(declined.history[1].detail, 'A verified update is ready to install.');

  const unasked = fixture({ offer: newer, stored: { [CONFIRM_KEY]: 'false' } });
  await unasked.updates.checkForAppUpdate();
  assert.deepEqual(unasked.calls.confirm, []);
  assert.equal(unasked.calls.install, 1);

  for (const value of ['true', 'False', '0', '']) {
    const asked = fixture({ offer: newer, stored: { [CONFIRM_KEY]: value } });
    await asked.updates.checkForAppUpdate();
    assert.equal(asked.calls.confirm.length, 1, value);
  }
});

test('a check that could not run says so, an update that could not be installed is "Update failed"; both reach the log', async () => {
  const notChecked = { status: 'Could not check for updates', detail: UPDATE_TEXTS.checkFailedByHandDetail };
  const failed = { status: 'Update failed', detail: UPDATE_TEXTS.failedDetail };
  const cases = [
    ['unreachable service', { checkFails: 'Could not reach https://updates/latest.json: timeout' }, 'Could not reach https://updates/latest.json: timeout', notChecked],
    ['malformed manifest', { checkFails: 'The update manifest is not a JSON object.' }, 'The update manifest is not a JSON object.', notChecked],
    ['unsigned package', { checkFails: 'The update package has no signature.' }, 'The update package has no signature.', notChecked],
    ['answer without version', { offer: { body: 'x' } }, 'The updater answered without a version.', notChecked],
    ['another key', { offer: newer, installFails: 'The update was signed with a different key than the launcher trusts.' }, 'The update was signed with a different key than the launcher trusts.', failed],
    ['tampered package', { offer: newer, progress: [{ event: 'Finished' }], installFails: 'The update signature does not match the downloaded package.' }, 'The update signature does not match the downloaded package.', failed],
  ];
  for (const [name, options, reason, shown] of cases) {
    const { updates, lines, calls, history } = fixture(options);
    await updates.checkForAppUpdate();
    assert.deepEqual(lines, shown, name);
    assert.ok(shown === failed || history.every((h) => h.status !== 'Update failed'), name);
    assert.equal(calls.reports.length, 1, name);
    assert.ok(calls.reports[0].startsWith(`Updater failure: ${reason}`) || calls.reports[0].startsWith('Updater failure: Error: ' + reason), `${name}: ${calls.reports[0]}`);
    assert.equal(calls.logged[0][0], 'ULVARA updater:', name);
  }
});

test('at start, a check that fails says so quietly and reports nothing; a failing install still fails', async () => {
  const quiet = { status: 'Could not check for updates', detail: UPDATE_TEXTS.checkFailedDetail };
  const cases = [
    ['no update service configured', { checkFails: 'The updater is not configured: this build names no update service.' }, quiet],
    ['service unreachable', { checkFails: 'Could not reach https://updates.ulvara.example/latest.json: Could not resolve host' }, quiet],
    ['answer without version', { offer: { body: 'x' } }, quiet],
    ['tampered package', { offer: newer, installFails: 'The update signature does not match the downloaded package.' },
      { status: 'Update failed', detail: UPDATE_TEXTS.failedDetail }],
  ];
  for (const [name, options, shown] of cases) {
    const { updates, lines, history, calls } = fixture(options);
    await updates.runAppUpdateCheck({ atStart: true });
    assert.deepEqual(lines, shown, name);
    assert.ok(history.every((h) => h.status !== 'Update failed') || shown.status === 'Update failed', name);
    const alarmed = shown.status === 'Update failed';
    assert.equal(calls.reports.length, alarmed ? 1 : 0, name);
    assert.equal(calls.logged.length, alarmed ? 1 : 0, name);
  }
});

test('a click while a check runs joins it; the next click starts a new one', async () => {
  const { updates, calls } = fixture();
  const first = updates.runAppUpdateCheck();
  assert.equal(updates.runAppUpdateCheck(), first);
  await first;
  await updates.runAppUpdateCheck();
  assert.equal(calls.check, 2);
});

test('progress texts: both sizes, or the received bytes alone without a known total', () => {
  assert.equal(progressStatus(1536, 0, formatBytes), 'Downloading update… 1.5 KB');
  assert.equal(progressStatus(512, 2048, formatBytes), 'Downloading update… 512 B / 2.0 KB');
});

test('updates without a length and chunks without a size count as 0', async () => {
  const progress = [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: {} }, { event: 'Progress', data: { chunkLength: 2048 } }];
  const { updates, history } = fixture({ offer: newer, progress });
  await updates.checkForAppUpdate();
  assert.deepEqual(history.slice(3).map((h) => h.status), ['Downloading update… 0 B', 'Downloading update… 2.0 KB']);
});

test('offered updates and switches read strictly', () => {
  assert.equal(offeredUpdate(null), null);
  assert.deepEqual(offeredUpdate({ version: '1.0.0', body: 5 }), { version: '1.0.0', notes: '' });
  assert.throws(() => offeredUpdate('1.0.0'));
  assert.equal(switchIsOn(storageWith({ k: 'false' }), 'k'), false);
  assert.equal(switchIsOn(storageWith({}), 'k'), true);
  assert.equal(switchIsOn({ getItem() { throw new Error('denied'); } }, 'k'), true);
});
