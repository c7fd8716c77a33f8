import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setupQueue, settle, game, installedRecord, button, deferred } from './queue-fixture.test.js';
import { DETAILS } from './queue.js';
import { historyKey } from './history.js';
import { KEPT_NOTE } from './failures.js';

// Starts a download of `slug` and waits until its install_game call is made.
async function started(t, slug, options) {
  await t.queue.enqueueDownload(game(slug, '1.0.0'), button(), false, options);
  await settle();
  assert.ok(t.install(slug), `install_game was called for ${slug}`);
  return t.entry(slug);
}

describe('enqueueDownload', () => {
  it('adds a queued entry at the front, saves it and starts it', async () => {
    const t = setupQueue({ settings: { maxConcurrentDownloads: 1 }, catalogue: [{ slug: 'a', build_version: '2.0' }, game('b')] });
    await t.queue.enqueueDownload({ slug: 'a', title: 'Game A', build_version: '2.0' }, button());
    const [first] = t.stored();
    assert.deepEqual(first, {
      slug: 'a', title: 'Game A', version: '2.0', status: 'Downloading', detail: DETAILS.connecting,
      priority: 0, downloaded: 0, total: 0, forceUpdate: false,
    });
    await t.queue.enqueueDownload({ slug: 'b' }, button());
    assert.deepEqual(t.statuses(), ['b:Queued', 'a:Downloading']);
    assert.equal(t.entry('b').version, '1.0.0');
    assert.equal(t.entry('b').detail, DETAILS.queued);
  });

  it('ignores a request without slug or button, or from a disabled button', async () => {
    const t = setupQueue();
    await t.queue.enqueueDownload({ slug: '' }, button());
    await t.queue.enqueueDownload(game('a'), null);
    await t.queue.enqueueDownload(game('a'), { disabled: true, textContent: 'x' });
    assert.deepEqual(t.queue.entries, []);
  });

  it('launches an installed game instead, unless it is an update', async () => {
    const t = setupQueue();
    t.state.installed.set('a', installedRecord('a'));
    const asking = button();
    await t.queue.enqueueDownload(game('a'), asking);
    assert.deepEqual(t.state.launched, [['a', 'Play']]);
    assert.deepEqual(t.queue.entries, []);
    await t.queue.enqueueDownload(game('a', '2.0.0'), button(), true);
    assert.equal(t.entry('a').forceUpdate, true);
  });

  it('makes no second entry for an unfinished one; an update request moves its version', async () => {
    const t = setupQueue({ settings: { maxConcurrentDownloads: 1 } });
    await started(t, 'a');
    await t.queue.enqueueDownload(game('b', '1.0.0'), button());
    await t.queue.enqueueDownload(game('b', '1.1.0'), button(), true);
    assert.equal(t.queue.entries.length, 2);
    assert.deepEqual([t.entry('b').version, t.entry('b').forceUpdate, t.entry('b').status], ['1.1.0', true, 'Queued']);
  });

  it('resumes a paused or interrupted entry of the game instead of adding one', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.install('a').answer.reject('Disk full.');
    await settle();
    assert.equal(entry.status, 'Interrupted');
    await t.queue.enqueueDownload(game('a'), button());
    await settle();
    assert.equal(t.queue.entries.length, 1);
    assert.equal(t.installs.length, 2);
  });

  it('a game whose entries are all final gets a new entry', async () => {
    const t = setupQueue();
    await started(t, 'a');
    t.install('a').answer.reject('Download cancelled.');
    await settle();
    await t.queue.enqueueDownload(game('a'), button(), true);
    assert.deepEqual(t.statuses(), ['a:Downloading', 'a:Cancelled']);
  });

  it('keeps 50 entries: the 51st drops the oldest from the list and the history', async () => {
    const t = setupQueue({ downloadSettingsLoaded: false });
    for (let i = 0; i < 51; i += 1) await t.queue.enqueueDownload({ slug: `g${i}` }, button());
    assert.equal(t.queue.entries.length, 50);
    assert.equal(t.queue.entries.at(-1).slug, 'g1');
    assert.equal(t.stored().length, 50);
    assert.ok(!t.stored().some((e) => e.slug === 'g0'));
  });
});

describe('pumpDownloadQueue', () => {
  it('starts nothing before the settings have answered', async () => {
    const t = setupQueue({ downloadSettingsLoaded: false });
    await t.queue.enqueueDownload(game('a'), button());
    assert.deepEqual(t.tickets, []);
    t.state.settings.downloadSettingsLoaded = true;
    t.queue.pumpDownloadQueue();
    assert.equal(t.entry('a').status, 'Downloading');
  });

  const limits = [
    [{}, 2], [{ maxConcurrentDownloads: 3 }, 3], [{ maxConcurrentDownloads: 9 }, 5],
    [{ maxConcurrentDownloads: 0 }, 2], [{ maxConcurrentDownloads: 'x' }, 2],
    [{ maxConcurrentDownloads: 3, resourceSaverMode: true }, 1],
  ];
  for (const [settings, expected] of limits) {
    it(`runs ${expected} at once with ${JSON.stringify(settings)}`, async () => {
      const slugs = ['a', 'b', 'c', 'd', 'e', 'f'];
      const t = setupQueue({ catalogue: slugs.map((s) => game(s)), settings: { maxConcurrentDownloads: undefined, ...settings }, downloadSettingsLoaded: false });
      for (const slug of slugs) await t.queue.enqueueDownload(game(slug), button());
      t.state.settings.downloadSettingsLoaded = true;
      t.queue.pumpDownloadQueue();
      assert.equal(t.queue.running.size, expected);
    });
  }

  it('starts equal priorities newest first, and a raised priority before them', async () => {
    const t = setupQueue({ catalogue: ['x', 'a', 'b', 'c'].map((s) => game(s)), settings: { maxConcurrentDownloads: 1 } });
    await started(t, 'x');
    for (const slug of ['a', 'b', 'c']) await t.queue.enqueueDownload(game(slug), button());
    t.queue.changeDownloadPriority(t.entry('a'), 1);
    assert.equal(t.entry('a').priority, 1);
    const order = [];
    for (const slug of ['x', 'a', 'c', 'b']) {
      t.install(slug).answer.resolve(installedRecord(slug));
      await settle();
      order.push(...t.queue.entries.filter((e) => e.status === 'Downloading').map((e) => e.slug));
    }
    assert.deepEqual(order, ['a', 'c', 'b']);
  });

  it('priorities stay within 0 to 9', () => {
    const t = setupQueue({ downloadSettingsLoaded: false });
    t.queue.enqueueDownload(game('a'), button());
    const entry = t.entry('a');
    for (let i = 0; i < 12; i += 1) t.queue.changeDownloadPriority(entry, 1);
    assert.equal(entry.priority, 9);
    for (let i = 0; i < 12; i += 1) t.queue.changeDownloadPriority(entry, -1);
    assert.equal(entry.priority, 0);
  });

  it('interrupts an entry whose game is not in the catalogue and goes on with the next', async () => {
    const t = setupQueue({ catalogue: [game('b')], downloadSettingsLoaded: false });
    await t.queue.enqueueDownload(game('b'), button());
    await t.queue.enqueueDownload({ slug: 'gone' }, button());
    t.state.settings.downloadSettingsLoaded = true;
    t.queue.pumpDownloadQueue();
    assert.deepEqual([t.entry('gone').status, t.entry('gone').detail], ['Interrupted', DETAILS.notInDiscover]);
    assert.equal(t.entry('b').status, 'Downloading');
  });

  it('never runs two downloads of one game', async () => {
    const t = setupQueue({ stored: JSON.stringify([
      { slug: 'a', status: 'Queued', version: '1' }, { slug: 'a', status: 'Queued', version: '1' },
    ]) });
    t.queue.pumpDownloadQueue();
    await settle();
    assert.equal(t.installs.length, 1);
    assert.deepEqual(t.statuses(), ['a:Downloading', 'a:Queued']);
  });
});

describe('runDownload', () => {
  it('asks a ticket for the catalogue version and installs that version with it', async () => {
    const t = setupQueue({ catalogue: [{ slug: 'a b', title: 'Game', build_version: '3.1' }] });
    await t.queue.enqueueDownload({ slug: 'a b', version: '1.0' }, button());
    await settle();
    assert.deepEqual(t.tickets[0], { path: '/api/games/a%20b/download-ticket', options: { method: 'POST', body: '{"version":"3.1"}' } });
    assert.deepEqual(t.installs[0].args, { slug: 'a b', title: 'Game', version: '3.1', ticket: 'ticket-1' });
  });

  it('ends as Downloaded, or Updated for an update, with the installed record', async () => {
    const t = setupQueue();
    const a = await started(t, 'a');
    a.total = 500;
    t.install('a').answer.resolve(installedRecord('a', '1.0.0'));
    await settle();
    assert.deepEqual([a.status, a.detail, a.downloaded], ['Downloaded', 'Installed · 1.0.0 · /games/a/1.0.0', 500]);
    assert.equal(t.stored()[0].installDir, '/games/a/1.0.0', 'the folder it went to is kept with the entry');
    assert.equal(t.state.installed.get('a').version, '1.0.0');
    assert.deepEqual(t.notices, ['Download completed: A is ready to play.']);
    assert.equal(t.queue.running.size, 0);
    assert.ok(t.log.indexOf('finished') < t.log.lastIndexOf('offer'));

    await t.queue.enqueueDownload(game('a', '2.0.0'), button(), true);
    await settle();
    t.install('a').answer.resolve(installedRecord('a', '2.0.0'));
    await settle();
    assert.deepEqual([t.entry('a').status, t.entry('a').detail], ['Updated', 'Updated to 2.0.0 · /games/a/2.0.0']);
  });

  it('after a run: the change told, then the next queued entry, then the shutdown offer', async () => {
    const t = setupQueue({ settings: { maxConcurrentDownloads: 1 } });
    await started(t, 'a');
    await t.queue.enqueueDownload(game('b'), button());
    t.log.length = 0;
    t.install('a').answer.resolve(installedRecord('a'));
    await settle();
    const at = (item) => t.log.indexOf(item);
    assert.ok(at('render') >= 0 && at('render') < at('offer'));
    assert.equal(t.entry('b').status, 'Downloading');
  });

  // What each native failure text leaves, by the exact texts only, before and after bytes of
  // the package had arrived (only then is a partial download kept).
  const WINE = 'Could not locate the Windows system directory to validate game dependencies.';
  const WINE_ADVICE = `${WINE} Install Wine and create its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, then download the game again.`;
  const DLLS = 'The game package is missing required Windows DLL dependencies: helper.dll. The installation was stopped to avoid marking an incomplete game as installed. Ask the publisher to include these DLLs or document the required official runtime.';
  const DISCARDED = 'The server could not resume this download (416 Range Not Satisfiable). The partial file was discarded; retry to download it again.';
  const failures = [
    // text, bytes arrived, status, detail, notified
    ['Download paused.', 100, 'Paused', DETAILS.pausedReady, false],
    ['Download cancelled.', 100, 'Cancelled', DETAILS.cancelled, false],
    ['Could not cancel the old download.', 100, 'Interrupted', `Could not cancel the old download.${KEPT_NOTE}`, true],
    ['Download interrupted: connection reset', 0, 'Interrupted', 'Download interrupted: connection reset', true],
    ['Checksum mismatch on file 401.bin', 100, 'Interrupted', `Checksum mismatch on file 401.bin${KEPT_NOTE}`, true],
    ['Some new failure nobody has seen', 100, 'Interrupted', `Some new failure nobody has seen${KEPT_NOTE}`, true],
    ['', 100, 'Interrupted', `${DETAILS.unknownFailure}${KEPT_NOTE}`, true],
    [DISCARDED, 100, 'Interrupted', DISCARDED, true],
    [`Download server returned 500 Internal Server Error: ${WINE}`, 0, 'Interrupted', `Download server returned 500 Internal Server Error: ${WINE}`, true],
    [WINE_ADVICE, 0, 'Failed', WINE_ADVICE, true],
    [WINE, 100, 'Failed', WINE, true],
    [DLLS, 100, 'Failed', DLLS, true],
    ['Download server returned 404 Not Found: {"error":"This game has no package to download."}', 0, 'Failed',
      'Download server returned 404 Not Found: {"error":"This game has no package to download."}', true],
  ];
  for (const [text, arrived, status, detail, notified] of failures) {
    it(`install_game failing with ${JSON.stringify(text.slice(0, 60))} after ${arrived} bytes leaves ${status}`, async () => {
      const t = setupQueue();
      const entry = await started(t, 'a');
      if (arrived) t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: arrived, total: 1000 });
      t.install('a').answer.reject(text);
      await settle();
      assert.deepEqual([entry.status, entry.detail], [status, detail]);
      assert.equal(t.notices.length, notified ? 1 : 0);
      if (notified) assert.equal(t.notices[0], `Download failed: A: ${text || DETAILS.unknownFailure}`);
      assert.equal(t.installs.length, 1, 'not retried');
      assert.equal(t.stored()[0].status, status);
    });
  }

  it('a permanent failure is never re-queued by a catalogue load, only by the user', async () => {
    const t = setupQueue();
    const failed = await started(t, 'a');
    t.install('a').answer.reject(WINE_ADVICE);
    const interrupted = await started(t, 'b');
    t.install('b').answer.reject('Download interrupted: connection reset');
    await settle();
    assert.deepEqual(t.statuses(), ['b:Interrupted', 'a:Failed']);
    for (let load = 0; load < 3; load += 1) {
      t.queue.resumeInterruptedDownloads();   // each catalogue load
      await settle();
      t.installs.at(-1).answer.reject('Download interrupted: connection reset');
      await settle();
    }
    assert.equal(failed.status, 'Failed');
    assert.deepEqual(t.installs.map((call) => call.args.slug), ['a', 'b', 'b', 'b', 'b']);
    assert.deepEqual(t.notices.filter((notice) => notice.startsWith('Download failed: A')), [`Download failed: A: ${WINE_ADVICE}`]);
    assert.equal(interrupted.status, 'Interrupted');
    t.queue.resumeDownload(failed);          // the user's Resume
    await settle();
    assert.equal(t.installs.at(-1).args.slug, 'a');
  });

  // A first request and a resumed one refused for an expired ticket, as the native side words them.
  const expiredTicketRefusals = [
    'Download server returned 401 Unauthorized: {"error":"expired"}',
    'The server could not resume this download (401 Unauthorized). The partial file was kept; retry to restart safely.',
  ];
  for (const refusal of expiredTicketRefusals) {
    it(`renews an expired ticket twice, then ends Interrupted with the third refusal: ${refusal.slice(0, 50)}`, async () => {
      const t = setupQueue();
      const entry = await started(t, 'a');
      for (let attempt = 1; attempt <= 2; attempt += 1) {
        t.installs.at(-1).answer.reject(refusal);
        await settle();
        assert.equal(entry.detail, DETAILS.renewing);
        assert.equal(t.installs.at(-1).args.ticket, `ticket-${attempt + 1}`, 'a new ticket for each attempt');
      }
      t.installs.at(-1).answer.reject(refusal);
      await settle();
      assert.equal(t.installs.length, 3);
      assert.equal(entry.status, 'Interrupted');
    });
  }

  it('a digest mismatch downloads the package afresh once by itself before it ends Failed', async () => {
    const mismatch = 'Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask the publisher to re-upload the build.';
    for (const second of ['installs', 'fails the same']) {
      const t = setupQueue();
      const entry = await started(t, 'a');
      t.install('a').answer.reject(mismatch);
      await settle();
      assert.equal(t.installs.length, 2, second);
      assert.deepEqual([entry.status, entry.detail], ['Downloading', DETAILS.connecting], second);
      assert.equal(t.installs.at(-1).args.ticket, 'ticket-2', 'a new ticket for the new try');
      assert.deepEqual(t.notices, [], second);
      if (second === 'installs') t.installs.at(-1).answer.resolve(installedRecord('a'));
      else t.installs.at(-1).answer.reject(mismatch);
      await settle();
      assert.equal(t.installs.length, 2, `${second}: tried once more only`);
      if (second === 'installs') {
        assert.equal(entry.status, 'Downloaded');
      } else {
        assert.deepEqual([entry.status, entry.detail], ['Failed', mismatch]);
        assert.deepEqual(t.notices, [`Download failed: A: ${mismatch}`]);
      }
    }
  });

  // The ticket request's refusals: a game that is not there or not owned, or a version that is no
  // longer served, is permanent; only the last has the catalogue read afresh.
  const NOT_CURRENT = 'A 1.0.0 is no longer offered: the current version is 2.0. Start the download again to get 2.0.';
  const refusals = [
    [{ status: 403 }, 'Your account does not own this game. Claim it in the store first.', 'Failed'],
    [{ status: 404 }, 'This game is not in the catalogue.', 'Failed'],
    [{ status: 409, code: 'VERSION_NOT_CURRENT' }, NOT_CURRENT, 'Failed', 'reload'],
    [{ status: 409, code: 'SOMETHING_ELSE' }, 'Another conflict.', 'Interrupted'],
    [{ status: 503 }, 'The ULVARA account service is temporarily unavailable. Try again later.', 'Interrupted'],
    [{ code: 'NETWORK_ERROR' }, 'Cannot connect to the ULVARA account service. Check your connection and try again.', 'Interrupted'],
  ];
  for (const [fields, message, status, reload] of refusals) {
    it(`a ticket request refused with ${JSON.stringify(fields)} is not retried and leaves ${status}`, async () => {
      const t = setupQueue();
      t.scripted.ticket = async () => { throw Object.assign(new Error(message), fields); };
      await t.queue.enqueueDownload(game('a'), button());
      await settle();
      assert.deepEqual([t.entry('a').status, t.entry('a').detail], [status, message]);
      assert.equal(t.tickets.length, 1);
      assert.deepEqual(t.commands(), []);
      assert.equal(t.log.filter((item) => item === 'reload').length, reload ? 1 : 0);
    });
  }

  // The download refused because a version was published since its ticket was issued, as the
  // native side words it for a first request and for a resumed one.
  const versionRefusals = [
    'Download server returned 409 Conflict: {"error":"This download ticket is for A 1.0.0, which is no longer offered: the current version is 2.0.","code":"VERSION_NOT_CURRENT"}',
    'The server could not resume this download (409 Conflict). The partial file was kept; retry to restart safely.',
  ];
  for (const refusal of versionRefusals) {
    it(`a download refused for its version asks a ticket for that version again, which tells why: ${refusal.slice(0, 50)}`, async () => {
      const t = setupQueue();
      const entry = await started(t, 'a');
      t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 100, total: 1000 });
      t.scripted.ticket = async () => { throw Object.assign(new Error(NOT_CURRENT), { status: 409, code: 'VERSION_NOT_CURRENT' }); };
      t.install('a').answer.reject(refusal);
      await settle();
      assert.deepEqual(t.tickets.map((ticket) => ticket.options.body), ['{"version":"1.0.0"}', '{"version":"1.0.0"}']);
      assert.deepEqual([entry.status, entry.detail, entry.version], ['Failed', NOT_CURRENT, '1.0.0']);
      assert.equal(t.installs.length, 1, 'nothing more is installed under that version');
      assert.deepEqual(t.notices, [`Download failed: A: ${NOT_CURRENT}`]);
      assert.equal(t.log.filter((item) => item === 'reload').length, 1);

      // Its third refusal in a row ends the run all the same, never as a failure to retry.
      const u = setupQueue();
      const again = await started(u, 'a');
      for (let attempt = 1; attempt <= 3; attempt += 1) {
        u.installs.at(-1).answer.reject(refusal);
        await settle();
      }
      assert.deepEqual([again.status, again.detail, u.installs.length], ['Failed', refusal, 3]);
      assert.equal(u.log.filter((item) => item === 'reload').length, 1);
      u.queue.resumeInterruptedDownloads();
      await settle();
      assert.equal(u.installs.length, 3, 'not re-queued by a catalogue load');
    });
  }

  it('the user\'s next Download of a game whose version was refused installs the version the catalogue offers now', async () => {
    const t = setupQueue({ catalogue: [game('a', '1.0.0')] });
    t.scripted.ticket = async () => { throw Object.assign(new Error(NOT_CURRENT), { status: 409, code: 'VERSION_NOT_CURRENT' }); };
    await t.queue.enqueueDownload(game('a', '1.0.0'), button());
    await settle();
    assert.equal(t.entry('a').status, 'Failed');
    // What the reload brought: the current version.
    t.state.catalogue = [game('a', '2.0')];
    t.scripted.ticket = null;
    await t.queue.enqueueDownload(game('a', '2.0'), button());
    await settle();
    assert.equal(t.queue.entries.length, 1, 'the same entry');
    assert.equal(t.tickets.at(-1).options.body, '{"version":"2.0"}');
    assert.equal(t.install('a').args.version, '2.0');
    t.install('a').answer.resolve(installedRecord('a', '2.0'));
    await settle();
    assert.deepEqual([t.entry('a').status, t.entry('a').version, t.state.installed.get('a').version], ['Downloaded', '2.0', '2.0']);
  });

  it('a refusal of a run whose account signed out reads nothing afresh for the next account', async () => {
    const t = setupQueue();
    const ticket = deferred();
    t.scripted.ticket = () => ticket.promise;
    await t.queue.enqueueDownload(game('a'), button());
    t.state.user = { id: 8 };
    t.queue.loadDownloadHistory(t.state.user);
    ticket.reject(Object.assign(new Error(NOT_CURRENT), { status: 409, code: 'VERSION_NOT_CURRENT' }));
    await settle();
    assert.ok(!t.log.includes('reload'));
  });

  it('an answer that is no installed record fails the run', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.install('a').answer.resolve(null);
    await settle();
    assert.deepEqual([entry.status, entry.detail], ['Interrupted', DETAILS.noRecord]);
    assert.equal(t.state.installed.size, 0);
  });
});

describe('pause, resume and cancel', () => {
  it('pause keeps the bytes in the detail; the run then ends paused', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    entry.downloaded = 1536;
    await t.queue.pauseDownload(entry);
    assert.deepEqual([entry.status, entry.detail], ['Paused', 'Paused · 1.5 KB downloaded']);
    t.install('a').answer.reject('Download paused.');
    await settle();
    assert.deepEqual([entry.status, entry.detail], ['Paused', DETAILS.pausedReady]);
    assert.equal(t.queue.running.size, 0);
  });

  it('a refused pause shows its text and changes nothing else', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.scripted.pause = async () => { throw 'No active download was found.'; };
    const writes = t.storage.writes.length;
    await t.queue.pauseDownload(entry);
    assert.deepEqual([entry.status, entry.detail], ['Downloading', 'No active download was found.']);
    assert.equal(t.storage.writes.length, writes);
  });

  it('a pause answered after the run ended does not reopen a finished entry', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    let answerPause;
    t.scripted.pause = () => new Promise((done) => { answerPause = done; });
    const pausing = t.queue.pauseDownload(entry);
    t.install('a').answer.resolve(installedRecord('a'));
    await settle();
    answerPause(null);
    await pausing;
    assert.equal(entry.status, 'Downloaded');
  });

  it('resume while the run is ending waits for it, then starts again from the saved part', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    await t.queue.pauseDownload(entry);
    t.queue.resumeDownload(entry);
    assert.deepEqual([entry.status, entry.detail, entry._resumeAfterPause], ['Paused', DETAILS.resumeQueued, true]);
    t.install('a').answer.reject('Download paused.');
    await settle();
    assert.equal(entry.status, 'Downloading');
    assert.equal(t.installs.length, 2);
    assert.equal(entry._resumeAfterPause, undefined);
  });

  it('resume of a stopped entry queues it for a free slot; Resume all takes every resumable one', async () => {
    const t = setupQueue({ stored: JSON.stringify([
      { slug: 'a', status: 'Paused' }, { slug: 'b', status: 'Failed' }, { slug: 'c', status: 'Interrupted' }, { slug: 'd', status: 'Downloaded' },
    ]), settings: { maxConcurrentDownloads: 1 } });
    t.queue.resumeAllDownloads();
    assert.deepEqual(t.statuses(), ['a:Downloading', 'b:Queued', 'c:Queued', 'd:Downloaded']);
    assert.equal(t.entry('b').detail, DETAILS.waitingSlot);
  });

  it('cancel while the ticket is on its way stops the run before install_game', async () => {
    const t = setupQueue();
    let giveTicket;
    t.scripted.ticket = () => new Promise((done) => { giveTicket = done; });
    await t.queue.enqueueDownload(game('a'), button());
    const entry = t.entry('a');
    await t.queue.cancelDownload(entry);
    assert.deepEqual([entry.status, entry.detail], ['Cancelling', DETAILS.cancelling]);
    assert.deepEqual(t.calls.at(-1), { cmd: 'cancel_game_download', args: { slug: 'a', version: '1.0.0' } });
    giveTicket({ ticket: 'late' });
    await settle();
    assert.deepEqual([entry.status, entry.detail], ['Cancelled', DETAILS.cancelled]);
    assert.ok(!t.commands().includes('install_game'));
  });

  it('pause while the ticket is on its way stops the run before install_game; a resume then starts it again', async () => {
    for (const resumeMeanwhile of [false, true]) {
      const t = setupQueue();
      let giveTicket;
      t.scripted.ticket = () => new Promise((done) => { giveTicket = done; });
      await t.queue.enqueueDownload(game('a'), button());
      const entry = t.entry('a');
      await t.queue.pauseDownload(entry);
      assert.deepEqual([entry.status, entry.detail], ['Paused', 'Paused · 0 B downloaded']);
      assert.ok(!t.commands().includes('pause_game_download'), 'nothing runs natively to pause');
      if (resumeMeanwhile) t.queue.resumeDownload(entry);
      t.scripted.ticket = null;
      giveTicket({ ticket: 'late' });
      await settle();
      if (resumeMeanwhile) {
        assert.deepEqual(t.installs.map((install) => install.args.ticket), ['ticket-2'], 'started again with a new ticket');
      } else {
        assert.deepEqual([entry.status, entry.detail], ['Paused', DETAILS.pausedReady]);
        assert.ok(!t.commands().includes('install_game'));
        assert.equal(t.queue.running.size, 0);
      }
    }
  });

  it('cancel of a running download ends Cancelled, even when the run fails with another text', async () => {
    for (const text of ['Download cancelled.', 'Could not remove the partial download: busy']) {
      const t = setupQueue();
      const entry = await started(t, 'a');
      await t.queue.cancelDownload(entry);
      t.install('a').answer.reject(text);
      await settle();
      assert.deepEqual([entry.status, entry.detail], ['Cancelled', DETAILS.cancelled], text);
      assert.deepEqual(t.notices, []);
    }
  });

  it('cancel of an entry without a run removes it at once; a refused cancel keeps the status', async () => {
    const t = setupQueue({ stored: JSON.stringify([{ slug: 'a', status: 'Paused', version: '1.2' }, { slug: 'b', status: 'Paused' }]) });
    await t.queue.cancelDownload(t.entry('a'));
    assert.deepEqual([t.entry('a').status, t.entry('a').detail], ['Cancelled', DETAILS.removed]);
    t.scripted.cancel = async () => { throw 'Download manager is unavailable.'; };
    await t.queue.cancelDownload(t.entry('b'));
    assert.deepEqual([t.entry('b').status, t.entry('b').detail], ['Paused', 'Download manager is unavailable.']);
    assert.equal(t.stored()[0].status, 'Cancelled');
  });

  it("the user's cancel of an automatic update skips that version; of a manual one it does not", async () => {
    const t = setupQueue();
    t.state.installed.set('a', installedRecord('a'));
    t.state.installed.set('b', installedRecord('b'));
    await t.queue.enqueueDownload(game('a', '1.1.0'), button(), true, { automatic: true });
    await t.queue.enqueueDownload(game('b', '1.1.0'), button(), true);
    await settle();
    await t.queue.cancelDownload(t.entry('a'));
    await t.queue.cancelDownload(t.entry('b'));
    assert.deepEqual(t.state.skipped, [['a', '1.0.0']]);
  });

  it('the skip holds also when the run ends before the cancel is answered, but not for a finished install', async () => {
    for (const [ending, skipped] of [['Download cancelled.', [['a', '1.1.0']]], [null, []]]) {
      const t = setupQueue({ catalogue: [game('a', '1.1.0')] });
      t.state.installed.set('a', installedRecord('a'));
      await t.queue.enqueueDownload(game('a', '1.1.0'), button(), true, { automatic: true });
      await settle();
      let answerCancel;
      t.scripted.cancel = () => new Promise((done) => { answerCancel = done; });
      const cancelling = t.queue.cancelDownload(t.entry('a'));
      if (ending) t.install('a').answer.reject(ending);
      else t.install('a').answer.resolve(installedRecord('a', '1.1.0'));
      await settle();
      answerCancel(null);
      await cancelling;
      assert.deepEqual(t.state.skipped, skipped, String(ending));
    }
  });

  it('a manual request for a game with an automatic update entry makes it the user\'s own', async () => {
    const t = setupQueue({ downloadSettingsLoaded: false });
    t.state.installed.set('a', installedRecord('a'));
    await t.queue.enqueueDownload(game('a', '1.1.0'), button(), true, { automatic: true });
    assert.equal(t.stored()[0].automaticUpdate, true);
    await t.queue.enqueueDownload(game('a', '1.1.0'), button(), true);
    await t.queue.cancelDownload(t.entry('a'));
    assert.deepEqual(t.state.skipped, []);
  });
});

describe('progress events', () => {
  it('go to the running entry of their slug, not to an older entry of the game', async () => {
    const t = setupQueue({ stored: JSON.stringify([{ slug: 'a', status: 'Downloaded', total: 10, downloaded: 10 }]) });
    await t.queue.enqueueDownload(game('a', '2.0.0'), button(), true);
    await settle();
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 100, total: 1000 });
    assert.deepEqual(t.queue.entries.map((e) => [e.status, e.downloaded]), [['Downloading', 100], ['Downloaded', 10]]);
  });

  it('ignore an unknown slug, a slug without a run and payloads that are no object', async () => {
    const t = setupQueue({ stored: JSON.stringify([{ slug: 'a', status: 'Paused', downloaded: 5 }]) });
    for (const payload of [{ slug: 'nobody', downloaded: 1 }, { slug: 'a', downloaded: 9 }, null, 'a', 42, { downloaded: 1 }]) {
      t.queue.handleProgress(payload);
    }
    assert.equal(t.entry('a').downloaded, 5);
  });

  it('a total of 0 keeps the known total; an unknown status is not taken', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 100, total: 1000 });
    t.queue.handleProgress({ slug: 'a', status: 'Exploded', downloaded: 'lots', total: 0 });
    assert.deepEqual([entry.status, entry.downloaded, entry.total], ['Downloading', 0, 1000]);
  });

  it('a late "Downloading" does not undo a pause the user asked for', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    await t.queue.pauseDownload(entry);
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 300, total: 1000 });
    assert.deepEqual([entry.status, entry.downloaded], ['Paused', 300]);
  });

  it('save the history at every status change and otherwise at most once a second', async () => {
    const t = setupQueue();
    await started(t, 'a');
    const writes = () => t.storage.writes.length;
    t.tick(2000);
    const before = writes();
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 1, total: 100 });
    assert.equal(writes(), before + 1, 'the first progress after a quiet second is written');
    for (let i = 2; i <= 20; i += 1) {
      t.tick(40);
      t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: i, total: 100 });
    }
    assert.equal(writes(), before + 1, 'no write within the second');
    t.tick(250);
    assert.equal(writes(), before + 2, 'the last progress is written when the second has passed');
    assert.equal(t.stored()[0].downloaded, 20);
    t.tick(10);
    t.queue.handleProgress({ slug: 'a', status: 'Paused', downloaded: 20, total: 100 });
    assert.equal(writes(), before + 3, 'a status change is written at once');
  });

  it('a clock that jumps back neither stalls the saves nor gives a speed', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 100, total: 1000 });
    const writes = t.storage.writes.length;
    t.clock.at -= 3_600_000;
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 200, total: 1000 });
    assert.equal(t.storage.writes.length, writes + 1);
    assert.equal(t.stored()[0].downloaded, 200);
    assert.equal(entry._speed, undefined);
    t.tick(1000);
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 300, total: 1000 });
    assert.equal(entry._speed, 100);
  });
});

describe('history', () => {
  it('reads a stored run as Interrupted, keeps the rest as stored, and resumes interrupted ones from Discover', async () => {
    const stored = JSON.stringify([
      { slug: 'a', status: 'Downloading', detail: '40 MB / 80 MB', version: '1.0', downloaded: 40, total: 80 },
      { slug: 'b', status: 'Preparing', detail: '' },
      { slug: 'c', status: 'Cancelling', detail: 'Cancelling download…' },
      { slug: 'd', status: 'Paused', detail: 'Paused · ready to resume.' },
      { slug: 'gone', status: 'Interrupted' },
    ]);
    const t = setupQueue({ stored, downloadSettingsLoaded: false, catalogue: [game('a', '1.1'), game('b'), game('c')] });
    assert.deepEqual(t.statuses(), ['a:Interrupted', 'b:Interrupted', 'c:Interrupted', 'd:Paused', 'gone:Interrupted']);
    assert.equal(t.entry('a').detail, '40 MB / 80 MB');
    t.queue.resumeInterruptedDownloads();
    assert.deepEqual(t.statuses(), ['a:Queued', 'b:Queued', 'c:Queued', 'd:Paused', 'gone:Interrupted']);
    assert.deepEqual([t.entry('a').version, t.entry('a').detail], ['1.1', DETAILS.resumingInterrupted]);
    assert.equal(t.stored()[0].status, 'Queued');
    assert.ok(!('_game' in t.stored()[0]), 'memory-only fields are not stored');
  });

  const unreadable = ['not json', '{"slug":"a"}', '42', 'null', '[1, null, "x", {"title": "no slug"}]'];
  for (const text of unreadable) {
    it(`a stored history ${JSON.stringify(text)} gives an empty list and is left until the next save`, () => {
      const t = setupQueue({ stored: text });
      assert.deepEqual(t.queue.entries, []);
      t.queue.resumeInterruptedDownloads();   // each catalogue load
      assert.equal(t.storage.getItem(historyKey(7)), text);
    });
  }

  it('keeps the folder of a finished installation; an older history names it only in its line', () => {
    const stored = JSON.stringify([
      { slug: 'a', status: 'Downloaded', version: '1.0', detail: 'Installed · 1.0 · /games/a/1.0', installDir: '/games/a/1.0' },
      { slug: 'b', status: 'Downloaded', version: '1.0', detail: 'Installed · 1.0 · /my games · old/b/1.0' },
      { slug: 'c', status: 'Updated', version: '2.0', detail: 'Updated to 2.0 · /games/c/2.0' },
      { slug: 'd', status: 'Cancelled', detail: 'Installed · 1.0 · /nowhere' },
      { slug: 'e', status: 'Downloaded', detail: 'Installed somewhere' },
    ]);
    const t = setupQueue({ stored });
    assert.deepEqual(t.queue.entries.map((e) => e.installDir), ['/games/a/1.0', '/my games · old/b/1.0', '/games/c/2.0', undefined, undefined]);
    t.queue.saveDownloadHistory();
    assert.deepEqual(t.stored().map((e) => e.installDir), ['/games/a/1.0', '/my games · old/b/1.0', '/games/c/2.0', undefined, undefined]);
  });

  it('mends stored values the view could not show', () => {
    const t = setupQueue({ stored: JSON.stringify([{ slug: 'a', status: 'Exploded', priority: 44, downloaded: -5, total: 'x', version: 3 }]) });
    const entry = t.entry('a');
    assert.deepEqual([entry.status, entry.priority, entry.downloaded, entry.total, entry.version], ['Interrupted', 9, 0, 0, '1.0.0']);
  });

  it('belongs to one account: another sees none of it, and a late run never writes into its history', async () => {
    const t = setupQueue({ user: { id: 1 } });
    const entry = await started(t, 'a');
    t.queue.forgetAccount();          // sign-out
    t.state.user = null;
    assert.deepEqual(t.queue.entries, []);
    t.state.user = { id: 2 };
    t.storage.values.set(historyKey(2), JSON.stringify([{ slug: 'b', status: 'Paused' }]));
    t.queue.loadDownloadHistory(t.state.user);
    assert.deepEqual(t.statuses(), ['b:Paused']);
    t.install('a').answer.resolve(installedRecord('a'));
    await settle();
    assert.equal(entry.status, 'Downloaded');
    assert.deepEqual(t.stored(2).map((e) => e.slug), ['b']);
    assert.deepEqual(t.stored(1).map((e) => e.status), ['Downloading'], 'the first account keeps its last saved state');
    assert.deepEqual(t.notices, [], "no notice about the first account's game");
    assert.equal(t.state.installed.has('a'), true, 'the game is installed on this PC all the same');
  });

  it("runs of an account that signed out go on but take no place of the next account's limit", async () => {
    const t = setupQueue({ user: { id: 1 }, catalogue: ['a', 'b'].map((s) => game(s)), settings: { maxConcurrentDownloads: 1 } });
    const first = await started(t, 'a');
    t.queue.forgetAccount();
    t.state.user = { id: 2 };
    t.queue.loadDownloadHistory(t.state.user);
    await started(t, 'b');
    assert.deepEqual(t.statuses(), ['b:Downloading']);
    assert.equal(t.queue.activeRuns(), 1, "the summary counts the signed-in account's runs");
    t.install('a').answer.resolve(installedRecord('a'));
    await settle();
    assert.equal(first.status, 'Downloaded', 'the earlier run went on to its end');
  });

  it('signing in again during a run shows the run itself, not its stored copy', async () => {
    const t = setupQueue();
    const entry = await started(t, 'a');
    t.queue.loadDownloadHistory(t.state.user);
    assert.equal(t.entry('a'), entry);
    t.queue.handleProgress({ slug: 'a', status: 'Downloading', downloaded: 5, total: 10 });
    assert.equal(t.entry('a').downloaded, 5);
  });

  it('nothing is stored while no account is signed in, and a refused write loses nothing in memory', async () => {
    const t = setupQueue({ user: null, downloadSettingsLoaded: false });
    await t.queue.enqueueDownload(game('a'), button());
    assert.equal(t.storage.writes.length, 0);
    const u = setupQueue({ downloadSettingsLoaded: false });
    u.storage.refuse = true;
    await u.queue.enqueueDownload(game('a'), button());
    assert.deepEqual(u.statuses(), ['a:Queued']);
  });
});
