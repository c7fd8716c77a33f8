// A small router: routes by method and path pattern ("/api/games/:slug/download"), with the
// decoded path parameters handed to the handler.
//
//   router.add('GET', '/api/games/:slug/download', async (ctx) => …);
//   const found = router.match('GET', '/api/games/a/download');   // { route, params } or …

import { ServiceError } from './http.js';

export const INVALID_PATH_TEXT = 'The request path is not valid.';

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function createRouter() {
  const routes = [];

  function add(method, pattern, handler) {
    const keys = [];
    const source = pattern.split('/').map((segment) => {
      if (!segment.startsWith(':')) return escapeRegExp(segment);
      keys.push(segment.slice(1));
      return '([^/]+)';
    }).join('/');
    routes.push({ method, pattern, regex: new RegExp(`^${source}$`), keys, handler });
  }

  // { handler, params } for a route; { allow } when only the method differs; null when none.
  function match(method, path) {
    const allow = [];
    for (const route of routes) {
      const found = route.regex.exec(path);
      if (!found) continue;
      if (route.method !== method) {
        allow.push(route.method);
        continue;
      }
      const params = Object.create(null);
      route.keys.forEach((key, index) => {
        try {
          params[key] = decodeURIComponent(found[index + 1]);
        } catch {
          throw new ServiceError(400, INVALID_PATH_TEXT, 'INVALID_PATH');
        }
      });
      return { handler: route.handler, params };
    }
    return allow.length > 0 ? { allow } : null;
  }

  const list = () => routes.map(({ method, pattern }) => `${method} ${pattern}`);

  return { add, match, list };
}
