// Account and session endpoints:
// sign-in with and without the six-digit code step, registration, e-mail verification, password
// reset, rotating refresh, the signed-in account, publisher access and sign-out.

import { randomBytes } from 'node:crypto';
import { ServiceError, isText, requireText } from '../lib/http.js';
import { requireUser, bearerToken, endSignIns, UNAUTHORIZED } from '../lib/auth.js';
import { publicUser, normalizeEmail, usernameField, usernameTaken } from '../lib/users.js';
import { clientOf, DUMMY_PASSWORD_HASH, NO_PASSWORD } from '../lib/passwords.js';

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const INVALID_CODE = (what) => new ServiceError(400, `That ${what} code is invalid or has expired.`, 'INVALID_CODE');

function emailField(body) {
  const email = requireText(body, 'email', { error: 'Enter your email address.', max: 254 });
  if (!EMAIL_PATTERN.test(email.trim())) throw new ServiceError(400, 'Enter a valid email address.', 'INVALID_EMAIL');
  return normalizeEmail(email);
}

function newPasswordField(body) {
  const password = body.password;
  if (!isText(password) || password.length < 12 || password.length > 128) {
    throw new ServiceError(400, 'Use a password of 12 to 128 characters.', 'INVALID_PASSWORD');
  }
  return password;
}

function codeField(body) {
  return isText(body.code) ? body.code : '';
}

// An account that registration may still change: not yet verified, not suspended.
const pendingAccount = (user) => (user && !user.emailVerified && !user.banned ? user : null);

// A verified account whose password is not set, after registrations of its address with two
// passwords: its owner sets one through a reset, which proves the inbox.
const passwordNotSet = (user) => Boolean(user && user.passwordHash === NO_PASSWORD && user.emailVerified && !user.banned);
const PASSWORD_NOT_SET = () => new ServiceError(403, 'No password is set for this account. Use "Forgot password?" to set one with a code sent to your email.', 'PASSWORD_NOT_SET');

export function register(service) {
  const { router, users, sessions, codes, passwords, wrongPasswords } = service;
  const post = (path, handler) => router.add('POST', path, handler);

  // Whether the code went out: false when too many were asked for (the sign-in answer then
  // says no code was sent, and asking for one gives the text that says when).
  function sendsCode(purpose, email) {
    try {
      codes.send(purpose, email);
      return true;
    } catch (error) {
      if (error instanceof ServiceError && error.status === 429) return false;
      throw error;
    }
  }

  // The account of the address, once the registrations whose time ran out are gone.
  function accountOf(email) {
    users.forgetExpiredRegistrations();
    return users.byEmail(email);
  }

  function signedIn(user) {
    return { status: 200, body: { ...sessions.issue(user.id), user: publicUser(user) } };
  }

  // The account of the address (`user`, read before) as it is once the password was checked,
  // and whether the password is its own. When the account's password changed meanwhile (a
  // reset), it is checked again: a sign-in begun before a reset goes on only with the password
  // the reset set.
  async function checkPassword(client, email, password, user) {
    const hash = user?.passwordHash ?? DUMMY_PASSWORD_HASH;
    const matches = await passwords.verify(client, password, hash);
    const now = accountOf(email);
    const unchanged = now?.id === user?.id && (now?.passwordHash ?? DUMMY_PASSWORD_HASH) === hash;
    return unchanged ? { user: now, matches } : checkPassword(client, email, password, now);
  }

  post('/api/auth/login', async (ctx) => {
    const body = await ctx.body();
    const email = requireText(body, 'email', { error: 'Enter your email and password.', max: 254 });
    const password = requireText(body, 'password', { error: 'Enter your email and password.', max: 128 });
    const account = accountOf(email);
    const attempt = wrongPasswords.countAttempt(email);
    const { user, matches } = await checkPassword(clientOf(ctx.req), email, password, account)
      .catch((error) => {
        wrongPasswords.forgive(attempt);
        throw error;
      });
    const notSet = passwordNotSet(user);
    if ((user && matches) || notSet) wrongPasswords.forgive(attempt);
    if (notSet) throw PASSWORD_NOT_SET();
    if (!user || !matches) {
      throw new ServiceError(401, 'Invalid email or password.', 'INVALID_CREDENTIALS');
    }
    if (user.banned) throw new ServiceError(403, 'This ULVARA account is suspended.', 'ACCOUNT_BANNED');
    if (!user.emailVerified) {
      const emailSent = sendsCode('verify-email', user.email);
      throw new ServiceError(403, 'Your email address is not verified.', 'EMAIL_NOT_VERIFIED', { emailSent });
    }
    if (user.loginCodeRequired) {
      // The code is tried only with this token, so that only whoever passed the password step can
      // spend its tries; it is kept by its hash and goes with the code.
      const loginToken = `usi_${randomBytes(32).toString('base64url')}`;
      codes.send('login', user.email, { holder: loginToken });
      return { status: 200, body: { loginRequired: true, email: user.email, loginToken } };
    }
    return signedIn(user);
  });

  post('/api/auth/login/confirm', async (ctx) => {
    const body = await ctx.body();
    const email = emailField(body);
    const right = codes.check('login', email, codeField(body), { holder: isText(body.loginToken) ? body.loginToken : '' });
    const user = users.byEmail(email);
    if (!right || !user) throw INVALID_CODE('sign-in');
    if (user.banned) throw new ServiceError(403, 'This ULVARA account is suspended.', 'ACCOUNT_BANNED');
    return signedIn(user);
  });

  // Registers in one transaction, on the state as it is then; answers null when a registration
  // of the address changed its password since `checked` was read (the same form sent twice at
  // once), so that the password is compared again. Each registration's username goes with its
  // own code and is taken only when that code verifies the address; a name that an account
  // holds is refused whoever holds the address. When the address was registered with another
  // password, none stands once it is verified: a code that reaches the owner's inbox may come
  // from someone else's registration. A verified or suspended account changes in nothing, and
  // its code is withheld.
  const registerNow = service.db.transaction(({ email, username, passwordHash, checked, samePassword }) => {
    users.forgetExpiredRegistrations();
    const existing = users.byEmail(email);
    const pending = pendingAccount(existing);
    if (pending && pending.passwordHash !== checked?.passwordHash) return null;
    if (users.byUsername(username)) throw usernameTaken();
    const kept = !pending ? passwordHash : (samePassword ? pending.passwordHash : NO_PASSWORD);
    users.register({ email, username, passwordHash: kept });
    codes.send('verify-email', email, { carries: { username }, deliver: !existing || Boolean(pending) });
    return { status: 201, body: { email, message: 'If the details can be used to create an account, a six-digit verification code is on its way.' } };
  });

  post('/api/auth/register', async (ctx) => {
    const body = await ctx.body();
    const email = emailField(body);
    const password = newPasswordField(body);
    const username = usernameField(body.username);
    const client = clientOf(ctx.req);
    // Two hashes for every address, so that the answer takes as long whoever holds it: the new
    // password's, and a check of it against the password of a registration still pending.
    const passwordHash = await passwords.hash(client, password);
    let checked = pendingAccount(accountOf(email));
    let samePassword = await passwords.verify(client, password, checked?.passwordHash ?? DUMMY_PASSWORD_HASH);
    for (;;) {
      const reply = registerNow({ email, username, passwordHash, checked, samePassword });
      if (reply) return reply;
      checked = pendingAccount(users.byEmail(email));
      samePassword = await passwords.verify(client, password, checked.passwordHash);
    }
  });

  post('/api/auth/verify-email/request', async (ctx) => {
    const email = emailField(await ctx.body());
    const user = accountOf(email);
    codes.send('verify-email', email, { deliver: Boolean(pendingAccount(user)) });
    return { status: 200, body: { ok: true } };
  });

  // Verifying takes the username that came with the code; the reply tells when an account took
  // it meanwhile and which name the account has instead, to change in its profile.
  post('/api/auth/verify-email/confirm', async (ctx) => {
    const body = await ctx.body();
    const email = emailField(body);
    const carried = codes.check('verify-email', email, codeField(body));
    const user = accountOf(email);
    if (!carried || !user) throw INVALID_CODE('verification');
    if (user.emailVerified) return { status: 200, body: { ok: true } };
    const { user: verified, takenUsername } = users.verify(user.id, isText(carried.username) ? carried.username : null);
    return { status: 200, body: { ok: true, username: verified.username, ...(takenUsername === null ? {} : { takenUsername }) } };
  });

  post('/api/auth/password-reset/request', async (ctx) => {
    const email = emailField(await ctx.body());
    const user = accountOf(email);
    codes.send('password-reset', email, { deliver: Boolean(user && !user.banned) });
    return { status: 200, body: { ok: true } };
  });

  post('/api/auth/password-reset/confirm', async (ctx) => {
    const body = await ctx.body();
    const email = emailField(body);
    const password = newPasswordField(body);
    // Hashed before the code is checked, so that a refusal to hash now leaves the code good.
    const passwordHash = await passwords.hash(clientOf(ctx.req), password);
    const right = codes.check('password-reset', email, codeField(body));
    const user = accountOf(email);
    if (!right || !user || user.banned) throw INVALID_CODE('reset');
    service.db.transaction(() => endSignIns(service, users.update(user.id, { passwordHash })))();
    return { status: 200, body: { ok: true } };
  });

  post('/api/auth/refresh', async (ctx) => {
    const body = await ctx.body();
    const refreshToken = requireText(body, 'refreshToken', { error: 'A refresh token is required.', max: 256 });
    const rotated = sessions.rotate(refreshToken);
    const user = rotated && users.byId(rotated.userId);
    if (!user || user.banned) {
      if (user) endSignIns(service, user);
      throw new ServiceError(401, 'Your session expired. Sign in again.', 'SESSION_EXPIRED');
    }
    return { status: 200, body: rotated.tokens };
  });

  router.add('GET', '/api/auth/me', (ctx) => {
    const { user } = requireUser(ctx);
    return { status: 200, body: { user: publicUser(user) } };
  });

  router.add('GET', '/api/auth/publisher', (ctx) => {
    const { user } = requireUser(ctx);
    return {
      status: 200,
      body: { listed: user.listedPublisher, role: user.role, reviewEmailConfigured: false },
    };
  });

  // Ends the session of the bearer token, or of a refresh token sent in the body. An expired
  // bearer token gets a 401, so that the page renews it and the session is really ended rather
  // than left to its refresh token.
  post('/api/auth/logout', async (ctx) => {
    const body = await ctx.body();
    const family = isText(body.refreshToken) ? sessions.familyOfRefresh(body.refreshToken) : null;
    if (family) {
      sessions.revokeFamily(family);
      return { status: 200, body: { ok: true } };
    }
    const token = bearerToken(ctx.req);
    const session = token && sessions.verifyAccess(token);
    if (!session) throw new ServiceError(401, UNAUTHORIZED.error, UNAUTHORIZED.code);
    sessions.revokeFamily(session.family);
    return { status: 200, body: { ok: true } };
  });

  post('/api/auth/sessions/revoke', (ctx) => {
    const { user } = requireUser(ctx);
    return { status: 200, body: { ok: true, revoked: endSignIns(service, user) } };
  });
}
