// Bearer authentication for route handlers: the signed-in user of a request, or a 401 in the
// words the page acts on (start-up clears a stored session on "unauthorized").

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
    ctx.service.sessions.revokeUser(user.id);
    throw new ServiceError(403, 'This ULVARA account is suspended.', 'ACCOUNT_BANNED');
  }
  return { user, session };
}
