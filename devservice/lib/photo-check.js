// Judging a profile photo link: a public HTTPS address of at most 1000 characters whose content
// is a PNG, JPEG, GIF or WebP image of at most 2 MB. Tests stand in for the outside world by
// registering what an address serves; other addresses are fetched for real.
//
//   const photos = createPhotoChecker();
//   await photos.check('https://img.example/me.png');   // throws a ServiceError when refused

import { isIP } from 'node:net';
import { ServiceError } from './http.js';

export const PHOTO_URL_LIMIT = 1000;
export const PHOTO_BYTE_LIMIT = 2 * 1024 * 1024;
const FETCH_TIMEOUT_MS = 5000;

export const PHOTO_ERRORS = Object.freeze({
  notHttps: 'Use a public HTTPS link (https://…) of at most 1000 characters for the profile photo.',
  unreachable: 'The profile photo could not be loaded from that link.',
  tooLarge: 'The profile photo is larger than 2 MB. Choose a smaller image.',
  notImage: 'The profile photo link does not point to a PNG, JPEG, GIF or WebP image.',
});

const refuse = (code, text) => new ServiceError(400, text, code);

/**
 * The image type of the first bytes, or null.
 * @param {Uint8Array} bytes
 */
export function imageType(bytes) {
  const starts = (signature, at = 0) => signature.every((byte, i) => bytes[at + i] === byte);
  const ascii = (text, at) => starts([...text].map((c) => c.charCodeAt(0)), at);
  if (starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'png';
  if (starts([0xff, 0xd8, 0xff])) return 'jpeg';
  if (ascii('GIF87a', 0) || ascii('GIF89a', 0)) return 'gif';
  if (ascii('RIFF', 0) && ascii('WEBP', 8)) return 'webp';
  return null;
}

const PRIVATE_V4 = [/^0\./, /^10\./, /^127\./, /^169\.254\./, /^172\.(1[6-9]|2\d|3[01])\./, /^192\.168\./, /^100\.(6[4-9]|[7-9]\d|1[01]\d|12[0-7])\./];

// A literal address of this machine or its network is no public link.
function isPrivateHost(hostname) {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  if (isIP(host) === 4) return PRIVATE_V4.some((pattern) => pattern.test(host));
  if (isIP(host) === 6) return host === '::1' || host === '::' || /^(fc|fd|fe8|fe9|fea|feb)/.test(host) || host.startsWith('::ffff:');
  return false;
}

/**
 * The link as a URL when it may be a profile photo's address, else null.
 * @param {string} text
 */
export function photoUrl(text) {
  if (text.length > PHOTO_URL_LIMIT) return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || isPrivateHost(url.hostname)) return null;
  return url;
}

// At most `limit` + 1 bytes of the body: enough to tell that it is too large.
async function readCapped(response, limit) {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) return { tooLarge: true, bytes: new Uint8Array() };
  const chunks = [];
  let size = 0;
  for await (const chunk of response.body ?? []) {
    chunks.push(chunk);
    size += chunk.length;
    if (size > limit) return { tooLarge: true, bytes: new Uint8Array() };
  }
  return { tooLarge: false, bytes: new Uint8Array(Buffer.concat(chunks)) };
}

async function fetchPhoto(url) {
  try {
    const response = await fetch(url, { redirect: 'error', signal: AbortSignal.timeout(FETCH_TIMEOUT_MS) });
    if (!response.ok) return null;
    return await readCapped(response, PHOTO_BYTE_LIMIT);
  } catch {
    return null;
  }
}

export function createPhotoChecker() {
  /** @type {Map<string, { status: number, bytes: Uint8Array }>} */
  let served = new Map();

  return {
    // Test control: what an address answers, instead of the network.
    serve(url, { status = 200, bytes }) {
      served.set(url, { status, bytes });
    },
    reset() {
      served = new Map();
    },

    // Accepts an empty link (no photo) or a link to a small enough image; throws otherwise.
    async check(text) {
      if (text === '') return;
      const url = photoUrl(text);
      if (!url) throw refuse('INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps);
      const stub = served.get(url.href) ?? served.get(text);
      const fetched = stub
        ? (stub.status >= 200 && stub.status < 300 ? { tooLarge: stub.bytes.length > PHOTO_BYTE_LIMIT, bytes: stub.bytes } : null)
        : await fetchPhoto(url);
      if (!fetched) throw refuse('AVATAR_UNREACHABLE', PHOTO_ERRORS.unreachable);
      if (fetched.tooLarge) throw refuse('AVATAR_TOO_LARGE', PHOTO_ERRORS.tooLarge);
      if (!imageType(fetched.bytes)) throw refuse('AVATAR_NOT_IMAGE', PHOTO_ERRORS.notImage);
    },
  };
}
