// The review queue's decisions: the lines of a review card, the decision table, where a
// decision goes and what it asks before it is sent.
//
//   reviewDetailLines(review);   // ['No description supplied.', 'Price: Free · Platform: Windows', …]
//   decisionRequest(review, 'rejected', note);   // { path, body }

import { priceText } from './workspace.js';
import { formatBytes } from '../app/bytes.js';

export const REVIEW_TEXTS = Object.freeze({
  loadingQueue: 'Loading review queue…',
  loading: 'Loading pending submissions…',
  empty: 'The review queue is empty.',
  couldNotLoad: 'Could not load the review queue.',
  emailConfigured: 'Email notifications are configured.',
  emailNotConfigured: 'Email notifications are not configured yet. Decisions will be saved, but no emails will be sent until a verified sender and Resend API key are configured.',
  noteNeeded: 'Add a note before rejecting or requesting changes.',
  notified: 'The publisher has been notified by email if email delivery is configured.',
  couldNotSave: 'Could not save review decision.',
  notePlaceholder: 'Reviewer note (required for rejection or requested changes)',
});

export const DECISIONS = Object.freeze([
  { action: 'approved', caption: 'Approve', done: 'Approved', className: 'approve-review', noteRequired: false },
  { action: 'changes_requested', caption: 'Request changes', done: 'Requested changes to', className: '', noteRequired: true },
  { action: 'rejected', caption: 'Reject', done: 'Rejected', className: '', noteRequired: true },
]);

/**
 * A submission waiting for review, as the service sends it.
 * @typedef {object} ReviewRecord
 * @property {string | number} [id]
 * @property {string} [review_type]
 * @property {string | number} [release_id]
 * @property {string} [release_version]
 * @property {string} [title]
 * @property {string} [publisher_email]
 * @property {string} [genre]
 * @property {string} [build_version]
 * @property {string} [archive_name]
 * @property {string} [description]
 * @property {string} [short_description]
 * @property {number | string} [price_cents]
 * @property {number | string} [archive_size]
 * @property {string} [sha256]
 * @property {string} [screenshots_json]
 * @property {string} [release_notes]
 * @property {string} [executable_path]
 */

/** @param {ReviewRecord} review */
export const isRelease = (review) => review.review_type === 'release';

/** @param {unknown} value */
const text = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/** @param {ReviewRecord} review */
export function reviewMetaLine(review) {
  return [
    text(review.publisher_email),
    text(review.genre),
    isRelease(review) ? 'UPDATE RELEASE' : 'NEW GAME',
    text(review.build_version) || 'Build version unknown',
    text(review.archive_name) || 'Archive unavailable',
  ].filter((item) => item !== '').join(' · ');
}

// The details paragraphs; a `screenshots_json` that is not JSON throws (the load then fails).
/** @param {ReviewRecord} review */
export function reviewDetailLines(review) {
  const screenshots = JSON.parse(review.screenshots_json ?? '[]');
  const size = Number(review.archive_size);
  const lines = [
    text(review.description) || text(review.short_description) || 'No description supplied.',
    `Price: ${priceText(review.price_cents)} · Platform: Windows`,
    `Archive size: ${size ? formatBytes(size) : 'Unknown'} · SHA-256: ${text(review.sha256) || 'Not supplied'}`,
    `Executable: ${text(review.executable_path) || 'Not declared (the installation looks for it)'}`,
    `Screenshots: ${Array.isArray(screenshots) ? screenshots.join(', ') : 'None'}`,
  ];
  if (isRelease(review) && text(review.release_notes) !== '') lines.push(`Release notes: ${review.release_notes}`);
  return lines;
}

/**
 * The submission as a decision names it: the title, and a release's version.
 * @param {ReviewRecord} review
 */
const submissionName = (review) => (isRelease(review) ? `${text(review.title)} v${text(review.release_version)}` : text(review.title));

/**
 * @param {ReviewRecord} review
 * @param {string} caption
 */
export function decisionQuestion(review, caption) {
  return `Record the decision '${caption}' for ${submissionName(review)}?`;
}

/**
 * What the notice tells once a decision is recorded: "Approved Star Run. The publisher …".
 * @param {ReviewRecord} review
 * @param {{ done: string }} decision
 */
export function decisionSavedText(review, decision) {
  return `${decision.done} ${submissionName(review)}. ${REVIEW_TEXTS.notified}`;
}

// The note is sent as typed; only its emptiness after trimming matters here.
/**
 * @param {{ noteRequired: boolean }} decision
 * @param {string} note
 */
export const noteMissing = (decision, note) => decision.noteRequired && note.trim() === '';

/**
 * @param {ReviewRecord} review
 * @param {string} action
 * @param {string} note
 */
export function decisionRequest(review, action, note) {
  const path = isRelease(review)
    ? `/api/admin/releases/${encodeURIComponent(text(review.release_id))}/decision`
    : `/api/admin/reviews/${encodeURIComponent(text(review.id))}/decision`;
  return { path, body: JSON.stringify({ action, note }) };
}

/** @param {boolean} configured */
export const emailConfigurationText = (configured) => (configured ? REVIEW_TEXTS.emailConfigured : REVIEW_TEXTS.emailNotConfigured);
