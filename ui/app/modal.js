// The launcher's own modal questions, in place of the web view's confirm, prompt and alert
// boxes (which block the page and show its address as their title). One question at a time:
// a second one waits until the first is answered.
//
//   if (await askConfirm('Uninstall Star Run?', { confirmLabel: 'Uninstall' })) …
//   const name = await askText('Name the collection', '');   // null when cancelled
//   await tellUser('Backup saved.');

/**
 * @typedef {object} Question
 * @property {string} message
 * @property {string} [title]
 * @property {'confirm' | 'text' | 'tell'} kind
 * @property {string} [value] the field's starting text (kind "text")
 * @property {string} [confirmLabel]
 * @property {string} [cancelLabel]
 * @property {boolean} [destructive] Cancel holds the focus: Enter alone never destroys
 */

/** @typedef {{ confirmed: boolean, value: string }} Answer */

import { onBackdropClick } from './dom.js';

/** @type {Promise<unknown>} */
let queue = Promise.resolve();

/**
 * Shows one question in the page's modal dialog and settles when it is answered: OK, Enter in
 * the field, Cancel, ×, Escape or a click outside the dialog's content.
 * @param {Question} question
 * @returns {Promise<Answer>}
 */
function ask(question) {
  const turn = queue.then(() => show(question));
  queue = turn.catch(() => {});
  return turn;
}

/** @param {string} id */
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/**
 * @param {Question} question
 * @returns {Promise<Answer>}
 */
function show(question) {
  const dialog = /** @type {HTMLDialogElement} */ (byId('app-modal'));
  const input = /** @type {HTMLInputElement} */ (byId('app-modal-input'));
  const ok = byId('app-modal-ok');
  const cancel = byId('app-modal-cancel');
  byId('app-modal-title').textContent = question.title ?? 'ULVARA Launcher';
  byId('app-modal-message').textContent = question.message;
  byId('app-modal-field').hidden = question.kind !== 'text';
  input.value = question.value ?? '';
  input.setAttribute('aria-label', question.message);
  ok.textContent = question.confirmLabel ?? 'OK';
  cancel.textContent = question.cancelLabel ?? 'Cancel';
  cancel.hidden = question.kind === 'tell';

  const opener = document.activeElement;
  return new Promise((resolve) => {
    const controller = new AbortController();
    const { signal } = controller;
    /** @param {boolean} confirmed */
    const finish = (confirmed) => {
      controller.abort();
      if (dialog.open) dialog.close();
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      resolve({ confirmed, value: input.value });
    };
    ok.addEventListener('click', () => finish(true), { signal });
    cancel.addEventListener('click', () => finish(false), { signal });
    byId('app-modal-close').addEventListener('click', () => finish(question.kind === 'tell'), { signal });
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      }
    }, { signal });
    // Escape closes the dialog by itself.
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(question.kind === 'tell');
    }, { signal });
    onBackdropClick(dialog, () => finish(question.kind === 'tell'), signal);
    dialog.showModal();
    (question.kind === 'text' ? input : question.destructive ? cancel : ok).focus();
  });
}

/**
 * True when the user confirms.
 * @param {string} message
 * @param {{ title?: string, confirmLabel?: string, cancelLabel?: string, destructive?: boolean }} [options]
 */
export async function askConfirm(message, options = {}) {
  return (await ask({ kind: 'confirm', message, ...options })).confirmed;
}

/**
 * The text the user entered, or null when the question was cancelled.
 * @param {string} message
 * @param {string} [value]
 * @param {{ title?: string, confirmLabel?: string, cancelLabel?: string }} [options]
 */
export async function askText(message, value = '', options = {}) {
  const answer = await ask({ kind: 'text', message, value, ...options });
  return answer.confirmed ? answer.value : null;
}

/**
 * A short report the user acknowledges.
 * @param {string} message
 * @param {{ title?: string, confirmLabel?: string }} [options]
 */
export async function tellUser(message, options = {}) {
  await ask({ kind: 'tell', message, ...options });
}
