// The social area's part of the load order: its controls, its view loaders, the profile
// header after sign-in, and what sign-out forgets.

import { viewLoaders } from '../app/frame.js';
import { onSignOut } from '../app/account-scope.js';
import { followProfile, loadProfile, forgetProfile } from './profile.js';
import { wirePublicProfileDialog } from './public-profile.js';
import { wireFriendSearch, forgetFriendSearch } from './friends.js';
import { loadConversations, wireMessages, forgetMessages } from './messages.js';

export function wireSocial() {
  wirePublicProfileDialog();
  wireFriendSearch({ reload: loadProfile });
  wireMessages();
  viewLoaders.register('profile', loadProfile);
  viewLoaders.register('messages', loadConversations);
  followProfile();
  onSignOut(forgetMessages);
  onSignOut(forgetFriendSearch);
  onSignOut(forgetProfile);
}
