import test from 'node:test';
import assert from 'node:assert/strict';
import { createAccountSettings, accountFields, SETTINGS_TEXTS } from './account-settings.js';
import { AccountError } from './client.js';

const player = { id: 1, username: 'player', email: 'player@ulvara.test', email_verified: true, avatar_url: '' };

// The account service, the native store and the page, each a scripted fake that records.
function fixture({ replies = {}, nativeFailure = null, confirmAnswer = true } = {}) {
  const events = [];
  const session = { accessToken: 'uat_1', refreshToken: 'urt_1', pendingRefresh: null, currentUser: player, generation: 1 };
  const settings = createAccountSettings({
    async accountRequest(path, options) {
      events.push(`request ${path} ${options.body}`);
      const reply = replies[path];
      if (typeof reply === 'function') return reply();
      if (reply instanceof Error) throw reply;
      return reply ?? { ok: true };
    },
    async invoke(cmd) {
      events.push(`native ${cmd}${session.accessToken === null ? ' (tokens forgotten)' : ''}`);
      if (nativeFailure) throw nativeFailure;
      return null;
    },
    session,
    confirm: async (message) => { events.push(`confirm ${message}`); return confirmAnswer; },
    withdrawAccess: () => events.push('withdraw access'),
    forgetAccountData: () => events.push('forget account data'),
    accountChanged: () => events.push(`account changed ${session.currentUser.username}`),
    warn: (text) => events.push(`warn ${text}`),
    ui: {
      profileNotice: (text, isError, field) => events.push(`notice ${text}${isError ? ' (error)' : ''}${field ? ` [${field}]` : ''}`),
      profileBusy: (busy) => events.push(`profile busy ${busy}`),
      revokeBusy: (busy) => events.push(`revoke busy ${busy}`),
      accountEmail: (text) => events.push(`email ${text}`),
      reportFailure: (text) => events.push(`failure ${text}`),
      showGate: (form, notice) => events.push(`gate ${form}: ${notice}`),
    },
  });
  return { settings, session, events };
}

const signedOut = (session) => session.accessToken === null && session.refreshToken === null && session.currentUser === null;

test('a saved profile becomes the current account and shows at once', async () => {
  const updated = { ...player, username: 'new_name', avatar_url: 'https://img.example/a.png' };
  const { settings, session, events } = fixture({ replies: { '/api/auth/profile': { user: updated } } });
  await settings.saveProfile({ username: 'new_name', avatarUrl: 'https://img.example/a.png' });
  assert.deepEqual(events, [
    'profile busy true', 'notice Saving…',
    'request /api/auth/profile {"username":"new_name","avatarUrl":"https://img.example/a.png"}',
    'account changed new_name', 'notice Profile updated.', 'profile busy false',
  ]);
  assert.equal(session.currentUser, updated);
});

test('a refused profile keeps the account and shows the service\'s text, else the default, as the error of the field it concerns', async () => {
  const photoText = 'The profile photo link does not point to a PNG, JPEG, GIF or WebP image.';
  const linkText = 'Use a public HTTPS link (https://…) of at most 1000 characters for the profile photo.';
  const cases = [
    [new AccountError(photoText, { code: 'AVATAR_NOT_IMAGE' }), `${photoText} (error) [avatarUrl]`],
    [new AccountError(linkText, { code: 'INVALID_AVATAR_URL' }), `${linkText} (error) [avatarUrl]`],
    [new AccountError('That username is already taken.', { code: 'USERNAME_TAKEN' }), 'That username is already taken. (error) [username]'],
    [new AccountError('', { code: 'X' }), `${SETTINGS_TEXTS.profileFailed} (error)`],
    [() => ({ user: null }), `${SETTINGS_TEXTS.profileFailed} (error)`],
  ];
  for (const [reply, notice] of cases) {
    const { settings, session, events } = fixture({ replies: { '/api/auth/profile': reply } });
    await settings.saveProfile({ username: 'abc', avatarUrl: '' });
    assert.equal(session.currentUser, player);
    assert.deepEqual(events.slice(-2), [`notice ${notice}`, 'profile busy false']);
  }
});

test('a profile reply that arrives after sign-out is not shown to the next account', async () => {
  let release;
  const { settings, session, events } = fixture({ replies: { '/api/auth/profile': () => new Promise((r) => { release = r; }) } });
  const saving = settings.saveProfile({ username: 'late', avatarUrl: '' });
  await null;
  session.currentUser = { ...player, id: 2, username: 'other' };
  release({ user: { ...player, username: 'late' } });
  await saving;
  assert.equal(session.currentUser.username, 'other');
  assert.ok(!events.some((event) => event.startsWith('account changed') || event.includes('Profile updated')));
});

test('a profile reply for the same account is shown although its record was replaced meanwhile', async () => {
  let release;
  const { settings, session, events } = fixture({ replies: { '/api/auth/profile': () => new Promise((r) => { release = r; }) } });
  const saving = settings.saveProfile({ username: 'second', avatarUrl: '' });
  await null;
  session.currentUser = { ...player, username: 'first' };
  release({ user: { ...player, username: 'second' } });
  await saving;
  assert.equal(session.currentUser.username, 'second');
  assert.ok(events.includes('notice Profile updated.'));
});

test('sign out ends the session at the service, clears the stored one and forgets the account', async () => {
  const { settings, session, events } = fixture();
  await settings.signOut();
  assert.deepEqual(events, [
    'request /api/auth/logout {}', 'native clear_session_token (tokens forgotten)', 'withdraw access', 'forget account data',
    'email Signed out', 'gate signed-out: You have signed out.',
  ]);
  assert.ok(signedOut(session));
  assert.equal(session.generation, 2, 'requests of the ended session are never repeated');
});

test('sign out goes on when the service cannot be reached, and sends nothing without a token', async () => {
  const unreachable = fixture({ replies: { '/api/auth/logout': new AccountError('Cannot connect', { code: 'NETWORK_ERROR' }) } });
  await unreachable.settings.signOut();
  assert.ok(unreachable.events.includes('warn ULVARA logout could not reach the server.'));
  assert.ok(signedOut(unreachable.session));

  const refused = fixture({ replies: { '/api/auth/logout': new AccountError('Server error', { code: 'SERVER' }) } });
  await refused.settings.signOut();
  assert.ok(!refused.events.some((event) => event.startsWith('warn')));

  const tokenless = fixture();
  tokenless.session.accessToken = null;
  await tokenless.settings.signOut();
  assert.equal(tokenless.events[0], 'native clear_session_token (tokens forgotten)');
});

test('sign out that cannot clear the stored session keeps everything as it was', async () => {
  const { settings, session, events } = fixture({ nativeFailure: 'Secret service unavailable' });
  await settings.signOut();
  assert.equal(events.at(-1), 'failure Could not clear the saved session: Secret service unavailable');
  assert.equal(session.accessToken, 'uat_1', 'the tokens forgotten for the clear are back');
  assert.equal(session.refreshToken, 'urt_1');
  assert.equal(session.generation, 1);
  assert.equal(session.currentUser, player);
  assert.ok(!events.includes('forget account data'));
});

test('sign out all devices asks first, revokes, clears and shows the gate', async () => {
  const { settings, session, events } = fixture();
  await settings.revokeAllSessions();
  assert.deepEqual(events, [
    'confirm Sign out ULVARA on every device? You will need to sign in again.', 'revoke busy true',
    'request /api/auth/sessions/revoke {}', 'native clear_session_token (tokens forgotten)', 'withdraw access', 'forget account data',
    'gate revoked: All sessions were revoked. Sign in again.', 'revoke busy false',
  ]);
  assert.ok(signedOut(session));
});

test('sign out all devices whose keyring clear fails still leaves: the sessions are dead at the service', async () => {
  const { settings, session, events } = fixture({ nativeFailure: 'The keyring is locked.' });
  await settings.revokeAllSessions();
  assert.deepEqual(events.slice(-4), [
    'withdraw access', 'forget account data',
    'gate revoked: All sessions were revoked, but the saved session could not be removed: The keyring is locked. Sign in again.',
    'revoke busy false',
  ]);
  assert.ok(signedOut(session));
});

test('a session the service refused to renew leaves as at sign-out; before the application opened, nothing happens', () => {
  const open = fixture();
  open.settings.sessionExpired();
  assert.deepEqual(open.events, ['withdraw access', 'forget account data', 'gate expired: Your session expired. Sign in again.']);
  assert.ok(signedOut(open.session));
  const starting = fixture();
  starting.session.currentUser = null;
  starting.settings.sessionExpired();
  assert.deepEqual(starting.events, []);
});

test('sign out all devices: cancelled sends nothing; a refused revoke keeps the account signed in', async () => {
  const cancelled = fixture({ confirmAnswer: false });
  await cancelled.settings.revokeAllSessions();
  assert.equal(cancelled.events.length, 1);

  const cases = [
    [{ replies: { '/api/auth/sessions/revoke': new AccountError('Cannot connect to the ULVARA account service.') } }, 'Cannot connect to the ULVARA account service.'],
    [{ replies: { '/api/auth/sessions/revoke': new AccountError('') } }, 'Could not revoke sessions.'],
  ];
  for (const [options, text] of cases) {
    const { settings, session, events } = fixture(options);
    await settings.revokeAllSessions();
    assert.deepEqual(events.slice(-2), [`failure ${text}`, 'revoke busy false']);
    assert.ok(!events.some((event) => event.startsWith('native')));
    assert.equal(session.currentUser, player);
    assert.equal(session.accessToken, 'uat_1');
  }
});

test('the account fields: e-mail, its verification status and the form values', () => {
  assert.deepEqual(accountFields(player), {
    email: 'player@ulvara.test', emailStatus: 'Email verified · player@ulvara.test', username: 'player', avatarUrl: '',
  });
  const unverified = accountFields({ id: 2, email: 'u@x.test', email_verified: false });
  assert.equal(unverified.emailStatus, 'Email not verified · some account features are restricted.');
  assert.deepEqual([unverified.username, unverified.avatarUrl], ['', '']);
});
