// Judging a profile photo link: a public HTTPS address of at most 1000 characters whose content
// is a PNG, JPEG, GIF or WebP image of at most 2 MB. Tests stand in for the outside world by
// registering what an address serves; other addresses are fetched for real, from an address of
// the host that was checked to be public and none of this machine's own (every address the name
// resolves to must be).
//
//   const photos = createPhotoChecker();
//   const kept = await photos.check('https://img.example/me.png');   // throws a ServiceError when refused

import { lookup as dnsLookup } from 'node:dns/promises';
import https from 'node:https';
import { BlockList, isIP } from 'node:net';
import { networkInterfaces } from 'node:os';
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

// Addresses no public photo lives at: this network, private, shared, loopback, link-local,
// documentation, benchmarking, multicast, reserved and broadcast; NAT64 and 6to4 prefixes, which
// lead to IPv4 addresses of any kind; and the other special-purpose blocks that are not globally
// reachable. IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) meet the IPv4 rules too; ::/96 holds the
// unspecified and loopback addresses and the old IPv4-compatible forms.
const NOT_PUBLIC = new BlockList();
const NOT_PUBLIC_IPV4 = [
  ['0.0.0.0', 8], ['10.0.0.0', 8], ['100.64.0.0', 10], ['127.0.0.0', 8], ['169.254.0.0', 16], ['172.16.0.0', 12],
  ['192.0.0.0', 24], ['192.0.2.0', 24], ['192.88.99.0', 24], ['192.168.0.0', 16], ['198.18.0.0', 15],
  ['198.51.100.0', 24], ['203.0.113.0', 24], ['224.0.0.0', 4], ['240.0.0.0', 4],
];
const NOT_PUBLIC_IPV6 = [
  ['::', 96], ['64:ff9b::', 96], ['64:ff9b:1::', 48], ['100::', 64], ['100:0:0:1::', 64], ['2001::', 23],
  ['2001:db8::', 32], ['2002::', 16], ['3fff::', 20], ['5f00::', 16], ['fc00::', 7], ['fe80::', 10],
  ['fec0::', 10], ['ff00::', 8],
];
for (const [network, prefix] of NOT_PUBLIC_IPV4) NOT_PUBLIC.addSubnet(network, prefix, 'ipv4');
for (const [network, prefix] of NOT_PUBLIC_IPV6) NOT_PUBLIC.addSubnet(network, prefix, 'ipv6');

// The globally reachable blocks inside the ones above: anycast service addresses and the
// sub-blocks of 2001::/23 that are routed on the Internet.
const GLOBAL_WITHIN = new BlockList();
for (const address of ['192.0.0.9', '192.0.0.10']) GLOBAL_WITHIN.addAddress(address, 'ipv4');
for (const [network, prefix] of [['2001:1::1', 128], ['2001:1::2', 128], ['2001:1::3', 128], ['2001:3::', 32], ['2001:4:112::', 48], ['2001:20::', 28], ['2001:30::', 28]]) {
  GLOBAL_WITHIN.addSubnet(network, prefix, 'ipv6');
}

/**
 * The addresses held by this machine's interfaces (os.networkInterfaces()'s shape): a link to
 * one of them, public or not, reaches this machine's own services.
 * @param {Record<string, Array<{ address: string }> | undefined>} interfaces
 */
function ownAddresses(interfaces) {
  const own = new BlockList();
  for (const { address } of Object.values(interfaces).flatMap((entries) => entries ?? [])) {
    const family = isIP(address);
    if (family !== 0) own.addAddress(address, family === 6 ? 'ipv6' : 'ipv4');
  }
  return own;
}

/**
 * Whether the literal address is one a public photo may live at: globally reachable and held by
 * none of this machine's interfaces.
 * @param {string} address
 * @param {Record<string, Array<{ address: string }> | undefined>} [interfaces] os.networkInterfaces()'s shape
 */
export function isPublicAddress(address, interfaces = networkInterfaces()) {
  const family = isIP(address);
  if (family === 0) return false;
  const type = family === 6 ? 'ipv6' : 'ipv4';
  try {
    if (NOT_PUBLIC.check(address, type) && !GLOBAL_WITHIN.check(address, type)) return false;
    return !ownAddresses(interfaces).check(address, type);
  } catch {
    return false;
  }
}

// A name or literal address of this machine or its network is no public link; other names are
// judged by what they resolve to.
function isPrivateHost(hostname, interfaces) {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  return isIP(host) !== 0 && !isPublicAddress(host, interfaces);
}

/**
 * The link as a URL when it may be a profile photo's address, else null.
 * @param {string} text
 * @param {Record<string, Array<{ address: string }> | undefined>} [interfaces] os.networkInterfaces()'s shape
 */
export function photoUrl(text, interfaces = networkInterfaces()) {
  if (text.length > PHOTO_URL_LIMIT) return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || isPrivateHost(url.hostname, interfaces)) return null;
  return url;
}

// At most `limit` + 1 bytes of the body: enough to tell that it is too large.
async function readCapped(response, limit) {
  const declared = Number(response.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) return { tooLarge: true, bytes: new Uint8Array() };
  const chunks = [];
  let size = 0;
  for await (const chunk of response) {
    chunks.push(chunk);
    size += chunk.length;
    if (size > limit) return { tooLarge: true, bytes: new Uint8Array() };
  }
  return { tooLarge: false, bytes: new Uint8Array(Buffer.concat(chunks)) };
}

/**
 * The one address the photo is fetched from, when every address of the host is public; throws
 * the refusal when one is not, and answers null when the name does not resolve.
 * @param {string} hostname as the URL has it (an IPv6 address in brackets)
 * @param {(host: string, options: object) => Promise<Array<{ address: string, family: number }>>} lookup
 * @param {Record<string, Array<{ address: string }> | undefined>} [interfaces] os.networkInterfaces()'s shape
 */
export async function publicAddressOf(hostname, lookup = dnsLookup, interfaces = networkInterfaces()) {
  let found;
  try {
    found = await lookup(hostname.replace(/^\[|\]$/g, ''), { all: true, verbatim: true });
  } catch {
    return null;
  }
  if (!Array.isArray(found) || found.length === 0) return null;
  if (!found.every((entry) => isPublicAddress(entry.address, interfaces))) throw refuse('INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps);
  return { address: found[0].address, family: found[0].family };
}

/**
 * GET of the photo from the address that was checked: no second lookup can answer otherwise.
 * The host name still goes into the TLS handshake and the certificate check. Answers null when
 * it cannot be loaded (redirects included).
 * @param {URL} url
 * @param {{ address: string, family: number }} pinned
 */
export function fetchPhoto(url, pinned) {
  return new Promise((resolve) => {
    const lookup = (host, options, callback) => {
      if (options?.all) callback(null, [pinned]);
      else callback(null, pinned.address, pinned.family);
    };
    const request = https.get(url, { lookup }, (response) => {
      if ((response.statusCode ?? 0) < 200 || (response.statusCode ?? 0) >= 300) {
        response.resume();
        resolve(null);
        return;
      }
      readCapped(response, PHOTO_BYTE_LIMIT).then(resolve, () => resolve(null)).finally(() => response.destroy());
    });
    const timer = setTimeout(() => request.destroy(new Error('timed out')), FETCH_TIMEOUT_MS);
    request.on('error', () => resolve(null));
    request.on('close', () => clearTimeout(timer));
  });
}

// `lookup`: the name resolution (dns.promises.lookup's shape) and `interfaces`: this machine's
// addresses (os.networkInterfaces's shape, read at each check), for tests.
export function createPhotoChecker({ lookup = dnsLookup, interfaces = networkInterfaces } = {}) {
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

    // Accepts an empty link (no photo) or a link to a small enough image, and answers the
    // address that was checked (spaces and line breaks around or inside it gone), which is the
    // one to keep; throws otherwise.
    async check(text) {
      if (text === '') return '';
      const own = interfaces();
      const url = photoUrl(text, own);
      if (!url) throw refuse('INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps);
      const stub = served.get(url.href) ?? served.get(text);
      let fetched;
      if (stub) {
        fetched = stub.status >= 200 && stub.status < 300 ? { tooLarge: stub.bytes.length > PHOTO_BYTE_LIMIT, bytes: stub.bytes } : null;
      } else {
        const pinned = await publicAddressOf(url.hostname, lookup, own);
        fetched = pinned ? await fetchPhoto(url, pinned) : null;
      }
      if (!fetched) throw refuse('AVATAR_UNREACHABLE', PHOTO_ERRORS.unreachable);
      if (fetched.tooLarge) throw refuse('AVATAR_TOO_LARGE', PHOTO_ERRORS.tooLarge);
      if (!imageType(fetched.bytes)) throw refuse('AVATAR_NOT_IMAGE', PHOTO_ERRORS.notImage);
      return url.href;
    },
  };
}
