// The Publisher view: the submission list with its cards, the new-game form with its archive
// choice and build upload, and the submit-for-review dialog. Decisions live in workspace.js.

import { accountRequest } from '../app/services.js';
import { access, session } from '../app/state.js';
import { accountIdOf } from '../app/account-scope.js';
import { element, emptyNote, onBackdropClick } from '../app/dom.js';
import { explainFieldErrors, FIELD_RULES } from '../app/form-errors.js';
import { hasZipName, isAcceptedSize, passesZipSignature } from './archive.js';
import { computeFileSha256 } from './compute-sha256.js';
import { uploadBuild } from './upload-view.js';
import { RESUME_PREFIX } from './upload.js';
import { openReleaseDialog } from './release-view.js';
import { loadReviewQueue } from './review-view.js';
import { showPublisherNotice, showPublisherProgress } from './notice.js';
import { feed } from '../app/feed.js';
import { messageOf } from '../app/errors.js';
import {
  PUBLISHER_TEXTS as TEXTS, archiveReadyLine, cardControls, draftObject, gameMetaLine, percentOf, priceFromField,
  releaseCanBeSubmitted, releaseRowTitle, resumableDraftId, statusLabel,
} from './workspace.js';

/** @import { DraftFields, GameSubmission, ReleaseRecord, SelectedArchive } from './workspace.js' */

/** @type {SelectedArchive | null} */
let selectedArchive = null;
/** @type {string | number | null} */
let savedDraftId = null;
/** @type {{ gameId: string | number, gameTitle: string, button: HTMLButtonElement } | null} */
let pendingReviewSubmission = null;
/** @type {GameSubmission[]} */
let loadedGames = [];
// Each archive choice counts up, so that a check finishing after a newer choice is dropped; a
// newer choice also ends the older fingerprint's worker.
let archiveChoice = 0;
/** @type {AbortController | null} */
let fingerprinting = null;

/** @param {string} id */
const byId = (id) => document.getElementById(id);
/** @param {string | number | undefined} id */
const segment = (id) => encodeURIComponent(String(id ?? ''));
/** @param {unknown} value */
const text = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/**
 * @param {string} caption
 * @param {() => void} onClick
 * @param {string} [className]
 */
function actionButton(caption, onClick, className = '') {
  const button = element('button', className, caption);
  button.type = 'button';
  button.addEventListener('click', onClick);
  return button;
}

/** @param {unknown} value a date-time text */
function dateOnly(value) {
  if (typeof value !== 'string' || value === '') return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString();
}

/**
 * @param {ReleaseRecord} release
 * @param {HTMLButtonElement} button
 */
async function submitRelease(release, button) {
  const version = text(release.version);
  button.disabled = true;
  button.textContent = TEXTS.submitting;
  try {
    const reply = await accountRequest(`/api/publisher/releases/${segment(release.id)}/submit`, { method: 'POST', body: '{}' });
    if (reply.submitted !== true) throw new Error(TEXTS.releaseNotConfirmed);
    await loadPublisherGames();
    showPublisherNotice(TEXTS.releaseSubmitted(version));
  } catch (error) {
    button.disabled = false;
    button.textContent = TEXTS.submitRelease(version);
    showPublisherNotice(messageOf(error, TEXTS.couldNotSubmitRelease), true);
  }
}

/**
 * @param {ReleaseRecord} release
 * @param {GameSubmission} game
 */
function releaseRow(release, game) {
  const row = element('div', 'publisher-release-row');
  row.append(element('span', '', releaseRowTitle(release)), element('small', '', dateOnly(release.created_at)));
  const notes = text(release.release_notes);
  if (notes !== '') row.append(element('p', '', notes));
  if (releaseCanBeSubmitted(release, game)) {
    const button = actionButton(TEXTS.submitRelease(text(release.version)), () => { submitRelease(release, button); }, 'small-action');
    row.append(button);
  }
  return row;
}

/** @param {GameSubmission} game */
function gameCard(game) {
  const card = element('article', 'publisher-game-card');
  const body = element('div');
  body.append(
    element('h3', '', text(game.title)),
    element('p', '', gameMetaLine(game)),
    element('p', 'publisher-game-description', text(game.short_description) || text(game.description)),
  );
  const note = text(game.latest_review_note);
  if (note !== '') body.append(element('p', 'publisher-review-note', TEXTS.reviewNote(note)));
  const releases = Array.isArray(game.releases) ? game.releases : [];
  if (releases.length > 0) {
    const history = element('div', 'publisher-release-history');
    history.append(...releases.map((release) => releaseRow(release, game)));
    body.append(history);
  }
  card.append(body, element('span', 'publisher-status', statusLabel(game.status)));

  const actions = element('div', 'publisher-game-actions');
  const controls = cardControls(game);
  if (controls.submit === 'button') {
    const button = actionButton(TEXTS.submitForReview, () => openSubmitReviewDialog(game.id ?? '', text(game.title), button));
    actions.append(button);
  } else if (controls.submit === 'hint') {
    actions.append(element('span', 'publisher-review-note', TEXTS.uploadFirst));
  }
  if (controls.build === 'button') actions.append(actionButton(TEXTS.uploadBuild, () => openReleaseDialog(game)));
  if (controls.update === 'button') actions.append(actionButton(TEXTS.uploadUpdate, () => openReleaseDialog(game)));
  else if (controls.update === 'hint') actions.append(element('span', 'publisher-review-note', TEXTS.updateWaiting));
  if (actions.childElementCount > 0) card.append(actions);
  return card;
}

// Never fails outward; a late reply for an account that signed out meanwhile is dropped.
export async function loadPublisherGames() {
  const list = byId('publisher-games');
  if (!list) return;
  const account = accountIdOf(session.currentUser);
  list.replaceChildren(emptyNote(TEXTS.loading));
  try {
    const reply = await accountRequest('/api/publisher/games');
    if (accountIdOf(session.currentUser) !== account) return;
    const games = Array.isArray(reply.games) ? reply.games : [];
    const cards = games.map(gameCard);
    loadedGames = games;
    const count = byId('publisher-game-count');
    if (count) count.textContent = String(games.length);
    list.replaceChildren(...(cards.length > 0 ? cards : [emptyNote(TEXTS.empty)]));
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    list.replaceChildren(emptyNote(messageOf(error, TEXTS.unavailable)));
  }
}

/**
 * @param {string | number} gameId
 * @param {string} gameTitle
 * @param {HTMLButtonElement} button
 */
export function openSubmitReviewDialog(gameId, gameTitle, button) {
  const dialog = /** @type {HTMLDialogElement | null} */ (byId('submit-review-dialog'));
  if (!dialog || gameId === '' || button.disabled) return;
  pendingReviewSubmission = { gameId, gameTitle, button };
  const copy = byId('submit-review-copy');
  if (copy) copy.textContent = TEXTS.submitCopy(gameTitle);
  dialog.showModal();
}

export function closeSubmitReviewDialog() {
  const dialog = /** @type {HTMLDialogElement | null} */ (byId('submit-review-dialog'));
  if (dialog?.open) dialog.close();
  pendingReviewSubmission = null;
}

/**
 * @param {string | number} gameId
 * @param {HTMLButtonElement} button
 */
export async function submitGameForReview(gameId, button) {
  if (gameId === '' || button.disabled) return;
  button.disabled = true;
  button.textContent = TEXTS.submitting;
  showPublisherProgress(TEXTS.sending);
  try {
    const reply = await accountRequest(`/api/publisher/games/${segment(gameId)}/submit`, { method: 'POST', body: '{}' });
    if (reply.submitted !== true || reply.status !== 'pending_review') throw new Error(TEXTS.notConfirmed);
    await loadPublisherGames();
    if (access.isAdmin) await loadReviewQueue();
    showPublisherNotice(access.reviewEmailConfigured ? TEXTS.receivedWithEmail : TEXTS.receivedWithoutEmail);
  } catch (error) {
    button.disabled = false;
    button.textContent = TEXTS.submitForReview;
    showPublisherNotice(messageOf(error, TEXTS.couldNotSubmit), true);
  }
}

const zipInput = () => /** @type {HTMLInputElement} */ (byId('publisher-zip-input'));
/** @param {string} message */
const setZipMeta = (message) => {
  const meta = byId('publisher-zip-meta');
  if (meta) meta.textContent = message;
};

async function chooseArchive() {
  const choice = ++archiveChoice;
  fingerprinting?.abort();
  fingerprinting = null;
  selectedArchive = null;
  const input = zipInput();
  const file = input.files?.[0];
  if (!file) {
    setZipMeta(TEXTS.noArchiveShort);
    return;
  }
  /** @param {string} message */
  const refuse = (message) => {
    setZipMeta(message);
    input.value = '';
  };
  if (!hasZipName(file.name)) return refuse(TEXTS.notZipName);
  if (!isAcceptedSize(file.size)) return refuse(TEXTS.outsideLimit);
  try {
    if (!(await passesZipSignature(file))) throw new Error(TEXTS.notZip);
    if (choice !== archiveChoice) return undefined;
    setZipMeta(TEXTS.calculating);
    fingerprinting = new AbortController();
    const sha256 = await computeFileSha256(file, (done, total) => {
      if (choice === archiveChoice) setZipMeta(TEXTS.calculatingPercent(percentOf(done, total)));
    }, fingerprinting.signal);
    if (choice !== archiveChoice) return undefined;
    selectedArchive = { name: file.name, size: file.size, sha256 };
    setZipMeta(archiveReadyLine(selectedArchive));
    const button = byId('publisher-zip-button');
    if (button) button.textContent = TEXTS.zipSelected;
  } catch (error) {
    if (choice === archiveChoice) refuse(messageOf(error, TEXTS.couldNotRead));
  }
  return undefined;
}

/** @param {HTMLFormElement} form */
function draftFields(form) {
  const value = (/** @type {string} */ name) => /** @type {HTMLInputElement} */ (form.elements.namedItem(name)).value;
  const names = /** @type {const} */ ([
    'title', 'genre', 'shortDescription', 'description', 'languages', 'logoUrl', 'screenshots', 'osRequirement',
    'processorRequirement', 'memoryRequirement', 'graphicsRequirement', 'storageRequirement', 'contentNotes',
  ]);
  return /** @type {DraftFields} */ (Object.fromEntries(names.map((name) => [name, value(name)])));
}

/** @returns {Array<[string, string | null]>} */
function resumeRecords() {
  /** @type {Array<[string, string | null]>} */
  const records = [];
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key?.startsWith(RESUME_PREFIX)) records.push([key, localStorage.getItem(key)]);
    }
  } catch {
    // No storage: nothing to resume.
  }
  return records;
}

// Also ends a fingerprint still running, so that its result cannot bring back a file that the
// reset dropped.
function resetForm() {
  const form = /** @type {HTMLFormElement} */ (byId('publisher-game-form'));
  form.reset();
  archiveChoice++;
  fingerprinting?.abort();
  fingerprinting = null;
  selectedArchive = null;
  savedDraftId = null;
  zipInput().value = '';
  setZipMeta(TEXTS.noArchive);
  const button = byId('publisher-zip-button');
  if (button) button.textContent = TEXTS.chooseZip;
}

/** @param {SubmitEvent} event */
async function saveDraft(event) {
  event.preventDefault();
  const form = /** @type {HTMLFormElement} */ (event.currentTarget);
  const price = priceFromField(/** @type {HTMLInputElement} */ (form.elements.namedItem('price')).value);
  if (price === null) {
    showPublisherNotice(TEXTS.badPrice, true);
    return;
  }
  const submit = /** @type {HTMLButtonElement} */ (form.querySelector('button[type="submit"]'));
  submit.disabled = true;
  const version = /** @type {HTMLInputElement} */ (form.elements.namedItem('buildVersion')).value || '1.0.0';
  try {
    const fields = draftFields(form);
    const archive = selectedArchive;
    if (savedDraftId === null && archive) {
      // A reload forgot the draft of an unfinished save of this very build: continue it.
      savedDraftId = resumableDraftId(resumeRecords(), loadedGames, { title: fields.title.trim(), version, size: archive.size, sha256: archive.sha256 });
    }
    if (savedDraftId === null) {
      showPublisherProgress(TEXTS.savingDraft);
      const reply = await accountRequest('/api/publisher/games', { method: 'POST', body: JSON.stringify(draftObject(fields, price, archive)) });
      const game = /** @type {{ id?: unknown } | undefined} */ (reply.game);
      if (typeof game?.id !== 'number' && typeof game?.id !== 'string') throw new Error(TEXTS.couldNotSave);
      savedDraftId = game.id;
    }
    let uploaded = false;
    if (archive) {
      const file = zipInput().files?.[0];
      if (!file) throw new Error(TEXTS.zipGone);
      showPublisherProgress(TEXTS.uploading);
      await uploadBuild(savedDraftId, file, version, archive.sha256 ?? '');
      uploaded = true;
    }
    resetForm();
    await loadPublisherGames();
    showPublisherNotice(uploaded ? TEXTS.savedWithBuild : TEXTS.savedWithoutBuild);
  } catch (error) {
    const message = messageOf(error, TEXTS.couldNotSave);
    showPublisherNotice(savedDraftId === null ? message : TEXTS.draftSavedPrefix + message, true);
  } finally {
    submit.disabled = false;
  }
}

// What the next account must not see of this one's workspace.
export function forgetPublisherWorkspace() {
  closeSubmitReviewDialog();
  resetForm();
  loadedGames = [];
  const progress = byId('publisher-upload-progress');
  if (progress) progress.hidden = true;
  const count = byId('publisher-game-count');
  if (count) count.textContent = '0';
  byId('publisher-games')?.replaceChildren(emptyNote(TEXTS.loadingWorkspace));
  showPublisherNotice('');
}

export function wireWorkspace() {
  // The service changed the publisher's games (a release sent for review): the shown view reloads.
  feed.follow(['publisher-games'], () => {
    if (access.currentView === 'publisher') void loadPublisherGames();
  });
  byId('publisher-zip-button')?.addEventListener('click', () => zipInput().click());
  byId('publisher-zip-input')?.addEventListener('change', () => { chooseArchive(); });
  byId('publisher-game-form')?.addEventListener('submit', (event) => { saveDraft(/** @type {SubmitEvent} */ (event)); });
  const form = byId('publisher-game-form');
  const fieldError = byId('publisher-field-error');
  if (form instanceof HTMLFormElement && fieldError) {
    explainFieldErrors(form, { ...TEXTS.fieldRules, buildVersion: FIELD_RULES.version }, fieldError, { beside: true });
  }
  const dialog = byId('submit-review-dialog');
  for (const id of ['cancel-review-submit', 'cancel-review-submit-x']) byId(id)?.addEventListener('click', closeSubmitReviewDialog);
  if (dialog instanceof HTMLDialogElement) onBackdropClick(dialog, closeSubmitReviewDialog);
  dialog?.addEventListener('close', () => { pendingReviewSubmission = null; });
  byId('confirm-review-submit')?.addEventListener('click', () => {
    const pending = pendingReviewSubmission;
    if (!pending) return;
    closeSubmitReviewDialog();
    submitGameForReview(pending.gameId, pending.button);
  });
}
