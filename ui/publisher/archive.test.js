import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  hasZipSignature, passesExecutablePathRule, normalizeExecutablePath, isVersion, hasZipName, isAcceptedSize,
  maxArchiveBytes, reachesLauncherIntact,
} from './archive.js';

describe('archive rules', () => {
  it('recognises the three ZIP signatures in exactly four bytes', () => {
    const cases = [
      [[0x50, 0x4b, 3, 4], true], [[0x50, 0x4b, 5, 6], true], [[0x50, 0x4b, 7, 8], true],
      [[0x50, 0x4b, 1, 2], false], [[0x50, 0x4b, 3, 5], false], [[0x4b, 0x50, 3, 4], false],
      [[0x50, 0x4b, 3], false], [[], false],
    ];
    for (const [bytes, passes] of cases) assert.equal(hasZipSignature(new Uint8Array(bytes)), passes, bytes.join(','));
  });

  it('lets only safe paths inside the archive name the executable', () => {
    const cases = [
      ['Game.exe', true], ['Binaries/Win64/Game.exe', true], ['bin/GAME.EXE', true],
      ['/Game.exe', false], ['C:/Game.exe', false], ['Binaries//Game.exe', false], ['../Game.exe', false],
      ['a/./Game.exe', false], ['Game.bat', false], ['Game.exe/', false], [`${'a/'.repeat(117)}bb.exe`, true],
      [`${'a/'.repeat(117)}bbb.exe`, false],
    ];
    for (const [path, passes] of cases) assert.equal(passesExecutablePathRule(path), passes, path);
    assert.equal(normalizeExecutablePath('  Binaries\\Win64\\Game.exe '), 'Binaries/Win64/Game.exe');
  });

  it('names only an executable path that the download header carries to the launcher intact', () => {
    // The launcher reads a header whose every byte is visible ASCII or a tab, the blanks around it dropped.
    const cases = [
      ['Game.exe', true], ['Star Run/StarRun.exe', true], ['Game\t1/Game.exe', true], ['!#$%&\'()+,;=@[]^_`{}~/G.exe', true], ['', true],
      ['ゲーム/ゲーム.exe', false], ['Jeu/Éditeur.exe', false], ['Game/Gamé.exe', false], ['Game\u00a0/Game.exe', false],
      [' Game.exe', false], ['\tGame.exe', false], ['Game.exe ', false], ['Game\n/Game.exe', false], ['Game\x7f/Game.exe', false],
      ['Game\r/Game.exe', false],
    ];
    for (const [path, intact] of cases) assert.equal(reachesLauncherIntact(path), intact, JSON.stringify(path));
  });

  it('accepts versions of three numbers with an optional tag', () => {
    const cases = [
      ['1.0.0', true], ['2.10.3-beta.1', true], ['0.0.0', true], ['1.0', false], ['01.0.0', false],
      ['1.0.0-', false], ['1.0.0 ', false], ['v1.0.0', false], ['1.0.0+build', false], ['', false],
      [`1.0.0-${'a'.repeat(74)}`, true], [`1.0.0-${'a'.repeat(75)}`, false],
    ];
    for (const [text, passes] of cases) assert.equal(isVersion(text), passes, text);
  });

  it('takes .zip names and sizes from one byte to 8 GiB', () => {
    assert.equal(hasZipName('Build.ZIP'), true);
    assert.equal(hasZipName('build.zip.exe'), false);
    assert.deepEqual([0, 1, maxArchiveBytes, maxArchiveBytes + 1].map(isAcceptedSize), [false, true, true, false]);
  });
});
