import test from 'node:test';
import assert from 'node:assert/strict';
import { formatBytes, formatEta, applyProgress, progressText } from './format.js';

test('formatBytes: bytes whole, larger units with one decimal, GB the last unit', () => {
  const cases = [
    [512, '512 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1_048_575, '1024.0 KB'],
    [1_073_741_824, '1.0 GB'], [2_199_023_255_552, '2048.0 GB'], [1126, '1.1 KB'], [1075, '1.0 KB'],
    [0, '0 B'], [-5, '0 B'], [NaN, '0 B'], [Infinity, '0 B'], ['12', '0 B'], [undefined, '0 B'],
  ];
  for (const [n, text] of cases) assert.equal(formatBytes(n), text, String(n));
});

test('formatEta: seconds rounded up, then minutes and hours; nothing without speed or bytes left', () => {
  const at = (seconds) => formatEta({ _speed: 1, total: seconds, downloaded: 0 });
  const cases = [[59, '59s remaining'], [60, '1m 0s remaining'], [3599, '59m 59s remaining'], [3600, '1h 0m remaining'], [7384, '2h 3m remaining']];
  for (const [seconds, text] of cases) assert.equal(at(seconds), text);
  assert.equal(formatEta({ _speed: 3, total: 10, downloaded: 0 }), '4s remaining');
  for (const entry of [{ _speed: 0, total: 10, downloaded: 0 }, { _speed: -4, total: 10, downloaded: 0 }, { total: 10, downloaded: 0 },
    { _speed: 5, total: 10, downloaded: 10 }, { _speed: 5, total: 10, downloaded: 20 }]) {
    assert.equal(formatEta(entry), '');
  }
});

test('progress: first event sizes only, second the first speed, later ones smoothed 65/35', () => {
  const entry = { slug: 'a', status: 'Queued', detail: 'Connecting to the download server…', total: 0, downloaded: 0 };
  applyProgress(entry, { status: 'Downloading', downloaded: 0, total: 4 * 1048576 }, 10_000);
  assert.deepEqual([entry.status, progressText(entry), entry._speed], ['Downloading', '0 B / 4.0 MB', undefined]);
  assert.equal(entry.detail, '', 'the sizes have their own line');
  applyProgress(entry, { downloaded: 1048576, total: 4 * 1048576 }, 11_000);
  assert.equal(entry._speed, 1048576);
  assert.equal(progressText(entry), '1.0 MB / 4.0 MB · 3s remaining');
  applyProgress(entry, { downloaded: 1048576 + 2 * 1048576, total: 4 * 1048576 }, 12_000);
  assert.equal(entry._speed, 1048576 * 0.65 + 2 * 1048576 * 0.35);
});

test('progress: an unknown total shows the bytes so far; a restart from 0 gives no speed', () => {
  const entry = { slug: 'a', status: 'Downloading', detail: '', total: 0, downloaded: 0 };
  applyProgress(entry, { downloaded: 2048, total: 0 }, 1000);
  assert.equal(entry.detail, 'Downloaded 2.0 KB');
  const resumed = { slug: 'a', status: 'Downloading', detail: '', total: 1000, downloaded: 900, _lastAt: 1000, _lastBytes: 900 };
  applyProgress(resumed, { downloaded: 0, total: 1000 }, 2000);
  assert.ok(resumed._speed < 0);
  assert.equal(progressText(resumed), '0 B / 1000 B');
});
