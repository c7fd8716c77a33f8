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
 * Runs `action` on a click on the dialog's backdrop: a press that both began and ended there
 * while the dialog was open. The dialog's own padding is the dialog element too: only a point
 * beyond its box lies outside it. A press that began before the dialog opened, or inside its
 * content (a text selection dragged out), or the second press of a double click whose first
 * opened the dialog, closes nothing.
 * @param {HTMLDialogElement} dialog
 * @param {() => void} action
 * @param {AbortSignal} [signal]
 */
export function onBackdropClick(dialog, action, signal) {
  /** @param {MouseEvent} event */
  const outside = (event) => {
    if (event.target !== dialog) return false;
    const box = dialog.getBoundingClientRect();
    return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
  };
  let pressedOutside = false;
  // A click count above one continues a click sequence that began before this press.
  dialog.addEventListener('mousedown', (event) => { pressedOutside = event.detail <= 1 && outside(event); }, { signal });
  dialog.addEventListener('close', () => { pressedOutside = false; }, { signal });
  dialog.addEventListener('click', (event) => {
    const began = pressedOutside;
    pressedOutside = false;
    if (began && outside(event)) action();
  }, { signal });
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

/**
 * Puts exactly `children` into `parent`, in their order, moving only what is out of place: an
 * element that stays is never taken out, so a press that began on it still ends on it.
 * @param {Element} parent
 * @param {Element[]} children
 */
export function placeChildren(parent, children) {
  const wanted = new Set(children);
  for (const child of [...parent.children]) {
    if (!wanted.has(child)) child.remove();
  }
  let next = parent.firstElementChild;
  for (const child of children) {
    if (child === next) next = next.nextElementSibling;
    else parent.insertBefore(child, next);
  }
}

/**
 * Sets a text only where it differs, so an unchanged text costs no layout.
 * @param {Node} node
 * @param {string} text
 */
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** @type {WeakMap<Element, number>} */
const placing = new WeakMap();

/** @type {WeakMap<Element, number>} */
const inSight = new WeakMap();

/** @type {Set<Element>} */
const measured = new Set();

// Put on a long list's new children that begin beyond the window; the style sheets lay these out
// only when they come near. A child that starts out skipped is laid out twice in its first frame
// when it turns out to be in sight, so those the window shows go without it.
const LAID_OUT_WHEN_NEAR = 'laid-out-when-near';

// How many of the first children begin inside the window: what a keystroke must place at once
// for the window to show the right rows. Read after a frame, when the layout is already done; a
// list that ends inside the window tells nothing about a longer one and leaves the count alone.
// A child the window shows is laid out in full from then on, whatever marked it: one placed
// before anything was counted, or one kept in its place while the rows before it went. Left to
// be laid out when near, a child in sight may be drawn as an empty frame.
/** @param {Element} parent */
function measureInSight(parent) {
  // A list in a hidden view has no boxes to count.
  if (parent.getClientRects().length === 0) return;
  let count = 0;
  /** @type {Element[]} */
  const shown = [];
  for (const child of parent.children) {
    const box = child.getBoundingClientRect();
    if (box.top >= window.innerHeight) {
      inSight.set(parent, count);
      break;
    }
    if (box.bottom > 0 && child.classList.contains(LAID_OUT_WHEN_NEAR)) shown.push(child);
    count += 1;
  }
  // After the reading, so that no box is read from a layout changed by the marks taken off.
  for (const child of shown) child.classList.remove(LAID_OUT_WHEN_NEAR);
}

let measureDue = false;
const measureAfterFrame = () => {
  if (measureDue) return;
  measureDue = true;
  requestAnimationFrame(() => setTimeout(() => {
    measureDue = false;
    for (const parent of measured) measureInSight(parent);
  }, 0));
};

/**
 * `placeChildren` for a long list: the children the window shows (as counted after earlier frames;
 * `perFrame` before any) are placed at once, then at most `perFrame` more at each following
 * frame, so a keystroke that brings back a thousand rows lays out only those in sight before it
 * is painted. Children shown already further down wait with the rest when fewer of them stay
 * than come new: each would be laid out again in its new place at every step; where most of the
 * list stays it stays whole, since taking it out costs more. With no limit per frame every child
 * already in `parent` stays, so a press that began on one still ends on it. The list reads in
 * the final order at every frame. A later call, or anything else writing the list meanwhile,
 * ends the placing. `placed` runs after every step with the children that step brought in.
 * @param {Element} parent
 * @param {Element[]} children
 * @param {number} perFrame
 * @param {(added: Element[]) => void} [placed]
 */
export function placeChildrenOverFrames(parent, children, perFrame, placed) {
  const call = (placing.get(parent) ?? 0) + 1;
  placing.set(parent, call);
  if (measured.size === 0) {
    // Scrolling or resizing changes which rows are in sight.
    window.addEventListener('scroll', measureAfterFrame, { capture: true, passive: true });
    window.addEventListener('resize', measureAfterFrame, { passive: true });
  }
  measured.add(parent);
  /** @param {Element[]} now */
  const step = (now) => {
    const added = now.filter((child) => child.parentElement !== parent);
    placeChildren(parent, now);
    placed?.(added);
    if (now.length === children.length) {
      measureAfterFrame();
      return;
    }
    // The next part goes in after this frame is painted, so each frame lays out one part.
    requestAnimationFrame(() => setTimeout(() => {
      // Another writer took the list meanwhile: what it shows stands.
      if (placing.get(parent) !== call || parent.firstElementChild !== children[0]) return;
      let room = perFrame;
      step(children.filter((child) => child.parentElement === parent || room-- > 0));
    }, 0));
  };
  const counted = inSight.get(parent);
  const sight = Math.min(perFrame, counted ?? perFrame);
  const keptOrInSight = children.filter((child, i) => child.parentElement === parent || i < sight);
  const keptBeyond = keptOrInSight.length - Math.min(sight, children.length);
  const newBeyond = children.length - keptOrInSight.length;
  const keptWait = Number.isFinite(perFrame) && keptBeyond < newBeyond;
  // Every child placed anew, including a kept one that waits, is marked for where it goes;
  // before anything has been counted, each waits to come near.
  children.forEach((child, i) => {
    if (child.parentElement !== parent || (keptWait && i >= sight)) child.classList.toggle(LAID_OUT_WHEN_NEAR, i >= (counted ?? 0));
  });
  step(keptWait ? children.slice(0, sight) : keptOrInSight);
}
