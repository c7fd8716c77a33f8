// The application frame: view switching, the access setters for the Publisher and
// Review Queue views, the publisher access check and the navigation wiring.

import { access, session } from './state.js';
import { accountRequest } from './services.js';
import { accountIdOf } from './account-scope.js';
import { resolveView, crumbText, accessFromReply, createLoaderRegistry } from './views.js';

// Later Parts register their view loaders here (discover, library, downloads, …).
export const viewLoaders = createLoaderRegistry();

/** @type {HTMLElement[]} */
let viewsAtLoad = [];

export function captureViews() {
  viewsAtLoad = [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('section.view'))];
}

/**
 * @param {string} requested a view id; another name changes nothing
 * @returns {unknown} what the view's loader answered (its promise), if it has one
 */
export function showView(requested) {
  const resolved = resolveView(requested, access);
  if (!resolved) return;
  access.currentView = resolved.currentView;
  const id = resolved.shown;
  for (const view of viewsAtLoad) {
    const isShown = view.id === id;
    view.classList.toggle('active', isShown);
    view.hidden = !isShown;
  }
  for (const item of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('.nav-item'))) {
    item.classList.toggle('active', item.dataset.view === id);
  }
  const crumb = document.getElementById('crumb');
  if (crumb) crumb.textContent = crumbText(id);
  window.scrollTo({ top: 0, behavior: 'smooth' });
  return viewLoaders.start(id);
}

/**
 * @param {string} navId
 * @param {string} viewId
 * @param {boolean} allowed
 */
function applyAccess(navId, viewId, allowed) {
  // Both elements are part of the page itself.
  /** @type {HTMLElement} */ (document.getElementById(navId)).hidden = !allowed;
  const view = /** @type {HTMLElement} */ (document.getElementById(viewId));
  view.hidden = !allowed;
  if (!allowed && view.classList.contains('active')) showView('discover');
}

/** @param {unknown} flag */
export function setPublisherAccess(flag) {
  access.isListedPublisher = Boolean(flag);
  applyAccess('publisher-nav', 'publisher', access.isListedPublisher);
}

/** @param {unknown} flag */
export function setAdminAccess(flag) {
  access.isAdmin = Boolean(flag);
  applyAccess('admin-review-nav', 'admin-review', access.isAdmin);
}

export async function checkPublisherAccess() {
  // The answer belongs to the account it was asked for; a late one for another is dropped.
  const account = accountIdOf(session.currentUser);
  setPublisherAccess(false);
  setAdminAccess(false);
  try {
    const reply = await accountRequest('/api/auth/publisher');
    if (accountIdOf(session.currentUser) !== account) return;
    const rights = accessFromReply(reply);
    setPublisherAccess(rights.listed);
    setAdminAccess(rights.admin);
    access.reviewEmailConfigured = rights.reviewEmailConfigured;
  } catch (error) {
    if (accountIdOf(session.currentUser) !== account) return;
    console.error('ULVARA publisher access check:', error);
    setPublisherAccess(false);
    setAdminAccess(false);
  }
}

// Load order step 6: every element with `data-view` present at load, the profile shortcut, and
// the frame's own buttons that lead to a view.
export function wireNavigation() {
  for (const element of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-view]'))) {
    const view = /** @type {string} */ (element.dataset.view);
    element.addEventListener('click', () => showView(view));
  }
  const shortcuts = [
    ['profile-shortcut', 'profile'],
    ['open-library-top', 'library'],
    ['open-cart', 'cart'],
    ['game-detail-back', 'discover'],
  ];
  for (const [id, view] of shortcuts) {
    document.getElementById(id)?.addEventListener('click', () => showView(view));
  }
}
