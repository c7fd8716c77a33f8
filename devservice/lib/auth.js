// Bearer authentication for route handlers: the signed-in user of a request, or a 401 in the
// words the page acts on (start-up clears a stored session on "unauthorized"); and the end of
// everything an account is signed in with.

import { ServiceError } from './http.js';

export const UNAUTHORIZED = Object.freeze({ error: 'Unauthorized. Sign in again.', code: 'UNAUTHORIZED' });

export function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Bearer (\S+)$/.exec(header);
  return match ? match[1] : null;
}

// { user, session } of the request's access token; throws 401 when there is none.
export function requireUser(ctx) {
  const token = bearerToken(ctx.req);
  const session = token && ctx.service.sessions.verifyAccess(token);
  const user = session && ctx.service.users.byId(session.userId);
  if (!user) throw new ServiceError(401, UNAUTHORIZED.error, UNAUTHORIZED.code);
  if (user.banned) {
    endSignIns(ctx.service, user);
    throw new ServiceError(403, 'This ULVARA account is suspended.', 'ACCOUNT_BANNED');
  }
  return { user, session };
}

// Ends every session of the account and every sign-in code step it has pending (its code and
// the token it is tried with): what a password change, a suspension and "Sign out all devices"
// do, so that no step begun before them goes on. Answers how many sessions there were.
export function endSignIns(service, user) {
  return service.db.transaction(() => {
    service.codes.withdraw('login', user.email);
    return service.sessions.revokeUser(user.id);
  })();
}
