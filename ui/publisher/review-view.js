// The Review Queue view: one card per submission waiting for review, and one recorded decision
// per click after the launcher's own confirmation. Decisions live in review.js.

import { accountRequest } from '../app/services.js';
import { access, session } from '../app/state.js';
import { accountIdOf } from '../app/account-scope.js';
import { askConfirm } from '../app/modal.js';
import { element, emptyNote } from '../app/dom.js';
import { messageOf } from '../app/errors.js';
import {
  DECISIONS, REVIEW_TEXTS as TEXTS, decisionQuestion, decisionRequest, decisionSavedText, emailConfigurationText, noteMissing, reviewDetailLines,
  reviewMetaLine,
} from './review.js';

/** @import { ReviewRecord } from './review.js' */

/** @param {string} id */
const byId = (id) => document.getElementById(id);
/** @param {string} message */
const setNotice = (message) => {
  const notice = byId('admin-review-notice');
  if (notice) notice.textContent = message;
};

/**
 * @param {ReviewRecord} review
 * @param {typeof DECISIONS[number]} decision
 * @param {HTMLButtonElement} button
 * @param {HTMLTextAreaElement} note
 */
async function recordDecision(review, decision, button, note) {
  if (noteMissing(decision, note.value)) {
    note.focus();
    setNotice(TEXTS.noteNeeded);
    return;
  }
  if (!(await askConfirm(decisionQuestion(review, decision.caption), { confirmLabel: decision.caption }))) return;
  button.disabled = true;
  const { path, body } = decisionRequest(review, decision.action, note.value);
  try {
    await accountRequest(path, { method: 'POST', body });
  } catch (error) {
    button.disabled = false;
    setNotice(messageOf(error, TEXTS.couldNotSave));
    return;
  }
  const saved = decisionSavedText(review, decision);
  const account = accountIdOf(session.currentUser);
  setNotice(saved);
  await loadReviewQueue();
  // The reload writes the e-mail configuration into the notice; the decision stays told, to
  // the account that made it.
  if (accountIdOf(session.currentUser) === account) setNotice(saved);
}

/** @param {ReviewRecord} review */
function reviewCard(review) {
  const card = element('article', 'admin-review-card');
  const heading = element('div');
  heading.append(element('h2', '', typeof review.title === 'string' ? review.title : ''), element('p', 'admin-review-meta', reviewMetaLine(review)));
  const details = element('div', 'admin-review-details');
  details.append(...reviewDetailLines(review).map((line) => element('p', '', line)));
  const note = element('textarea');
  note.maxLength = 2000;
  note.placeholder = TEXTS.notePlaceholder;
  const actions = element('div', 'admin-review-actions');
  for (const decision of DECISIONS) {
    const button = element('button', decision.className, decision.caption);
    button.type = 'button';
    button.addEventListener('click', () => { recordDecision(review, decision, button, note); });
    actions.append(button);
  }
  card.append(heading, details, note, actions);
  return card;
}

// Never fails outward; a late reply for an account that signed out meanwhile is dropped.
export async function loadReviewQueue() {
  const list = byId('admin-review-list');
  if (!list || !access.isAdmin) return;
  const account = accountIdOf(session.currentUser);
  list.replaceChildren(emptyNote(TEXTS.loading));
  try {
    const reply = await accountRequest('/api/admin/reviews');
    if (accountIdOf(session.currentUser) !== account) return;
    const reviews = Array.isArray(reply.reviews) ? reply.reviews : [];
    const cards = reviews.map(reviewCard);
    const count = byId('admin-review-count');
    if (count) count.textContent = String(reviews.length);
    setNotice(emailConfigurationText(access.reviewEmailConfigured));
    list.replaceChildren(...(cards.length > 0 ? cards : [emptyNote(TEXTS.empty)]));
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    list.replaceChildren(emptyNote(messageOf(error, TEXTS.couldNotLoad)));
  }
}

// What the next account must not see of this one's review queue.
export function forgetReviewQueue() {
  byId('admin-review-list')?.replaceChildren(emptyNote(TEXTS.loadingQueue));
  const count = byId('admin-review-count');
  if (count) count.textContent = '0';
  setNotice('');
}
