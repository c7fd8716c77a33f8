// `startApp`: restore the stored session and open the application, or leave the
// user at the sign-in gate with the notice that says why. Never fails to its caller.

import { session } from './state.js';
import { invoke, accountRequest } from './services.js';
import { restoreSession, STARTUP_NOTICES } from './startup.js';
import { showAuthForm, setAuthNotice } from '../account/gate.js';
import { renderAccountInfo } from '../account/account-info.js';

// The sidebar's status line before any game was started, and again after a sign-out.
export function resetRuntimeStatus() {
  const status = document.getElementById('runtime-status');
  if (status) status.textContent = 'Native desktop connected';
}

export async function startApp() {
  try {
    resetRuntimeStatus();
    const outcome = await restoreSession({ invoke, accountRequest, session, openApp: renderAccountInfo });
    if (!outcome.gate) {
      // The start-up benchmark reads when the first view is drawn.
      requestAnimationFrame(() => performance.mark('ulvara-first-view'));
      return;
    }
    showAuthForm('login-form', STARTUP_NOTICES.noSession);
    setAuthNotice(outcome.notice);
  } catch (error) {
    console.error('ULVARA start-up:', error);
    showAuthForm('login-form', STARTUP_NOTICES.pleaseSignIn);
  }
}
