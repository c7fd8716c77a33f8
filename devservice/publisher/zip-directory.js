// The names in a ZIP archive's central directory, read from its end record (ZIP64 too) without
// unpacking anything: what an uploaded build holds, checked before any player downloads it.
//
//   const names = await zipEntryNames('/data/builds/x.zip');   // ['Game/', 'Game/Game.exe', …]
//   // null: the file has no readable central directory
//   holdsFile(names, 'Game/Game.exe');                         // true

import { open } from 'node:fs/promises';

const END = 0x06054b50;
const END_SIZE = 22;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_LOCATOR_SIZE = 20;
const ZIP64_END = 0x06064b50;
const ENTRY = 0x02014b50;
const ENTRY_SIZE = 46;
// The central directory is read whole; a build of 8 GiB with a million files stays below this.
const DIRECTORY_LIMIT = 256 * 1024 * 1024;

async function readAt(handle, position, length) {
  const buffer = Buffer.alloc(length);
  const { bytesRead } = await handle.read(buffer, 0, length, position);
  return bytesRead === length ? buffer : null;
}

// The last end record whose comment reaches exactly to the end of the file.
function findEnd(tail) {
  for (let at = tail.length - END_SIZE; at >= 0; at--) {
    if (tail.readUInt32LE(at) === END && at + END_SIZE + tail.readUInt16LE(at + 20) === tail.length) return at;
  }
  return -1;
}

// {count, size, offset} of the central directory, or null.
async function directoryOf(handle, fileSize) {
  const reach = Math.min(fileSize, END_SIZE + 0xffff);
  const tail = await readAt(handle, fileSize - reach, reach);
  const at = tail ? findEnd(tail) : -1;
  if (at < 0) return null;
  const endOffset = fileSize - reach + at;
  let count = tail.readUInt16LE(at + 10);
  let size = tail.readUInt32LE(at + 12);
  let offset = tail.readUInt32LE(at + 16);
  if (count === 0xffff || size === 0xffffffff || offset === 0xffffffff) {
    const locator = endOffset >= ZIP64_LOCATOR_SIZE ? await readAt(handle, endOffset - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE) : null;
    if (!locator || locator.readUInt32LE(0) !== ZIP64_LOCATOR) return null;
    const zip64 = await readAt(handle, Number(locator.readBigUInt64LE(8)), 56);
    if (!zip64 || zip64.readUInt32LE(0) !== ZIP64_END) return null;
    count = Number(zip64.readBigUInt64LE(32));
    size = Number(zip64.readBigUInt64LE(40));
    offset = Number(zip64.readBigUInt64LE(48));
  }
  if (size > DIRECTORY_LIMIT || offset + size > endOffset) return null;
  return { count, size, offset };
}

// Every entry name of the archive at `path` as stored, or null when it has no readable central
// directory.
export async function zipEntryNames(path) {
  const handle = await open(path, 'r');
  try {
    const { size: fileSize } = await handle.stat();
    const directory = await directoryOf(handle, fileSize);
    if (!directory) return null;
    const bytes = directory.size === 0 ? Buffer.alloc(0) : await readAt(handle, directory.offset, directory.size);
    if (!bytes) return null;
    const names = [];
    let at = 0;
    for (let n = 0; n < directory.count; n++) {
      if (at + ENTRY_SIZE > bytes.length || bytes.readUInt32LE(at) !== ENTRY) return null;
      const nameLength = bytes.readUInt16LE(at + 28);
      const next = at + ENTRY_SIZE + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
      if (next > bytes.length) return null;
      const raw = bytes.subarray(at + ENTRY_SIZE, at + ENTRY_SIZE + nameLength);
      // The installer compares the stored bytes with the declared path, whatever the encoding flag.
      names.push(raw.toString('utf8'));
      at = next;
    }
    return names;
  } finally {
    await handle.close();
  }
}

// The path an entry unpacks to, as the installer confines it: "/" and "\\" separate, empty and
// "." pieces drop out, ".." goes up; null when it would leave the folder.
function unpackedPath(name) {
  const kept = [];
  for (const piece of name.split(/[\\/]/)) {
    if (piece === '' || piece === '.') continue;
    if (piece === '..') {
      if (kept.length === 0) return null;
      kept.pop();
    } else {
      kept.push(piece);
    }
  }
  return kept.join('/');
}

// Whether one of the entries unpacks to a file at `path` ("Game/Game.exe").
export function holdsFile(names, path) {
  return names.some((name) => !/[\\/]$/.test(name) && unpackedPath(name) === path);
}
