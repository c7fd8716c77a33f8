import test from 'node:test';
import assert from 'node:assert/strict';
import { downloadRow, orderedEntries, summaryText } from './rows.js';

const entry = (fields) => ({ slug: 'a', title: 'Game A', version: '1', status: 'Queued', detail: 'd', priority: 0, downloaded: 0, total: 0, forceUpdate: false, ...fields });
const captions = (row) => row.buttons.map((button) => button.caption);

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
  for (const [status, installed, expected] of cases) assert.deepEqual(captions(downloadRow(entry({ status }), installed)), expected, status);
  const resuming = downloadRow(entry({ status: 'Paused', _resumeAfterPause: true }), false).buttons[0];
  assert.deepEqual([resuming.caption, resuming.disabled], ['Resuming…', true]);
});

test('status shows the priority from 2 up; the detail adds the speed while downloading', () => {
  assert.equal(downloadRow(entry({ priority: 0 }), false).status, 'Queued');
  assert.equal(downloadRow(entry({ priority: 9 }), false).status, 'Queued · Priority 10');
  assert.equal(downloadRow(entry({ status: 'Downloading', _speed: 1.5 * 1048576 }), false).detail, 'd · 1.50 MB/s');
  assert.equal(downloadRow(entry({ status: 'Paused', _speed: 1048576 }), false).detail, 'd');
  assert.equal(downloadRow({ ...entry({}), title: '', slug: '' }, false).title, 'Game download');
});

test('the progress bar: only with a total and an unfinished status, at most 100 %', () => {
  const row = downloadRow(entry({ status: 'Paused', downloaded: 1024, total: 4096, _speed: 1024 }), false);
  assert.deepEqual(row.progress, { percent: 25, text: '1.0 KB / 4.0 KB · 3s remaining' });
  assert.equal(downloadRow(entry({ status: 'Downloading', downloaded: 9000, total: 4096 }), false).progress.percent, 100);
  assert.equal(downloadRow(entry({ status: 'Downloading', total: 0 }), false).progress, null);
  assert.equal(downloadRow(entry({ status: 'Downloaded', total: 10, downloaded: 10 }), false).progress, null);
});

test('queued entries first by priority then list order, the others in list order; the summary counts them', () => {
  const list = [
    entry({ slug: 'new', status: 'Downloaded' }), entry({ slug: 'q1', status: 'Queued' }),
    entry({ slug: 'q2', status: 'Queued', priority: 2 }), entry({ slug: 'p', status: 'Paused' }), entry({ slug: 'q3', status: 'Queued' }),
  ];
  assert.deepEqual(orderedEntries(list).map((e) => e.slug), ['q2', 'q1', 'q3', 'new', 'p']);
  assert.equal(summaryText(1, list, 3), '1 active · 3 queued · 3 simultaneous max');
  assert.equal(summaryText(0, [], 2), '0 active · 0 queued · 2 simultaneous max');
});
