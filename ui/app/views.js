// View switching rules of the page frame: which view a request shows, the crumb
// text, the access rights read from "/api/auth/publisher", and the table of view loaders that
// later Parts fill in (a view without a loader simply shows its section).
//
//   const { currentView, shown } = resolveView('publisher', access);   // shown: "discover"

export const VIEW_IDS = Object.freeze([
  'overview', 'discover', 'game-detail', 'cart', 'library', 'publisher', 'admin-review',
  'downloads', 'profile', 'messages', 'settings',
]);

// Steps 1 to 3 of `showView`: the view recorded as current and the view actually shown.
// A name that is no view of the page changes nothing (null).
/**
 * @param {string} requested
 * @param {{ isListedPublisher: boolean, isAdmin: boolean }} access
 * @returns {{ currentView: string, shown: string } | null}
 */
export function resolveView(requested, { isListedPublisher, isAdmin }) {
  if (!VIEW_IDS.includes(requested)) return null;
  const currentView = requested === 'publisher' && !isListedPublisher ? 'discover' : requested;
  const shown = currentView === 'admin-review' && !isAdmin ? 'discover' : currentView;
  return { currentView, shown };
}

/** @param {string} viewId */
export function crumbText(viewId) {
  return viewId.replace(/-/g, ' ').toUpperCase();
}

// Rights from the access check's answer; any other value of a key counts as false.
/** @param {any} reply the service's JSON reply, any value */
export function accessFromReply(reply) {
  return {
    listed: reply?.listed === true,
    admin: reply?.role === 'admin',
    reviewEmailConfigured: reply?.reviewEmailConfigured === true,
  };
}

// Loaders by view id, registered by the Parts that own the views' content.
export function createLoaderRegistry() {
  /** @type {Map<string, () => unknown>} */
  const loaders = new Map();
  return {
    /**
     * @param {string} viewId
     * @param {() => unknown} loader
     */
    register(viewId, loader) {
      if (!VIEW_IDS.includes(viewId)) throw new Error(`No view ${viewId}`);
      loaders.set(viewId, loader);
    },
    // Starts the view's loader, not awaited; each loader handles its own failures. Answers
    // what the loader answered (its promise), for a caller that acts once the view is filled.
    /** @param {string} viewId */
    start(viewId) {
      return loaders.get(viewId)?.();
    },
    has: (/** @type {string} */ viewId) => loaders.has(viewId),
  };
}
