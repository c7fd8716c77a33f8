import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRange } from './byte-range.js';

test('one range of bytes, or none', () => {
  const cases = [
    ['bytes=100-', 5000, { start: 100, end: 4999 }],
    ['bytes=0-', 5000, { start: 0, end: 4999 }],
    ['bytes=100-199', 5000, { start: 100, end: 199 }],
    ['bytes=100-99999', 5000, { start: 100, end: 4999 }],
    ['bytes=-500', 5000, { start: 4500, end: 4999 }],
    ['bytes=5000-', 5000, { unsatisfiable: true }],
    ['bytes=0-', 0, { unsatisfiable: true }],
    ['bytes=-0', 5000, { unsatisfiable: true }],
    ['bytes=200-100', 5000, null],
    ['bytes=1-2,4-5', 5000, null],
    ['items=1-2', 5000, null],
    ['bytes=-', 5000, null],
    [undefined, 5000, null],
  ];
  for (const [header, size, expected] of cases) assert.deepEqual(parseRange(header, size), expected, String(header));
});
