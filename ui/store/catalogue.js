// Stub until the catalogue lands on main.

/** @import { LibraryEntry } from '../library/list.js' */

/** @type {LibraryEntry[]} */
export let catalogueGames = [];
