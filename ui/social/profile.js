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
import { handleOf, listFrom, countLabel, gameBlurb, failureText } from './people.js';

/** @import { AccountRecord } from '../app/types.js' */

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

// Loads the account's games, friends and incoming requests and rebuilds the view.
export async function loadProfile() {
  const account = accountIdOf(session.currentUser);
  if (account === null) return;
  renderProfileIdentity();
  const games = byId('profile-games');
  const friends = byId('profile-friends');
  const requests = byId('friend-requests');
  if (!games || !friends || !requests) return;
  games.replaceChildren(emptyNote('Loading your games…'));
  friends.replaceChildren(emptyNote('Loading friends…'));
  let gamesReply;
  let friendsReply;
  try {
    [gamesReply, friendsReply] = await Promise.all([accountRequest('/api/auth/games'), accountRequest('/api/auth/friends')]);
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    games.replaceChildren(emptyNote(failureText(error, 'Could not load your games.')));
    friends.replaceChildren(emptyNote('Could not load friends.'));
    return;
  }
  if (accountIdOf(session.currentUser) !== account) return;
  const owned = listFrom(gamesReply, 'games');
  const friendList = listFrom(friendsReply, 'friends');
  const incoming = listFrom(friendsReply, 'incoming');
  setText('profile-game-count', countLabel(owned.length, 'GAMES'));
  setText('profile-friend-count', countLabel(friendList.length, 'FRIENDS'));
  fillList(games, owned.map(ownedGameRow), 'No owned games yet. Games you purchase through ULVARA will appear here.');
  fillList(friends, friendList.map((friend) => renderPersonRow(friend)), 'No friends yet. Search for someone by their username.');
  fillList(requests, incoming.map((request) => renderPersonRow(request, requestActions(request))), 'No pending requests.');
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

