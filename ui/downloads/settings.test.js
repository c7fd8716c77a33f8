import test from 'node:test';
import assert from 'node:assert/strict';
import { normalizeDownloadSettings, concurrencyLimit, shutdownDelay, limitsInForce, createSettingsSaver, createSettingsState, DEFAULT_DOWNLOAD_SETTINGS } from './settings.js';
import { deferred, settle } from './queue-fixture.test.js';

test('an answer with values out of range or of the wrong kind becomes a record the native side accepts', () => {
  const answer = {
    installDirectory: '', maxDownloadMbps: 5000, maxConcurrentDownloads: 9, preallocateSpace: 'yes',
    resourceSaverMode: true, shutdownAfterDownloads: null, shutdownDelayMinutes: -3, extra: 'dropped',
  };
  assert.deepEqual(normalizeDownloadSettings(answer), {
    installDirectory: null, maxDownloadMbps: 1000, maxConcurrentDownloads: 5, preallocateSpace: true,
    resourceSaverMode: true, shutdownAfterDownloads: false, shutdownDelayMinutes: 1,
  });
  for (const bad of [null, 'text', [], 7]) assert.deepEqual(normalizeDownloadSettings(bad), DEFAULT_DOWNLOAD_SETTINGS);
  const kept = { installDirectory: '/games', maxDownloadMbps: 3, maxConcurrentDownloads: 4, preallocateSpace: false, resourceSaverMode: false, shutdownAfterDownloads: true, shutdownDelayMinutes: 15 };
  assert.deepEqual(normalizeDownloadSettings(kept), kept, 'values no option offers but within range stay');
  assert.equal(normalizeDownloadSettings({ maxDownloadMbps: 0 }).maxDownloadMbps, null);
  assert.equal(normalizeDownloadSettings({ maxDownloadMbps: 0.01 }).maxDownloadMbps, 0.1);
  // Zero is what the native side answers for a member its file lacks: the default, not the least.
  const zeros = normalizeDownloadSettings({ maxConcurrentDownloads: 0, shutdownDelayMinutes: 0 });
  assert.deepEqual([zeros.maxConcurrentDownloads, zeros.shutdownDelayMinutes], [2, 5]);
});

test('the queue limit, the limits in force and the shutdown delay', () => {
  assert.equal(concurrencyLimit({ maxConcurrentDownloads: 3, resourceSaverMode: true }), 1);
  const limits = [
    [{ maxConcurrentDownloads: 3, maxDownloadMbps: null, resourceSaverMode: true }, { downloads: 1, speedMbps: 5, saver: true }],
    // A chosen speed below the saver's cap stays in force.
    [{ maxConcurrentDownloads: 3, maxDownloadMbps: 2, resourceSaverMode: true }, { downloads: 1, speedMbps: 2, saver: true }],
    [{ maxConcurrentDownloads: 3, maxDownloadMbps: 50, resourceSaverMode: true }, { downloads: 1, speedMbps: 5, saver: true }],
    [{ maxConcurrentDownloads: 3, maxDownloadMbps: 50, resourceSaverMode: false }, { downloads: 3, speedMbps: 50, saver: false }],
    [{}, { downloads: 2, speedMbps: null, saver: false }],
  ];
  for (const [settings, inForce] of limits) assert.deepEqual(limitsInForce(settings), inForce, JSON.stringify(settings));
  const delays = [[undefined, 5], [0, 5], ['x', 5], [500, 180], [30, 30], [-1, 1]];
  for (const [value, minutes] of delays) assert.equal(shutdownDelay({ shutdownDelayMinutes: value }), minutes, String(value));
});

test('a failed first load keeps the defaults and still counts as loaded', async () => {
  const state = createSettingsState();
  const saver = createSettingsSaver({ invoke: async () => { throw 'Download settings are invalid: EOF'; }, state });
  const outcome = await saver.load();
  assert.equal(outcome.ok, false);
  assert.deepEqual([state.downloadSettingsLoaded, state.values], [true, { ...DEFAULT_DOWNLOAD_SETTINGS }]);
});

test('saves go one at a time, each over the last answer, so no change is lost and a refused one is not carried on', async () => {
  const state = createSettingsState();
  const sent = [];
  const answers = [];
  const saver = createSettingsSaver({
    state,
    invoke: (cmd, args) => {
      sent.push(args.settings);
      const answer = deferred();
      answers.push(answer);
      return answer.promise;
    },
  });
  const first = saver.save({ installDirectory: '/not/allowed' });
  const second = saver.save({ maxConcurrentDownloads: 4 });
  const third = saver.save({ shutdownDelayMinutes: 30 });
  await settle();
  assert.equal(sent.length, 1, 'the second waits for the first answer');
  answers[0].reject('The installation location is not a folder.');
  await settle();
  assert.deepEqual(await first, { ok: false, text: 'The installation location is not a folder.' });
  assert.equal(sent[1].installDirectory, null, 'a refused change is not sent again');
  answers[1].resolve(sent[1]);
  await settle();
  assert.deepEqual([sent[2].maxConcurrentDownloads, sent[2].shutdownDelayMinutes], [4, 30]);
  answers[2].resolve(sent[2]);
  assert.deepEqual([await second, await third], [{ ok: true }, { ok: true }]);
  assert.deepEqual([state.values.maxConcurrentDownloads, state.values.shutdownDelayMinutes], [4, 30]);
});
