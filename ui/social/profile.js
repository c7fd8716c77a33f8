// The social area's profile module (only what the account settings call, until it lands).

import { session } from '../app/state.js';

// The signed-in user's identity in the top bar: the photo, else the initial letter.
export function renderProfileIdentity() {
  const target = document.getElementById('profile-shortcut');
  if (!target) return;
  const user = session.currentUser;
  const letter = (typeof user?.username === 'string' ? user.username.charAt(0) : '').toUpperCase() || 'U';
  target.replaceChildren();
  if (typeof user?.avatar_url === 'string' && user.avatar_url !== '') {
    const image = document.createElement('img');
    image.alt = '';
    image.referrerPolicy = 'no-referrer';
    image.addEventListener('error', () => { target.textContent = letter; });
    image.src = user.avatar_url;
    target.append(image);
  } else {
    target.textContent = letter;
  }
}

export async function loadProfile() {}
