// The publisher workspace's decisions: list fields, the lines of a submission card, which
// controls a card offers, the draft object of the new-game form and the texts the view shows.
//
//   parseListField('English, , Italian\n');   // ['English', 'Italian']
//   cardControls({ status: 'approved', releases: [] });   // { submit: null, build: null, update: 'button' }

import { formatBytes } from '../app/bytes.js';

export const PUBLISHER_TEXTS = Object.freeze({
  loadingWorkspace: 'Loading publisher workspace…',
  loading: 'Loading your submissions…',
  empty: 'No submissions yet. Create your first game below.',
  unavailable: 'Publisher workspace unavailable.',
  badPrice: 'Enter a price between €0 and €500.',
  // What a field of the new-game form asks for, told beside it when it is missing or wrong.
  fieldRules: Object.freeze({
    title: 'Give the game a title.',
    genre: 'Choose the game’s genre.',
    shortDescription: 'Write a short description for the store page.',
    description: 'Write the full description of the game.',
    price: 'Enter a price between €0 and €500, with at most two decimals.',
    logoUrl: 'Enter the logo’s full web address (https://…), or leave it empty.',
  }),
  savingDraft: 'Saving private game draft…',
  zipGone: 'The selected ZIP is no longer available. Select it again.',
  uploading: 'Uploading your build privately to ULVARA storage…',
  savedWithBuild: 'Private game draft and build saved to ULVARA storage.',
  savedWithoutBuild: 'Private game draft saved. You can add a build later.',
  draftSavedPrefix: 'Draft saved. Upload did not finish: ',
  couldNotSave: 'Could not save game draft.',
  noArchive: 'No archive selected · multipart upload supports large ZIP packages',
  noArchiveShort: 'No archive selected',
  chooseZip: 'Choose .ZIP file',
  zipSelected: 'ZIP selected',
  notZipName: 'Choose a .zip archive.',
  outsideLimit: 'Archive must be within the storage multipart file limit.',
  notZip: 'The file does not appear to be a valid ZIP archive.',
  calculating: 'Calculating SHA-256 fingerprint…',
  calculatingPercent: (/** @type {number} */ percent) => `Calculating SHA-256… ${percent}%`,
  couldNotRead: 'Could not read this archive.',
  submitting: 'Submitting…',
  submitForReview: 'Submit for Review',
  sending: 'Sending your game to ULVARA review…',
  notConfirmed: 'The server did not confirm the review submission.',
  couldNotSubmit: 'Could not submit this game for review.',
  receivedWithEmail: 'Submission received and added to the review queue. ULVARA will email you when a decision is recorded.',
  receivedWithoutEmail: 'Submission received and added to the review queue. Email notifications are not configured yet; check Publisher for status updates.',
  releaseNotConfirmed: 'ULVARA did not confirm the release submission.',
  couldNotSubmitRelease: 'Could not submit release.',
  releaseSubmitted: (/** @type {string} */ version) => `Version ${version} submitted for review.`,
  submitRelease: (/** @type {string} */ version) => `Submit v${version} for review`,
  uploadUpdate: 'Upload update',
  uploadBuild: 'Upload build',
  uploadFirst: 'Upload at least one build before submitting.',
  updateWaiting: 'An update is waiting for review.',
  reviewNote: (/** @type {string} */ note) => `Latest review note: ${note}`,
  submitCopy: (/** @type {string} */ title) => `You are about to send “${title}” and its uploaded Windows build to the ULVARA review queue. The submission will become read-only while it is under review. Continue?`,
});

/**
 * @param {unknown} text
 * @param {number} [cap]
 */
export function parseListField(text, cap = 10) {
  return String(text ?? '').split(/[\r\n,]/).map((piece) => piece.trim()).filter((piece) => piece !== '').slice(0, cap);
}

// The price field as a number of euros, or null when it is not one between 0 and 500.
/** @param {string} text */
export function priceFromField(text) {
  const price = text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(price) && price >= 0 && price <= 500 ? price : null;
}

// "Free", or the whole cents as euros with two decimals.
/** @param {unknown} cents */
export const priceText = (cents) => (Number(cents) === 0 ? 'Free' : `${(Number(cents) / 100).toFixed(2)} EUR`);

/** @param {unknown} value */
const text = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/**
 * A game submission as the service sends it; every key may be missing.
 * @typedef {object} GameSubmission
 * @property {string | number} [id]
 * @property {string} [title]
 * @property {string} [genre]
 * @property {string[]} [platforms]
 * @property {number} [price_cents]
 * @property {number | string} [release_count]
 * @property {string} [release_versions]
 * @property {string} [short_description]
 * @property {string} [description]
 * @property {string} [latest_review_note]
 * @property {string} [status]
 * @property {ReleaseRecord[]} [releases]
 */

/**
 * @typedef {object} ReleaseRecord
 * @property {string | number} [id]
 * @property {string} [version]
 * @property {string} [status]
 * @property {string} [created_at]
 * @property {string} [release_notes]
 */

/** @param {GameSubmission} game */
export function gameMetaLine(game) {
  const platforms = Array.isArray(game.platforms) && game.platforms.length > 0 ? game.platforms.join(', ') : 'Windows';
  const builds = Number(game.release_count) ? `${game.release_count} build(s) · ${text(game.release_versions)}` : 'No builds uploaded';
  return [text(game.genre), platforms, priceText(game.price_cents ?? 0), builds].filter((item) => item !== '').join(' · ');
}

// PENDING REVIEW for pending_review; a missing status counts as draft.
/** @param {unknown} status */
export const statusLabel = (status) => text(status || 'draft').replace(/_/g, ' ').toUpperCase();

/** @param {ReleaseRecord} release */
export const releaseRowTitle = (release) => `v${text(release.version)} · ${text(release.status || 'draft').replace(/_/g, ' ')}`;

/**
 * @param {ReleaseRecord} release
 * @param {GameSubmission} game
 */
export const releaseCanBeSubmitted = (release, game) =>
  (release.status === 'draft' || release.status === 'rejected') && game.status === 'approved';

/**
 * The controls of a card: each 'button', 'hint' or null. A game that is not yet approved, or
 * came back from its review, takes a new build (`build`), which its submission then sends.
 * @param {GameSubmission} game
 * @returns {{ submit: 'button' | 'hint' | null, build: 'button' | null, update: 'button' | 'hint' | null }}
 */
export function cardControls(game) {
  const { status } = game;
  const releases = Array.isArray(game.releases) ? game.releases : [];
  const hasStatus = (/** @type {string[]} */ statuses) => releases.some((release) => statuses.includes(text(release.status)));
  const unpublished = ['draft', 'changes_requested', 'rejected'].includes(text(status));
  /** @type {'button' | 'hint' | null} */
  let submit = null;
  if (unpublished && Number(game.release_count) > 0) submit = 'button';
  else if (status === 'draft' || status === 'changes_requested') submit = 'hint';
  const build = unpublished ? 'button' : null;
  /** @type {'button' | 'hint' | null} */
  let update = null;
  if (status === 'approved' && !hasStatus(['processing'])) update = 'button';
  else if (status === 'approved' && !hasStatus(['draft', 'rejected'])) update = 'hint';
  return { submit, build, update };
}

/**
 * The fields of the new-game form, as typed.
 * @typedef {Record<'title' | 'genre' | 'shortDescription' | 'description' | 'languages' | 'logoUrl' | 'screenshots'
 *   | 'osRequirement' | 'processorRequirement' | 'memoryRequirement' | 'graphicsRequirement' | 'storageRequirement'
 *   | 'contentNotes', string>} DraftFields
 */

/** @typedef {{ name: string, size: number, sha256: string }} SelectedArchive */

/**
 * @param {DraftFields} fields
 * @param {number} price euros, already checked
 * @param {SelectedArchive | null} archive
 */
export function draftObject(fields, price, archive) {
  return {
    title: fields.title.trim(),
    genre: fields.genre,
    shortDescription: fields.shortDescription,
    description: fields.description,
    priceCents: Math.round(price * 100),
    languages: parseListField(fields.languages, 10),
    platforms: ['windows'],
    logoUrl: fields.logoUrl,
    screenshots: parseListField(fields.screenshots, 8),
    requirements: {
      os: fields.osRequirement,
      processor: fields.processorRequirement,
      memory: fields.memoryRequirement,
      graphics: fields.graphicsRequirement,
      storage: fields.storageRequirement,
    },
    contentNotes: fields.contentNotes,
    archive: archive ? { name: archive.name, size: archive.size, sha256: archive.sha256 } : null,
  };
}

/**
 * The meta line of an archive that passed its checks.
 * @param {SelectedArchive} archive
 */
export function archiveReadyLine({ name, size, sha256 }) {
  return `${name} · ${formatBytes(size)} · SHA-256 ${sha256.slice(0, 20)}… · ready to upload`;
}

/**
 * @param {number} done
 * @param {number} total
 */
export const percentOf = (done, total) => Math.round((done / total) * 100);

/**
 * The draft that an earlier, unfinished save of the same game and build created, found
 * through the build's resume record after the page was reloaded: its id, or null.
 * @param {Array<[string, string | null]>} records local storage entries under the upload prefix
 * @param {GameSubmission[]} games the publisher's submissions as last loaded
 * @param {{ title: string, version: string, size: number, sha256: string }} build
 */
export function resumableDraftId(records, games, { title, version, size, sha256 }) {
  for (const [key, value] of records) {
    if (!key.endsWith(':')) continue;
    let record;
    try {
      record = JSON.parse(value ?? 'null');
    } catch {
      continue;
    }
    if (record?.version !== version || record?.fileSize !== size || record?.sha256 !== sha256) continue;
    const draft = games.find((game) => String(game.id) === String(record.gameId));
    if (draft && draft.status === 'draft' && !Number(draft.release_count) && text(draft.title) === title) return draft.id ?? null;
  }
  return null;
}
