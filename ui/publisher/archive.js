// The rules of a build archive that both publisher forms share: its size limit, its 32 MiB
// parts, the ZIP signature, the version pattern and the executable path inside the archive.
//
//   partCount(70 * 2 ** 20);          // 3
//   partRange(3, 70 * 2 ** 20);       // { start: 67108864, end: 73400320 }
//   passesExecutablePathRule('Binaries/Win64/Game.exe');   // true

export const maxArchiveBytes = 8 * 1024 ** 3;
export const uploadPartBytes = 32 * 1024 ** 2;
export const DIGEST_SLICE_BYTES = 8 * 1024 ** 2;

export const VERSION_PATTERN_SOURCE = '(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?';
const VERSION = new RegExp(`^${VERSION_PATTERN_SOURCE}$`);
// The catalogue keeps versions of at most this many characters.
export const VERSION_MAX_LENGTH = 80;

/** @param {string} text */
export const isVersion = (text) => text.length <= VERSION_MAX_LENGTH && VERSION.test(text);

/** @param {string} name */
export const hasZipName = (name) => name.toLowerCase().endsWith('.zip');

/** @param {number} size */
export const isAcceptedSize = (size) => size > 0 && size <= maxArchiveBytes;

/** @param {number} size bytes */
export const partCount = (size) => Math.ceil(size / uploadPartBytes);

// Part n counts from 1; only the last part can be shorter.
/**
 * @param {number} n
 * @param {number} size
 */
export function partRange(n, size) {
  const start = (n - 1) * uploadPartBytes;
  return { start, end: Math.min(n * uploadPartBytes, size) };
}

// A local file header, the end record of an empty archive, or the marker of a split archive.
/** @param {Uint8Array} head the first bytes of the file */
export function hasZipSignature(head) {
  if (head.length !== 4 || head[0] !== 0x50 || head[1] !== 0x4b) return false;
  return (head[2] === 3 && head[3] === 4) || (head[2] === 5 && head[3] === 6) || (head[2] === 7 && head[3] === 8);
}

/**
 * The ZIP signature test of a chosen file: reads its first four bytes.
 * @param {Blob} file
 */
export async function passesZipSignature(file) {
  return hasZipSignature(new Uint8Array(await file.slice(0, 4).arrayBuffer()));
}

// The path is already trimmed with "\" turned into "/"; an empty one is not tested.
/** @param {string} path */
export function passesExecutablePathRule(path) {
  if (path.length > 240 || path.startsWith('/') || path.includes(':')) return false;
  if (path.split('/').some((piece) => piece === '' || piece === '.' || piece === '..')) return false;
  return path.toLowerCase().endsWith('.exe');
}

/** @param {string} text as typed */
export const normalizeExecutablePath = (text) => text.trim().replace(/\\/g, '/');

// The path reaches the launcher in a header of the download, which it reads only when every
// byte is visible ASCII or a tab, and without the blanks around it: only such a path arrives
// intact.
const CARRIED_BY_HEADER = /^(?:[\x21-\x7e](?:[\t\x20-\x7e]*[\x21-\x7e])?)?$/;

/** @param {string} path */
export const reachesLauncherIntact = (path) => CARRIED_BY_HEADER.test(path);

export const UNREADABLE_PATH_TEXT = 'The launcher reads an executable path of ASCII letters, digits, punctuation and spaces only, '
  + 'with no space at its start or end. Rename the folders or file inside the ZIP that use other characters.';
