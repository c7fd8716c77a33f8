// The release dialog: one run checks a new build of an approved game, fingerprints it, uploads
// it and sends the release for review. Closing the dialog before the upload began ends the run:
// its fingerprint worker stops and nothing is uploaded. Decisions live in release.js and archive.js.

import { accountRequest } from '../app/services.js';
import { feed } from '../app/feed.js';
import { onBackdropClick } from '../app/dom.js';
import { explainFieldErrors, FIELD_RULES } from '../app/form-errors.js';
import { normalizeExecutablePath, passesZipSignature } from './archive.js';
import { computeFileSha256 } from './compute-sha256.js';
import { uploadBuild } from './upload-view.js';
import { showPublisherNotice } from './notice.js';
import { PUBLISHER_TEXTS, messageOf, percentOf } from './workspace.js';
import { RELEASE_TEXTS as TEXTS, releaseInputProblem, suggestNextVersion } from './release.js';

/** @import { GameSubmission } from './workspace.js' */

/** @type {GameSubmission | null} */
let releaseDialogGame = null;
/** @type {AbortController | null} the run of the open dialog, until its upload begins */
let releaseRun = null;

/** @param {string} id */
const byId = (id) => document.getElementById(id);
const dialogElement = () => /** @type {HTMLDialogElement | null} */ (byId('publisher-release-dialog'));
/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ (byId(id));
/** @param {string} message */
const setNotice = (message) => {
  const notice = byId('publisher-release-notice');
  if (notice) notice.textContent = message;
};

/** @param {GameSubmission} game */
export function openReleaseDialog(game) {
  const dialog = dialogElement();
  if (!dialog || game.id === undefined || game.id === null || game.id === '') return;
  releaseDialogGame = game;
  const basis = Array.isArray(game.releases) ? game.releases[0] : undefined;
  const line = byId('publisher-release-game-title');
  if (line) line.textContent = TEXTS.gameLine(typeof game.title === 'string' ? game.title : '');
  input('publisher-release-version').value = suggestNextVersion(basis?.version);
  input('publisher-release-notes').value = '';
  input('publisher-release-executable').value = '';
  input('publisher-release-zip').value = '';
  const meta = byId('publisher-release-file-meta');
  if (meta) meta.textContent = TEXTS.noZip;
  const progress = byId('publisher-release-progress');
  if (progress) progress.hidden = true;
  setNotice(TEXTS.stays);
  if (!dialog.open) dialog.showModal();
}

function endReleaseRun() {
  releaseRun?.abort(new Error(TEXTS.closed));
  releaseRun = null;
  releaseDialogGame = null;
}

function closeReleaseDialog() {
  const dialog = dialogElement();
  if (dialog?.open) dialog.close();
  endReleaseRun();
}

function showChosenFile() {
  const file = input('publisher-release-zip').files?.[0];
  const meta = byId('publisher-release-file-meta');
  if (meta) meta.textContent = file ? TEXTS.fileLine(file.name, file.size) : TEXTS.noZip;
}

/** @param {SubmitEvent} event */
async function runRelease(event) {
  event.preventDefault();
  const game = releaseDialogGame;
  if (!game) return;
  const version = input('publisher-release-version').value.trim();
  const releaseNotes = input('publisher-release-notes').value.trim();
  const executablePath = normalizeExecutablePath(input('publisher-release-executable').value);
  const file = input('publisher-release-zip').files?.[0] ?? null;
  const problem = releaseInputProblem({ version, executablePath, file });
  if (problem || !file) {
    setNotice(problem ?? TEXTS.noValidZip);
    return;
  }
  const dialog = dialogElement();
  const submit = /** @type {HTMLButtonElement} */ (byId('publisher-release-submit'));
  submit.disabled = true;
  submit.textContent = TEXTS.uploadingCaption;
  const run = new AbortController();
  releaseRun = run;
  try {
    setNotice(TEXTS.checking);
    if (!(await passesZipSignature(file))) throw new Error(TEXTS.notZip);
    run.signal.throwIfAborted();
    setNotice(PUBLISHER_TEXTS.calculating);
    const sha256 = await computeFileSha256(file, (done, total) => setNotice(PUBLISHER_TEXTS.calculatingPercent(percentOf(done, total))), run.signal);
    run.signal.throwIfAborted();
    if (releaseRun === run) releaseRun = null;
    const releaseId = await uploadBuild(/** @type {string | number} */ (game.id), file, version, sha256, releaseNotes, executablePath, dialog);
    if (releaseId === undefined || releaseId === null || releaseId === '') throw new Error(TEXTS.noReleaseId);
    setNotice(TEXTS.sendingForReview);
    const reply = await accountRequest(`/api/publisher/releases/${encodeURIComponent(String(releaseId))}/submit`, { method: 'POST', body: '{}' });
    if (reply.submitted !== true) throw new Error(TEXTS.notConfirmed);
    closeReleaseDialog();
    feed.publish('publisher-games');
    showPublisherNotice(TEXTS.submitted(version));
  } catch (error) {
    if (!run.signal.aborted) setNotice(messageOf(error, TEXTS.couldNotUpload));
  } finally {
    if (releaseRun === run) releaseRun = null;
    submit.disabled = false;
    submit.textContent = TEXTS.submitCaption;
  }
}

export function forgetReleaseDialog() {
  closeReleaseDialog();
}

export function wireReleaseDialog() {
  const dialog = dialogElement();
  for (const id of ['publisher-release-cancel', 'publisher-release-cancel-secondary']) byId(id)?.addEventListener('click', closeReleaseDialog);
  if (dialog) onBackdropClick(dialog, closeReleaseDialog);
  dialog?.addEventListener('close', endReleaseRun);
  byId('publisher-release-browse')?.addEventListener('click', () => input('publisher-release-zip').click());
  byId('publisher-release-zip')?.addEventListener('change', showChosenFile);
  byId('publisher-release-form')?.addEventListener('submit', (event) => { runRelease(/** @type {SubmitEvent} */ (event)); });
  const form = byId('publisher-release-form');
  const notice = byId('publisher-release-notice');
  if (form instanceof HTMLFormElement && notice) explainFieldErrors(form, { version: FIELD_RULES.version }, notice);
}
