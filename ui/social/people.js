// What the profile, the friends panel and the public profile read from the service's records:
// plain decisions without the DOM, shared by the three.
//
//   initialLetter({ username: 'mira' });        // "M"
//   listFrom(reply, 'friends');                 // [] when the key is missing or no list
//   countLabel(1, 'GAMES');                     // "1 GAMES"

/** @import { Person } from '../app/types.js' */

// The letter of the brand mark, for a person without a name.
export const BRAND_INITIAL = 'U';

/**
 * The first character of the username, upper-cased; the brand letter without one.
 * @param {Person | null | undefined} person
 */
export function initialLetter(person) {
  const name = typeof person?.username === 'string' ? person.username : '';
  // The first code point, so a name that starts outside the basic plane keeps its character whole.
  const [first] = name;
  return first ? first.toUpperCase() : BRAND_INITIAL;
}

/**
 * The photo's address, or null when the person has none.
 * @param {Person | null | undefined} person
 */
export function photoOf(person) {
  const url = person?.avatar_url;
  return typeof url === 'string' && url.length > 0 ? url : null;
}

/**
 * "@" and the username; "@player" when there is none.
 * @param {unknown} username
 */
export function handleOf(username) {
  return `@${typeof username === 'string' && username.length > 0 ? username : 'player'}`;
}

/**
 * The list under a reply's key; a missing key, or anything but a list, is an empty list.
 * Entries that are not objects are left out, since every row reads fields of its record.
 * @param {unknown} reply
 * @param {string} key
 * @returns {Array<Record<string, any>>}
 */
export function listFrom(reply, key) {
  const value = reply && typeof reply === 'object' ? /** @type {Record<string, unknown>} */ (reply)[key] : undefined;
  if (!Array.isArray(value)) return [];
  return value.filter((entry) => entry !== null && typeof entry === 'object');
}

/** @typedef {'friend' | 'asked-you' | 'asked'} Relation */

/**
 * What each person of a reply of GET /api/auth/friends is to the account: a friend, someone whose
 * request waits for the account's answer, or someone the account asked.
 * @param {unknown} reply
 * @returns {Map<string, Relation>}
 */
export function relationsFrom(reply) {
  /** @type {Map<string, Relation>} */
  const relations = new Map();
  // A friend stays a friend whatever else a list may still say.
  for (const [key, relation] of /** @type {const} */ ([['outgoing', 'asked'], ['incoming', 'asked-you'], ['friends', 'friend']])) {
    for (const person of listFrom(reply, key)) {
      if (typeof person.username === 'string') relations.set(person.username, relation);
    }
  }
  return relations;
}

/**
 * A count in the panel headings; there is no singular form ("1 GAMES").
 * @param {number} count
 * @param {string} noun upper-case plural
 */
export function countLabel(count, noun) {
  return `${count} ${noun}`;
}

/**
 * The line under an owned game's title.
 * @param {{ description?: unknown }} game
 */
export function gameBlurb(game) {
  return typeof game.description === 'string' && game.description.length > 0 ? game.description : 'ULVARA game';
}

/**
 * The path of a public profile, the username percent-encoded as one component.
 * @param {string} username
 */
export function publicProfilePath(username) {
  return `/api/users/${encodeURIComponent(username)}`;
}
