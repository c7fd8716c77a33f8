// The control API for tests and development, under /__control/ (never reached by the page):
// reset, scripted faults, token expiry, the last code sent to an address, the request log,
// token lifetimes and account flags.

import { ServiceError, isText } from '../lib/http.js';
import { publicUser } from '../lib/users.js';
import { endSignIns } from '../lib/auth.js';

const USER_FLAGS = ['loginCodeRequired', 'banned', 'emailVerified', 'listedPublisher'];
const ROLES = ['player', 'publisher', 'admin'];

export function register(service) {
  const { control, faults, sessions, users, codes } = service;

  function userByEmail(email) {
    const user = isText(email) ? users.byEmail(email) : null;
    if (!user) throw new ServiceError(404, 'No account has that email address.', 'NOT_FOUND');
    return user;
  }

  control('POST', '/reset', () => {
    service.reset();
    return { body: { ok: true } };
  });

  // Body: one fault {method?, path, kind?, times?, delayMs?, status?, body?, contentType?}, or
  // {faults: [...]}. Kinds: unauthorized, server-error, html, not-json, empty, json, drop, delay.
  control('POST', '/faults', async (ctx) => {
    const body = await ctx.body();
    const specs = Array.isArray(body.faults) ? body.faults : [body];
    return { body: { ids: specs.map((spec) => faults.add(spec)) } };
  });
  control('GET', '/faults', () => ({ body: { faults: faults.list() } }));
  control('DELETE', '/faults', () => {
    faults.clear();
    return { body: { ok: true } };
  });

  // Body: {kind: "access" | "refresh" | "all", email?}: those tokens expire now.
  control('POST', '/expire', async (ctx) => {
    const body = await ctx.body();
    if (!['access', 'refresh', 'all'].includes(body.kind)) {
      throw new ServiceError(400, 'kind must be access, refresh or all.', 'INVALID_REQUEST');
    }
    const userId = body.email === undefined ? null : userByEmail(body.email).id;
    return { body: { expired: sessions.expire(body.kind, userId) } };
  });

  // ?email=…[&purpose=login|verify-email|password-reset]: the last code sent to that address.
  control('GET', '/codes/last', (ctx) => {
    const email = ctx.query.get('email');
    if (!email) throw new ServiceError(400, 'Give an email.', 'INVALID_REQUEST');
    const mail = codes.last(email, ctx.query.get('purpose'));
    if (!mail) throw new ServiceError(404, 'No code was sent to that address.', 'NOT_FOUND');
    return { body: mail };
  });

  control('GET', '/requests', () => ({ body: { requests: service.requests() } }));

  // Body: {accessTtlSeconds?, refreshTtlSeconds?} for tokens issued from now on.
  control('POST', '/config', async (ctx) => {
    const body = await ctx.body();
    const values = {};
    for (const key of ['accessTtlSeconds', 'refreshTtlSeconds']) {
      if (body[key] === undefined) continue;
      if (!Number.isInteger(body[key]) || body[key] < 1) throw new ServiceError(400, `${key} must be a whole number of seconds.`, 'INVALID_REQUEST');
      values[key] = body[key];
    }
    return { body: sessions.configure(values) };
  });

  // Body: {email, loginCodeRequired?, banned?, emailVerified?, listedPublisher?, role?}.
  control('POST', '/users', async (ctx) => {
    const body = await ctx.body();
    const found = userByEmail(body.email);
    const changes = {};
    for (const flag of USER_FLAGS) {
      if (body[flag] === undefined) continue;
      if (typeof body[flag] !== 'boolean') throw new ServiceError(400, `${flag} must be true or false.`, 'INVALID_REQUEST');
      changes[flag] = body[flag];
    }
    if (body.role !== undefined) {
      if (!ROLES.includes(body.role)) throw new ServiceError(400, `role must be one of ${ROLES.join(', ')}.`, 'INVALID_REQUEST');
      changes.role = body.role;
    }
    if (changes.emailVerified === true && !found.emailVerified) users.verify(found.id);
    const user = users.update(found.id, changes);
    if (user.banned) endSignIns(service, user);
    return { body: { ...publicUser(user), ...Object.fromEntries(USER_FLAGS.map((flag) => [flag, user[flag]])) } };
  });

  control('GET', '/routes', () => ({ body: { routes: service.router.list() } }));
}
