import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suggestNextVersion, suggestedVersion, releaseKind, releaseInputProblem, RELEASE_TEXTS } from './release.js';
import { maxArchiveBytes } from './archive.js';

describe('release dialog', () => {
  it('proposes the next patch version of three plain numbers, else 1.0.1', () => {
    const cases = [
      ['2.3.4', '2.3.5'], ['1.2.9', '1.2.10'], ['01.02.03', '01.02.4'], ['2.3.4-beta', '1.0.1'], ['1.2', '1.0.1'],
      ['1.2.3.4', '1.0.1'], ['', '1.0.1'], [undefined, '1.0.1'], ['1.2.99999999999999999999', '1.2.100000000000000000000'],
    ];
    for (const [version, next] of cases) assert.equal(suggestNextVersion(version), next, String(version));
  });

  it('updates an approved game; builds any other, starting at 1.0.0 when it has none', () => {
    const cases = [
      [{ status: 'approved', releases: [{ version: '2.3.4' }, { version: '2.3.3' }] }, 'update', '2.3.5'],
      [{ status: 'approved', releases: [] }, 'update', '1.0.1'],
      [{ status: 'draft' }, 'build', '1.0.0'],
      [{ status: 'draft', releases: [] }, 'build', '1.0.0'],
      [{ status: 'rejected', releases: [{ version: '1.0.0', status: 'rejected' }] }, 'build', '1.0.1'],
      [{ status: 'changes_requested', releases: [{ version: '1.0.0-beta' }] }, 'build', '1.0.1'],
      [{}, 'build', '1.0.0'],
    ];
    for (const [game, kind, version] of cases) {
      assert.deepEqual([releaseKind(game), suggestedVersion(game)], [kind, version], JSON.stringify(game));
    }
  });

  it('checks path, version, file and size in that order, naming the field each problem goes with', () => {
    const zip = { name: 'build.zip', size: 10 };
    const { badPath, unreadablePath, badVersion, noValidZip, tooLarge } = RELEASE_TEXTS;
    const cases = [
      [{ version: 'x', executablePath: '../Game.exe', file: null }, { field: 'executablePath', text: badPath }],
      [{ version: 'x', executablePath: 'ゲーム/ゲーム.exe', file: null }, { field: 'executablePath', text: unreadablePath }],
      [{ version: '1.2.0', executablePath: 'Jeu/Éditeur.exe', file: zip }, { field: 'executablePath', text: unreadablePath }],
      [{ version: '1.2', executablePath: 'Game.exe', file: null }, { field: 'version', text: badVersion }],
      [{ version: '1.2.0', executablePath: '', file: null }, { field: 'build', text: noValidZip }],
      [{ version: '1.2.0', executablePath: '', file: { name: 'build.rar', size: 10 } }, { field: 'build', text: noValidZip }],
      [{ version: '1.2.0', executablePath: '', file: { name: 'build.zip', size: 0 } }, { field: 'build', text: noValidZip }],
      [{ version: '1.2.0', executablePath: '', file: { name: 'build.zip', size: maxArchiveBytes + 1 } }, { field: 'build', text: tooLarge }],
      [{ version: '1.2.0', executablePath: '', file: { name: 'build.zip', size: maxArchiveBytes } }, null],
      [{ version: '1.2.0', executablePath: 'Binaries/Win64/Game.exe', file: zip }, null],
    ];
    for (const [input, problem] of cases) assert.deepEqual(releaseInputProblem(input), problem, JSON.stringify(input));
  });

  it('tells the chosen file with its size in the unit that suits it', () => {
    const cases = [[1, '1 B'], [20480, '20.0 KB'], [34603008, '33.0 MB'], [maxArchiveBytes, '8.0 GB']];
    for (const [size, shown] of cases) assert.equal(RELEASE_TEXTS.fileLine('update.zip', size), `update.zip · ${shown}`);
  });
});
