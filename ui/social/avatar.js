// The one avatar of every place that shows a person: the photo, or the initial letter when there
// is none or it cannot be loaded.
//
//   renderAvatar(document.getElementById('profile-shortcut'), session.currentUser);
//   renderAvatar(avatar, conversation, conversationLetter(conversation));

import { initialLetter, photoOf } from './people.js';

/** @import { Person } from '../app/types.js' */

/**
 * Fills the element with the person's photo, or with the letter when there is none or the photo
 * does not load.
 * @param {HTMLElement | null | undefined} target
 * @param {Person | null | undefined} person
 * @param {string} [letter] the person's initial unless given
 */
export function renderAvatar(target, person, letter = initialLetter(person)) {
  if (!target) return;
  target.replaceChildren();
  const photo = photoOf(person);
  target.classList.toggle('has-photo', photo !== null);
  if (photo === null) {
    target.textContent = letter;
    return;
  }
  const image = document.createElement('img');
  image.alt = '';
  image.referrerPolicy = 'no-referrer';
  image.addEventListener('error', () => {
    // A photo that fails after its place was filled again is no longer this place's to replace.
    if (image.parentNode !== target) return;
    image.remove();
    target.textContent = letter;
    target.classList.remove('has-photo');
  });
  image.src = photo;
  target.append(image);
}
