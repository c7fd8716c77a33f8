// The decision part of `startApp`: restore the stored session, verify
// it with the account service and open the application, or say which notice the gate shows.
//
//   const outcome = await restoreSession({ invoke, accountRequest, session, openApp });
//   if (outcome.gate) showGate(outcome.notice);

/** @import { AccountRequest, Invoke, OpenApp, Session, SessionCredentials } from './types.js' */

import { beginSession, endSession } from '../account/client.js';
import { failureText } from './errors.js';

export const STARTUP_NOTICES = Object.freeze({
  noSession: 'Sign in to continue to ULVARA Launcher.',
  pleaseSignIn: 'Please sign in to continue.',
  cannotVerify: "Can't verify your saved session right now. Check your internet connection and try again by restarting the app.",
});

/**
 * @param {unknown} value
 * @returns {value is string}
 */
const nonEmptyText = (value) => typeof value === 'string' && value.length > 0;

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {AccountRequest} effects.accountRequest
 * @param {Session} effects.session
 * @param {OpenApp} effects.openApp
 * @returns {Promise<{ gate: false } | { gate: true, notice: string }>}
 */
export async function restoreSession({ invoke, accountRequest, session, openApp }) {
  try {
    // The members are still checked: the page does not take the native answer on trust.
    const stored = /** @type {Partial<SessionCredentials> | null} */ (await invoke('get_session_credentials'));
    beginSession(session, nonEmptyText(stored?.accessToken) ? stored.accessToken : null,
      nonEmptyText(stored?.refreshToken) ? stored.refreshToken : null);
    if (!session.accessToken) return { gate: true, notice: STARTUP_NOTICES.noSession };
    const reply = await accountRequest('/api/auth/me');
    await openApp(reply.user);
    return { gate: false };
  } catch (error) {
    if (session.accessToken && /unauthorized/i.test(failureText(error))) {
      try {
        await invoke('clear_session_token');
      } catch {
        // Ignored on purpose: the tokens are forgotten either way.
      }
      endSession(session);
    }
    return { gate: true, notice: session.accessToken ? STARTUP_NOTICES.cannotVerify : STARTUP_NOTICES.pleaseSignIn };
  }
}
