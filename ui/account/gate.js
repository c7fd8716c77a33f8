// The sign-in gate's DOM side: `showAuthForm`, `showAuthMode` and the wiring of the
// five forms to the gate controller of gate-flows.js.

import { GATE_FORMS, GATE_TITLES, BUTTONS, createGateController, authMode } from './gate-flows.js';
import { explainFieldErrors, FIELD_RULES } from '../app/form-errors.js';

/** @import { GateEffects, GateView } from './gate-flows.js' */

// The gate's elements are part of the page itself, so they are taken as present.
const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const form = (/** @type {string} */ id) => /** @type {HTMLFormElement} */ (byId(id));
/**
 * @param {string} formId
 * @param {string} name
 */
const field = (formId, name) => /** @type {HTMLInputElement} */ (form(formId).elements.namedItem(name));

/**
 * @param {string} key a button id, or "<form id>:submit"
 * @returns {HTMLButtonElement}
 */
function button(key) {
  const [formId, part] = key.split(':');
  return /** @type {HTMLButtonElement} */ (part === 'submit' ? form(formId).querySelector('button[type="submit"]') : byId(key));
}

/** @param {string} text */
export function setAuthNotice(text) {
  byId('auth-notice').textContent = text;
}

/**
 * @param {string} formId one of GATE_FORMS; another id changes nothing
 * @param {string} [notice] kept as it is when missing
 */
export function showAuthForm(formId, notice) {
  if (!GATE_FORMS.includes(formId)) return;
  byId('auth-gate').hidden = false;
  byId('account-banned-help').hidden = true;
  for (const id of GATE_FORMS) {
    const element = form(id);
    const isShown = id === formId;
    element.hidden = !isShown;
    element.setAttribute('aria-hidden', isShown ? 'false' : 'true');
    element.style.display = isShown ? 'grid' : 'none';
  }
  const activeMode = formId === 'register-form' ? 'register' : 'login';
  for (const modeButton of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-auth-mode]'))) {
    modeButton.classList.toggle('active', modeButton.dataset.authMode === activeMode);
  }
  byId('gate-title').textContent = GATE_TITLES[formId];
  if (notice) setAuthNotice(notice);
  if (formId === 'login-otp-form') {
    requestAnimationFrame(() => {
      const code = field('login-otp-form', 'code');
      code.focus();
      code.select();
    });
  }
}

/** @param {string | undefined} mode */
export function showAuthMode(mode) {
  const { form: formId, notice } = authMode(mode);
  showAuthForm(formId, notice);
}

/** @type {GateView} */
const gateView = {
  showForm: showAuthForm,
  setNotice: setAuthNotice,
  showBanned(on) { byId('account-banned-help').hidden = !on; },
  setField(formId, name, value) { field(formId, name).value = value; },
  clearForm(formId) { form(formId).reset(); },
  setBusy(key, on) { button(key).disabled = on; },
  isBusy: (key) => button(key).disabled,
};

/**
 * @template {string} Name
 * @param {string} formId
 * @param {Name[]} names
 * @returns {Record<Name, string>}
 */
function values(formId, names) {
  return /** @type {Record<Name, string>} */ (Object.fromEntries(names.map((name) => [name, field(formId, name).value])));
}

/**
 * @param {string} formId
 * @param {() => void} handler
 */
function onSubmit(formId, handler) {
  form(formId).addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}

// Load order step 8 (account controls): wires the gate to the account service and the session.
/** @param {Omit<GateEffects, 'ui'>} effects */
export function wireGate({ accountRequest, invoke, session, openApp }) {
  const gate = createGateController({ accountRequest, invoke, session, openApp, ui: gateView });
  /** @type {Record<string, Record<string, string>>} */
  const rules = {
    'register-form': { username: FIELD_RULES.username },
    'login-otp-form': { code: FIELD_RULES.code },
    'verify-email-form': { code: FIELD_RULES.code },
    'password-reset-form': { code: FIELD_RULES.code },
  };
  for (const id of GATE_FORMS) explainFieldErrors(form(id), rules[id] ?? {}, byId('auth-notice'));
  onSubmit('login-form', () => gate.submitCredentials('/api/auth/login', values('login-form', ['email', 'password'])));
  onSubmit('register-form', () => gate.submitCredentials('/api/auth/register', values('register-form', ['email', 'password', 'username'])));
  onSubmit('login-otp-form', () => gate.submitSignInCode(values('login-otp-form', ['email', 'code'])));
  onSubmit('verify-email-form', () => gate.submitVerifyEmail(values('verify-email-form', ['email', 'code'])));
  onSubmit('password-reset-form', () => gate.submitPasswordReset(values('password-reset-form', ['email', 'code', 'password'])));
  byId('forgot-password-button').addEventListener('click', () => gate.forgotPassword());
  byId(BUTTONS.resendVerification).addEventListener('click', () =>
    gate.requestVerificationCode(field('login-form', 'email').value, BUTTONS.resendVerification));
  byId(BUTTONS.verifyResend).addEventListener('click', () =>
    gate.requestVerificationCode(field('verify-email-form', 'email').value, BUTTONS.verifyResend));
  byId(BUTTONS.sendResetCode).addEventListener('click', () => gate.sendResetCode(field('password-reset-form', 'email').value));
  for (const back of document.querySelectorAll('[data-auth-back]')) back.addEventListener('click', () => gate.backToSignIn());
  for (const mode of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-auth-mode]'))) {
    mode.addEventListener('click', () => gate.showAuthMode(mode.dataset.authMode));
  }
  return gate;
}
