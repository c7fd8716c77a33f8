// A form's own error line, in place of the web view's bubbles: a field that fails its checks is
// named by its rule ("Match the requested format" says none), and each field's error stands
// until that field changes, whatever is typed elsewhere. A long form keeps its line beside the
// field it speaks of, since a line at one end would be out of sight.
//
//   const errors = explainFieldErrors(form, { username: FIELD_RULES.username }, notice);
//   errors.set('avatarUrl', 'The profile photo could not be loaded from that link.');
//   explainFieldErrors(longForm, rules, line, { beside: true });

export const FIELD_RULES = Object.freeze({
  username: 'Choose a username of 3 to 20 letters, digits or underscores.',
  version: 'Use a version such as 1.2.0.',
  code: 'Enter the six-digit code from the email.',
});

/**
 * The errors of a form's fields, first come first shown.
 * @returns {{ set: (field: string, text: string) => void, changed: (field: string) => boolean, clear: () => void,
 *   text: () => string | null, field: () => string | null }}
 */
export function createFieldErrors() {
  /** @type {Map<string, string>} */
  const errors = new Map();
  return {
    set(field, text) {
      errors.set(field, text);
    },
    // Whether the field had an error, which is gone now.
    changed: (field) => errors.delete(field),
    clear() {
      errors.clear();
    },
    text: () => errors.values().next().value ?? null,
    // The field whose error shows.
    field: () => errors.keys().next().value ?? null,
  };
}

/**
 * Wires `form` so that its checks report in `line`: a field named in `rules` by its rule, any
 * other by the web view's own message; the first failing field takes the focus. While the line
 * shows such an error it carries the attribute `data-field-error` (the error look); a message
 * that the page writes there later ends it, and so does a reset of the form.
 * @param {HTMLFormElement} form
 * @param {Record<string, string>} rules the rule of a field, by its name
 * @param {HTMLElement} line
 * @param {{ beside?: boolean, rest?: () => void }} [options] `beside`: the line stands right after
 *   the field it speaks of (hidden while there is none), scrolled into sight with it; `rest`
 *   writes what the line says once no error stands (else it is emptied)
 * @returns {{ set: (field: string, text: string) => void }} an error from elsewhere (the
 *   service's answer) that belongs to a field
 */
export function explainFieldErrors(form, rules, line, { beside = false, rest } = {}) {
  const errors = createFieldErrors();
  /** @type {string | null} */
  let shown = null;
  /** @type {Element | null} */
  let marked = null;
  // The line goes after the field's control, which is told what describes it.
  const place = (/** @type {string | null} */ name) => {
    const control = name === null ? null : form.elements.namedItem(name);
    const next = control instanceof Element ? control : null;
    if (marked !== next) {
      marked?.removeAttribute('aria-invalid');
      marked?.removeAttribute('aria-describedby');
      if (next) {
        next.setAttribute('aria-invalid', 'true');
        if (line.id) next.setAttribute('aria-describedby', line.id);
        next.after(line);
      }
      marked = next;
    }
    line.hidden = next === null;
  };
  const show = () => {
    const text = errors.text();
    if (text !== null) {
      line.textContent = text;
      line.setAttribute('data-field-error', '');
    } else if (shown !== null) {
      line.removeAttribute('data-field-error');
      if (rest) rest();
      else line.textContent = '';
    }
    if (beside) place(errors.field());
    shown = text;
  };
  const inSight = () => {
    if (beside && shown !== null) line.scrollIntoView({ block: 'nearest' });
  };
  new MutationObserver(() => {
    if (shown === null || line.textContent === shown) return;
    errors.clear();
    shown = null;
    line.removeAttribute('data-field-error');
  }).observe(line, { childList: true, characterData: true, subtree: true });
  form.addEventListener('reset', () => {
    errors.clear();
    show();
  });

  // One check of the form reports every failing field in order within one task (microtasks
  // run between two of its events).
  let checking = false;
  form.addEventListener('invalid', (event) => {
    const field = /** @type {HTMLInputElement} */ (event.target);
    event.preventDefault();
    const first = !checking;
    if (first) {
      checking = true;
      setTimeout(() => { checking = false; });
      errors.clear();
      field.focus();
    }
    errors.set(field.name, rules[field.name] ?? field.validationMessage);
    show();
    if (first) inSight();
  }, true);
  const changed = (/** @type {Event} */ event) => {
    const name = /** @type {HTMLInputElement} */ (event.target).name;
    if (name && errors.changed(name)) show();
  };
  form.addEventListener('input', changed);
  form.addEventListener('change', changed);
  return {
    set(field, text) {
      errors.clear();
      errors.set(field, text);
      show();
      inSight();
    },
  };
}
