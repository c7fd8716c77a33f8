// The top-bar menus View, Friends and Support, and the support dialog with its topics.

import { showView } from './frame.js';
import { access } from './state.js';
import { supportTopic, friendsTarget } from './menu-actions.js';
import { onBackdropClick } from './dom.js';

/** @param {string} selector */
const all = (selector) => /** @type {HTMLElement[]} */ ([...document.querySelectorAll(selector)]);

export function closeMenus() {
  for (const dropdown of all('.topbar-dropdown')) dropdown.hidden = true;
  for (const trigger of all('[data-menu-toggle]')) trigger.setAttribute('aria-expanded', 'false');
}

/**
 * @param {HTMLElement} trigger
 * @param {boolean} byKeyboard the menu opened from the keyboard takes the focus to its first item
 */
function toggleMenu(trigger, byKeyboard) {
  const dropdown = document.getElementById(trigger.dataset.menuToggle ?? '');
  if (!dropdown) return;
  const wasHidden = dropdown.hidden;
  closeMenus();
  dropdown.hidden = !wasHidden;
  trigger.setAttribute('aria-expanded', wasHidden ? 'true' : 'false');
  if (wasHidden && byKeyboard) /** @type {HTMLElement | null} */ (dropdown.querySelector('[role="menuitem"]'))?.focus();
}

// Escape in an open menu closes it and gives the focus back to its trigger.
function closeMenusByEscape() {
  const open = all('.topbar-dropdown').find((dropdown) => !dropdown.hidden);
  const hadFocus = open?.contains(document.activeElement) ?? false;
  closeMenus();
  if (open && hadFocus) /** @type {HTMLElement | null} */ (document.querySelector(`[data-menu-toggle="${open.id}"]`))?.focus();
}

async function toggleFullscreen() {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch (error) {
    console.warn('ULVARA fullscreen is unavailable in this window:', error);
  }
}

/** @param {string | undefined} action */
function openFriendsPlace(action) {
  if (action === 'messages') {
    showView('messages');
    return;
  }
  const target = friendsTarget(action);
  if (!target) return;
  const loaded = showView('profile');
  const place = () => document.querySelector(target.selector)?.scrollIntoView({ behavior: 'smooth', block: target.block });
  // Two frames: the Profile view is laid out before it is scrolled.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    place();
    if (target.focus) /** @type {HTMLElement | null} */ (document.querySelector(target.focus))?.focus({ preventScroll: true });
  }));
  // The lists above the target fill in when the profile answers and push it down: place it again.
  Promise.resolve(loaded).then(() => requestAnimationFrame(() => {
    if (access.currentView === 'profile') place();
  }));
}

/** @param {string | undefined} key */
function openSupportTopic(key) {
  const topic = supportTopic(key);
  const dialog = /** @type {HTMLDialogElement | null} */ (document.getElementById('support-dialog'));
  if (!topic || !dialog) return;
  /** @type {HTMLElement} */ (document.getElementById('support-dialog-title')).textContent = topic.title;
  /** @type {HTMLElement} */ (document.getElementById('support-dialog-copy')).textContent = topic.text;
  if (!dialog.open) dialog.showModal();
}

function wireSupportDialog() {
  const dialog = /** @type {HTMLDialogElement | null} */ (document.getElementById('support-dialog'));
  if (!dialog) return;
  // The topic's menu item is hidden by then: the focus goes back to the Support menu's trigger.
  const close = () => {
    dialog.close();
    /** @type {HTMLElement | null} */ (document.querySelector('[data-menu-toggle="support-menu"]'))?.focus();
  };
  document.getElementById('support-dialog-close')?.addEventListener('click', close);
  document.getElementById('support-dialog-ok')?.addEventListener('click', close);
  onBackdropClick(dialog, close);
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    close();
  });
}

/**
 * @param {string} selector
 * @param {(element: HTMLElement) => void} action
 */
function onEntry(selector, action) {
  for (const entry of all(selector)) {
    entry.addEventListener('click', () => {
      closeMenus();
      action(entry);
    });
  }
}

// Load order step 6, after the navigation.
export function wireMenus() {
  for (const trigger of all('[data-menu-toggle]')) {
    trigger.addEventListener('click', (event) => {
      event.stopPropagation();
      // A click made by Enter or Space has no click count (detail 0).
      toggleMenu(trigger, event.detail === 0);
    });
  }
  document.addEventListener('click', (event) => {
    const target = /** @type {Element | null} */ (event.target);
    if (!target?.closest?.('.topbar-menu')) closeMenus();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeMenusByEscape();
  });
  onEntry('[data-menu-view]', (entry) => showView(entry.dataset.menuView ?? ''));
  onEntry('[data-menu-action="fullscreen"]', () => { toggleFullscreen(); });
  onEntry('[data-friends-action]', (entry) => openFriendsPlace(entry.dataset.friendsAction));
  onEntry('[data-support-topic]', (entry) => openSupportTopic(entry.dataset.supportTopic));
  wireSupportDialog();
}
