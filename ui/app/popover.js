// Popovers that stay inside the window. One opens below its anchor when it fits there, else
// above it when it fits between the anchor and the top bar, else below with the page scrolled
// up under it when the page can scroll that far and the anchor stays in sight; failing all
// three it opens on the roomier side, cut to that room and scrolling inside. Sideways it is
// moved off the frame's sidebar, which stays at the window's left edge while the page scrolls
// under it, and off the window's right edge.
//
//   popoverPlacement({ anchorTop: 530, anchorBottom: 564, height: 420, windowHeight: 640, ceiling: 90, scrollRoom: 0 });
//   // { side: 'above', maxHeight: null, scrollBy: 0 }
//   popoverShift({ left: 84, right: 374, wall: 248, windowWidth: 960 });   // 172: moved right
//   const stop = keepInWindow(menu, summary);   // while the menu is open; stop() when it closes

// Between the anchor and the popover, and between the popover and the window's edge.
const GAP_PX = 5;
const MARGIN_PX = 8;

/**
 * @typedef {object} PopoverRoom
 * @property {number} anchorTop the anchor's edges in the window
 * @property {number} anchorBottom
 * @property {number} height the popover's whole height
 * @property {number} windowHeight
 * @property {number} ceiling where the top bar ends in the window (0 when it is out of sight)
 * @property {number} scrollRoom how far the page can still scroll down
 */

/**
 * @param {PopoverRoom} room
 * @returns {{ side: 'below' | 'above', maxHeight: number | null, scrollBy: number }} maxHeight null: no cut
 */
export function popoverPlacement({ anchorTop, anchorBottom, height, windowHeight, ceiling, scrollRoom }) {
  const below = windowHeight - MARGIN_PX - (anchorBottom + GAP_PX);
  const above = anchorTop - GAP_PX - MARGIN_PX - ceiling;
  if (height <= below) return { side: 'below', maxHeight: null, scrollBy: 0 };
  if (height <= above) return { side: 'above', maxHeight: null, scrollBy: 0 };
  const short = Math.ceil(height - below);
  if (short <= scrollRoom && anchorTop - short >= MARGIN_PX) return { side: 'below', maxHeight: null, scrollBy: short };
  return below >= above
    ? { side: 'below', maxHeight: Math.max(0, Math.floor(below)), scrollBy: 0 }
    : { side: 'above', maxHeight: Math.max(0, Math.floor(above)), scrollBy: 0 };
}

// The right edge of the frame's sidebar, fixed at the window's left; 0 without one.
function sidebarEdge() {
  const sidebar = document.querySelector('.sidebar');
  if (!sidebar || getComputedStyle(sidebar).position !== 'fixed') return 0;
  return Math.max(0, sidebar.getBoundingClientRect().right);
}

/**
 * How far to move a popover sideways (positive: to the right) from where it opens, so that it
 * lies between the wall (the right edge of what stays at the window's left) and the window's
 * right edge; a popover too wide for both keeps clear of the wall.
 * @param {{ left: number, right: number, wall: number, windowWidth: number }} box
 */
export function popoverShift({ left, right, wall, windowWidth }) {
  const leftmost = wall + MARGIN_PX;
  const rightmost = windowWidth - MARGIN_PX;
  if (left < leftmost) return leftmost - left;
  if (right > rightmost) return Math.max(leftmost - left, rightmost - right);
  return 0;
}

/**
 * Places `popover` beside `anchor` now and whenever its content or the window changes size,
 * until the answered function is called. The popover opens above with the class `opens-above`;
 * a cut sets its largest height.
 * @param {HTMLElement} popover
 * @param {HTMLElement} anchor
 * @returns {() => void}
 */
export function keepInWindow(popover, anchor) {
  const stop = () => {
    observer.disconnect();
    removeEventListener('resize', place);
    popover.classList.remove('opens-above');
    popover.style.removeProperty('max-height');
    popover.style.removeProperty('translate');
  };
  const place = () => {
    // A popover taken out of the page with its row places nothing any more.
    if (!popover.isConnected) {
      stop();
      return;
    }
    // Measured where it opens by default: below, whole, unmoved.
    popover.classList.remove('opens-above');
    popover.style.removeProperty('max-height');
    popover.style.removeProperty('translate');
    const style = getComputedStyle(popover);
    const borders = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
    const ownLimit = parseFloat(style.maxHeight);
    const whole = popover.scrollHeight + borders;
    const box = anchor.getBoundingClientRect();
    const page = /** @type {Element} */ (document.scrollingElement);
    const { side, maxHeight, scrollBy } = popoverPlacement({
      anchorTop: box.top,
      anchorBottom: box.bottom,
      height: Number.isFinite(ownLimit) ? Math.min(whole, ownLimit) : whole,
      windowHeight: innerHeight,
      ceiling: Math.max(0, document.querySelector('.topbar')?.getBoundingClientRect().bottom ?? 0),
      scrollRoom: page.scrollHeight - page.clientHeight - page.scrollTop,
    });
    popover.classList.toggle('opens-above', side === 'above');
    if (maxHeight !== null) popover.style.maxHeight = `${maxHeight}px`;
    if (scrollBy > 0) page.scrollTop += scrollBy;
    const edges = popover.getBoundingClientRect();
    const shift = popoverShift({ left: edges.left, right: edges.right, wall: sidebarEdge(), windowWidth: document.documentElement.clientWidth });
    if (shift !== 0) popover.style.translate = `${shift}px 0`;
  };
  // Content that arrives later (a menu filled once its answers come) grows the box.
  const observer = new ResizeObserver(place);
  place();
  observer.observe(popover);
  addEventListener('resize', place);
  return stop;
}
