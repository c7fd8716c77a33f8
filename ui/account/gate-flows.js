// The sign-in gate's behaviour as a controller over an abstract gate view, so the
// flows and every notice can be tested without a browser. ui/account/gate.js is the DOM side.
//
//   const gate = createGateController({ accountRequest, invoke, session, openApp, ui });
//   await gate.submitCredentials('/api/auth/login', { email, password });

import { AccountError, beginSession, endSession } from './client.js';
import { messageOf } from '../app/errors.js';

/** @import { AccountRecord, AccountReply, AccountRequest, Invoke, OpenApp, Session } from '../app/types.js' */

export const GATE_FORMS = Object.freeze(['login-form', 'register-form', 'verify-email-form', 'login-otp-form', 'password-reset-form']);

/** @type {Readonly<Record<string, string>>} */
export const GATE_TITLES = Object.freeze({
  'login-form': 'Welcome back.',
  'register-form': 'Create your account.',
  'verify-email-form': 'Verify your email.',
  'login-otp-form': 'Verify your sign-in.',
  'password-reset-form': 'Recover your account.',
});

export const NOTICES = Object.freeze({
  atLoad: "Your session will be saved securely in this computer's keyring.",
  connecting: 'Connecting securely…',
  verifyingCode: 'Verifying your sign-in code…',
  signedIn: 'Signed in. Opening your workspace…',
  codeSent: 'We sent a six-digit sign-in code to your email. It expires in 15 minutes.',
  registered: 'If the details can be used to create an account, verification instructions will be sent.',
  banned: 'Your ULVARA account is suspended. To challenge this decision, submit an appeal through the official website.',
  notVerifiedSent: 'Your email is not verified. We sent a new code; check your inbox and Spam/Junk folder.',
  notVerifiedNotSent: 'Your email is not verified, but we could not send a code automatically. Use Send a new code to retry.',
  invalidCredentials: 'Invalid email or password. If your email is not verified, use Send a new code to request another verification code.',
  signInFailed: 'Could not sign in. Check your connection and try again.',
  noToken: 'The account service did not return a session token.',
  codeFailed: 'Could not verify your sign-in code.',
  emailVerified: 'Email verified. You can now sign in.',
  // Our choice: the username asked for was taken before the address was verified.
  emailVerifiedRenamed: (/** @type {string} */ taken, /** @type {string} */ username) =>
    `Email verified. The username ${taken} was taken before you confirmed, so your account is named ${username}; change it in Settings under Profile details. You can now sign in.`,
  verifyFailed: 'Could not verify this code.',
  enterEmail: 'Enter your email address first.',
  verificationRequested: 'Request processed. If this address belongs to an unverified account, check your inbox and Spam/Junk folder. If no code arrives, try again later.',
  verificationRequestFailed: 'Could not request a verification code.',
  resetOpened: 'Enter your email and request a one-time reset code.',
  resetRequested: 'Request processed. If an eligible account exists, check its inbox and Spam/Junk folder. If no code arrives, try again later.',
  resetRequestFailed: 'Could not request a reset code.',
  passwordChanged: 'Password changed. All previous sessions have been revoked. Sign in again.',
  resetFailed: 'Could not reset your password.',
  signInToContinue: 'Sign in to continue to ULVARA Launcher.',
  registerMode: 'Use a unique password with at least 12 characters.',
  // Our choice: an account verified after registrations with two passwords keeps neither.
  passwordNotSet: 'No password is set for this account. Use "Forgot password?" to set one with a code sent to your email.',
  // Our choice: a sign-in reply with a token but no usable account.
  noAccount: 'The account service did not return your account details. Try signing in again.',
});

// Button keys of the view: a form's submit button is "<form id>:submit".
export const BUTTONS = Object.freeze({
  resendVerification: 'resend-verification-button',
  verifyResend: 'verify-resend-button',
  sendResetCode: 'send-reset-code-button',
  submit: (/** @type {string} */ form) => `${form}:submit`,
});

/**
 * @param {unknown} value
 * @returns {value is string}
 */
const nonEmptyText = (value) => typeof value === 'string' && value.length > 0;

/** @param {unknown} text */
export function cleanEmail(text) {
  return String(text ?? '').trim().toLowerCase();
}

/**
 * @param {string | undefined} mode "register", else sign-in
 * @returns {{ form: string, notice: string }}
 */
export function authMode(mode) {
  return mode === 'register'
    ? { form: 'register-form', notice: NOTICES.registerMode }
    : { form: 'login-form', notice: NOTICES.signInToContinue };
}

/**
 * What the gate shows after a failure: the form to switch to (else it stays), the notice and extras.
 * @typedef {object} GateOutcome
 * @property {string} [form]
 * @property {string} notice
 * @property {boolean} [showBanned]
 * @property {boolean} [fillVerifyEmail]
 */

// What a failed sign-in or create-account shows, in a fixed order of tests.
/**
 * @param {any} error whatever was thrown
 * @returns {GateOutcome}
 */
export function credentialFailure(error) {
  if (error?.code === 'ACCOUNT_BANNED') return { form: 'login-form', notice: NOTICES.banned, showBanned: true };
  if (error?.code === 'EMAIL_NOT_VERIFIED') {
    return {
      form: 'verify-email-form',
      notice: error.emailSent === true ? NOTICES.notVerifiedSent : NOTICES.notVerifiedNotSent,
      fillVerifyEmail: true,
    };
  }
  if (error?.code === 'PASSWORD_NOT_SET') return { notice: NOTICES.passwordNotSet };
  if (error?.status === 401) return { notice: NOTICES.invalidCredentials };
  return { notice: messageOf(error, NOTICES.signInFailed) };
}

/**
 * @param {any} user
 * @returns {user is AccountRecord}
 */
export function isAccountRecord(user) {
  return typeof user === 'object' && user !== null && !Array.isArray(user)
    && ((typeof user.id === 'number' && Number.isFinite(user.id)) || nonEmptyText(user.id));
}

const post = (/** @type {Record<string, unknown>} */ body) => ({ method: 'POST', body: JSON.stringify(body) });

/**
 * The gate as the controller drives it; forms and buttons are named by their keys (see BUTTONS).
 * @typedef {object} GateView
 * @property {(form: string, notice?: string) => void} showForm
 * @property {(text: string) => void} setNotice
 * @property {(on: boolean) => void} showBanned
 * @property {(form: string, name: string, value: string) => void} setField
 * @property {(form: string) => void} clearForm
 * @property {(button: string, on: boolean) => void} setBusy
 * @property {(button: string) => boolean} isBusy
 */

/**
 * @typedef {object} GateEffects
 * @property {AccountRequest} accountRequest
 * @property {Invoke} invoke
 * @property {Session} session
 * @property {OpenApp} openApp
 * @property {GateView} ui
 */

/** @param {GateEffects} effects */
export function createGateController({ accountRequest, invoke, session, openApp, ui }) {
  // The token of the pending sign-in code, from the password step: the code is tried only with
  // it. In page memory only, and forgotten once the code form is left.
  /** @type {string | null} */
  let loginToken = null;

  // Steps 4 to 6 of sign in: take the token, store the session natively, then in memory.
  /** @param {AccountReply} reply */
  async function establishSession(reply) {
    const token = nonEmptyText(reply.accessToken) ? reply.accessToken : (nonEmptyText(reply.token) ? reply.token : null);
    if (!token) throw new AccountError(NOTICES.noToken);
    const refreshToken = nonEmptyText(reply.refreshToken) ? reply.refreshToken : null;
    if (refreshToken) await invoke('set_session_credentials', { accessToken: token, refreshToken });
    else await invoke('set_session_token', { token });
    beginSession(session, token, refreshToken);
  }

  // A reply that signed in but cannot open the application leaves no session behind.
  /** @param {unknown} user */
  async function openOrForget(user) {
    try {
      await openApp(user);
    } catch (error) {
      try {
        await invoke('clear_session_token');
      } catch {
        // Nothing more to do: the in-memory session is forgotten below either way.
      }
      endSession(session);
      session.currentUser = null;
      throw error;
    }
  }

  /**
   * @param {AccountReply} reply
   * @param {string} form
   */
  async function signedIn(reply, form) {
    await establishSession(reply);
    ui.clearForm(form);
    ui.setNotice(NOTICES.signedIn);
    await openOrForget(reply.user);
  }

  // `submitCredentials` for "/api/auth/login" and "/api/auth/register".
  /**
   * @param {string} path
   * @param {{ email: string, password: string, username?: string }} fields
   */
  async function submitCredentials(path, fields) {
    const isLogin = path === '/api/auth/login';
    const form = isLogin ? 'login-form' : 'register-form';
    const button = BUTTONS.submit(form);
    ui.setBusy(button, true);
    ui.setNotice(NOTICES.connecting);
    ui.showBanned(false);
    try {
      if (isLogin) {
        const reply = await accountRequest(path, post({ email: fields.email, password: fields.password }));
        if (reply.loginRequired === true) {
          loginToken = nonEmptyText(reply.loginToken) ? reply.loginToken : null;
          ui.setField('login-otp-form', 'email', nonEmptyText(reply.email) ? reply.email : fields.email);
          ui.clearForm('login-form');
          ui.showForm('login-otp-form', NOTICES.codeSent);
          return;
        }
        await signedIn(reply, 'login-form');
      } else {
        const reply = await accountRequest(path, post({ email: fields.email, password: fields.password, username: fields.username }));
        ui.clearForm('register-form');
        ui.setField('verify-email-form', 'email', nonEmptyText(reply.email) ? reply.email : fields.email);
        ui.showForm('verify-email-form', nonEmptyText(reply.message) ? reply.message : NOTICES.registered);
      }
    } catch (error) {
      const outcome = credentialFailure(error);
      if (outcome.fillVerifyEmail) ui.setField('verify-email-form', 'email', fields.email);
      if (outcome.form) ui.showForm(outcome.form, outcome.notice);
      else ui.setNotice(outcome.notice);
      if (outcome.showBanned) ui.showBanned(true);
    } finally {
      ui.setBusy(button, false);
    }
  }

  /** @param {{ email: string, code: string }} fields */
  async function submitSignInCode({ email, code }) {
    const button = BUTTONS.submit('login-otp-form');
    ui.setBusy(button, true);
    ui.setNotice(NOTICES.verifyingCode);
    try {
      const reply = await accountRequest('/api/auth/login/confirm', post(loginToken === null ? { email, code } : { email, code, loginToken }));
      loginToken = null;
      await signedIn(reply, 'login-otp-form');
    } catch (error) {
      ui.setNotice(messageOf(error, NOTICES.codeFailed));
    } finally {
      ui.setBusy(button, false);
    }
  }

  /** @param {{ email: string, code: string }} fields */
  async function submitVerifyEmail({ email, code }) {
    const button = BUTTONS.submit('verify-email-form');
    ui.setBusy(button, true);
    try {
      const reply = await accountRequest('/api/auth/verify-email/confirm', post({ email, code }));
      ui.clearForm('verify-email-form');
      const { takenUsername, username } = reply;
      const renamed = nonEmptyText(takenUsername) && nonEmptyText(username);
      ui.showForm('login-form', renamed ? NOTICES.emailVerifiedRenamed(takenUsername, username) : NOTICES.emailVerified);
    } catch (error) {
      ui.setNotice(messageOf(error, NOTICES.verifyFailed));
    } finally {
      ui.setBusy(button, false);
    }
  }

  /**
   * @param {string} emailText
   * @param {string} [button] the button that asked, busy until the answer
   */
  async function requestVerificationCode(emailText, button) {
    const email = cleanEmail(emailText);
    if (!email) {
      ui.setNotice(NOTICES.enterEmail);
      return;
    }
    if (button && ui.isBusy(button)) return;
    if (button) ui.setBusy(button, true);
    try {
      await accountRequest('/api/auth/verify-email/request', post({ email }));
      ui.setField('verify-email-form', 'email', email);
      ui.showForm('verify-email-form', NOTICES.verificationRequested);
    } catch (error) {
      ui.setNotice(messageOf(error, NOTICES.verificationRequestFailed));
    } finally {
      if (button) ui.setBusy(button, false);
    }
  }

  function forgotPassword() {
    ui.showForm('password-reset-form', NOTICES.resetOpened);
  }

  /** @param {string} emailText */
  async function sendResetCode(emailText) {
    const email = cleanEmail(emailText);
    if (!email) {
      ui.setNotice(NOTICES.enterEmail);
      return;
    }
    ui.setBusy(BUTTONS.sendResetCode, true);
    try {
      await accountRequest('/api/auth/password-reset/request', post({ email }));
      ui.setNotice(NOTICES.resetRequested);
    } catch (error) {
      ui.setNotice(messageOf(error, NOTICES.resetRequestFailed));
    } finally {
      ui.setBusy(BUTTONS.sendResetCode, false);
    }
  }

  /** @param {{ email: string, code: string, password: string }} fields */
  async function submitPasswordReset({ email, code, password }) {
    const button = BUTTONS.submit('password-reset-form');
    ui.setBusy(button, true);
    try {
      await accountRequest('/api/auth/password-reset/confirm', post({ email, code, password }));
      ui.clearForm('password-reset-form');
      ui.showForm('login-form', NOTICES.passwordChanged);
    } catch (error) {
      ui.setNotice(messageOf(error, NOTICES.resetFailed));
    } finally {
      ui.setBusy(button, false);
    }
  }

  /** @param {string | undefined} mode */
  function showAuthMode(mode) {
    loginToken = null;
    const { form, notice } = authMode(mode);
    ui.showForm(form, notice);
  }

  const backToSignIn = () => {
    loginToken = null;
    ui.showForm('login-form', NOTICES.signInToContinue);
  };

  return {
    submitCredentials,
    submitSignInCode,
    submitVerifyEmail,
    requestVerificationCode,
    forgotPassword,
    sendResetCode,
    submitPasswordReset,
    showAuthMode,
    backToSignIn,
  };
}
