// The profile view, the public profile dialog and the person helpers other views use:
// `renderAvatar`, `renderPersonRow`, `renderProfileIdentity`. Every list is rebuilt from the
// service's reply; a reply that arrives after the account changed is dropped.
//
//   renderAvatar(document.getElementById('profile-shortcut'), session.currentUser);
//   list.append(renderPersonRow(friend, trailingButton));

import { session } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { emptyNote, element, onBackdropClick } from '../app/dom.js';
import { buildCatalogueRow } from '../store/catalogue.js';
import { requestActions } from './friends.js';
import {
  initialLetter, photoOf, handleOf, listFrom, countLabel, gameBlurb, failureText, publicProfilePath,
} from './people.js';

/** @import { AccountRecord, Person } from '../app/types.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);

/**
 * Fills the element with the person's photo, or with the initial letter when there is none or
 * the photo does not load.
 * @param {HTMLElement | null | undefined} target
 * @param {Person | null | undefined} person
 */
export function renderAvatar(target, person) {
  if (!target) return;
  target.replaceChildren();
  const photo = photoOf(person);
  const letter = initialLetter(person);
  target.classList.toggle('has-photo', photo !== null);
  if (photo === null) {
    target.textContent = letter;
    return;
  }
  const image = document.createElement('img');
  image.alt = '';
  image.referrerPolicy = 'no-referrer';
  image.addEventListener('error', () => {
    image.remove();
    target.textContent = letter;
    target.classList.remove('has-photo');
  });
  image.src = photo;
  target.append(image);
}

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

/**
 * One row for a person: avatar, name and "View profile" (both open the public profile), then
 * the trailing element when one is given.
 * @param {Person} person
 * @param {HTMLElement} [trailing]
 */
export function renderPersonRow(person, trailing) {
  const username = typeof person.username === 'string' ? person.username : '';
  const row = element('div', 'profile-person');
  const avatar = element('span', 'mini-avatar');
  renderAvatar(avatar, person);
  const copy = element('div', 'profile-person-copy');
  const name = element('button', 'profile-open-button', `@${username}`);
  name.type = 'button';
  copy.append(name);
  const view = element('button', 'small-action', 'View profile');
  view.type = 'button';
  for (const button of [name, view]) button.addEventListener('click', () => openPublicProfile(username));
  row.append(avatar, copy, view);
  if (trailing) row.append(trailing);
  return row;
}

/**
 * @param {HTMLElement} list
 * @param {HTMLElement[]} rows
 * @param {string} emptyText
 */
function fillList(list, rows, emptyText) {
  list.replaceChildren(...(rows.length > 0 ? rows : [emptyNote(emptyText)]));
}

/** @param {Record<string, any>} game */
function ownedGameRow(game) {
  const row = element('div', 'profile-game');
  row.append(element('b', '', typeof game.title === 'string' ? game.title : ''), element('p', '', gameBlurb(game)));
  return row;
}

// Loads the account's games, friends and incoming requests and rebuilds the view.
export async function loadProfile() {
  const account = session.currentUser;
  if (!account) return;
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
    if (session.currentUser !== account) return;
    games.replaceChildren(emptyNote(failureText(error, 'Could not load your games.')));
    friends.replaceChildren(emptyNote('Could not load friends.'));
    return;
  }
  if (session.currentUser !== account) return;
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

/**
 * Opens the public profile dialog for a username and loads its published games.
 * @param {string} username
 */
export async function openPublicProfile(username) {
  const dialog = /** @type {HTMLDialogElement | null} */ (byId('public-profile-dialog'));
  const title = byId('public-profile-title');
  const avatar = byId('public-profile-avatar');
  const games = byId('public-profile-games');
  if (!username || !dialog || !title || !games) return;
  const account = session.currentUser;
  title.textContent = `@${username}`;
  renderAvatar(avatar, { username });
  games.replaceChildren(emptyNote('Loading public profile…'));
  if (!dialog.open) dialog.showModal();
  let reply;
  try {
    reply = await accountRequest(publicProfilePath(username));
  } catch (error) {
    if (session.currentUser !== account) return;
    games.replaceChildren(emptyNote(failureText(error, 'Could not load this profile.')));
    return;
  }
  if (session.currentUser !== account) return;
  const profile = /** @type {Person} */ (reply.profile && typeof reply.profile === 'object' ? reply.profile : {});
  title.textContent = handleOf(profile.username);
  renderAvatar(avatar, profile);
  fillList(games, listFrom(reply, 'games').map((game) => buildCatalogueRow(game)), 'No published games yet.');
}

// What the next account must not see: the lists, the counts, the identity and an open dialog.
export function forgetProfile() {
  for (const id of ['profile-games', 'profile-friends', 'friend-requests', 'public-profile-games']) byId(id)?.replaceChildren();
  setText('profile-game-count', countLabel(0, 'GAMES'));
  setText('profile-friend-count', countLabel(0, 'FRIENDS'));
  showIdentity(null);
  setText('public-profile-title', handleOf(''));
  renderAvatar(byId('public-profile-avatar'), null);
  const dialog = /** @type {HTMLDialogElement | null} */ (byId('public-profile-dialog'));
  if (dialog?.open) dialog.close();
}

// The dialog closes through its × and a click on its backdrop; Escape closes it by itself.
export function wirePublicProfileDialog() {
  const dialog = /** @type {HTMLDialogElement | null} */ (byId('public-profile-dialog'));
  if (!dialog) return;
  byId('public-profile-close')?.addEventListener('click', () => dialog.close());
  onBackdropClick(dialog, () => dialog.close());
}
