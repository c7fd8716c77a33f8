// The content security policy of the page and the shell's serving rules for index.html,
// as data and pure functions. One source for the build, the shell build
// (which reads release.json itself) and the browser-test server, which serves the page exactly
// as the shell does.
//
//   const release = loadRelease();
//   const configured = configuredPolicy(release, { accountServiceUrl: 'http://127.0.0.1:8787' });
//   const header = policyText(servedPolicy(configured, { styleNonces: [n], scriptSources: [h] }));

import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { serviceOrigin } from '../app/config.js';

/**
 * One directive of the content security policy.
 * @typedef {{ directive: string, sources: string[] }} PolicyDirective
 */

/**
 * release.json; "{accountServiceUrl}" and "{updateServiceUrl}" stand for those URLs in the policy.
 * @typedef {object} Release
 * @property {string} accountServiceUrl
 * @property {string} updateServiceUrl
 * @property {string} officialWebsiteUrl
 * @property {string} styleNoncePlaceholder
 * @property {PolicyDirective[]} contentSecurityPolicy
 */

export const RELEASE_FILE = new URL('./release.json', import.meta.url);

/**
 * @param {string | URL} [file]
 * @returns {Release}
 */
export function loadRelease(file = RELEASE_FILE) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

// The configured policy with the service base URLs filled in: a list of {directive, sources}.
/**
 * @param {Release} release
 * @param {{ accountServiceUrl?: string, updateServiceUrl?: string }} [overrides]
 * @returns {PolicyDirective[]}
 */
export function configuredPolicy(release, overrides = {}) {
  /** @type {Record<string, string>} */
  const values = {
    accountServiceUrl: overrides.accountServiceUrl ?? release.accountServiceUrl,
    updateServiceUrl: overrides.updateServiceUrl ?? release.updateServiceUrl,
  };
  for (const [name, value] of Object.entries(values)) {
    if (serviceOrigin(value) !== value) throw new Error(`${name} is not a service origin: ${value}`);
  }
  return release.contentSecurityPolicy.map(({ directive, sources }) => ({
    directive,
    sources: sources.map((source) => source.replace(/^\{(\w+)\}$/, (whole, name) => {
      if (!(name in values)) throw new Error(`Unknown policy placeholder ${whole}`);
      return values[name];
    })),
  }));
}

// Serving step 5: style-src gains 'self' and one nonce source per replaced
// placeholder; script-src is created with 'self' and the script hash sources. A directive
// gains nothing when there is nothing to add.
/**
 * @param {PolicyDirective[]} configured
 * @param {{ styleNonces?: string[], scriptSources?: string[] }} [additions]
 * @returns {PolicyDirective[]}
 */
export function servedPolicy(configured, { styleNonces = [], scriptSources = [] } = {}) {
  const policy = configured.map(({ directive, sources }) => ({ directive, sources: [...sources] }));
  if (styleNonces.length > 0) {
    let style = policy.find((entry) => entry.directive === 'style-src');
    if (!style) policy.push((style = { directive: 'style-src', sources: [] }));
    if (!style.sources.includes("'self'")) style.sources.unshift("'self'");
    style.sources.push(...styleNonces.map((nonce) => `'nonce-${nonce}'`));
  }
  if (scriptSources.length > 0) {
    policy.push({ directive: 'script-src', sources: ["'self'", ...scriptSources] });
  }
  return policy;
}

/** @param {PolicyDirective[]} policy */
export function policyText(policy) {
  return policy.map(({ directive, sources }) => [directive, ...sources].join(' ')).join('; ');
}

// "'sha256-<base64>'" of a script file's bytes.
/** @param {string | Uint8Array} bytes */
export function scriptHashSource(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// Replaces every style-nonce placeholder of the page; answers the page and how many it replaced.
/**
 * @param {string} html
 * @param {string} placeholder
 * @param {string} nonce
 */
export function injectStyleNonce(html, placeholder, nonce) {
  const parts = html.split(placeholder);
  return { html: parts.join(nonce), count: parts.length - 1 };
}

/** @param {string} text */
function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// What a development or test run of the shell does: point the page at another account service.
/**
 * @param {string} html
 * @param {string} url
 */
export function rewriteAccountServiceMeta(html, url) {
  if (serviceOrigin(url) !== url) throw new Error(`Not a service origin: ${url}`);
  const pattern = /(<meta name="ulvara-account-service" content=")[^"]*(">)/;
  if (!pattern.test(html)) throw new Error('The page has no ulvara-account-service meta element');
  return html.replace(pattern, (_, start, end) => `${start}${escapeAttribute(url)}${end}`);
}
