// The sign-in gate's DOM side: `showAuthForm`, `showAuthMode` and the wiring of the
// five forms to the gate controller of gate-flows.js.

import { GATE_FORMS, GATE_TITLES, BUTTONS, createGateController, authMode } from './gate-flows.js';

const byId = (id) => document.getElementById(id);
const form = (id) => byId(id);
const field = (formId, name) => form(formId).elements.namedItem(name);

function button(key) {
  const [formId, part] = key.split(':');
  return part === 'submit' ? form(formId).querySelector('button[type="submit"]') : byId(key);
}

export function setAuthNotice(text) {
  byId('auth-notice').textContent = text;
}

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
  for (const modeButton of document.querySelectorAll('[data-auth-mode]')) {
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

export function showAuthMode(mode) {
  const { form: formId, notice } = authMode(mode);
  showAuthForm(formId, notice);
}

const gateView = {
  showForm: showAuthForm,
  setNotice: setAuthNotice,
  showBanned(on) { byId('account-banned-help').hidden = !on; },
  setField(formId, name, value) { field(formId, name).value = value; },
  clearForm(formId) { form(formId).reset(); },
  setBusy(key, on) { button(key).disabled = on; },
  isBusy: (key) => button(key).disabled,
};

function values(formId, names) {
  return Object.fromEntries(names.map((name) => [name, field(formId, name).value]));
}

function onSubmit(formId, handler) {
  form(formId).addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}

// Load order step 8 (account controls): wires the gate to the account service and the session.
export function wireGate({ accountRequest, invoke, session, openApp }) {
  const gate = createGateController({ accountRequest, invoke, session, openApp, ui: gateView });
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
  for (const mode of document.querySelectorAll('[data-auth-mode]')) {
    mode.addEventListener('click', () => gate.showAuthMode(mode.dataset.authMode));
  }
  return gate;
}
