// The page's shared state (Part 5.101), in page memory only: the session of Part 5.110 and the
// access state of the frame. Tokens never leave this object except through the native store.

import { createSession } from '../account/client.js';

export const session = createSession();

export const access = {
  isListedPublisher: false,
  isAdmin: false,
  reviewEmailConfigured: false,
  currentView: 'overview',
};
