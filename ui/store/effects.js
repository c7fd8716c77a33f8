// What the store's page modules reach outside themselves, set once at load by `wireStore`:
// the account service, the session, this PC's storage, random checkout keys and the locale of
// amounts. Until then a request fails and nothing is stored.

import { createSession } from '../account/client.js';

/** @import { AccountRequest, KeyValueStorage, Session } from '../app/types.js' */

/**
 * @typedef {object} StoreEffects
 * @property {AccountRequest} accountRequest
 * @property {Session} session
 * @property {KeyValueStorage | null} storage null when the page has no storage
 * @property {() => string} randomUUID a random version 4 UUID
 * @property {string | undefined} locale undefined: the web view's default
 */

/** @type {StoreEffects} */
export const storeEffects = {
  accountRequest: async () => { throw new Error('The store is not wired to the account service.'); },
  session: createSession(),
  storage: null,
  randomUUID: () => crypto.randomUUID(),
  locale: undefined,
};

/** @param {Partial<StoreEffects>} effects */
export function bindStoreEffects(effects) {
  Object.assign(storeEffects, effects);
}

/**
 * The signed-in account's id, or null without an account or an access token.
 * @returns {string | number | null}
 */
export function signedInAccountId() {
  const { session } = storeEffects;
  const id = session.currentUser?.id;
  return session.accessToken && (typeof id === 'string' || typeof id === 'number') && id !== '' ? id : null;
}

/**
 * The web view's local storage, or null when the page may not use it.
 * @returns {KeyValueStorage | null}
 */
export function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
