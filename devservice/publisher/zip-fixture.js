// ZIP archives for tests and benchmarks of build uploads: stored (uncompressed) entries whose
// bytes follow a pattern, so archives of any size are written without holding them in memory.
//
//   const bytes = zipBytes([{ name: 'Game/Game.exe', data: exeBytes }]);
//   await writeZip('/tmp/build.zip', [{ name: 'data.bin', size: 70 * 2 ** 20 }]);   // → its SHA-256

import { createHash } from 'node:crypto';
import { createWriteStream } from 'node:fs';
import { once } from 'node:events';
import { crc32 } from 'node:zlib';

const CHUNK = 1 << 20;

// Pattern bytes of an entry of `size` without data of its own, chunk by chunk.
function* patternChunks(size, seed) {
  const chunk = Buffer.alloc(Math.min(CHUNK, size));
  for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 31 + seed * 7 + (i >> 11)) & 0xff;
  for (let offset = 0; offset < size; offset += CHUNK) yield chunk.subarray(0, Math.min(CHUNK, size - offset));
}

const u16 = (value) => { const b = Buffer.alloc(2); b.writeUInt16LE(value); return b; };
const u32 = (value) => { const b = Buffer.alloc(4); b.writeUInt32LE(value); return b; };

function localHeader(name, crc, size) {
  return Buffer.concat([u32(0x04034b50), u16(20), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(size), u32(size), u16(name.length), u16(0), name]);
}

function centralHeader(name, crc, size, offset) {
  return Buffer.concat([
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(0), u16(0), u16(0), u32(crc), u32(size), u32(size),
    u16(name.length), u16(0), u16(0), u16(0), u16(0), u32(0), u32(offset), name,
  ]);
}

function endRecord(count, size, offset) {
  return Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(count), u16(count), u32(size), u32(offset), u16(0)]);
}

const chunksOf = (entry, index) => (entry.data ? [entry.data] : [...patternChunks(entry.size, index + 1)]);

/**
 * A whole archive in memory (small entries).
 * @param {Array<{ name: string, data?: Buffer, size?: number }>} entries
 */
export function zipBytes(entries) {
  const parts = [];
  const central = [];
  let offset = 0;
  entries.forEach((entry, index) => {
    const name = Buffer.from(entry.name);
    const data = Buffer.concat(chunksOf(entry, index));
    const header = localHeader(name, crc32(data), data.length);
    central.push(centralHeader(name, crc32(data), data.length, offset));
    parts.push(header, data);
    offset += header.length + data.length;
  });
  const directory = Buffer.concat(central);
  return Buffer.concat([...parts, directory, endRecord(entries.length, directory.length, offset)]);
}

/**
 * Writes an archive of pattern entries (each below 4 GiB) to `path`; answers its size and SHA-256.
 * @param {string} path
 * @param {Array<{ name: string, size: number }>} entries
 */
export async function writeZip(path, entries) {
  const out = createWriteStream(path);
  const hash = createHash('sha256');
  let size = 0;
  const write = async (bytes) => {
    hash.update(bytes);
    size += bytes.length;
    if (!out.write(bytes)) await once(out, 'drain');
  };
  const central = [];
  for (const [index, entry] of entries.entries()) {
    const name = Buffer.from(entry.name);
    let crc = 0;
    for (const chunk of patternChunks(entry.size, index + 1)) crc = crc32(chunk, crc);
    const offset = size;
    await write(localHeader(name, crc, entry.size));
    for (const chunk of patternChunks(entry.size, index + 1)) await write(chunk);
    central.push(centralHeader(name, crc, entry.size, offset));
  }
  const directory = Buffer.concat(central);
  const directoryOffset = size;
  await write(directory);
  await write(endRecord(entries.length, directory.length, directoryOffset));
  out.end();
  await once(out, 'finish');
  return { size, sha256: hash.digest('hex') };
}
