import test from 'node:test';
import assert from 'node:assert/strict';
import { createGateController, NOTICES, credentialFailure, cleanEmail, authMode, isAccountRecord, BUTTONS } from './gate-flows.js';
import { AccountError, createSession } from './client.js';
import { createFakeNative } from '../../tests/ui/fake-native.js';

// A gate view that records what the controller shows.
function fakeGateView() {
  const log = [];
  const busy = new Set();
  const fields = {};
  return {
    log,
    fields,
    notice: null,
    form: 'login-form',
    banned: false,
    busy,
    showForm(form, notice) { log.push(['showForm', form, notice]); this.form = form; this.banned = false; if (notice) this.notice = notice; },
    setNotice(text) { log.push(['notice', text]); this.notice = text; },
    showBanned(on) { log.push(['banned', on]); this.banned = on; },
    setField(form, name, value) { fields[`${form}.${name}`] = value; },
    clearForm(form) { log.push(['clear', form]); },
    setBusy(button, on) { log.push(['busy', button, on]); if (on) busy.add(button); else busy.delete(button); },
    isBusy: (button) => busy.has(button),
  };
}

function setup(answer) {
  const requests = [];
  const native = createFakeNative();
  const session = createSession();
  const ui = fakeGateView();
  const opened = [];
  const accountRequest = async (path, options) => {
    const body = JSON.parse(options.body);
    requests.push({ path, method: options.method, body, bodyText: options.body });
    return answer(path, body);
  };
  const openApp = async (user) => {
    if (!isAccountRecord(user)) throw new AccountError(NOTICES.noAccount);
    session.currentUser = user;
    opened.push(user);
  };
  const gate = createGateController({ accountRequest, invoke: native.invoke, session, openApp, ui });
  return { gate, requests, native, session, ui, opened };
}

const USER = { id: 7, username: 'player', email: 'player@ulvara.test', email_verified: true };
const REFRESH = 'r'.repeat(64);

test('sign in stores the pair, sets the session and opens the application', async () => {
  const { gate, requests, native, session, ui, opened } = setup(() => ({ accessToken: 'at', refreshToken: REFRESH, user: USER }));
  await gate.submitCredentials('/api/auth/login', { email: 'Player@Ulvara.test', password: 'pw' });
  assert.deepEqual(requests, [{ path: '/api/auth/login', method: 'POST', body: { email: 'Player@Ulvara.test', password: 'pw' }, bodyText: '{"email":"Player@Ulvara.test","password":"pw"}' }]);
  assert.deepEqual(native.storedSession(), { accessToken: 'at', refreshToken: REFRESH });
  assert.equal(session.accessToken, 'at');
  assert.equal(session.refreshToken, REFRESH);
  assert.deepEqual(opened, [USER]);
  assert.deepEqual(ui.log, [
    ['busy', 'login-form:submit', true], ['notice', NOTICES.connecting], ['banned', false],
    ['clear', 'login-form'], ['notice', NOTICES.signedIn], ['busy', 'login-form:submit', false],
  ]);
});

test('a reply with only `token` stores the bare token and leaves refreshToken null', async () => {
  const { gate, native, session } = setup(() => ({ token: 'bare', user: USER }));
  await gate.submitCredentials('/api/auth/login', { email: 'a@b.c', password: 'pw' });
  assert.equal(native.storedText(), 'bare');
  assert.deepEqual(native.commandNames(), ['set_session_token']);
  assert.equal(session.accessToken, 'bare');
  assert.equal(session.refreshToken, null);
});

test('loginRequired without email fills the code form with the typed e-mail and clears the sign-in form', async () => {
  const { gate, ui, native, session } = setup(() => ({ loginRequired: true }));
  await gate.submitCredentials('/api/auth/login', { email: 'Typed@Mail.test', password: 'pw' });
  assert.equal(ui.fields['login-otp-form.email'], 'Typed@Mail.test');
  assert.deepEqual(ui.log.slice(3, 5), [['clear', 'login-form'], ['showForm', 'login-otp-form', NOTICES.codeSent]]);
  assert.equal(native.calls.length, 0);
  assert.equal(session.accessToken, null);
  const other = setup(() => ({ loginRequired: true, email: 'service@mail.test' }));
  await other.gate.submitCredentials('/api/auth/login', { email: 'typed@mail.test', password: 'pw' });
  assert.equal(other.ui.fields['login-otp-form.email'], 'service@mail.test');
});

test('a reply without any token shows its notice and stores nothing', async () => {
  const { gate, ui, native, session } = setup(() => ({ user: USER, refreshToken: REFRESH }));
  await gate.submitCredentials('/api/auth/login', { email: 'a@b.c', password: 'pw' });
  assert.equal(ui.notice, NOTICES.noToken);
  assert.equal(native.calls.length, 0);
  assert.equal(session.accessToken, null);
  assert.equal(ui.busy.size, 0);
});

test('a refresh token of 39 bytes is refused by the store: the default sign-in text, no session', async () => {
  const { gate, ui, session, opened } = setup(() => ({ accessToken: 'at', refreshToken: 'x'.repeat(39), user: USER }));
  await gate.submitCredentials('/api/auth/login', { email: 'a@b.c', password: 'pw' });
  assert.equal(ui.notice, NOTICES.signInFailed);
  assert.equal(session.accessToken, null);
  assert.equal(opened.length, 0);
});

test('a signed-in reply without a usable user forgets the session it stored', async () => {
  const { gate, ui, session, native } = setup(() => ({ accessToken: 'at', refreshToken: REFRESH }));
  await gate.submitCredentials('/api/auth/login', { email: 'a@b.c', password: 'pw' });
  assert.equal(ui.notice, NOTICES.noAccount);
  assert.equal(native.storedText(), null);
  assert.deepEqual([session.accessToken, session.refreshToken, session.currentUser], [null, null, null]);
});

test('sign-in and create-account failures, in the order of tests', () => {
  const cases = [
    [new AccountError('x', { code: 'ACCOUNT_BANNED', status: 403 }), { form: 'login-form', notice: NOTICES.banned, showBanned: true }],
    [new AccountError('x', { code: 'EMAIL_NOT_VERIFIED', status: 401, emailSent: true }), { form: 'verify-email-form', notice: NOTICES.notVerifiedSent, fillVerifyEmail: true }],
    [new AccountError('x', { code: 'EMAIL_NOT_VERIFIED', status: 403, emailSent: false }), { form: 'verify-email-form', notice: NOTICES.notVerifiedNotSent, fillVerifyEmail: true }],
    [new AccountError('No password is set.', { code: 'PASSWORD_NOT_SET', status: 403 }), { notice: NOTICES.passwordNotSet }],
    [new AccountError('Wrong.', { code: 'INVALID_CREDENTIALS', status: 401 }), { notice: NOTICES.invalidCredentials }],
    [new AccountError('Too many wrong passwords were entered for this address. Try again in 60 minutes.', { code: 'TOO_MANY_WRONG_PASSWORDS', status: 429 }),
      { notice: 'Too many wrong passwords were entered for this address. Try again in 60 minutes.' }],
    [new AccountError('Service says no.', { status: 429 }), { notice: 'Service says no.' }],
    [new AccountError('', { status: 400 }), { notice: NOTICES.signInFailed }],
    ['Invalid session credentials.', { notice: NOTICES.signInFailed }],
    [undefined, { notice: NOTICES.signInFailed }],
  ];
  for (const [error, expected] of cases) assert.deepEqual(credentialFailure(error), expected);
});

test('ACCOUNT_BANNED after create account switches to the sign-in form and shows the panel', async () => {
  const { gate, ui } = setup(() => { throw new AccountError('Suspended.', { code: 'ACCOUNT_BANNED', status: 403 }); });
  ui.form = 'register-form';
  await gate.submitCredentials('/api/auth/register', { email: 'a@b.c', password: 'p'.repeat(12), username: 'abc' });
  assert.equal(ui.form, 'login-form');
  assert.equal(ui.notice, NOTICES.banned);
  assert.equal(ui.banned, true);
});

test('EMAIL_NOT_VERIFIED puts the typed e-mail into the verify form', async () => {
  const { gate, ui } = setup(() => { throw new AccountError('Not verified.', { code: 'EMAIL_NOT_VERIFIED', status: 403, emailSent: true }); });
  await gate.submitCredentials('/api/auth/login', { email: 'Typed@b.c', password: 'pw' });
  assert.equal(ui.fields['verify-email-form.email'], 'Typed@b.c');
  assert.equal(ui.form, 'verify-email-form');
  assert.equal(ui.notice, NOTICES.notVerifiedSent);
});

test('create account sends email, password, username and shows the verify form', async () => {
  const { gate, requests, ui } = setup(() => ({ email: 'new@b.c' }));
  await gate.submitCredentials('/api/auth/register', { email: 'New@b.c', password: 'p'.repeat(12), username: 'new_user' });
  assert.equal(requests[0].bodyText, `{"email":"New@b.c","password":"${'p'.repeat(12)}","username":"new_user"}`);
  assert.equal(ui.fields['verify-email-form.email'], 'new@b.c');
  assert.deepEqual(ui.log.at(-2), ['showForm', 'verify-email-form', NOTICES.registered]);
  const withMessage = setup(() => ({ message: 'Check your inbox.' }));
  await withMessage.gate.submitCredentials('/api/auth/register', { email: 'x@b.c', password: 'p', username: 'xyz' });
  assert.equal(withMessage.ui.notice, 'Check your inbox.');
  assert.equal(withMessage.ui.fields['verify-email-form.email'], 'x@b.c');
});

test('the sign-in code step signs in, or shows the service message, else its default', async () => {
  const ok = setup(() => ({ accessToken: 'at', refreshToken: REFRESH, user: USER }));
  await ok.gate.submitSignInCode({ email: 'a@b.c', code: '123456' });
  assert.deepEqual(ok.requests[0].body, { email: 'a@b.c', code: '123456' });
  assert.deepEqual(ok.ui.log, [
    ['busy', 'login-otp-form:submit', true], ['notice', NOTICES.verifyingCode],
    ['clear', 'login-otp-form'], ['notice', NOTICES.signedIn], ['busy', 'login-otp-form:submit', false],
  ]);
  assert.deepEqual(ok.opened, [USER]);

  const banned = setup(() => { throw new AccountError('That code has expired.', { code: 'ACCOUNT_BANNED', status: 403 }); });
  await banned.gate.submitSignInCode({ email: 'a@b.c', code: '123456' });
  assert.equal(banned.ui.notice, 'That code has expired.');
  assert.equal(banned.ui.banned, false);
  const silent = setup(() => { throw new AccountError('', { status: 400 }); });
  await silent.gate.submitSignInCode({ email: 'a@b.c', code: '123456' });
  assert.equal(silent.ui.notice, NOTICES.codeFailed);
});

test('the code step sends the token of its password step: kept through a wrong code, forgotten once the code form is left', async () => {
  let wrongCodes = 1;
  let issued = 0;
  const { gate, requests } = setup((path) => {
    if (path === '/api/auth/login') {
      issued += 1;
      return { loginRequired: true, email: 'admin@b.c', loginToken: `token-${issued}` };
    }
    if (wrongCodes-- > 0) throw new AccountError('That sign-in code is invalid or has expired.', { status: 400 });
    return { accessToken: 'at', refreshToken: REFRESH, user: USER };
  });
  await gate.submitCredentials('/api/auth/login', { email: 'admin@b.c', password: 'pw' });
  await gate.submitSignInCode({ email: 'admin@b.c', code: '000000' });
  await gate.submitSignInCode({ email: 'admin@b.c', code: '123456' });
  const confirms = () => requests.filter((r) => r.path === '/api/auth/login/confirm').map((r) => r.bodyText);
  assert.deepEqual(confirms(), [
    '{"email":"admin@b.c","code":"000000","loginToken":"token-1"}',
    '{"email":"admin@b.c","code":"123456","loginToken":"token-1"}',
  ]);

  // Once the code form is left ("Back", a mode button) or the code was right, no token is sent.
  const leaves = [['back', () => gate.backToSignIn()], ['mode button', () => gate.showAuthMode('login')],
    ['right code', () => gate.submitSignInCode({ email: 'admin@b.c', code: '123456' })]];
  for (const [name, leave] of leaves) {
    await gate.submitCredentials('/api/auth/login', { email: 'admin@b.c', password: 'pw' });
    await leave();
    requests.length = 0;
    await gate.submitSignInCode({ email: 'admin@b.c', code: '123456' });
    assert.deepEqual(confirms(), ['{"email":"admin@b.c","code":"123456"}'], name);
  }
});

test('verify e-mail leaves the notice alone while it runs', async () => {
  const { gate, ui, requests } = setup(() => ({}));
  await gate.submitVerifyEmail({ email: 'a@b.c', code: '654321' });
  assert.deepEqual(requests[0], { path: '/api/auth/verify-email/confirm', method: 'POST', body: { email: 'a@b.c', code: '654321' }, bodyText: '{"email":"a@b.c","code":"654321"}' });
  assert.deepEqual(ui.log, [
    ['busy', 'verify-email-form:submit', true], ['clear', 'verify-email-form'],
    ['showForm', 'login-form', NOTICES.emailVerified], ['busy', 'verify-email-form:submit', false],
  ]);
  const failing = setup(() => { throw new AccountError(''); });
  await failing.gate.submitVerifyEmail({ email: 'a@b.c', code: '654321' });
  assert.equal(failing.ui.notice, NOTICES.verifyFailed);
});

test('a verification that could not give the username asked for says which name the account has', async () => {
  const cases = [
    [{ ok: true, username: 'wanted_4821', takenUsername: 'wanted' },
      'Email verified. The username wanted was taken before you confirmed, so your account is named wanted_4821; change it in Settings under Profile details. You can now sign in.'],
    [{ ok: true, username: 'wanted' }, NOTICES.emailVerified],
    [{ ok: true, takenUsername: 'wanted' }, NOTICES.emailVerified],
    [{ ok: true, username: 'x', takenUsername: 7 }, NOTICES.emailVerified],
  ];
  for (const [reply, notice] of cases) {
    const { gate, ui } = setup(() => reply);
    await gate.submitVerifyEmail({ email: 'a@b.c', code: '654321' });
    assert.deepEqual([ui.form, ui.notice], ['login-form', notice], JSON.stringify(reply));
  }
});

test('a verification code request: empty e-mail, clean e-mail, busy button', async () => {
  const { gate, ui, requests } = setup(() => ({}));
  await gate.requestVerificationCode('   ', BUTTONS.resendVerification);
  assert.equal(ui.notice, NOTICES.enterEmail);
  assert.equal(requests.length, 0);

  await gate.requestVerificationCode('  Player@ULVARA.test ', BUTTONS.resendVerification);
  assert.deepEqual(requests[0].body, { email: 'player@ulvara.test' });
  assert.equal(ui.fields['verify-email-form.email'], 'player@ulvara.test');
  assert.deepEqual(ui.log.at(-2), ['showForm', 'verify-email-form', NOTICES.verificationRequested]);

  ui.busy.add(BUTTONS.verifyResend);
  await gate.requestVerificationCode('a@b.c', BUTTONS.verifyResend);
  assert.equal(requests.length, 1, 'a second click while the request runs does nothing');

  const failing = setup(() => { throw 'bare native text'; });
  await failing.gate.requestVerificationCode('a@b.c', BUTTONS.verifyResend);
  assert.equal(failing.ui.notice, NOTICES.verificationRequestFailed);
  assert.equal(failing.ui.busy.size, 0);
});

test('password reset: open, request a code, confirm', async () => {
  const { gate, ui, requests } = setup(() => ({}));
  gate.forgotPassword();
  assert.deepEqual(ui.log.at(-1), ['showForm', 'password-reset-form', NOTICES.resetOpened]);
  await gate.sendResetCode('');
  assert.equal(ui.notice, NOTICES.enterEmail);
  await gate.sendResetCode(' A@B.C ');
  assert.deepEqual(requests[0], { path: '/api/auth/password-reset/request', method: 'POST', body: { email: 'a@b.c' }, bodyText: '{"email":"a@b.c"}' });
  assert.equal(ui.notice, NOTICES.resetRequested);
  assert.equal(ui.form, 'password-reset-form');
  await gate.submitPasswordReset({ email: 'a@b.c', code: '111111', password: 'n'.repeat(12) });
  assert.deepEqual(requests[1].body, { email: 'a@b.c', code: '111111', password: 'n'.repeat(12) });
  assert.deepEqual(ui.log.slice(-3), [['clear', 'password-reset-form'], ['showForm', 'login-form', NOTICES.passwordChanged], ['busy', 'password-reset-form:submit', false]]);

  const failing = setup(() => { throw new AccountError(''); });
  await failing.gate.sendResetCode('a@b.c');
  assert.equal(failing.ui.notice, NOTICES.resetRequestFailed);
  await failing.gate.submitPasswordReset({ email: 'a@b.c', code: '1', password: 'x' });
  assert.equal(failing.ui.notice, NOTICES.resetFailed);
});

test('a refusal for too many codes shows the service text where the user asked, on the same form', async () => {
  const text = 'Too many codes were requested for this address. Try again in 42 minutes.';
  const actions = [
    ['login-form', (gate) => gate.submitCredentials('/api/auth/login', { email: 'admin@b.c', password: 'pw' })],
    ['login-otp-form', (gate) => gate.submitSignInCode({ email: 'a@b.c', code: '123456' })],
    ['verify-email-form', (gate) => gate.submitVerifyEmail({ email: 'a@b.c', code: '123456' })],
    ['verify-email-form', (gate) => gate.requestVerificationCode('a@b.c', BUTTONS.verifyResend)],
    ['login-form', (gate) => gate.requestVerificationCode('a@b.c', BUTTONS.resendVerification)],
    ['password-reset-form', (gate) => gate.sendResetCode('a@b.c')],
    ['password-reset-form', (gate) => gate.submitPasswordReset({ email: 'a@b.c', code: '123456', password: 'n'.repeat(12) })],
  ];
  for (const [form, act] of actions) {
    const { gate, ui, session } = setup(() => { throw new AccountError(text, { status: 429, code: 'TOO_MANY_CODE_REQUESTS' }); });
    ui.form = form;
    await act(gate);
    assert.deepEqual([ui.form, ui.notice, ui.busy.size, session.accessToken], [form, text, 0, null], form);
  }
});

test('mode buttons and back', () => {
  const { gate, ui } = setup(() => ({}));
  gate.showAuthMode('register');
  assert.deepEqual(ui.log.at(-1), ['showForm', 'register-form', NOTICES.registerMode]);
  gate.showAuthMode('login');
  assert.deepEqual(ui.log.at(-1), ['showForm', 'login-form', NOTICES.signInToContinue]);
  gate.backToSignIn();
  assert.deepEqual(ui.log.at(-1), ['showForm', 'login-form', NOTICES.signInToContinue]);
  assert.deepEqual(authMode('anything'), { form: 'login-form', notice: NOTICES.signInToContinue });
});

test('helpers', () => {
  assert.equal(cleanEmail('  A@B.C  '), 'a@b.c');
  assert.equal(cleanEmail(undefined), '');
  assert.equal(isAccountRecord({ id: 1 }), true);
  assert.equal(isAccountRecord({ id: 'u1' }), true);
  for (const bad of [undefined, null, [], {}, { id: '' }, 'x']) assert.equal(isAccountRecord(bad), false);
});
