// Stub until the store's game page lands.

/** @import { DownloadableGame } from '../app/types.js' */

/** @type {DownloadableGame | null} */
export let selectedGame = null;

/** @param {DownloadableGame | null} _game */
export function renderGameDetail(_game) {}
