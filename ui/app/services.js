// The page's connections, created once: the shell bridge, the front-end error reporter and the
// account service client. Everything else reaches the native side and the service through these.

import { createBridge, windowTransport } from './bridge.js';
import { createErrorReporter } from './errors.js';
import { accountServiceUrl } from './config.js';
import { createAccountClient } from '../account/client.js';
import { session } from './state.js';

export const bridge = createBridge(windowTransport(window));

// The native command call: resolves with the JSON result, rejects with the text.
export const { invoke } = bridge;

export const reportFrontendError = createErrorReporter(invoke);

/** @type {() => void} */
let sessionLost = () => {};

/**
 * Who ends the account on the page when the service refuses to renew its session.
 * @param {() => void} handler
 */
export function whenSessionLost(handler) {
  sessionLost = handler;
}

export const { accountRequest, refreshSession } = createAccountClient({
  baseUrl: accountServiceUrl(document),
  fetch: (url, init) => window.fetch(url, init),
  invoke,
  session,
  sessionLost: () => sessionLost(),
});
