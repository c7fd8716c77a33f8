// The page's shared state, in page memory only: the session and the
// access state of the frame. Tokens never leave this object except through the native store.

import { createSession } from '../account/client.js';

export const session = createSession();

export const access = {
  isListedPublisher: false,
  isAdmin: false,
  reviewEmailConfigured: false,
  currentView: 'overview',
};
