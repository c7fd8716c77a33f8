// What each area keeps for the signed-in account, and how it is forgotten at sign-out so that
// the next account sees none of it: sign-out is a topic of the change feed, its handlers run
// in the order they were registered. Replies are fenced by the account's id, never by the
// account record, which a profile save replaces.
//
//   onSignOut(() => { cartItems = []; });
//   forgetAccountData();   // at sign-out, after the tokens are gone
//   const account = accountIdOf(session.currentUser);   // compare again when the reply arrives

import { feed } from './feed.js';

/** @param {() => void} cleanup */
export function onSignOut(cleanup) {
  feed.on('signed-out', cleanup);
}

// One failing cleanup never keeps the others from running.
export function forgetAccountData() {
  feed.publish('signed-out');
}

/**
 * The id of an account record as text, or null without one.
 * @param {unknown} user
 * @returns {string | null}
 */
export function accountIdOf(user) {
  const id = /** @type {{ id?: unknown } | null | undefined} */ (user)?.id;
  return (typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id)) ? String(id) : null;
}
