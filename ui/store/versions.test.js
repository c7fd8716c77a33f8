import test from 'node:test';
import assert from 'node:assert/strict';
import { normalizeVersion, compareVersions, hasNewerVersion } from './versions.js';

test('normalizing trims and drops one leading v', () => {
  const cases = [
    [' v1.2 ', '1.2'], ['V2', '2'], ['vv1', 'v1'], ['v 1.0', ' 1.0'], [null, ''], [undefined, ''], [3, '3'],
  ];
  for (const [value, expected] of cases) assert.equal(normalizeVersion(value), expected, String(value));
});

test('version order, the lopsided rule for unparsable texts included', () => {
  const cases = [
    ['v1.2', '1.2', 0],
    ['1.2', '1.2.0.0', 0],
    ['01.2', '1.2', 0],
    ['1.0.0+build5', '1.0.0+build7', 0],
    ['', '1.0', 0],
    [null, '1.0', 0],
    ['1.0', undefined, 0],
    ['1.10', '1.9', 1],
    ['1.0.0', '1.0.0-rc1', 1],
    ['1.0.0-beta.10', '1.0.0-beta.2', 1],
    ['1.0.0-rc1', '1.0.0-beta9', 1],
    ['2.0', '10.0', -1],
    ['1.0.0-beta', '1.0.0', -1],
    ['1.0.0-beta.2', '1.0.0-beta.10', -1],
    ['99999999999999999999.1', '99999999999999999999.0', 1],
    // Five parts, a trailing hyphen or a second v do not parse: the first always counts as newer.
    ['1.2.3.4.5', '1.2.3.4', 1],
    ['1.2.3.4', '1.2.3.4.5', 1],
    ['1.0.0-', '1.0.0', 1],
    ['1.0.0', '1.0.0-', 1],
    ['vv1', '1', 1],
    ['1', 'vv1', 1],
  ];
  for (const [a, b, expected] of cases) assert.equal(compareVersions(a, b), expected, `${a} against ${b}`);
});

test('an update is offered only for an installed game with a newer catalogue version', () => {
  const installed = new Map([['star-run', { slug: 'star-run', name: 'Star Run', version: '1.0.0', installDir: '', executablePath: '' }]]);
  const cases = [
    [{ slug: 'star-run', version: '1.1.0' }, true],
    [{ slug: 'star-run', version: '1.0.0' }, false],
    [{ slug: 'star-run', version: '0.9' }, false],
    [{ slug: 'star-run', version: 'nightly' }, true],
    [{ slug: 'star-run', version: null }, false],
    [{ slug: 'star-run', version: '' }, false],
    [{ slug: 'star-run' }, false],
    [{ slug: 'moon-miner', version: '9.0' }, false],
  ];
  for (const [record, expected] of cases) assert.equal(hasNewerVersion(record, installed), expected, JSON.stringify(record));
});
