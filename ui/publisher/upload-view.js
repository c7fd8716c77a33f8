// `uploadBuild` and `setUploadProgress` of the page: the upload of upload.js with the account
// client, local storage and the progress block of the form or of the release dialog.
//
//   const releaseId = await uploadBuild(gameId, file, '1.0.0', sha256);

import { accountRequest } from '../app/services.js';
import { runUpload } from './upload.js';

/** @param {number} ms */
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** @param {HTMLElement | null} dialog */
function progressBlock(dialog) {
  if (dialog) {
    return {
      block: /** @type {HTMLElement | null} */ (dialog.querySelector('[data-upload-progress]')),
      bar: /** @type {HTMLElement | null} */ (dialog.querySelector('[data-upload-progress-bar]')),
      label: /** @type {HTMLElement | null} */ (dialog.querySelector('[data-upload-progress-label]')),
    };
  }
  return {
    block: document.getElementById('publisher-upload-progress'),
    bar: document.getElementById('publisher-upload-progress-bar'),
    label: document.getElementById('publisher-upload-progress-label'),
  };
}

/**
 * @param {number} fraction
 * @param {string} label
 * @param {HTMLElement | null} [dialog] the release dialog, or none for the new-game form
 */
export function setUploadProgress(fraction, label, dialog = null) {
  const { block, bar, label: caption } = progressBlock(dialog);
  if (block) block.hidden = false;
  if (bar) bar.style.width = `${Math.min(100, Math.max(0, fraction * 100))}%`;
  if (caption) caption.textContent = label;
}

/**
 * @param {string | number} gameId
 * @param {File} file
 * @param {string} version
 * @param {string} sha256
 * @param {string} [releaseNotes]
 * @param {string} [executablePath]
 * @param {HTMLElement | null} [dialog]
 * @param {{ signal?: AbortSignal, onLabel?: (label: string) => void }} [options] a signal that stops
 *   the upload; a listener of each progress label besides the progress block
 */
export function uploadBuild(gameId, file, version, sha256, releaseNotes = '', executablePath = '', dialog = null, { signal, onLabel } = {}) {
  return runUpload({
    request: accountRequest,
    storage: window.localStorage,
    sleep,
    progress: (fraction, label) => {
      setUploadProgress(fraction, label, dialog);
      onLabel?.(label);
    },
    signal,
  }, { gameId, file, fileName: file.name, version, sha256, releaseNotes, executablePath });
}
