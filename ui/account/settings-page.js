// The account side of Settings on the page: the profile form, the account's e-mail texts and
// the two sign-out buttons.

import { session } from '../app/state.js';
import { accountRequest, invoke, whenSessionLost } from '../app/services.js';
import { setPublisherAccess, setAdminAccess } from '../app/frame.js';
import { forgetAccountData } from '../app/account-scope.js';
import { feed } from '../app/feed.js';
import { askConfirm, tellUser } from '../app/modal.js';
import { showAuthForm, showAuthMode, setAuthNotice } from './gate.js';
import { createAccountSettings, accountFields } from './account-settings.js';
import { explainFieldErrors, FIELD_RULES } from '../app/form-errors.js';

/** @import { AccountRecord } from '../app/types.js' */

/** @param {string} id */
const byId = (id) => document.getElementById(id);
/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement | null} */ (byId(id));

/**
 * @param {string} id
 * @param {string} text
 */
function setText(id, text) {
  const target = byId(id);
  if (target) target.textContent = text;
}

// Filled each time the application opens for an account.
/** @param {AccountRecord} user */
export function fillAccountSettings(user) {
  const fields = accountFields(user);
  setText('settings-account-email', fields.email);
  setText('account-email-status', fields.emailStatus);
  const username = input('settings-username');
  if (username) username.value = fields.username;
  const avatarUrl = input('settings-avatar-url');
  if (avatarUrl) avatarUrl.value = fields.avatarUrl;
  setText('profile-settings-notice', '');
}

function profileSubmit() {
  return /** @type {HTMLButtonElement | null} */ (byId('profile-settings-form')?.querySelector('button[type="submit"]'));
}

const settings = createAccountSettings({
  accountRequest,
  invoke,
  session,
  confirm: (message) => askConfirm(message, { title: 'Sign out all devices', confirmLabel: 'Sign out all' }),
  withdrawAccess() {
    setPublisherAccess(false);
    setAdminAccess(false);
  },
  forgetAccountData,
  accountChanged: () => feed.publish('account'),
  warn: (...parts) => console.warn(...parts),
  ui: {
    profileNotice(text, isError, field) {
      const notice = byId('profile-settings-notice');
      if (!notice) return;
      notice.textContent = text;
      notice.classList.toggle('error', isError);
      if (field) profileErrors?.set(field, text);
    },
    profileBusy(busy) {
      const button = profileSubmit();
      if (button) button.disabled = busy;
    },
    revokeBusy(busy) {
      const button = /** @type {HTMLButtonElement | null} */ (byId('revoke-all-sessions-button'));
      if (button) button.disabled = busy;
    },
    accountEmail: (text) => setText('settings-account-email', text),
    // The gate's notice is hidden while the application is open, so the user is told here.
    reportFailure(text) {
      setAuthNotice(text);
      tellUser(text, { title: 'Sign-out failed' });
    },
    showGate(form, notice) {
      document.body.classList.remove('authenticated');
      if (form !== 'signed-out') {
        showAuthForm('login-form', notice);
        return;
      }
      showAuthMode('login');
      setAuthNotice(notice);
    },
  },
});

/** @type {{ set: (field: string, text: string) => void } | null} */
let profileErrors = null;

// Load order step 8 (account controls).
export function wireAccountSettings() {
  const form = /** @type {HTMLFormElement | null} */ (byId('profile-settings-form'));
  const notice = byId('profile-settings-notice');
  if (form && notice) profileErrors = explainFieldErrors(form, { username: FIELD_RULES.username }, notice);
  form?.addEventListener('submit', (event) => {
    event.preventDefault();
    settings.saveProfile({
      username: input('settings-username')?.value ?? '',
      avatarUrl: input('settings-avatar-url')?.value ?? '',
    });
  });
  byId('logout-button')?.addEventListener('click', () => { settings.signOut(); });
  feed.on('signed-in', fillAccountSettings);
  byId('revoke-all-sessions-button')?.addEventListener('click', () => { settings.revokeAllSessions(); });
  whenSessionLost(settings.sessionExpired);
}
