// CORS for the page: its origin is the shell's `app://…` origin, or a loopback http origin for
// browser tests and development. Other origins get no CORS headers (the browser refuses).

const LOOPBACK_ORIGIN = /^http:\/\/(127(\.\d{1,3}){3}|localhost|\[::1\])(:\d{1,5})?$/;
const APP_ORIGIN = /^app:\/\/[a-z0-9.-]*$/i;

export function createCorsPolicy(extraOrigins = []) {
  const extra = new Set(extraOrigins);
  const allowed = (origin) => typeof origin === 'string'
    && (APP_ORIGIN.test(origin) || LOOPBACK_ORIGIN.test(origin) || extra.has(origin));

  // Headers to add to a reply for this request's origin.
  function headers(req) {
    const { origin } = req.headers;
    if (!allowed(origin)) return { vary: 'origin' };
    return { 'access-control-allow-origin': origin, vary: 'origin' };
  }

  function preflightHeaders(req) {
    const base = headers(req);
    if (!base['access-control-allow-origin']) return base;
    const out = {
      ...base,
      'access-control-allow-methods': 'GET, POST, PUT, DELETE, OPTIONS',
      'access-control-allow-headers': 'content-type, authorization, range',
      'access-control-max-age': '600',
    };
    if (req.headers['access-control-request-private-network'] === 'true') {
      out['access-control-allow-private-network'] = 'true';
    }
    return out;
  }

  return { allowed, headers, preflightHeaders };
}
