// The person helpers every social view uses (`renderPersonRow`, `fillList`) and the public
// profile dialog that a person's row opens.
//
//   list.append(renderPersonRow(friend, trailingButton));

import { session } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { accountIdOf } from '../app/account-scope.js';
import { emptyNote, element, onBackdropClick } from '../app/dom.js';
import { buildCatalogueRow } from '../store/rows.js';
import { renderAvatar } from './avatar.js';
import { handleOf, listFrom, publicProfilePath } from './people.js';
import { messageOf } from '../app/errors.js';

/** @import { Person } from '../app/types.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);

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
export function fillList(list, rows, emptyText) {
  list.replaceChildren(...(rows.length > 0 ? rows : [emptyNote(emptyText)]));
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
  const account = accountIdOf(session.currentUser);
  title.textContent = `@${username}`;
  renderAvatar(avatar, { username });
  games.replaceChildren(emptyNote('Loading public profile…'));
  if (!dialog.open) dialog.showModal();
  let reply;
  try {
    reply = await accountRequest(publicProfilePath(username));
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    games.replaceChildren(emptyNote(messageOf(error, 'Could not load this profile.')));
    return;
  }
  if (accountIdOf(session.currentUser) !== account) return;
  const profile = /** @type {Person} */ (reply.profile && typeof reply.profile === 'object' ? reply.profile : {});
  title.textContent = handleOf(profile.username);
  renderAvatar(avatar, profile);
  fillList(games, listFrom(reply, 'games').map((game) => buildCatalogueRow(game)), 'No published games yet.');
}

// What the next account must not see of the dialog.
export function forgetPublicProfile() {
  byId('public-profile-games')?.replaceChildren();
  const title = byId('public-profile-title');
  if (title) title.textContent = handleOf('');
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
