// The built page in Chromium under the real content security policy, with a fake native side
// and the devservice: the sign-in gate, its transitions and notices, and the application frame.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useEnvironment, assertClean as assertPageClean, ACCOUNTS } from '../harness.js';
import { until } from '../downloads-helpers.js';
import { HASHING_BUSY } from '../../../devservice/lib/passwords.js';

const NOTICE = {
  atLoad: "Your session will be saved securely in this computer's keyring.",
  signInToContinue: 'Sign in to continue to ULVARA Launcher.',
  pleaseSignIn: 'Please sign in to continue.',
  cannotVerify: "Can't verify your saved session right now. Check your internet connection and try again by restarting the app.",
  codeSent: 'We sent a six-digit sign-in code to your email. It expires in 15 minutes.',
  banned: 'Your ULVARA account is suspended. To challenge this decision, submit an appeal through the official website.',
  notVerifiedSent: 'Your email is not verified. We sent a new code; check your inbox and Spam/Junk folder.',
  invalid: 'Invalid email or password. If your email is not verified, use Send a new code to request another verification code.',
  emailVerified: 'Email verified. You can now sign in.',
  registerMode: 'Use a unique password with at least 12 characters.',
  resetOpened: 'Enter your email and request a one-time reset code.',
  resetRequested: 'Request processed. If an eligible account exists, check its inbox and Spam/Junk folder. If no code arrives, try again later.',
  passwordChanged: 'Password changed. All previous sessions have been revoked. Sign in again.',
  verificationRequested: 'Request processed. If this address belongs to an unverified account, check your inbox and Spam/Junk folder. If no code arrives, try again later.',
  enterEmail: 'Enter your email address first.',
};

const env = useEnvironment();

const notice = (page) => page.locator('#auth-notice').textContent();
const title = (page) => page.locator('#gate-title').textContent();

async function waitForNotice(page, text) {
  await page.waitForFunction((expected) => document.getElementById('auth-notice').textContent === expected, text);
}

async function waitForNoticeMatching(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('auth-notice').textContent), pattern.source);
}

async function fillAndSubmit(page, formId, values, buttonText) {
  for (const [name, value] of Object.entries(values)) await page.fill(`#${formId} [name="${name}"]`, value);
  await page.click(`#${formId} button[type="submit"]`);
  if (buttonText) assert.equal(await page.locator(`#${formId} button[type="submit"]`).textContent(), buttonText);
}

const signIn = (page, account) => fillAndSubmit(page, 'login-form', { email: account.email, password: account.password });

async function waitForApp(page) {
  await page.waitForFunction(() => document.body.classList.contains('authenticated'));
}

async function waitForGateReady(page) {
  await page.waitForFunction(() => document.getElementById('runtime-status').textContent === 'Native desktop connected');
  await page.waitForFunction((initial) => document.getElementById('auth-notice').textContent !== initial, NOTICE.atLoad);
}

// Tokens and passwords live only in page memory and the native store; the areas may keep their
// own per-account data (the cart's copy, …) in local storage.
async function storageHoldsNoSecret(page) {
  const texts = await page.evaluate(() => [localStorage, sessionStorage].flatMap((storage) =>
    Object.keys(storage).flatMap((key) => [key, storage.getItem(key)])));
  const secrets = ['uat_', 'urt_', 'usi_', ...Object.values(ACCOUNTS).map((account) => account.password)];
  return texts.every((text) => secrets.every((secret) => !text.includes(secret)));
}

async function visibleForms(page) {
  return page.$$eval('.gate-form', (forms) => forms.filter((form) => !form.hidden && getComputedStyle(form).display !== 'none').map((form) => form.id));
}

async function assertClean(session) {
  await assertPageClean(session);
  assert.ok(await storageHoldsNoSecret(session.page), 'no token or password in local or session storage');
}

describe('start-up', () => {
  it('shows the sign-in gate under the policy, with self-hosted fonts and the nonce style', async () => {
    const session = await env.openPage();
    const { page, response, native, bridge } = session;
    const policy = response.headers()['content-security-policy'];
    assert.match(policy, /^default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-[^']+'; font-src 'self'; img-src 'self' asset: data: https: http:\/\/127\.0\.0\.1:\d+; connect-src http:\/\/127\.0\.0\.1:\d+ https:\/\/updates\.ulvara\.example; script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*'){2}$/);
    await waitForGateReady(page);
    assert.equal(await notice(page), NOTICE.signInToContinue);
    assert.equal(await title(page), 'Welcome back.');
    assert.deepEqual(await visibleForms(page), ['login-form']);
    assert.equal(await page.isVisible('#auth-gate'), true);
    // Behind the gate the frame is not laid out at all (no boxes, none of its fonts loaded).
    assert.equal(await page.evaluate(() => document.querySelector('.app-shell').getClientRects().length), 0);
    assert.deepEqual(native.commandNames(), ['get_download_settings', 'get_session_credentials']);
    assert.equal(bridge.readies.length, 1, 'the page announced it is ready for events');

    const nonce = page.evaluate(() => document.querySelector('style[nonce]')?.nonce);
    assert.ok((await nonce).length > 10);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('settings')).getPropertyValue('--settings-danger').trim()), '#ff9b86');
    const fonts = await page.evaluate(async () => {
      const loaded = [];
      for (const spec of ['400 14px "DM Sans"', '700 14px "DM Sans"', '500 24px "Space Grotesk"', '400 10px "DM Mono"']) {
        const faces = await document.fonts.load(spec, 'Aa');
        loaded.push(faces.length > 0 && faces.every((face) => face.status === 'loaded'));
      }
      return loaded;
    });
    assert.deepEqual(fonts, [true, true, true, true]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()), '#10120f');
    await assertClean(session);
  });

  it('refuses a style attribute and an inline script, as the shell policy does', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const result = await page.evaluate(async () => {
      const probe = document.createElement('div');
      probe.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.append(probe);
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      return { color: getComputedStyle(probe).color, inlineRan: window.__inlineRan === true };
    });
    assert.notEqual(result.color, 'rgb(1, 2, 3)');
    assert.equal(result.inlineRan, false);
    // The violation reports are events of their own, sent after the refusals.
    await page.waitForFunction(() => window.__cspViolations.length >= 2);
    const violations = await page.evaluate(() => window.__cspViolations);
    assert.ok(violations.some((v) => v.startsWith('style-src')) && violations.some((v) => v.startsWith('script-src')));
  });

  it('a stored session opens the application without the gate', async () => {
    const stored = await env.sessionOf(ACCOUNTS.player);
    const session = await env.openPage({ stored });
    await waitForApp(session.page);
    const { page } = session;
    assert.equal(await page.isVisible('#auth-gate'), false);
    assert.equal(await page.locator('#crumb').textContent(), 'DISCOVER');
    assert.equal(await page.locator('#discover').getAttribute('class'), 'view active');
    assert.deepEqual(session.native.storedSession(), stored);
    await assertClean(session);
  });

  it('an expired access token is renewed once and the rotated pair stored', async () => {
    const stored = await env.sessionOf(ACCOUNTS.player);
    await env.control('POST', '/expire', { kind: 'access' });
    const session = await env.openPage({ stored });
    await waitForApp(session.page);
    const now = session.native.storedSession();
    assert.notEqual(now.refreshToken, stored.refreshToken);
    assert.notEqual(now.accessToken, stored.accessToken);
    const { requests } = await env.control('GET', '/requests');
    assert.equal(requests.filter((r) => r.method === 'POST' && r.path === '/api/auth/refresh').length, 1);
    await assertClean(session);
  });

  it('a stored session that no longer verifies is cleared and the user can sign in', async () => {
    const stored = await env.sessionOf(ACCOUNTS.player);
    await env.control('POST', '/expire', { kind: 'all' });
    const session = await env.openPage({ stored });
    const { page, native } = session;
    await waitForNotice(page, NOTICE.pleaseSignIn);
    assert.equal(native.storedText(), null);
    assert.ok(native.commandNames().includes('clear_session_token'));
    await signIn(page, ACCOUNTS.player);
    await waitForApp(page);
    assert.equal(native.storedSession().refreshToken.length > 40, true);
    await assertClean(session);
  });

  it('a bare stored token the service refuses as unauthorized is cleared', async () => {
    const session = await env.openPage({ goto: false });
    session.native.setStoredText('uat_not-a-session');
    await session.page.goto(env.pageUrl);
    await waitForNotice(session.page, NOTICE.pleaseSignIn);
    assert.equal(session.native.storedText(), null);
  });

  for (const [name, fault] of [
    ['a 5xx', { kind: 'server-error' }],
    ['an HTML reply', { kind: 'html' }],
    ['a reply without JSON', { kind: 'not-json' }],
    ['no connection', { kind: 'drop', times: 3 }],
  ]) {
    it(`${name} at verification keeps the stored session and says it cannot verify`, async () => {
      const stored = await env.sessionOf(ACCOUNTS.player);
      await env.control('POST', '/faults', { path: '/api/auth/me', ...fault });
      const session = await env.openPage({ stored });
      const { page, native } = session;
      await waitForNotice(page, NOTICE.cannotVerify);
      assert.deepEqual(native.storedSession(), stored);
      assert.deepEqual(await visibleForms(page), ['login-form']);
      await env.control('DELETE', '/faults');
      await signIn(page, ACCOUNTS.publisher);
      await waitForApp(page);
      assert.notDeepEqual(native.storedSession(), stored);
    });
  }

  it('a failing credential store at start-up shows "Please sign in to continue."', async () => {
    const session = await env.openPage({ goto: false });
    session.native.fail('get_session_credentials', 'Secure credential store unavailable: no logon session');
    await session.page.goto(env.pageUrl);
    await waitForNotice(session.page, NOTICE.pleaseSignIn);
  });
});

describe('sign-in', () => {
  it('a seeded player signs in and reaches the application frame', async () => {
    const session = await env.openPage();
    const { page, native } = session;
    await waitForGateReady(page);
    await signIn(page, ACCOUNTS.player);
    await waitForApp(page);
    assert.equal(await page.isVisible('#auth-gate'), false);
    assert.equal(await page.isVisible('.app-shell'), true);
    assert.equal(await page.locator('#crumb').textContent(), 'DISCOVER');
    assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'discover');
    assert.equal(await page.locator('#sidebar-version').textContent(), '0.1.26 / EARLY ACCESS');
    assert.equal(await page.locator('#version-stamp').textContent(), 'VERSION 0.1.26');
    assert.equal(await page.isVisible('#publisher-nav'), false);
    assert.equal(await page.isVisible('#admin-review-nav'), false);
    assert.equal(await page.inputValue('#login-form [name="email"]'), '', 'the form is cleared');

    const stored = native.storedSession();
    assert.match(stored.accessToken, /^uat_/);
    assert.match(stored.refreshToken, /^urt_/);
    // Discover, the first view, loads the catalogue, the account cart and the installed games.
    await page.waitForSelector('#discover-games .storefront-row');
    assert.deepEqual(native.calls.map((c) => c.cmd), ['get_download_settings', 'get_session_credentials', 'set_session_credentials', 'get_installed_games']);
    // The catalogue's images come from the service too, as plain image requests.
    const requests = (await env.control('GET', '/requests')).requests.filter((r) => r.path.startsWith('/api/'));
    assert.deepEqual(requests.filter((r) => r.method !== 'OPTIONS').map((r) => `${r.method} ${r.path} ${r.status} ${r.authorization}`).sort(), [
      'GET /api/auth/publisher 200 bearer',
      'GET /api/discover 200 bearer',
      'GET /api/store/cart 200 bearer',
      'POST /api/auth/login 200 none',
    ]);
    assert.ok(requests.every((r) => r.origin === env.pageUrl), 'cross-origin requests from the page');

    for (const [view, crumb] of [['overview', 'OVERVIEW'], ['downloads', 'DOWNLOADS']]) {
      await page.click(`.nav-item[data-view="${view}"]`);
      assert.equal(await page.locator('#crumb').textContent(), crumb);
      assert.equal(await page.locator(`#${view}`).isVisible(), true);
      assert.equal(await page.locator('section.view.active').count(), 1);
    }
    await page.click('.settings-link');
    assert.equal(await page.locator('#settings').isVisible(), true);
    assert.equal(await page.locator('.nav-item.active').count(), 0, 'settings marks no navigation button');
    await page.click('#profile-shortcut');
    assert.equal(await page.locator('#crumb').textContent(), 'PROFILE');
    await assertClean(session);
    await page.screenshot({ path: `${process.env.ULVARA_SCREENSHOTS ?? '/tmp'}/ulvara-signed-in.png` });
  });

  it('a listed publisher gets the Publisher view once the access check answers', async () => {
    const session = await env.openPage();
    const { page } = session;
    await signIn(page, ACCOUNTS.publisher);
    await waitForApp(page);
    await page.waitForSelector('#publisher-nav', { state: 'visible' });
    assert.equal(await page.isVisible('#admin-review-nav'), false);
    await page.click('#publisher-nav');
    assert.equal(await page.locator('#crumb').textContent(), 'PUBLISHER');
    assert.equal(await page.isVisible('#publisher'), true);
    await assertClean(session);
  });

  it('the administrator signs in with the six-digit code and gets the Review Queue', async () => {
    const session = await env.openPage();
    const { page, native } = session;
    await waitForGateReady(page);
    await signIn(page, ACCOUNTS.admin);
    await waitForNotice(page, NOTICE.codeSent);
    assert.equal(await title(page), 'Verify your sign-in.');
    assert.deepEqual(await visibleForms(page), ['login-otp-form']);
    assert.equal(await page.inputValue('#login-otp-form [name="email"]'), 'admin@ulvara.test');
    assert.equal(await page.inputValue('#login-form [name="password"]'), '', 'the sign-in form is cleared');
    await page.waitForFunction(() => document.activeElement?.name === 'code');
    assert.equal(native.storedText(), null);

    await page.fill('#login-otp-form [name="code"]', '12345');
    await page.click('#login-otp-form button[type="submit"]');
    assert.equal(await notice(page), 'Enter the six-digit code from the email.', 'the form refuses a five-digit code before any request');

    const { code } = await env.control('GET', `/codes/last?email=admin%40ulvara.test&purpose=login`);
    const wrong = code === '000000' ? '111111' : '000000';
    await fillAndSubmit(page, 'login-otp-form', { code: wrong });
    await waitForNotice(page, 'That sign-in code is invalid or has expired.');
    await fillAndSubmit(page, 'login-otp-form', { code });
    await waitForApp(page);
    await page.waitForSelector('#admin-review-nav', { state: 'visible' });
    await page.click('#admin-review-nav');
    assert.equal(await page.locator('#crumb').textContent(), 'ADMIN REVIEW');
    await assertClean(session);
  });

  it('wrong credentials show the 401 notice and keep the typed values', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await signIn(page, { email: 'player@ulvara.test', password: 'not-the-password' });
    await waitForNotice(page, NOTICE.invalid);
    assert.equal(await page.inputValue('#login-form [name="email"]'), 'player@ulvara.test');
    assert.equal(await page.isEnabled('#login-form button[type="submit"]'), true);
  });

  it('a suspended account gets its notice and the appeal panel', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await signIn(page, ACCOUNTS.banned);
    await waitForNotice(page, NOTICE.banned);
    assert.equal(await page.isVisible('#account-banned-help'), true);
    const link = page.locator('#account-banned-help a');
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
    assert.equal(await link.getAttribute('href'), 'https://ulvara.example');
    await page.click('#forgot-password-button');
    assert.equal(await page.isVisible('#account-banned-help'), false, 'every form change hides the panel');
    assert.equal(session.native.storedText(), null);
  });

  it('an unverified account verifies its e-mail with the code, then signs in', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await signIn(page, ACCOUNTS.unverified);
    await waitForNotice(page, NOTICE.notVerifiedSent);
    assert.equal(await title(page), 'Verify your email.');
    assert.equal(await page.inputValue('#verify-email-form [name="email"]'), 'unverified@ulvara.test');
    const { code } = await env.control('GET', '/codes/last?email=unverified%40ulvara.test&purpose=verify-email');
    await fillAndSubmit(page, 'verify-email-form', { code });
    await waitForNotice(page, NOTICE.emailVerified);
    assert.deepEqual(await visibleForms(page), ['login-form']);
    await signIn(page, ACCOUNTS.unverified);
    await waitForApp(page);
    await assertClean(session);
  });

  it('"Resend verification code" sends the cleaned e-mail; an empty one sends nothing', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await page.click('#resend-verification-button');
    assert.equal(await notice(page), NOTICE.enterEmail);
    await page.fill('#login-form [name="email"]', 'Unverified@ULVARA.test');
    await page.click('#resend-verification-button');
    await waitForNotice(page, NOTICE.verificationRequested);
    assert.equal(await page.inputValue('#verify-email-form [name="email"]'), 'unverified@ulvara.test');
    const { requests } = await env.control('GET', '/requests');
    assert.deepEqual(requests.filter((r) => r.method === 'POST').map((r) => r.path), ['/api/auth/verify-email/request']);
    const mail = await env.control('GET', '/codes/last?email=unverified%40ulvara.test');
    assert.equal(mail.purpose, 'verify-email');
  });

  it('create account, verify the e-mail, sign in', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await page.click('[data-auth-mode="register"]');
    assert.equal(await title(page), 'Create your account.');
    assert.equal(await notice(page), NOTICE.registerMode);
    assert.equal(await page.getAttribute('[data-auth-mode="register"]', 'class'), 'auth-mode active');
    assert.equal(await page.getAttribute('[data-auth-mode="login"]', 'class'), 'auth-mode');
    const account = { email: 'new.player@ulvara.test', password: 'a-long-new-password', username: 'new_player' };
    await fillAndSubmit(page, 'register-form', { username: 'no', email: account.email, password: account.password });
    assert.equal(await notice(page), 'Choose a username of 3 to 20 letters, digits or underscores.', 'a two-letter username never reaches the service');
    await fillAndSubmit(page, 'register-form', account, 'Create account +');
    await waitForNotice(page, 'If the details can be used to create an account, a six-digit verification code is on its way.');
    assert.deepEqual(await visibleForms(page), ['verify-email-form']);
    assert.equal(await page.getAttribute('[data-auth-mode="login"]', 'class'), 'auth-mode active');
    const { code } = await env.control('GET', '/codes/last?email=new.player%40ulvara.test&purpose=verify-email');
    await fillAndSubmit(page, 'verify-email-form', { code });
    await waitForNotice(page, NOTICE.emailVerified);
    await signIn(page, account);
    await waitForApp(page);
    await assertClean(session);
  });

  it('a username taken before the code is entered: the gate names the account\'s new name, which Settings shows', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const account = { email: 'late.player@ulvara.test', password: 'a-late-players-password', username: 'late_player' };
    await page.click('[data-auth-mode="register"]');
    await fillAndSubmit(page, 'register-form', account);
    await waitForNotice(page, 'If the details can be used to create an account, a six-digit verification code is on its way.');
    const { code } = await env.control('GET', '/codes/last?email=late.player%40ulvara.test&purpose=verify-email');
    // Someone quicker registers the same name and verifies first.
    assert.equal((await env.api('POST', '/api/auth/register', { email: 'quick@ulvara.test', password: 'a-quick-password', username: 'late_player' })).status, 201);
    const quick = await env.control('GET', '/codes/last?email=quick%40ulvara.test&purpose=verify-email');
    assert.equal((await env.api('POST', '/api/auth/verify-email/confirm', { email: 'quick@ulvara.test', code: quick.code })).status, 200);

    await fillAndSubmit(page, 'verify-email-form', { code });
    await waitForNoticeMatching(page, /^Email verified\. The username late_player was taken before you confirmed, so your account is named late_player_\d+; change it in Settings under Profile details\. You can now sign in\.$/);
    const named = (await notice(page)).match(/named (late_player_\d+);/)[1];
    assert.deepEqual(await visibleForms(page), ['login-form']);
    await signIn(page, account);
    await waitForApp(page);
    assert.equal(await page.inputValue('#settings-username'), named);
    await assertClean(session);
  });

  it('an address registered again with another password is verified without one: sign-in says to set it through "Forgot password?"', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const account = { email: 'owner@ulvara.test', password: 'the-owners-password', username: 'owner' };
    await page.click('[data-auth-mode="register"]');
    await fillAndSubmit(page, 'register-form', account);
    await waitForNotice(page, 'If the details can be used to create an account, a six-digit verification code is on its way.');
    const { code } = await env.control('GET', '/codes/last?email=owner%40ulvara.test&purpose=verify-email');
    await env.api('POST', '/api/auth/register', { email: account.email, password: 'someone-elses-password', username: 'squatter' });

    await fillAndSubmit(page, 'verify-email-form', { code });
    await waitForNotice(page, NOTICE.emailVerified);
    await signIn(page, account);
    await waitForNotice(page, 'No password is set for this account. Use "Forgot password?" to set one with a code sent to your email.');
    assert.deepEqual(await visibleForms(page), ['login-form']);
    assert.equal(session.native.storedText(), null);

    await page.click('#forgot-password-button');
    await page.fill('#password-reset-form [name="email"]', account.email);
    await page.click('#send-reset-code-button');
    await waitForNotice(page, NOTICE.resetRequested);
    const reset = await env.control('GET', '/codes/last?email=owner%40ulvara.test&purpose=password-reset');
    await fillAndSubmit(page, 'password-reset-form', { code: reset.code, password: 'the-owners-new-password' });
    await waitForNotice(page, NOTICE.passwordChanged);
    await signIn(page, { email: account.email, password: 'the-owners-new-password' });
    await waitForApp(page);
    assert.equal(await page.inputValue('#settings-username'), 'owner', "the owner's code gave the owner's username");
    await assertClean(session);
  });

  it('password reset: request a code, set a new password, sign in with it', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await page.fill('#login-form [name="email"]', 'player@ulvara.test');
    await page.click('#forgot-password-button');
    await waitForNotice(page, NOTICE.resetOpened);
    assert.equal(await title(page), 'Recover your account.');
    assert.equal(await page.inputValue('#password-reset-form [name="email"]'), '', 'not filled in from the sign-in form');
    await page.click('#send-reset-code-button');
    assert.equal(await notice(page), NOTICE.enterEmail);
    await page.fill('#password-reset-form [name="email"]', ' Player@Ulvara.test ');
    await page.click('#send-reset-code-button');
    await waitForNotice(page, NOTICE.resetRequested);
    const { code } = await env.control('GET', '/codes/last?email=player%40ulvara.test&purpose=password-reset');
    await fillAndSubmit(page, 'password-reset-form', { code, password: 'a-brand-new-password' });
    await waitForNotice(page, NOTICE.passwordChanged);
    assert.deepEqual(await visibleForms(page), ['login-form']);
    await signIn(page, { email: 'player@ulvara.test', password: 'a-brand-new-password' });
    await waitForApp(page);
  });

  it('a stranger\'s codes spoil nothing: only the page that passed the password step tries the sign-in code', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const strangerTries = async (code) => env.api('POST', '/api/auth/login/confirm', { email: ACCOUNTS.admin.email, code });
    await signIn(page, ACCOUNTS.admin);
    await waitForNotice(page, NOTICE.codeSent);
    const { code } = await env.control('GET', '/codes/last?email=admin%40ulvara.test&purpose=login');
    const wrong = code === '000000' ? '111111' : '000000';
    for (let i = 0; i < 20; i += 1) assert.equal((await strangerTries(wrong)).status, 400);
    assert.equal((await strangerTries(code)).status, 400, 'even the right code, without the page\'s token');
    await fillAndSubmit(page, 'login-otp-form', { code: wrong });
    await waitForNotice(page, 'That sign-in code is invalid or has expired.');
    await fillAndSubmit(page, 'login-otp-form', { code });
    await waitForApp(page);
    await assertClean(session);
  });

  it('"Back to sign in" from the code form, then signing in again, sends a new code that works', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await signIn(page, ACCOUNTS.admin);
    await waitForNotice(page, NOTICE.codeSent);
    const first = await env.control('GET', '/codes/last?email=admin%40ulvara.test&purpose=login');
    await page.click('#login-otp-form [data-auth-back]');
    assert.deepEqual(await visibleForms(page), ['login-form']);
    await signIn(page, ACCOUNTS.admin);
    await waitForNotice(page, NOTICE.codeSent);
    const fresh = await env.control('GET', '/codes/last?email=admin%40ulvara.test&purpose=login');
    if (fresh.code !== first.code) {
      await fillAndSubmit(page, 'login-otp-form', { code: first.code });
      await waitForNotice(page, 'That sign-in code is invalid or has expired.');
    }
    await fillAndSubmit(page, 'login-otp-form', { code: fresh.code });
    await waitForApp(page);
    await assertClean(session);
  });

  it('past the code limits the gate says when to try again: e-mail verification, password reset', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const tooManyCodes = /^Too many codes were requested for this address\. Try again in \d+ minutes?\.$/;

    // E-mail verification: five codes asked for already, so sign-in sends none and says so, and
    // "Send a new code" tells when.
    for (let i = 0; i < 5; i += 1) await env.api('POST', '/api/auth/verify-email/request', { email: ACCOUNTS.unverified.email });
    await signIn(page, ACCOUNTS.unverified);
    await waitForNotice(page, 'Your email is not verified, but we could not send a code automatically. Use Send a new code to retry.');
    await page.click('#verify-resend-button');
    await waitForNoticeMatching(page, tooManyCodes);
    assert.deepEqual(await visibleForms(page), ['verify-email-form']);

    // Password reset: the same for "Send reset code".
    for (let i = 0; i < 5; i += 1) await env.api('POST', '/api/auth/password-reset/request', { email: ACCOUNTS.player.email });
    await page.click('#verify-email-form [data-auth-back]');
    await page.click('#forgot-password-button');
    await page.fill('#password-reset-form [name="email"]', ACCOUNTS.player.email);
    await page.click('#send-reset-code-button');
    await waitForNoticeMatching(page, tooManyCodes);
    assert.deepEqual(await visibleForms(page), ['password-reset-form']);
    assert.equal(await page.isEnabled('#send-reset-code-button'), true);
    await assertClean(session);
  });

  it('past the budget of wrong passwords the sign-in form says when to try again and keeps what was typed', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    for (let i = 0; i < 100; i += 1) await env.api('POST', '/api/auth/login', { email: ACCOUNTS.player.email, password: `guess-${i}` });
    await signIn(page, ACCOUNTS.player);
    await waitForNoticeMatching(page, /^Too many wrong passwords were entered for this address\. Try again in \d+ minutes?\.$/);
    assert.deepEqual(await visibleForms(page), ['login-form']);
    assert.equal(await page.inputValue('#login-form [name="email"]'), ACCOUNTS.player.email);
    assert.equal(await page.isEnabled('#login-form button[type="submit"]'), true);
    assert.equal(session.native.storedText(), null);
  });

  it('a service too busy to check passwords: sign-in, create account and reset each show its text and keep what was typed', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const busy = { method: 'POST', kind: 'json', status: 503, body: { error: HASHING_BUSY, code: 'PASSWORD_SERVICE_BUSY', retryAfterSeconds: 1 } };
    await env.control('POST', '/faults', { faults: ['/api/auth/login', '/api/auth/register', '/api/auth/password-reset/confirm'].map((path) => ({ ...busy, path })) });

    await signIn(page, ACCOUNTS.player);
    await waitForNotice(page, HASHING_BUSY);
    assert.equal(await page.inputValue('#login-form [name="password"]'), ACCOUNTS.player.password);

    await page.click('[data-auth-mode="register"]');
    await fillAndSubmit(page, 'register-form', { username: 'busy_one', email: 'busy@ulvara.test', password: 'a-long-busy-password' });
    await waitForNotice(page, HASHING_BUSY);
    assert.equal(await page.inputValue('#register-form [name="username"]'), 'busy_one');

    await page.click('[data-auth-mode="login"]');
    await page.click('#forgot-password-button');
    await page.fill('#password-reset-form [name="email"]', ACCOUNTS.player.email);
    await fillAndSubmit(page, 'password-reset-form', { code: '123456', password: 'a-long-new-password' });
    await waitForNotice(page, HASHING_BUSY);
    assert.deepEqual(await visibleForms(page), ['password-reset-form']);
    assert.equal(await page.inputValue('#password-reset-form [name="code"]'), '123456');
    assert.equal(session.native.storedText(), null);
  });

  it('"Back to sign in" returns from every form', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await page.click('#forgot-password-button');
    await page.click('#password-reset-form [data-auth-back]');
    assert.deepEqual(await visibleForms(page), ['login-form']);
    assert.equal(await notice(page), NOTICE.signInToContinue);
    assert.equal(await title(page), 'Welcome back.');
    await page.click('[data-auth-mode="register"]');
    await page.click('[data-auth-mode="login"]');
    assert.deepEqual(await visibleForms(page), ['login-form']);
    assert.equal(await page.evaluate(() => document.getElementById('register-form').getAttribute('aria-hidden')), 'true');
  });

  const badReplies = [
    ['an HTML 502', { kind: 'html' }, 'The ULVARA account service is temporarily unavailable. Try again later.'],
    ['a 503 without text', { kind: 'server-error' }, 'The ULVARA account service is temporarily unavailable. Try again later.'],
    ['a 200 without JSON', { kind: 'not-json' }, 'The ULVARA account service returned an unreadable response.'],
    ['a 200 with an empty JSON body', { kind: 'empty' }, 'The account service did not return a session token.'],
    ['a reply without tokens', { kind: 'json', body: { user: { id: 1, username: 'player' } } }, 'The account service did not return a session token.'],
    // Chromium repeats a request once when a reused connection drops, so the fault drops three.
    ['no connection', { kind: 'drop', times: 3 }, 'Cannot connect to the ULVARA account service. Check your connection and try again.'],
    ['a 404 without JSON', { kind: 'html', status: 404 }, 'This account-service endpoint is unavailable. The account service may need updating.'],
    ['a refresh token the store refuses', { kind: 'json', body: { accessToken: 'uat_x', refreshToken: 'x'.repeat(39), user: { id: 1 } } }, 'Could not sign in. Check your connection and try again.'],
    ['tokens without an account', { kind: 'json', body: { accessToken: 'uat_x', refreshToken: 'x'.repeat(64) } }, 'The account service did not return your account details. Try signing in again.'],
  ];
  for (const [name, fault, text] of badReplies) {
    it(`${name} at sign-in shows its text and the user can still sign in`, async () => {
      const session = await env.openPage();
      const { page, native } = session;
      await waitForGateReady(page);
      await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/login', ...fault });
      await signIn(page, ACCOUNTS.player);
      await waitForNotice(page, text);
      assert.equal(native.storedText(), null, 'no session is left stored');
      assert.equal(await page.isEnabled('#login-form button[type="submit"]'), true);
      assert.equal(await page.evaluate(() => document.body.classList.contains('authenticated')), false);
      await env.control('DELETE', '/faults');
      await signIn(page, ACCOUNTS.player);
      await waitForApp(page);
      assert.ok(await storageHoldsNoSecret(page));
      assert.deepEqual(native.frontendErrors, []);
    });
  }

  it('a slow service shows "Connecting securely…" and disables the button meanwhile', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    await env.control('POST', '/faults', { method: 'POST', path: '/api/auth/login', kind: 'delay', delayMs: 700 });
    await signIn(page, ACCOUNTS.player);
    await waitForNotice(page, 'Connecting securely…');
    assert.equal(await page.isDisabled('#login-form button[type="submit"]'), true);
    await waitForApp(page);
  });
});

describe('error reporting and themes', () => {
  it('uncaught errors and unhandled rejections reach log_frontend_error', async () => {
    const session = await env.openPage();
    const { page, native } = session;
    await waitForGateReady(page);
    await page.evaluate(() => {
      setTimeout(() => { throw new Error('boom from a timer'); }, 0);
      Promise.reject('a plain rejection text');
      Promise.reject(new Error('an error object'));
    });
    await until(() => native.frontendErrors.length >= 3, 'three reports');
    const reports = [...native.frontendErrors].sort();
    assert.equal(reports.length, 3);
    assert.ok(reports.some((r) => r === 'Unhandled promise rejection: a plain rejection text'));
    assert.ok(reports.some((r) => r.startsWith('Unhandled promise rejection: Error: an error object\n')), 'the stack, not only the message');
    assert.ok(reports.some((r) => /^Uncaught frontend error: Uncaught Error: boom from a timer at .*:\d+:\d+$/.test(r)));
  });

  it('the light theme replaces the colour tokens', async () => {
    const session = await env.openPage();
    const { page } = session;
    await waitForGateReady(page);
    const tokens = await page.evaluate(() => {
      document.documentElement.dataset.theme = 'light';
      const style = getComputedStyle(document.documentElement);
      return ['--bg', '--panel', '--panel-2', '--line', '--text', '--muted', '--lime'].map((name) => style.getPropertyValue(name).trim());
    });
    assert.deepEqual(tokens, ['#f3f5ef', '#ffffff', '#e9ede4', '#d8decf', '#20251d', '#566049', '#4d6613']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('settings')).getPropertyValue('--settings-danger').trim()), '#9a3a26');
  });
});
