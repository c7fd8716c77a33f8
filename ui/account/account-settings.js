// Account settings and security: saving the username and profile photo, signing out, and
// signing out every device. Each leaves the session as the service and the native store have
// it: a sign-out that could not clear the stored session keeps the application open.
//
//   const settings = createAccountSettings({ accountRequest, invoke, session, confirm, … });
//   await settings.saveProfile({ username: 'new_name', avatarUrl: '' });

/** @import { AccountRecord, AccountRequest, Invoke, Session } from '../app/types.js' */

import { isAccountRecord } from './gate-flows.js';
import { endSession, TEXTS as CLIENT_TEXTS } from './client.js';
import { accountIdOf } from '../app/account-scope.js';
import { failureText, messageOf } from '../app/errors.js';

export const SETTINGS_TEXTS = Object.freeze({
  saving: 'Saving…',
  profileUpdated: 'Profile updated.',
  profileFailed: 'Could not update profile.',
  confirmRevoke: 'Sign out ULVARA on every device? You will need to sign in again.',
  revokeFailed: 'Could not revoke sessions.',
  revoked: 'All sessions were revoked. Sign in again.',
  revokedButKept: (/** @type {string} */ reason) => `All sessions were revoked, but the saved session could not be removed: ${reason} Sign in again.`,
  clearFailed: 'Could not clear the saved session: ',
  signedOut: 'You have signed out.',
  signedOutEmail: 'Signed out',
  logoutUnreachable: 'ULVARA logout could not reach the server.',
  emailVerified: (/** @type {string} */ email) => `Email verified · ${email}`,
  emailNotVerified: 'Email not verified · some account features are restricted.',
});

/**
 * The account's texts and field values in Settings.
 * @param {AccountRecord} user
 */
export function accountFields(user) {
  const email = typeof user.email === 'string' ? user.email : '';
  return {
    email,
    emailStatus: user.email_verified === true ? SETTINGS_TEXTS.emailVerified(email) : SETTINGS_TEXTS.emailNotVerified,
    username: typeof user.username === 'string' ? user.username : '',
    avatarUrl: typeof user.avatar_url === 'string' ? user.avatar_url : '',
  };
}

/**
 * The field of the profile form that a refusal of the service is about, by its code, or null.
 * @param {unknown} error
 * @returns {'username' | 'avatarUrl' | null}
 */
export function profileErrorField(error) {
  const code = /** @type {{ code?: unknown }} */ (error)?.code;
  if (code === 'USERNAME_TAKEN' || code === 'INVALID_USERNAME') return 'username';
  if (typeof code === 'string' && (code === 'INVALID_AVATAR_URL' || code.startsWith('AVATAR_'))) return 'avatarUrl';
  return null;
}

/**
 * What the settings show; the DOM side implements it.
 * @typedef {object} SettingsView
 * @property {(text: string, isError: boolean, field?: 'username' | 'avatarUrl' | null) => void} profileNotice
 *   an error about one field stands until that field changes
 * @property {(busy: boolean) => void} profileBusy
 * @property {(busy: boolean) => void} revokeBusy
 * @property {(text: string) => void} accountEmail
 * @property {(text: string) => void} reportFailure a sign-out that did not happen
 * @property {(form: GateForm, notice: string) => void} showGate
 */

/** @typedef {'revoked' | 'signed-out' | 'expired'} GateForm */

/**
 * @typedef {object} SettingsEffects
 * @property {AccountRequest} accountRequest
 * @property {Invoke} invoke
 * @property {Session} session
 * @property {(message: string) => Promise<boolean>} confirm
 * @property {() => void} withdrawAccess publisher and administrator rights
 * @property {() => void} forgetAccountData what every area keeps for the account
 * @property {() => void} accountChanged the account record was replaced (the views follow)
 * @property {(...parts: unknown[]) => void} warn the console's warning
 * @property {SettingsView} ui
 */

/** @param {SettingsEffects} effects */
export function createAccountSettings(effects) {
  const { accountRequest, invoke, session, ui } = effects;

  // Tokens, account and everything kept for it leave the page; the gate comes back.
  /**
   * @param {GateForm} form
   * @param {string} notice
   */
  function leaveAccount(form, notice) {
    endSession(session);
    session.currentUser = null;
    effects.withdrawAccess();
    effects.forgetAccountData();
    if (form === 'signed-out') ui.accountEmail(SETTINGS_TEXTS.signedOutEmail);
    ui.showGate(form, notice);
  }

  // The tokens leave memory before the stored session is cleared, so that a renewal answering
  // during the clear has no session left to store; a clear that fails puts them back.
  async function clearStoredSession() {
    const { accessToken, refreshToken, generation } = session;
    session.accessToken = null;
    session.refreshToken = null;
    try {
      await invoke('clear_session_token');
    } catch (error) {
      if (session.generation === generation) Object.assign(session, { accessToken, refreshToken });
      throw error;
    }
  }

  // The service refused to renew the session: the account leaves as at sign-out.
  function sessionExpired() {
    if (session.currentUser !== null) leaveAccount('expired', CLIENT_TEXTS.renewExpired);
  }

  /** @param {{ username: string, avatarUrl: string }} fields */
  async function saveProfile({ username, avatarUrl }) {
    const account = accountIdOf(session.currentUser);
    ui.profileBusy(true);
    ui.profileNotice(SETTINGS_TEXTS.saving, false);
    try {
      const reply = await accountRequest('/api/auth/profile', {
        method: 'POST',
        body: JSON.stringify({ username, avatarUrl }),
      });
      // A reply for an account that has signed out meanwhile is not shown to the next one.
      if (accountIdOf(session.currentUser) !== account) return;
      if (!isAccountRecord(reply.user)) {
        ui.profileNotice(SETTINGS_TEXTS.profileFailed, true);
        return;
      }
      session.currentUser = reply.user;
      effects.accountChanged();
      ui.profileNotice(SETTINGS_TEXTS.profileUpdated, false);
    } catch (error) {
      if (accountIdOf(session.currentUser) === account) ui.profileNotice(messageOf(error, SETTINGS_TEXTS.profileFailed), true, profileErrorField(error));
    } finally {
      ui.profileBusy(false);
    }
  }

  async function revokeAllSessions() {
    if (!(await effects.confirm(SETTINGS_TEXTS.confirmRevoke))) return;
    ui.revokeBusy(true);
    try {
      await accountRequest('/api/auth/sessions/revoke', { method: 'POST', body: '{}' });
    } catch (error) {
      ui.reportFailure(messageOf(error, SETTINGS_TEXTS.revokeFailed));
      ui.revokeBusy(false);
      return;
    }
    // The sessions are dead at the service, so the account leaves even when the keyring keeps
    // its copy (the next start finds it refused and clears it).
    try {
      await clearStoredSession();
      leaveAccount('revoked', SETTINGS_TEXTS.revoked);
    } catch (error) {
      leaveAccount('revoked', SETTINGS_TEXTS.revokedButKept(failureText(error)));
    } finally {
      ui.revokeBusy(false);
    }
  }

  async function signOut() {
    if (session.accessToken) {
      try {
        await accountRequest('/api/auth/logout', { method: 'POST', body: '{}' });
      } catch (error) {
        if (/** @type {{ code?: unknown }} */ (error)?.code === 'NETWORK_ERROR') effects.warn(SETTINGS_TEXTS.logoutUnreachable);
      }
    }
    try {
      await clearStoredSession();
    } catch (error) {
      ui.reportFailure(SETTINGS_TEXTS.clearFailed + failureText(error));
      return;
    }
    leaveAccount('signed-out', SETTINGS_TEXTS.signedOut);
  }

  return { saveProfile, revokeAllSessions, signOut, sessionExpired };
}
