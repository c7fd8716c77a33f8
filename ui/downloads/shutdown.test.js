import test from 'node:test';
import assert from 'node:assert/strict';
import { createShutdownOffer, SHUTDOWN_TEXTS } from './shutdown.js';
import { deferred, settle } from './queue-fixture.test.js';

function setup({ settings = { shutdownAfterDownloads: true, shutdownDelayMinutes: 10 }, statuses = ['Downloaded'], visible = true, answer = true } = {}) {
  const t = { calls: [], notices: [], questions: [], shown: [], visible, answer, active: 0, settings };
  t.entries = statuses.map((status, i) => ({ slug: `g${i}`, status }));
  t.offer = createShutdownOffer({
    invoke: async (cmd, args) => { t.calls.push([cmd, args]); if (t.failWith) throw t.failWith; return null; },
    isWindowVisible: async () => { if (t.visible instanceof Error) throw t.visible; return t.visible; },
    confirm: async (question) => { t.questions.push(question); return t.answer instanceof Promise ? t.answer : t.answer; },
    notifyDownload: async (title, body) => { t.notices.push(`${title}: ${body}`); },
    setNotice: (text) => t.shown.push(text),
    settings: () => t.settings,
    entries: () => t.entries,
    activeRuns: () => t.active,
  });
  return t;
}

test('after a finished download, with the setting on and nothing left, it asks and schedules', async () => {
  const t = setup();
  await t.offer.offerShutdownAfterDownloads();
  assert.deepEqual(t.questions, [], 'not due before a download finished');
  t.offer.downloadFinished();
  await t.offer.offerShutdownAfterDownloads();
  assert.deepEqual(t.questions, [SHUTDOWN_TEXTS.question(10)]);
  assert.deepEqual(t.calls, [['schedule_pc_shutdown', { delayMinutes: 10 }]]);
  assert.deepEqual(t.shown, ['Shutdown scheduled in 10 minute(s). Use Cancel scheduled shutdown to stop it.']);
  assert.deepEqual(t.notices, ['Shutdown scheduled: This computer will shut down in 10 minute(s).']);
  await t.offer.offerShutdownAfterDownloads();
  assert.equal(t.questions.length, 1, 'asked once per finished download');
});

test('it waits while anything is queued, running or paused, or no download succeeded', async () => {
  const cases = [
    [{ statuses: ['Downloaded', 'Queued'] }], [{ statuses: ['Updated', 'Paused'] }], [{ statuses: ['Downloading', 'Downloaded'] }],
    [{ statuses: ['Interrupted', 'Cancelled'] }], [{ settings: { shutdownAfterDownloads: false } }],
  ];
  for (const [options] of cases) {
    const t = setup(options);
    t.offer.downloadFinished();
    await t.offer.offerShutdownAfterDownloads();
    assert.deepEqual(t.questions, [], JSON.stringify(options));
  }
  const running = setup({ statuses: ['Downloaded', 'Interrupted', 'Failed', 'Cancelling'] });
  running.offer.downloadFinished();
  running.active = 1;
  await running.offer.offerShutdownAfterDownloads();
  assert.deepEqual(running.questions, []);
  running.active = 0;
  await running.offer.offerShutdownAfterDownloads();
  assert.equal(running.questions.length, 1, 'interrupted, failed and cancelling entries do not hold it back');
});

test('a hidden window gets the desktop notice and the question comes with the next focus', async () => {
  const t = setup({ visible: false });
  t.offer.downloadFinished();
  await t.offer.offerShutdownAfterDownloads();
  assert.deepEqual(t.notices, [`${SHUTDOWN_TEXTS.dueTitle}: ${SHUTDOWN_TEXTS.dueBody}`]);
  assert.deepEqual(t.questions, []);
  t.visible = new Error('no window');
  await t.offer.offerShutdownAfterDownloads();
  assert.equal(t.notices.length, 1, 'a failed query gives no notice');
  t.visible = true;
  await t.offer.offerShutdownAfterDownloads();
  assert.equal(t.questions.length, 1);
});

test('declined: nothing scheduled, not asked again; a failed schedule is shown; delays are clamped', async () => {
  const t = setup({ answer: false, settings: { shutdownAfterDownloads: true, shutdownDelayMinutes: 500 } });
  t.offer.downloadFinished();
  await t.offer.offerShutdownAfterDownloads();
  await t.offer.offerShutdownAfterDownloads();
  assert.deepEqual([t.questions, t.calls], [[SHUTDOWN_TEXTS.question(180)], []]);
  const f = setup({ settings: { shutdownAfterDownloads: true, shutdownDelayMinutes: 0 } });
  f.failWith = 'Could not start the system shutdown: No such file or directory (os error 2)';
  f.offer.downloadFinished();
  await f.offer.offerShutdownAfterDownloads();
  assert.deepEqual(f.calls, [['schedule_pc_shutdown', { delayMinutes: 5 }]]);
  assert.deepEqual(f.shown, [`Could not schedule shutdown: ${f.failWith}`]);
  assert.deepEqual(f.offer.state(), { shutdownPromptOpen: false, downloadFinishedSincePrompt: false });
});

test('two offers at once open one question', async () => {
  const t = setup();
  const answer = deferred();
  t.answer = answer.promise;
  t.offer.downloadFinished();
  const both = [t.offer.offerShutdownAfterDownloads(), t.offer.offerShutdownAfterDownloads()];
  await settle();
  answer.resolve(false);
  await Promise.all(both);
  assert.equal(t.questions.length, 1);
});
