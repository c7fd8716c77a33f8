// The page's own error reporting: uncaught errors and unhandled rejections go to
// the native log through `log_frontend_error`; reporting never raises a second error.
//
//   const report = createErrorReporter(bridge.invoke);
//   installErrorHandlers(window, report);

/** @import { Invoke } from './types.js' */

export const REPORT_LIMIT = 4000;

/** @param {unknown} value */
function safeString(value) {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

// The standard string conversion cut to its first 4000 UTF-16 code units. A high surrogate
// left without its pair at the cut is dropped, so the text stays valid Unicode for the log.
/** @param {unknown} value */
export function reportText(value) {
  let text = safeString(value);
  if (text.length <= REPORT_LIMIT) return text;
  text = text.slice(0, REPORT_LIMIT);
  const last = text.charCodeAt(text.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? text.slice(0, -1) : text;
}

/**
 * @param {Invoke} invoke
 * @returns {(value: unknown) => void}
 */
export function createErrorReporter(invoke) {
  return function reportFrontendError(value) {
    try {
      Promise.resolve(invoke('log_frontend_error', { message: reportText(value) })).catch(() => {});
    } catch {
      // Reporting must never fail to its caller.
    }
  };
}

/** @param {Pick<ErrorEvent, 'message' | 'filename' | 'lineno' | 'colno'>} event */
export function uncaughtErrorReport({ message, filename, lineno, colno }) {
  return `Uncaught frontend error: ${message} at ${filename}:${lineno}:${colno}`;
}

// An Error's stack as V8 writes it begins with "Name: message"; WebKit's holds the frames only,
// so the name and message go first unless the stack already begins with them.
/** @param {Error} error */
function errorText(error) {
  const head = safeString(error.name || 'Error') + (error.message ? `: ${safeString(error.message)}` : '');
  const stack = typeof error.stack === 'string' ? error.stack : '';
  if (!stack) return error.message ? safeString(error.message) : head;
  return stack.startsWith(head) ? stack : `${head}\n${stack}`;
}

/** @param {unknown} reason */
export function rejectionReport(reason) {
  let text;
  try {
    text = reason instanceof Error ? errorText(reason) : safeString(reason);
  } catch {
    text = safeString(reason);  // a getter that throws: reporting never raises a second error
  }
  return `Unhandled promise rejection: ${text}`;
}

// The error text used by "Updater failure: …": stack, else message, else text form.
/**
 * @param {any} error whatever was thrown
 * @returns {string}
 */
export function errorDetail(error) {
  return error?.stack || error?.message || safeString(error);
}

// The text a caught failure is shown with: a text as it came (the native side rejects with one),
// else the message the failure carries, else the caller's own. A failure is never turned into text
// whole, which would add its name ("Error: …") or give "[object Object]"; a message is shown as the
// service or the native side wrote it, even one that begins with "Error: ".
/**
 * @param {unknown} failure whatever was thrown or rejected
 * @param {string} [fallback] the caller's text for a failure that carries none
 * @returns {string}
 */
export function failureText(failure, fallback = '') {
  return typeof failure === 'string' && failure !== '' ? failure : messageOf(failure, fallback);
}

// The message a failure carries, else the fallback. A bare text counts as none: where the account
// service's messages are shown, a failed native call shows the caller's own text.
/**
 * @param {unknown} failure whatever was thrown or rejected
 * @param {string} [fallback]
 * @returns {string}
 */
export function messageOf(failure, fallback = '') {
  let message;
  try {
    message = typeof failure === 'object' && failure !== null ? /** @type {{ message?: unknown }} */ (failure).message : undefined;
  } catch {
    // A getter that throws leaves the failure without a message to show.
  }
  return typeof message === 'string' && message !== '' ? message : fallback;
}

/**
 * @param {Window} win
 * @param {(text: string) => void} report
 */
export function installErrorHandlers(win, report) {
  win.addEventListener('error', (event) => report(uncaughtErrorReport(event)));
  win.addEventListener('unhandledrejection', (event) => report(rejectionReport(event.reason)));
}
