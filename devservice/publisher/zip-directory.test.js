import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { holdsFile, zipEntryNames } from './zip-directory.js';
import { zipBytes } from './zip-fixture.js';

const folder = mkdtempSync(join(tmpdir(), 'ulvara-zip-directory-'));
let count = 0;
function fileOf(bytes) {
  const path = join(folder, `${count++}.zip`);
  writeFileSync(path, bytes);
  return path;
}

const entries = [{ name: 'Game/', size: 0 }, { name: 'Game/Game.exe', size: 300 }, { name: 'readme.txt', size: 5 }];

// The same archive with its end record in the ZIP64 form: counts and offset in the ZIP64 end
// record, found through its locator.
function asZip64(bytes) {
  const end = bytes.length - 22;
  const count = bytes.readUInt16LE(end + 10);
  const size = bytes.readUInt32LE(end + 12);
  const offset = bytes.readUInt32LE(end + 16);
  const record = Buffer.alloc(56);
  record.writeUInt32LE(0x06064b50, 0);
  record.writeBigUInt64LE(44n, 4);
  record.writeUInt16LE(45, 12);
  record.writeUInt16LE(45, 14);
  record.writeBigUInt64LE(BigInt(count), 24);
  record.writeBigUInt64LE(BigInt(count), 32);
  record.writeBigUInt64LE(BigInt(size), 40);
  record.writeBigUInt64LE(BigInt(offset), 48);
  const locator = Buffer.alloc(20);
  locator.writeUInt32LE(0x07064b50, 0);
  locator.writeBigUInt64LE(BigInt(end), 8);
  locator.writeUInt32LE(1, 16);
  const classic = Buffer.from(bytes.subarray(end));
  classic.writeUInt16LE(0xffff, 8);
  classic.writeUInt16LE(0xffff, 10);
  classic.writeUInt32LE(0xffffffff, 12);
  classic.writeUInt32LE(0xffffffff, 16);
  return Buffer.concat([bytes.subarray(0, end), record, locator, classic]);
}

function withComment(bytes, comment) {
  const copy = Buffer.from(bytes);
  copy.writeUInt16LE(comment.length, copy.length - 2);
  return Buffer.concat([copy, comment]);
}

test('the entry names come from the central directory, in every end record form', async () => {
  const bytes = zipBytes(entries);
  const names = entries.map((entry) => entry.name);
  const cases = [
    ['plain', bytes],
    ['ZIP64 end record', asZip64(bytes)],
    ['a comment that holds an end record signature', withComment(bytes, Buffer.from('PK\u0005\u0006 not the end'))],
  ];
  for (const [label, archive] of cases) assert.deepEqual(await zipEntryNames(fileOf(archive)), names, label);
});

test('an archive without a readable central directory has no names', async () => {
  const bytes = zipBytes(entries);
  const directoryAt = bytes.readUInt32LE(bytes.length - 6);
  const broken = Buffer.from(bytes);
  broken.writeUInt32LE(0, directoryAt);
  const cases = [
    ['cut short', bytes.subarray(0, bytes.length - 30)],
    ['no end record', bytes.subarray(0, bytes.length - 22)],
    ['a directory that is not one', broken],
    ['a directory past the end record', (() => { const b = Buffer.from(bytes); b.writeUInt32LE(bytes.length, b.length - 6); return b; })()],
    ['a few bytes', Buffer.from('PK\u0003\u0004')],
  ];
  for (const [label, archive] of cases) assert.equal(await zipEntryNames(fileOf(archive)), null, label);
});

test('a declared path is held when an entry unpacks to that file, as the installer unpacks it', () => {
  const cases = [
    [['Game/Game.exe'], 'Game/Game.exe', true],
    [['Game\\Game.exe'], 'Game/Game.exe', true],
    [['./Game//Game.exe'], 'Game/Game.exe', true],
    [['Game/game.exe'], 'Game/Game.exe', false],
    [['Game/Game.exe/'], 'Game/Game.exe', false],
    [['Other/Game.exe', 'Game/'], 'Game/Game.exe', false],
    [['../Game/Game.exe'], 'Game/Game.exe', false],
  ];
  for (const [names, path, held] of cases) assert.equal(holdsFile(names, path), held, names.join(', '));
});
