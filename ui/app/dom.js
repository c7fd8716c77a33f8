// Small element builders every view shares. Texts always go in as text, never as markup.

/**
 * The one empty-state element of every list: a paragraph of class `profile-empty`.
 * @param {string} text
 */
export function emptyNote(text) {
  const note = document.createElement('p');
  note.className = 'profile-empty';
  note.textContent = text;
  return note;
}

/**
 * An element with classes and an optional text.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {string} [className]
 * @param {string} [text]
 * @returns {HTMLElementTagNameMap[K]}
 */
export function element(tag, className = '', text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
