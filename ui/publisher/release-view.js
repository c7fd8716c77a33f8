// The release dialog: one run checks a new build, fingerprints it and uploads it; an update of an
// approved game is then sent for review, while the build of a game not yet approved waits for the
// game's own submission. Closing the dialog before the upload began ends the run:
// its fingerprint worker stops and nothing is uploaded. During the upload, "Cancel" stops it and
// sends nothing for review (the parts sent stay resumable on the service); closing the dialog
// any other way lets it go on, told in the Publisher view's notice line. Decisions live in
// release.js and archive.js.

import { accountRequest } from '../app/services.js';
import { feed } from '../app/feed.js';
import { onBackdropClick } from '../app/dom.js';
import { explainFieldErrors, FIELD_RULES } from '../app/form-errors.js';
import { normalizeExecutablePath, passesZipSignature } from './archive.js';
import { computeFileSha256 } from './compute-sha256.js';
import { uploadBuild } from './upload-view.js';
import { showPublisherNotice, showPublisherProgress } from './notice.js';
import { PUBLISHER_TEXTS, percentOf } from './workspace.js';
import { messageOf } from '../app/errors.js';
import { KIND_TEXTS, RELEASE_TEXTS as TEXTS, releaseInputProblem, releaseKind, suggestedVersion } from './release.js';

/** @import { GameSubmission } from './workspace.js' */
/** @import { ReleaseKind } from './release.js' */

/**
 * The release run under way. `stage` says what a close of the dialog does to it: before the
 * upload it ends the run; during the upload "Cancel" stops it and any other close lets it go on
 * in the background; once the review is asked for, it goes on whatever closes.
 * @typedef {object} ReleaseRun
 * @property {AbortController} stop
 * @property {string} version
 * @property {ReleaseKind} kind
 * @property {'preparing' | 'uploading' | 'submitting' | 'done'} stage
 * @property {boolean} inBackground the dialog was closed while the run went on
 * @property {boolean} cancelled the user stopped it with "Cancel"
 */

/** @type {GameSubmission | null} */
let releaseDialogGame = null;
/** @type {ReleaseRun | null} */
let releaseRun = null;
/** @type {{ set: (field: string, text: string) => void } | null} */
let fieldErrors = null;

// A problem of one of the dialog's fields: told until that field changes.
class FieldProblem extends Error {
  /**
   * @param {string} field
   * @param {string} text
   */
  constructor(field, text) {
    super(text);
    this.field = field;
  }
}

/** @param {string} id */
const byId = (id) => document.getElementById(id);
const dialogElement = () => /** @type {HTMLDialogElement | null} */ (byId('publisher-release-dialog'));
/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ (byId(id));
/**
 * @param {string} message
 * @param {boolean} [isError]
 */
const setNotice = (message, isError = false) => {
  const notice = byId('publisher-release-notice');
  if (!notice) return;
  notice.textContent = message;
  notice.classList.toggle('error', isError);
};
// Drawn as a field's error (not a run's), so that it goes once that field changes.
/** @param {{ field: string, text: string }} problem */
const tellProblem = ({ field, text }) => {
  byId('publisher-release-notice')?.classList.remove('error');
  fieldErrors?.set(field, text);
};
// The texts of the kind of run the dialog's game calls for.
const dialogTexts = () => KIND_TEXTS[releaseDialogGame ? releaseKind(releaseDialogGame) : 'update'];
const hideProgress = () => {
  const progress = byId('publisher-release-progress');
  if (progress) progress.hidden = true;
};

/** @param {GameSubmission} game */
export function openReleaseDialog(game) {
  const dialog = dialogElement();
  if (!dialog || game.id === undefined || game.id === null || game.id === '') return;
  releaseDialogGame = game;
  const texts = dialogTexts();
  const title = byId('publisher-release-title');
  if (title) title.textContent = texts.title;
  const line = byId('publisher-release-game-title');
  if (line) line.textContent = texts.gameLine(typeof game.title === 'string' ? game.title : '');
  input('publisher-release-version').value = suggestedVersion(game);
  input('publisher-release-notes').value = '';
  input('publisher-release-executable').value = '';
  input('publisher-release-zip').value = '';
  const meta = byId('publisher-release-file-meta');
  if (meta) meta.textContent = TEXTS.noZip;
  hideProgress();
  setNotice(texts.stays);
  // A run under way keeps its caption until it ends.
  if (!releaseRun) /** @type {HTMLElement} */ (byId('publisher-release-submit')).textContent = texts.submitCaption;
  if (!dialog.open) dialog.showModal();
}

// The dialog has closed, by whatever means: the run it started ends before its upload, and goes
// on afterwards, told in the Publisher view.
function dialogClosed() {
  releaseDialogGame = null;
  const run = releaseRun;
  if (!run || run.inBackground || run.stop.signal.aborted || run.stage === 'done') return;
  if (run.stage === 'preparing') {
    run.stop.abort(new Error(TEXTS.closed));
    return;
  }
  run.inBackground = true;
  showPublisherProgress(KIND_TEXTS[run.kind].inBackground(run.version));
}

function closeReleaseDialog() {
  const dialog = dialogElement();
  if (dialog?.open) dialog.close();
  else dialogClosed();
}

// "Cancel" stops the run of this dialog before its review is asked for; a run already left in
// the background goes on.
function cancelReleaseDialog() {
  const run = releaseRun;
  if (run && !run.inBackground && (run.stage === 'preparing' || run.stage === 'uploading')) {
    run.cancelled = run.stage === 'uploading';
    run.stop.abort(new Error(TEXTS.closed));
  }
  closeReleaseDialog();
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
    tellProblem(problem ?? { field: 'build', text: TEXTS.noValidZip });
    return;
  }
  const dialog = dialogElement();
  const submit = /** @type {HTMLButtonElement} */ (byId('publisher-release-submit'));
  // The shorter caption keeps the button's width, so that "Cancel" beside it stays put.
  submit.style.minWidth = `${submit.getBoundingClientRect().width}px`;
  submit.disabled = true;
  submit.textContent = TEXTS.uploadingCaption;
  const kind = releaseKind(game);
  const texts = KIND_TEXTS[kind];
  /** @type {ReleaseRun} */
  const run = { stop: new AbortController(), version, kind, stage: 'preparing', inBackground: false, cancelled: false };
  const { signal } = run.stop;
  releaseRun = run;
  /** @param {string} step */
  const tellStep = (step) => {
    if (run.inBackground) showPublisherProgress(TEXTS.backgroundStep(version, step));
  };
  try {
    setNotice(TEXTS.checking);
    if (!(await passesZipSignature(file))) throw new FieldProblem('build', TEXTS.notZip);
    signal.throwIfAborted();
    setNotice(PUBLISHER_TEXTS.calculating);
    const sha256 = await computeFileSha256(file, (done, total) => setNotice(PUBLISHER_TEXTS.calculatingPercent(percentOf(done, total))), signal);
    signal.throwIfAborted();
    run.stage = 'uploading';
    // The progress block tells the upload; the fingerprint's last percentage is over.
    setNotice(texts.stays);
    const releaseId = await uploadBuild(/** @type {string | number} */ (game.id), file, version, sha256, releaseNotes, executablePath, dialog,
      { signal, onLabel: tellStep });
    if (releaseId === undefined || releaseId === null || releaseId === '') throw new Error(TEXTS.noReleaseId);
    signal.throwIfAborted();
    if (kind === 'update') await submitRelease(run, releaseId, tellStep);
    run.stage = 'done';
    closeReleaseDialog();
    feed.publish('publisher-games');
    showPublisherNotice(texts.done(version));
  } catch (error) {
    run.stage = 'done';
    const message = messageOf(error, TEXTS.couldNotUpload);
    if (run.cancelled) {
      showPublisherNotice(texts.cancelled(version));
    } else if (signal.aborted) {
      // Stopped otherwise (the dialog closed before the upload, a sign-out): nothing to tell.
    } else if (run.inBackground) {
      showPublisherNotice(texts.backgroundFailed(version, message), true);
    } else {
      // What the progress showed is over: the notice says why.
      hideProgress();
      if (error instanceof FieldProblem) tellProblem({ field: error.field, text: message });
      // The service's refusal of the path is the path field's, as the page's own would be.
      else if (/** @type {{ code?: unknown }} */ (error)?.code === 'INVALID_EXECUTABLE') tellProblem({ field: 'executablePath', text: message });
      else setNotice(message, true);
    }
  } finally {
    if (releaseRun === run) releaseRun = null;
    submit.disabled = false;
    submit.textContent = dialogTexts().submitCaption;
    submit.style.minWidth = '';
  }
}

/**
 * Sends the uploaded update for review.
 * @param {ReleaseRun} run
 * @param {unknown} releaseId
 * @param {(step: string) => void} tellStep
 */
async function submitRelease(run, releaseId, tellStep) {
  run.stage = 'submitting';
  setNotice(TEXTS.sendingForReview);
  tellStep(TEXTS.sendingForReview);
  const reply = await accountRequest(`/api/publisher/releases/${encodeURIComponent(String(releaseId))}/submit`, { method: 'POST', body: '{}' });
  if (reply.submitted !== true) throw new Error(TEXTS.notConfirmed);
}

// Sign-out: the run stops unseen, and the next account finds the dialog closed.
export function forgetReleaseDialog() {
  releaseRun?.stop.abort(new Error(TEXTS.closed));
  closeReleaseDialog();
}

export function wireReleaseDialog() {
  const dialog = dialogElement();
  byId('publisher-release-cancel')?.addEventListener('click', closeReleaseDialog);
  byId('publisher-release-cancel-secondary')?.addEventListener('click', cancelReleaseDialog);
  if (dialog) onBackdropClick(dialog, closeReleaseDialog);
  dialog?.addEventListener('close', dialogClosed);
  byId('publisher-release-browse')?.addEventListener('click', () => input('publisher-release-zip').click());
  byId('publisher-release-zip')?.addEventListener('change', showChosenFile);
  byId('publisher-release-form')?.addEventListener('submit', (event) => { runRelease(/** @type {SubmitEvent} */ (event)); });
  const form = byId('publisher-release-form');
  const notice = byId('publisher-release-notice');
  if (form instanceof HTMLFormElement && notice) {
    // Once the field an error spoke of has changed, the notice says its resting text again.
    fieldErrors = explainFieldErrors(form, { version: FIELD_RULES.version }, notice, { rest: () => setNotice(dialogTexts().stays) });
  }
}
