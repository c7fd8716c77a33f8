// Stand-in until the download queue lands: the store's buttons call these.

/** @import { CatalogueGame } from '../app/types.js' */

/**
 * Queues the download (or, with `update`, the update) of a game.
 * @param {CatalogueGame} game
 * @param {HTMLButtonElement} button
 * @param {boolean} [update]
 * @returns {Promise<void>}
 */
export async function enqueueDownload(game, button, update = false) {}

/** Queues again the downloads that were interrupted; called after each catalogue load. */
export function resumeInterruptedDownloads() {}
