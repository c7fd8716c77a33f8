// How a download run's failure ends its entry. Permanent failures (no such game or package, a
// game the account does not own, a version that is no longer served, no Windows folder to check
// the game against, a package that fails its checks) end "Failed": trying again cannot mend them,
// so nothing but the user starts them again. Everything else ends "Interrupted" and goes on at the next catalogue load. Told
// apart by the exact texts of the native side and the status of a refused ticket, never by a
// word found somewhere in a text.
//
//   const permanent = isPermanentNativeFailure(text);      // or isPermanentRefusal(error) for a ticket
//   const { status, detail } = failureOutcome({ text, permanent, downloaded: entry.downloaded });

export const KEPT_NOTE = ' · Your partial download has been kept when possible.';

// Whole native texts.
const PERMANENT_TEXTS = Object.freeze([
  'This package contains too many files.',
  'The package contains an unsupported symbolic link.',
  'The package contains an unsafe file path.',
  'The extracted game is larger than the 30 GB installation limit.',
  'The download exceeds the 8 GB package limit.',
  'The publisher supplied an unsafe executable path. Installation was stopped.',
  'The package did not produce a valid executable inside its staging folder.',
  'The server did not provide a valid trusted SHA-256 checksum. Installation was stopped.',
  'The server did not provide the package size. Installation was stopped.',
]);

// Native texts that go on with details (a name, a list, the service's own words).
const PERMANENT_BEGINNINGS = Object.freeze([
  'Could not locate the Windows system directory to validate game dependencies.',
  'Download server returned 403 ',
  'Download server returned 404 ',
  'Package integrity verification failed (SHA-256 mismatch).',
  'The downloaded package is not a valid ZIP: ',
  "The publisher-declared executable '",
  'The ZIP was extracted, but no Windows .exe was found.',
  'The game package is missing required Windows DLL dependencies: ',
  'Could not inspect Windows executable dependencies: ',
]);

// The service's refusal of a download whose ticket was issued for a version it no longer serves,
// as the native side words it for a first request and for a resumed one: the status alone, which
// the download answers for nothing else.
const VERSION_REFUSED_BEGINNINGS = Object.freeze([
  'Download server returned 409 ',
  'The server could not resume this download (409 Conflict).',
]);

/**
 * Whether a failure text of `install_game` says that the version its ticket was issued for is no
 * longer the one the service serves: a new ticket for that version is refused too, with the
 * service's own words.
 * @param {string} text
 */
export const isVersionRefusedText = (text) => VERSION_REFUSED_BEGINNINGS.some((beginning) => text.startsWith(beginning));

/**
 * Whether the service refused a download ticket because the version asked for is not the one it
 * serves now (another version has been published since the page read the catalogue).
 * @param {unknown} error a failed account request
 */
export function isVersionRefusal(error) {
  const { status, code } = /** @type {any} */ (error) ?? {};
  return status === 409 && code === 'VERSION_NOT_CURRENT';
}

// Native texts that say themselves what became of the partial download.
const TELLS_ITS_FILES = Object.freeze([
  'The server could not resume this download (',
  'Could not restart the download after an invalid Range response: ',
]);

/**
 * Whether a failure text of `install_game` is permanent.
 * @param {string} text
 */
export const isPermanentNativeFailure = (text) =>
  PERMANENT_TEXTS.includes(text) || PERMANENT_BEGINNINGS.some((beginning) => text.startsWith(beginning)) || isVersionRefusedText(text);

// An expired or refused ticket: the status 401 as the native side writes it, on a first request
// ("Download server returned 401 Unauthorized: …") or on a resumed one ("The server could not
// resume this download (401 Unauthorized)…"), or the words of an expired link. A bare "401"
// does not count: a file name or a digest may hold those digits.
const EXPIRED_TICKET = /\b401 unauthorized\b|download link expired|ticket expired/i;

/**
 * Whether a failure text of `install_game` says that its download ticket expired, so that a
 * new ticket may mend it.
 * @param {string} text
 */
export const isExpiredTicketText = (text) => EXPIRED_TICKET.test(text);

/**
 * Whether a failure is worth one more try of its own before it counts: a digest mismatch also
 * follows a damaged kept part, or a package changed on the server between two requests, and
 * the native side has discarded the download, so the next try downloads it afresh.
 * @param {string} text
 */
export const isRetriedOnceAfresh = (text) => text.startsWith('Package integrity verification failed (SHA-256 mismatch).');

/**
 * Whether the service's refusal of a download ticket is permanent: no such game or package (404),
 * a game the account does not own (403), or a version that is no longer served.
 * @param {unknown} error a failed account request
 */
export function isPermanentRefusal(error) {
  const status = /** @type {any} */ (error)?.status;
  return status === 403 || status === 404 || isVersionRefusal(error);
}

// What to do about a full drive, after the native text that says which one. The download cache
// lies in the launcher's data folder, which no setting moves.
export const SPACE_ADVICE = ' Free up space on that drive, or choose another install location in Settings.';
export const CACHE_SPACE_ADVICE = " Free up space on the drive of the launcher's data folder.";

/** @param {string} text */
function withAdvice(text) {
  if (text.startsWith('Not enough free space for the download cache.')) return `${text}${CACHE_SPACE_ADVICE}`;
  if (text.startsWith('Not enough free space ')) return `${text}${SPACE_ADVICE}`;
  return text;
}

/**
 * The status and detail a failed run leaves: the text, with what to do about a full drive. The
 * kept-download note is added only when bytes of this game had arrived (the native side keeps
 * them through a transient failure) and the text does not say itself what became of them.
 * @param {{ text: string, permanent: boolean, downloaded: number | undefined }} failure
 * @returns {{ status: 'Failed' | 'Interrupted', detail: string }}
 */
export function failureOutcome({ text, permanent, downloaded }) {
  if (permanent) return { status: 'Failed', detail: text };
  const kept = (downloaded || 0) > 0 && !TELLS_ITS_FILES.some((beginning) => text.startsWith(beginning));
  const detail = withAdvice(text);
  return { status: 'Interrupted', detail: kept ? `${detail}${KEPT_NOTE}` : detail };
}

/**
 * What a game's Download or Update button tells beside it: the failure of the game's latest
 * download, as its entry in Downloads reads, or "" when that download did not fail (or there is
 * none). A new try, queued or running, takes its place.
 * @param {readonly import('../app/types.js').DownloadEntry[]} entries newest first
 * @param {string} slug
 */
export function lastDownloadFailure(entries, slug) {
  const latest = entries.find((entry) => entry.slug === slug);
  if (!latest || (latest.status !== 'Failed' && latest.status !== 'Interrupted')) return '';
  return `Download failed: ${latest.detail}`;
}
