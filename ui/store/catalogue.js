// Stub until the store's catalogue lands: the names the download queue reads.

/** @import { DownloadableGame } from '../app/types.js' */

/** @type {DownloadableGame[]} */
export let catalogueGames = [];

export async function loadCatalogue() {}

export function renderCatalogue() {}
