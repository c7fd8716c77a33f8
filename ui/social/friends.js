// The friends panel's own controls: the username search with its "Add friend" buttons (a friend
// found reads "Friends" instead), and the Accept and Decline buttons of incoming requests (an
// answer changes the friends, which the profile view follows).

import { session } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { feed } from '../app/feed.js';
import { accountIdOf } from '../app/account-scope.js';
import { emptyNote, element } from '../app/dom.js';
import { renderPersonRow } from './public-profile.js';
import { listFrom, failureText, friendUsernames } from './people.js';

/** @import { Person } from '../app/types.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);

/**
 * @param {string} path
 * @param {Record<string, unknown>} body
 */
const post = (path, body) => accountRequest(path, { method: 'POST', body: JSON.stringify(body) });

/**
 * The "Add friend" button of one search result: sends one request, then says it was sent, or
 * shows the failure and can be clicked again.
 * @param {string} username
 */
function addFriendButton(username) {
  const button = element('button', 'small-action', 'Add friend');
  button.type = 'button';
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      await post('/api/auth/friends/request', { username });
      button.textContent = 'Request sent';
    } catch (error) {
      button.textContent = failureText(error, 'Could not send the request.');
      button.disabled = false;
    }
  });
  return button;
}

/**
 * The Accept and Decline buttons of one incoming request.
 * @param {Person} request
 */
export function requestActions(request) {
  const actions = element('div', 'profile-row-actions');
  const accept = element('button', 'small-action', 'Accept');
  const decline = element('button', 'remove-button', 'Decline');
  for (const [button, action] of /** @type {const} */ ([[accept, 'accept'], [decline, 'decline']])) {
    button.type = 'button';
    button.addEventListener('click', () => answerRequest(request, action));
  }
  actions.append(accept, decline);
  return actions;
}

/**
 * @param {Person} request
 * @param {'accept' | 'decline'} action
 */
async function answerRequest(request, action) {
  const account = accountIdOf(session.currentUser);
  try {
    await post('/api/auth/friends/respond', { friendshipId: request.friendship_id, action });
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    byId('friend-requests')?.append(emptyNote(failureText(error, 'Could not answer the request.')));
    return;
  }
  if (accountIdOf(session.currentUser) === account) feed.publish('friends');
}

/** @param {SubmitEvent} event */
async function search(event) {
  event.preventDefault();
  const input = /** @type {HTMLInputElement | null} */ (byId('friend-search-input'));
  const results = byId('friend-search-results');
  if (!input || !results) return;
  const account = accountIdOf(session.currentUser);
  results.replaceChildren(emptyNote('Searching…'));
  let reply;
  let friends;
  try {
    // The friends are read beside the search so that a friend found is not offered "Add friend";
    // when they cannot be read, the service's refusal of such a request still says why.
    [reply, friends] = await Promise.all([
      post('/api/auth/friends/search', { username: input.value.trim() }),
      accountRequest('/api/auth/friends').then(friendUsernames, () => new Set()),
    ]);
  } catch (error) {
    if (accountIdOf(session.currentUser) === account) results.replaceChildren(emptyNote(failureText(error, 'Search failed.')));
    return;
  }
  if (accountIdOf(session.currentUser) !== account) return;
  const users = listFrom(reply, 'users');
  if (users.length === 0) {
    results.replaceChildren(emptyNote('No users found.'));
    return;
  }
  results.replaceChildren(...users.map((user) => {
    const username = typeof user.username === 'string' ? user.username : '';
    return renderPersonRow(user, friends.has(username) ? element('span', 'friend-state', 'Friends') : addFriendButton(username));
  }));
}

export function wireFriendSearch() {
  byId('friend-search-form')?.addEventListener('submit', (event) => search(/** @type {SubmitEvent} */ (event)));
}

// What the next account must not see: the search and its text.
export function forgetFriendSearch() {
  byId('friend-search-results')?.replaceChildren();
  const input = /** @type {HTMLInputElement | null} */ (byId('friend-search-input'));
  if (input) input.value = '';
}
