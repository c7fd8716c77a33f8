// `renderAccountInfo`: opens the application for an account after a sign-in, a
// sign-in code step or a verified stored session. What the areas keep for the account (the
// download history, the notifications, the account fields of Settings, the profile header)
// follows the "signed-in" topic of the change feed.

import { appInfo } from '../app/config.js';
import { session } from '../app/state.js';
import { feed } from '../app/feed.js';
import { showView, setPublisherAccess, checkPublisherAccess } from '../app/frame.js';
import { AccountError } from './client.js';
import { isAccountRecord, NOTICES } from './gate-flows.js';

/** @import { AccountRecord } from '../app/types.js' */

export function writeVersionStamps(version = appInfo.version) {
  const stamps = [
    ['sidebar-version', `${version} / EARLY ACCESS`],
    ['version-stamp', `VERSION ${version}`],
    ['settings-version', `Version ${version} · Linux desktop`],
  ];
  for (const [id, text] of stamps) {
    const element = document.getElementById(id);
    if (element) element.textContent = text;
  }
}

/** @param {unknown} user the `user` member of a reply, checked below */
export function renderAccountInfo(user) {
  // Kept as given, record or not, until the check below throws.
  session.currentUser = /** @type {AccountRecord | null} */ (user ?? null);
  writeVersionStamps();
  if (!isAccountRecord(user)) throw new AccountError(NOTICES.noAccount);
  feed.publish('signed-in', user);
  setPublisherAccess(false);
  checkPublisherAccess();
  /** @type {HTMLElement} */ (document.getElementById('auth-gate')).hidden = true;
  document.body.classList.add('authenticated');
  showView('discover');
}
