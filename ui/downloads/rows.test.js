import test from 'node:test';
import assert from 'node:assert/strict';
import { canResumeAll, downloadRow, orderedEntries, summaryText } from './rows.js';
import { applyProgress } from './format.js';

const entry = (fields) => ({ slug: 'a', title: 'Game A', version: '1', status: 'Queued', detail: 'd', priority: 0, downloaded: 0, total: 0, forceUpdate: false, ...fields });
const captions = (row) => row.buttons.map((button) => button.caption);
const record = (version, installDir = `/g/a/${version}`) => ({ slug: 'a', name: 'Game A', version, installDir, executablePath: `${installDir}/a.exe` });
// What this PC holds of the game: its record, read from the installed list.
const pc = (installed) => ({ installed, listRead: true });
const away = pc(undefined);

test('the buttons of a row follow its status; Play joins whenever the game is installed', () => {
  const cases = [
    ['Downloading', false, ['Pause', 'Cancel']],
    ['Queued', false, ['Start now', 'Priority ↑', '↓', 'Cancel']],
    ['Paused', false, ['Resume', 'Priority ↑', '↓', 'Cancel']],
    ['Interrupted', true, ['Resume', 'Priority ↑', '↓', 'Cancel', 'Play']],
    ['Failed', false, ['Resume', 'Priority ↑', '↓', 'Cancel']],
    ['Cancelling', true, ['Cancel', 'Play']],
    ['Downloaded', true, ['Play']],
    ['Updated', false, []],
    ['Cancelled', false, []],
  ];
  for (const [status, installed, expected] of cases) assert.deepEqual(captions(downloadRow(entry({ status }), installed ? pc(record('1')) : away)), expected, status);
  const resuming = downloadRow(entry({ status: 'Paused', _resumeAfterPause: true }), away).buttons[0];
  assert.deepEqual([resuming.caption, resuming.disabled], ['Resuming…', true]);
  const settling = downloadRow(entry({ status: 'Downloaded' }), pc(record('1')), true).buttons[0];
  assert.deepEqual([settling.caption, settling.disabled], ['Play', true], 'a Play that has just appeared');
});

test('a finished installation says what happened then, and where the game is now when that changed', () => {
  const cases = [
    ['still where it went', pc(record('1.0.0')), 'Installed · 1.0.0 · /g/a/1.0.0'],
    ['moved since', pc(record('1.0.0', '/d/a/1.0.0')), 'Installed · 1.0.0 · now in /d/a/1.0.0'],
    ['another version since', pc(record('1.1.0')), 'Installed · 1.0.0 · now 1.1.0 in /g/a/1.1.0'],
    ['uninstalled since', away, 'Installed · 1.0.0 · no longer on this PC'],
    ['the installed list unread', { installed: undefined, listRead: false }, 'Installed · 1.0.0 · then in /g/a/1.0.0'],
  ];
  const installed = entry({ status: 'Downloaded', version: '1.0.0', detail: 'Installed · 1.0.0 · /g/a/1.0.0', installDir: '/g/a/1.0.0' });
  for (const [name, now, expected] of cases) assert.equal(downloadRow(installed, now).detail, expected, name);
  const updated = { ...installed, status: 'Updated', detail: 'Updated to 1.0.0 · /g/a/1.0.0' };
  assert.equal(downloadRow(updated, away).detail, 'Updated to 1.0.0 · no longer on this PC');
  assert.equal(downloadRow(updated, pc(record('1.0.0'))).detail, 'Updated to 1.0.0 · /g/a/1.0.0');
  assert.equal(downloadRow(entry({ status: 'Downloaded', detail: 'as stored' }), away).detail, 'as stored', 'no folder known');
});

test('the priority buttons say what they do; the arrow alone gets a name', () => {
  const [, raise, lower] = downloadRow(entry({ status: 'Paused' }), away).buttons;
  assert.deepEqual([raise.caption, raise.title, raise.label], ['Priority ↑', 'Increase queue priority', undefined]);
  assert.deepEqual([lower.caption, lower.title, lower.label], ['↓', 'Lower queue priority', 'Lower queue priority']);
});

test('Resume all has something to take up only while a download is paused, interrupted or failed', () => {
  const cases = [
    [[], false],
    [['Downloaded', 'Updated', 'Cancelled', 'Queued', 'Downloading', 'Cancelling'], false],
    [['Downloaded', 'Paused'], true],
    [['Interrupted'], true],
    [['Failed'], true],
  ];
  for (const [statuses, expected] of cases) assert.equal(canResumeAll(statuses.map((status) => entry({ status }))), expected, statuses.join());
});

test('status shows the priority from 2 up', () => {
  assert.equal(downloadRow(entry({ priority: 0 }), away).status, 'Queued');
  assert.equal(downloadRow(entry({ priority: 9 }), away).status, 'Queued · Priority 10');
  assert.equal(downloadRow({ ...entry({}), title: '', slug: '' }, away).title, 'Game download');
});

test('the detail line: the entry\'s note, and while downloading its speed in a unit that suits it', () => {
  const cases = [
    ['Downloading', '', 1.5 * 1048576, '1.5 MB/s'],
    ['Downloading', '', 300 * 1024, '300.0 KB/s'],
    ['Downloading', '', 500, '500 B/s'],
    ['Downloading', 'Connecting to the download server…', 2048, 'Connecting to the download server… · 2.0 KB/s'],
    ['Downloading', 'd', 0, 'd'],
    ['Downloading', 'd', -40, 'd'],
    ['Paused', 'd', 1048576, 'd'],
    ['Queued', 'd', 1048576, 'd'],
    ['Interrupted', 'd', 1048576, 'd'],
  ];
  for (const [status, detail, speed, expected] of cases) {
    assert.equal(downloadRow(entry({ status, detail, _speed: speed }), away).detail, expected, `${status} at ${speed}`);
  }
});

test('the progress line: sizes for every unfinished status, the time left only while downloading', () => {
  const cases = [
    ['Downloading', { percent: 25, text: '1.0 KB / 4.0 KB · 3s remaining' }],
    ['Paused', { percent: 25, text: '1.0 KB / 4.0 KB' }],
    ['Queued', { percent: 25, text: '1.0 KB / 4.0 KB' }],
    ['Interrupted', { percent: 25, text: '1.0 KB / 4.0 KB' }],
    ['Failed', null],
    ['Cancelling', null],
    ['Downloaded', null],
  ];
  for (const [status, progress] of cases) {
    assert.deepEqual(downloadRow(entry({ status, downloaded: 1024, total: 4096, _speed: 1024 }), away).progress, progress, status);
  }
  assert.equal(downloadRow(entry({ status: 'Downloading', downloaded: 9000, total: 4096 }), away).progress.percent, 100);
  assert.equal(downloadRow(entry({ status: 'Downloading', total: 0 }), away).progress, null);
});

test('a running download tells its sizes and time left once, its speed in the detail line', () => {
  const running = entry({ status: 'Queued', detail: 'Connecting to the download server…' });
  applyProgress(running, { status: 'Downloading', downloaded: 0, total: 4 * 1048576 }, 10_000);
  applyProgress(running, { downloaded: 1048576, total: 4 * 1048576 }, 11_000);
  const row = downloadRow(running, away);
  assert.deepEqual([row.detail, row.progress?.text], ['1.0 MB/s', '1.0 MB / 4.0 MB · 3s remaining']);
  applyProgress(running, { status: 'Paused', downloaded: 1048576, total: 4 * 1048576 }, 12_000);
  const paused = downloadRow(running, away);
  assert.deepEqual([paused.detail, paused.progress?.text], ['', '1.0 MB / 4.0 MB']);
});

test('queued entries first by priority then list order, the others in list order; the summary counts them', () => {
  const list = [
    entry({ slug: 'new', status: 'Downloaded' }), entry({ slug: 'q1', status: 'Queued' }),
    entry({ slug: 'q2', status: 'Queued', priority: 2 }), entry({ slug: 'p', status: 'Paused' }), entry({ slug: 'q3', status: 'Queued' }),
  ];
  assert.deepEqual(orderedEntries(list).map((e) => e.slug), ['q2', 'q1', 'q3', 'new', 'p']);
  assert.equal(summaryText(1, list, { downloads: 3, speedMbps: null, saver: false }), '1 active · 3 queued · 3 simultaneous max');
  assert.equal(summaryText(0, [], { downloads: 2, speedMbps: 20, saver: false }), '0 active · 0 queued · 2 simultaneous max');
  assert.equal(summaryText(1, list, { downloads: 1, speedMbps: 5, saver: true }), '1 active · 3 queued · 1 simultaneous max · Resource saver: 5 MB/s');
});
