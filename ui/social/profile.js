// The profile view and the signed-in user's identity in the top bar. Every list is rebuilt from
// the service's reply; a reply that arrives after the account changed is dropped. The identity
// follows the account; the shown view reloads when the account or its friends changed.
//
//   followProfile();            // once at load

import { session, access } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { feed } from '../app/feed.js';
import { accountIdOf } from '../app/account-scope.js';
import { emptyNote, element } from '../app/dom.js';
import { requestActions } from './friends.js';
import { renderAvatar } from './avatar.js';
import { fillList, forgetPublicProfile, renderPersonRow } from './public-profile.js';
import { handleOf, listFrom, countLabel, gameBlurb, relationsFrom } from './people.js';
import { messageOf } from '../app/errors.js';

/** @import { AccountRecord, Person } from '../app/types.js' */
/** @import { Relation } from './people.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);

// The signed-in user's identity in the top bar and the profile hero.
export function renderProfileIdentity() {
  showIdentity(session.currentUser);
}

/** @param {AccountRecord | null} user */
function showIdentity(user) {
  renderAvatar(byId('profile-shortcut'), user);
  renderAvatar(byId('profile-avatar'), user);
  const name = byId('profile-username');
  if (name) name.textContent = handleOf(user?.username);
  const email = byId('profile-email');
  if (email) email.textContent = typeof user?.email === 'string' ? user.email : '';
}

/** @param {Record<string, any>} game */
function ownedGameRow(game) {
  const row = element('div', 'profile-game');
  row.append(element('b', '', typeof game.title === 'string' ? game.title : ''), element('p', '', gameBlurb(game)));
  return row;
}

/** @typedef {Map<string, Relation> | null} ProfileLoad what each person is to the account; null when nothing was loaded */

// The newest load: an older one answered later fills nothing and answers what the newest did.
/** @type {Promise<ProfileLoad> | null} */
let newestLoad = null;

// The identity of a request row: one whose request is the same is kept through a reload, so that
// a focus on its Accept stays.
/** @type {WeakMap<Element, string>} */
const requestRowKeys = new WeakMap();

/** @param {Person} request */
const requestKey = (request) => JSON.stringify([request.friendship_id, request.username, request.avatar_url]);

/**
 * The rows of the incoming requests, each marked with the username it asks for; a row of the
 * same request already shown is kept as it is.
 * @param {HTMLElement} list
 * @param {Person[]} incoming
 */
function requestRows(list, incoming) {
  const shown = new Map([...list.children].map((row) => [requestRowKeys.get(row), row]));
  return incoming.map((request) => {
    const key = requestKey(request);
    const kept = shown.get(key);
    shown.delete(key);
    if (kept instanceof HTMLElement) return kept;
    const row = renderPersonRow(request, requestActions(request));
    row.dataset.username = typeof request.username === 'string' ? request.username : '';
    requestRowKeys.set(row, key);
    return row;
  });
}

/**
 * Loads the account's games, friends and incoming requests and rebuilds the view; answers once
 * the view shows the newest load, with what each person is to the account then.
 * @returns {Promise<ProfileLoad>}
 */
export function loadProfile() {
  /** @type {Promise<ProfileLoad>} */
  const load = fillProfile(() => newestLoad !== load);
  newestLoad = load;
  return load;
}

/**
 * @param {() => boolean} overtaken a newer load started meanwhile
 * @returns {Promise<ProfileLoad>}
 */
async function fillProfile(overtaken) {
  const account = accountIdOf(session.currentUser);
  if (account === null) return null;
  renderProfileIdentity();
  const games = byId('profile-games');
  const friends = byId('profile-friends');
  const requests = byId('friend-requests');
  if (!games || !friends || !requests) return null;
  games.replaceChildren(emptyNote('Loading your games…'));
  friends.replaceChildren(emptyNote('Loading friends…'));
  let gamesReply;
  let friendsReply;
  try {
    [gamesReply, friendsReply] = await Promise.all([accountRequest('/api/auth/games'), accountRequest('/api/auth/friends')]);
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return null;
    if (overtaken()) return newestLoad;
    games.replaceChildren(emptyNote(messageOf(error, 'Could not load your games.')));
    friends.replaceChildren(emptyNote('Could not load friends.'));
    return null;
  }
  if (accountIdOf(session.currentUser) !== account) return null;
  if (overtaken()) return newestLoad;
  const owned = listFrom(gamesReply, 'games');
  const friendList = listFrom(friendsReply, 'friends');
  const incoming = listFrom(friendsReply, 'incoming');
  setText('profile-game-count', countLabel(owned.length, 'GAMES'));
  setText('profile-friend-count', countLabel(friendList.length, 'FRIENDS'));
  fillList(games, owned.map(ownedGameRow), 'No owned games yet. Games you purchase through ULVARA will appear here.');
  fillList(friends, friendList.map((friend) => renderPersonRow(friend)), 'No friends yet. Search for someone by their username.');
  fillList(requests, requestRows(requests, incoming), 'No pending requests.');
  return relationsFrom(friendsReply);
}

/**
 * @param {string} id
 * @param {string} text
 */
function setText(id, text) {
  const target = byId(id);
  if (target) target.textContent = text;
}

// What the next account must not see: the lists, the counts, the identity and an open dialog.
export function forgetProfile() {
  for (const id of ['profile-games', 'profile-friends', 'friend-requests']) byId(id)?.replaceChildren();
  setText('profile-game-count', countLabel(0, 'GAMES'));
  setText('profile-friend-count', countLabel(0, 'FRIENDS'));
  showIdentity(null);
  forgetPublicProfile();
}

export function followProfile() {
  feed.on('signed-in', renderProfileIdentity);
  feed.on('account', renderProfileIdentity);
  feed.follow(['account', 'friends'], () => {
    if (access.currentView === 'profile') void loadProfile();
  });
}

