// The page's fixed settings: its version and the account service base URL.
// The base URL comes from `<meta name="ulvara-account-service">`, which the build fills from
// ui/packaging/release.json and which development and test runs rewrite when serving the page.
//
//   const baseUrl = accountServiceUrl(document);   // "https://account.ulvara.example"

export const appVersion = '0.1.26';
export const appInfo = Object.freeze({ version: appVersion });

export const ACCOUNT_SERVICE_META = 'ulvara-account-service';

// A base URL that names no reachable service: every request then fails as "cannot connect",
// which is what a page without a usable setting should show.
export const UNCONFIGURED_SERVICE_URL = 'https://account-service.invalid';

const LOOPBACK_HOSTS = new Set(['localhost', '[::1]']);

/** @param {string} hostname */
function isLoopbackHost(hostname) {
  return LOOPBACK_HOSTS.has(hostname) || /^127(\.\d{1,3}){3}$/.test(hostname);
}

// The text as a service origin ("scheme://host[:port]", no path, no trailing slash), or null.
// HTTPS is required except for loopback addresses, which development and tests use.
/**
 * @param {unknown} text
 * @returns {string | null}
 */
export function serviceOrigin(text) {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim().replace(/\/+$/, '');
  let url;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.origin !== trimmed) return null;
  if (url.protocol === 'https:') return url.origin;
  if (url.protocol === 'http:' && isLoopbackHost(url.hostname)) return url.origin;
  return null;
}

// The account service base URL named by the page's meta element.
/** @param {Document} doc */
export function accountServiceUrl(doc) {
  const meta = doc.querySelector(`meta[name="${ACCOUNT_SERVICE_META}"]`);
  return serviceOrigin(meta?.getAttribute('content')) ?? UNCONFIGURED_SERVICE_URL;
}
