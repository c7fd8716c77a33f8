// The account service client: `accountRequest` is the page's only way to the
// account service; it adds the bearer token, renews an expired session once (single flight)
// and turns every failure into an AccountError with a display text.
//
//   const { accountRequest } = createAccountClient({ baseUrl, fetch, invoke, session });
//   const { user } = await accountRequest('/api/auth/me');

/** @import { AccountReply, AccountRequest, AccountRequestOptions, Invoke, Session } from '../app/types.js' */

export const TEXTS = Object.freeze({
  network: 'Cannot connect to the ULVARA account service. Check your connection and try again.',
  notFound: 'This account-service endpoint is unavailable. The account service may need updating.',
  serverError: 'The ULVARA account service is temporarily unavailable. Try again later.',
  httpFailure: (/** @type {number} */ status) => `The account request failed (HTTP ${status}).`,
  unreadable: 'The ULVARA account service returned an unreadable response.',
  renewNetwork: 'Cannot connect to ULVARA to renew your session. Check your connection.',
  renewRetry: 'Session renewal is temporarily unavailable. Retry shortly.',
  renewExpired: 'Your session expired. Sign in again.',
  renewStore: 'Could not securely save the renewed ULVARA session. Retry to recover it.',
  renewSuperseded: 'Your session changed while it was being renewed. Try again.',
});

const REFRESH_PATH = '/api/auth/refresh';
const LOGIN_PATH = '/api/auth/login';

/**
 * @typedef {object} AccountErrorDetails
 * @property {string | null} [code] the service's error code, or ours ("NETWORK_ERROR", …)
 * @property {number} [status] the HTTP status of a failed reply
 * @property {boolean} [emailSent] whether the service sent a verification code with the failure
 */

export class AccountError extends Error {
  /**
   * @param {string} message the display text
   * @param {AccountErrorDetails} [details]
   */
  constructor(message, { code = null, status, emailSent } = {}) {
    super(message);
    this.name = 'AccountError';
    /** @type {string | null} */
    this.code = code;
    if (status !== undefined) this.status = status;
    if (emailSent !== undefined) this.emailSent = emailSent;
  }
}

// The page's session state, in memory only. `generation` counts the sessions this page has
// held: sign-in and sign-out advance it, a renewal does not. A request belongs to the
// generation it was sent in and is never repeated in another.
/** @returns {Session} */
export function createSession() {
  return { accessToken: null, refreshToken: null, pendingRefresh: null, currentUser: null, generation: 0 };
}

/**
 * A new session: the tokens of a sign-in or of the stored session.
 * @param {Session} session
 * @param {string | null} accessToken
 * @param {string | null} refreshToken
 */
export function beginSession(session, accessToken, refreshToken) {
  session.generation += 1;
  session.pendingRefresh = null;
  session.accessToken = accessToken;
  session.refreshToken = refreshToken;
}

/**
 * The session is over: its tokens are forgotten and its renewal, if one runs, is no one's.
 * @param {Session} session
 */
export function endSession(session) {
  session.generation += 1;
  session.pendingRefresh = null;
  session.accessToken = null;
  session.refreshToken = null;
}

/**
 * @param {unknown} value
 * @returns {value is string}
 */
const nonEmptyText = (value) => typeof value === 'string' && value.length > 0;
const isSuccess = (/** @type {number} */ status) => status >= 200 && status <= 299;

/** @param {Response} response */
async function bodyText(response) {
  try {
    return await response.text();
  } catch {
    return '';
  }
}

// A JSON body as an object; anything that does not parse, or parses to no object, is {}.
/**
 * @param {string} text
 * @returns {AccountReply}
 */
function parseObject(text) {
  try {
    const value = JSON.parse(text);
    return typeof value === 'object' && value !== null ? value : {};
  } catch {
    return {};
  }
}

/**
 * @param {number} status
 * @param {AccountReply} reply
 */
function httpFailure(status, reply) {
  let message;
  if (nonEmptyText(reply.error)) message = reply.error;
  else if (status === 404) message = TEXTS.notFound;
  else if (status >= 500) message = TEXTS.serverError;
  else message = TEXTS.httpFailure(status);
  let code = null;
  if (nonEmptyText(reply.code)) code = reply.code;
  else if (status === 404) code = 'ENDPOINT_NOT_FOUND';
  return new AccountError(message, { code, status, emailSent: reply.emailSent === true });
}

/**
 * @param {object} effects
 * @param {string} effects.baseUrl the service origin, without a trailing slash
 * @param {(url: string, init: RequestInit) => Promise<Response>} effects.fetch
 * @param {Invoke} effects.invoke
 * @param {Session} effects.session
 * @param {() => void} [effects.sessionLost] the service refused to renew the session
 * @returns {{ accountRequest: AccountRequest, refreshSession: () => Promise<void> }}
 */
export function createAccountClient({ baseUrl, fetch, invoke, session, sessionLost = () => {} }) {
  /**
   * @param {string} path
   * @param {AccountRequestOptions} options
   */
  async function send(path, options) {
    const { method, body, headers: extraHeaders, ...rest } = options;
    /** @type {Record<string, string>} */
    const headers = { 'content-type': 'application/json' };
    for (const [name, value] of Object.entries(extraHeaders ?? {})) headers[name.toLowerCase()] = value;
    if (session.accessToken) headers.authorization = `Bearer ${session.accessToken}`;
    try {
      return await fetch(baseUrl + path, { ...rest, method: method ?? 'GET', body, headers });
    } catch {
      throw new AccountError(TEXTS.network, { code: 'NETWORK_ERROR' });
    }
  }

  /** @type {AccountRequest} */
  async function accountRequest(path, options = {}) {
    const requestToken = session.accessToken;
    const { generation } = session;
    // Only a renewal of the session that sent the request may carry it again: after a sign-out
    // or another sign-in its 401 is final.
    const sameSession = () => session.generation === generation;
    let response = await send(path, options);
    const renewable = response.status === 401 && requestToken !== null && sameSession()
      && nonEmptyText(session.refreshToken) && path !== REFRESH_PATH && path !== LOGIN_PATH;
    if (renewable) {
      // A 401 to a token that has been replaced meanwhile is simply repeated with the new one.
      if (session.accessToken === requestToken) await refreshSession();
      if (sameSession() && session.accessToken !== null) {
        await bodyText(response);
        response = await send(path, options);
      }
    }
    const contentType = (response.headers.get('content-type') ?? '').toLowerCase();
    const isJson = contentType.includes('application/json');
    const text = await bodyText(response);
    const reply = isJson ? parseObject(text) : {};
    if (!isSuccess(response.status)) throw httpFailure(response.status, reply);
    if (!isJson) throw new AccountError(TEXTS.unreadable, { code: 'INVALID_SERVER_RESPONSE' });
    return reply;
  }

  async function renew() {
    // The renewal belongs to the session it started for: a sign-out or another sign-in while
    // it runs must neither be undone by storing its tokens nor lose the new session. A sign-out
    // forgets the tokens before it clears the stored session, so a renewal that answers during
    // the clear stores nothing.
    const startedWith = session.refreshToken;
    const { generation } = session;
    const superseded = () => session.generation !== generation || session.refreshToken !== startedWith;
    let response;
    try {
      response = await fetch(baseUrl + REFRESH_PATH, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ refreshToken: startedWith }),
      });
    } catch {
      throw new AccountError(TEXTS.renewNetwork, { code: 'NETWORK_ERROR' });
    }
    const reply = parseObject(await bodyText(response));
    const { status } = response;
    if (superseded()) throw new AccountError(TEXTS.renewSuperseded, { code: 'SESSION_CHANGED' });
    if (!isSuccess(status) || !nonEmptyText(reply.accessToken) || !nonEmptyText(reply.refreshToken)) {
      if (status === 401) {
        try {
          await invoke('clear_session_token');
        } catch {
          // The stored session is gone or unreachable; either way it is no longer used.
        }
        if (!superseded()) {
          endSession(session);
          sessionLost();
        }
      }
      const retryable = status === 409 || status >= 500;
      /** @type {string} */
      let message = retryable ? TEXTS.renewRetry : TEXTS.renewExpired;
      if (nonEmptyText(reply.error)) message = reply.error;
      let code = retryable ? 'REFRESH_RETRY' : 'SESSION_EXPIRED';
      if (nonEmptyText(reply.code)) code = reply.code;
      throw new AccountError(message, { code, status });
    }
    try {
      await invoke('set_session_credentials', { accessToken: reply.accessToken, refreshToken: reply.refreshToken });
    } catch {
      throw new AccountError(TEXTS.renewStore, { code: 'CREDENTIAL_STORE_ERROR' });
    }
    if (superseded()) throw new AccountError(TEXTS.renewSuperseded, { code: 'SESSION_CHANGED' });
    session.accessToken = reply.accessToken;
    session.refreshToken = reply.refreshToken;
  }

  /** @returns {Promise<void>} */
  function refreshSession() {
    if (session.pendingRefresh) return session.pendingRefresh;
    const pending = renew().finally(() => {
      if (session.pendingRefresh === pending) session.pendingRefresh = null;
    });
    session.pendingRefresh = pending;
    return pending;
  }

  return { accountRequest, refreshSession };
}
