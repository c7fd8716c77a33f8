// Limits over a sliding window, shared by the one-time codes and the wrong-password budget: at
// most `limit` events in any `windowMs`; past it, a 429 says when the oldest counted event
// leaves the window.

import { ServiceError } from './http.js';

export function minutesText(ms) {
  const count = Math.max(1, Math.ceil(ms / 60000));
  return count === 1 ? '1 minute' : `${count} minutes`;
}

// `times`: the events still in the window, oldest first. Answers the milliseconds until one more
// is allowed, 0 when it is allowed now.
export function waitPastLimit(times, limit, windowMs, now) {
  return times.length < limit ? 0 : times[times.length - limit] + windowMs - now;
}

// The 429 for a wait, its text made by `text(wait)`.
export function tooMany(text, code, wait) {
  return new ServiceError(429, text(wait), code, { retryAfterSeconds: Math.ceil(wait / 1000) });
}
