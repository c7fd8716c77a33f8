// The release dialog's decisions: what a run does for the game (an update of an approved game is
// sent for review; a build of a game not yet approved is only uploaded, the game being submitted
// from its card), the version proposed, the texts of each kind, and the checks that run before
// anything is disabled or uploaded.
//
//   suggestNextVersion('1.2.9');   // '1.2.10'
//   releaseKind({ status: 'rejected' });   // 'build'
//   releaseInputProblem({ version: '1.2', executablePath: '', file });   // { field: 'version', text: 'Use a version such as 1.2.0.' }

import { isVersion, hasZipName, maxArchiveBytes, passesExecutablePathRule, reachesLauncherIntact, UNREADABLE_PATH_TEXT } from './archive.js';
import { formatBytes } from '../app/bytes.js';

/** @import { GameSubmission } from './workspace.js' */

export const RELEASE_TEXTS = Object.freeze({
  newRelease: 'New release',
  gameLine: (/** @type {string} */ title) => `New release · ${title}`,
  noZip: 'No ZIP selected',
  fileLine: (/** @type {string} */ name, /** @type {number} */ size) => `${name} · ${formatBytes(size)}`,
  stays: 'The current published version stays available until this update is approved.',
  closed: 'The release dialog was closed.',
  cancelled: (/** @type {string} */ version) =>
    `Upload of version ${version} cancelled; nothing was sent for review. Uploading the same build again resumes from the parts already sent.`,
  inBackground: (/** @type {string} */ version) =>
    `Version ${version} goes on uploading in the background; its progress shows here, and it is sent for review when the upload ends.`,
  backgroundStep: (/** @type {string} */ version, /** @type {string} */ step) => `Version ${version} in the background · ${step}`,
  backgroundFailed: (/** @type {string} */ version, /** @type {string} */ message) => `Version ${version} was not sent for review: ${message}`,
  badPath: 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.',
  unreadablePath: UNREADABLE_PATH_TEXT,
  badVersion: 'Use a version such as 1.2.0.',
  noValidZip: 'Choose a valid ZIP build first.',
  tooLarge: 'This ZIP exceeds ULVARA’s 8 GB archive limit.',
  uploadingCaption: 'Uploading…',
  submitCaption: 'Upload and submit for review',
  checking: 'Checking ZIP archive…',
  notZip: 'The selected file is not a valid ZIP archive.',
  noReleaseId: 'Upload completed but ULVARA did not return a release ID.',
  sendingForReview: 'Build uploaded. Sending it for review…',
  notConfirmed: 'ULVARA did not confirm the release submission.',
  couldNotUpload: 'Could not upload this release.',
  submitted: (/** @type {string} */ version) => `Version ${version} submitted for review. The current published build remains available.`,
});

/** @typedef {'update' | 'build'} ReleaseKind */

/**
 * What the dialog says for each kind of run. An update goes to review as soon as it is uploaded;
 * a build of a game not yet approved waits for the game's own "Submit for Review".
 * @type {Readonly<Record<ReleaseKind, {
 *   title: string, gameLine: (title: string) => string, stays: string, submitCaption: string, done: (version: string) => string,
 *   cancelled: (version: string) => string, inBackground: (version: string) => string, backgroundFailed: (version: string, message: string) => string,
 * }>>}
 */
export const KIND_TEXTS = Object.freeze({
  update: Object.freeze({
    title: 'Upload a game update',
    gameLine: RELEASE_TEXTS.gameLine,
    stays: RELEASE_TEXTS.stays,
    submitCaption: RELEASE_TEXTS.submitCaption,
    done: RELEASE_TEXTS.submitted,
    cancelled: RELEASE_TEXTS.cancelled,
    inBackground: RELEASE_TEXTS.inBackground,
    backgroundFailed: RELEASE_TEXTS.backgroundFailed,
  }),
  build: Object.freeze({
    title: 'Upload a build',
    gameLine: (/** @type {string} */ title) => `New build · ${title}`,
    stays: 'Uploading a build does not publish the game; submit the game for review once its build is uploaded.',
    submitCaption: 'Upload build',
    done: (/** @type {string} */ version) => `Version ${version} uploaded. Submit the game for review when it is ready.`,
    cancelled: (/** @type {string} */ version) =>
      `Upload of version ${version} cancelled. Uploading the same build again resumes from the parts already sent.`,
    inBackground: (/** @type {string} */ version) => `Version ${version} goes on uploading in the background; its progress shows here.`,
    backgroundFailed: (/** @type {string} */ version, /** @type {string} */ message) => `Version ${version} was not uploaded: ${message}`,
  }),
});

// An approved game gets updates; any other game builds for its next submission.
/** @param {GameSubmission} game */
export const releaseKind = (game) => (game.status === 'approved' ? 'update' : 'build');

/**
 * The version proposed in the dialog: the next patch of the newest release; a game's first
 * build proposes 1.0.0, as the new-game form does.
 * @param {GameSubmission} game
 */
export function suggestedVersion(game) {
  const newest = Array.isArray(game.releases) ? game.releases[0] : undefined;
  if (!newest && releaseKind(game) === 'build') return '1.0.0';
  return suggestNextVersion(newest?.version);
}

// Three runs of digits: the last one counted up, the others kept as written.
/** @param {unknown} version */
export function suggestNextVersion(version) {
  const match = /^(\d+)\.(\d+)\.(\d+)$/.exec(typeof version === 'string' ? version : '');
  if (!match) return '1.0.1';
  return `${match[1]}.${match[2]}.${BigInt(match[3]) + 1n}`;
}

/**
 * What stops a release run before it starts, with the dialog's field it concerns (`build` is the
 * ZIP chosen), or null.
 * @param {{ version: string, executablePath: string, file: { name: string, size: number } | null }} input
 *   the version trimmed, the path already normalised
 * @returns {{ field: 'executablePath' | 'version' | 'build', text: string } | null}
 */
export function releaseInputProblem({ version, executablePath, file }) {
  if (executablePath !== '' && !passesExecutablePathRule(executablePath)) return { field: 'executablePath', text: RELEASE_TEXTS.badPath };
  if (!reachesLauncherIntact(executablePath)) return { field: 'executablePath', text: RELEASE_TEXTS.unreadablePath };
  if (!isVersion(version)) return { field: 'version', text: RELEASE_TEXTS.badVersion };
  if (!file || !hasZipName(file.name) || file.size === 0) return { field: 'build', text: RELEASE_TEXTS.noValidZip };
  if (file.size > maxArchiveBytes) return { field: 'build', text: RELEASE_TEXTS.tooLarge };
  return null;
}
