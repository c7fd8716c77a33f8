// The friends panel's own controls: the username search with its "Add friend" buttons (a person
// found who is a friend reads "Friends", one already asked "Request sent", and one whose request
// waits offers "Answer request"), and the Accept and Decline buttons of incoming requests (an
// answer changes the friends, which the profile view follows).

import { session } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { feed } from '../app/feed.js';
import { accountIdOf } from '../app/account-scope.js';
import { emptyNote, element } from '../app/dom.js';
import { renderPersonRow } from './public-profile.js';
import { listFrom, relationsFrom } from './people.js';
import { messageOf } from '../app/errors.js';

/** @import { Person } from '../app/types.js' */
/** @import { Relation } from './people.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);

export const ANSWER_TEXTS = Object.freeze({
  answer: 'Answer request',
  couldNotLoad: 'Could not load your friend requests. Try again.',
  notWaiting: 'Request no longer waiting',
});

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
      button.textContent = messageOf(error, 'Could not send the request.');
      button.disabled = false;
    }
  });
  return button;
}

/** @typedef {() => Promise<Map<string, Relation> | null>} ReloadFriends reloads the profile's lists; null when it could not */

/** @type {ReloadFriends} */
let reloadFriends = async () => null;

/**
 * "Answer request" of a search result whose request waits: reloads the requests, which may have
 * arrived after the list was drawn, then takes the user there, with the focus on that person's
 * Accept. A request no longer waiting is told in the button's place, which keeps the focus.
 * @param {string} username
 */
function answerRequestButton(username) {
  const button = element('button', 'small-action', ANSWER_TEXTS.answer);
  button.type = 'button';
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    const account = accountIdOf(session.currentUser);
    button.disabled = true;
    const relations = await reloadFriends();
    if (accountIdOf(session.currentUser) !== account) return;
    button.disabled = false;
    if (!relations) {
      button.textContent = ANSWER_TEXTS.couldNotLoad;
      button.focus();
      return;
    }
    button.textContent = ANSWER_TEXTS.answer;
    const relation = relations.get(username);
    const row = relation === 'asked-you'
      ? [...(byId('friend-requests')?.children ?? [])].find((request) => request instanceof HTMLElement && request.dataset.username === username)
      : undefined;
    const accept = /** @type {HTMLElement | null | undefined} */ (row?.querySelector('.profile-row-actions button'));
    if (row && accept) {
      row.scrollIntoView({ behavior: 'smooth', block: 'center' });
      accept.focus({ preventScroll: true });
      return;
    }
    const told = relation === undefined || relation === 'asked-you'
      ? element('span', 'friend-state', ANSWER_TEXTS.notWaiting)
      : searchResultAction(username, relation);
    told.tabIndex = -1;
    button.replaceWith(told);
    told.focus();
  });
  return button;
}

/**
 * What a search result offers after its name: a plain word where there is nothing to ask.
 * @param {string} username
 * @param {Relation | undefined} relation
 */
function searchResultAction(username, relation) {
  if (relation === 'friend') return element('span', 'friend-state', 'Friends');
  if (relation === 'asked') return element('span', 'friend-state', 'Request sent');
  if (relation === 'asked-you') return answerRequestButton(username);
  return addFriendButton(username);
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
    byId('friend-requests')?.append(emptyNote(messageOf(error, 'Could not answer the request.')));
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
  let relations;
  try {
    // The friends and requests are read beside the search so that nobody is offered "Add friend"
    // who cannot be asked; when they cannot be read, the service's refusal still says why.
    [reply, relations] = await Promise.all([
      post('/api/auth/friends/search', { username: input.value.trim() }),
      accountRequest('/api/auth/friends').then(relationsFrom, () => new Map()),
    ]);
  } catch (error) {
    if (accountIdOf(session.currentUser) === account) results.replaceChildren(emptyNote(messageOf(error, 'Search failed.')));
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
    return renderPersonRow(user, searchResultAction(username, relations.get(username)));
  }));
}

/** @param {{ reload: ReloadFriends }} effects */
export function wireFriendSearch({ reload }) {
  reloadFriends = reload;
  byId('friend-search-form')?.addEventListener('submit', (event) => search(/** @type {SubmitEvent} */ (event)));
}

// What the next account must not see: the search and its text.
export function forgetFriendSearch() {
  byId('friend-search-results')?.replaceChildren();
  const input = /** @type {HTMLInputElement | null} */ (byId('friend-search-input'));
  if (input) input.value = '';
}
