// What the top-bar menus lead to: the support topics shown in the support dialog and the
// places in the Profile view that the Friends entries scroll to.
//
//   supportTopic('downloads')   // { title: 'Downloads & installation', text: '…' }
//   friendsTarget('add')        // { selector: '#friend-search-form', block: 'center', focus: '#friend-search-input' }

/** @typedef {{ title: string, text: string }} SupportTopic */
/** @typedef {{ selector: string, block: ScrollLogicalPosition, focus?: string }} FriendsTarget */

/** @type {ReadonlyMap<string, SupportTopic>} */
export const SUPPORT_TOPICS = new Map([
  ['getting-started', {
    title: 'Getting started',
    text: 'Start in Discover to explore approved games. Add games to your Library, then use Download to install them on this PC. Overview brings you back to your workspace.',
  }],
  ['account', {
    title: 'Account & security',
    text: 'Your ULVARA ID is used for your profile, collection and friends. Use a unique password, keep your verification codes private and never share your password or session details with anyone.',
  }],
  ['downloads', {
    title: 'Downloads & installation',
    text: 'Downloads appear in the Downloads section. If a transfer is interrupted, use Resume when available. Make sure you have enough free disk space and keep the Launcher open while an installation is being prepared.',
  }],
  ['friends', {
    title: 'Friends & community',
    text: 'Open Friends → Add a friend to search for a username and send a request. Incoming requests appear under Friend requests in your profile. Accepted friends appear in your Friends list. Live chat and online presence are not available in this Launcher build yet.',
  }],
  ['troubleshooting', {
    title: 'Troubleshooting',
    text: 'If something fails, first check your internet connection, restart ULVARA Launcher and retry the action. For game installation issues, check available disk space and confirm the game archive has finished downloading. Never share passwords, verification codes or session tokens when reporting a problem.',
  }],
  ['contact', {
    title: 'Contact & report a problem',
    text: 'A verified support email address or in-app ticket form is not configured in this Launcher build yet. When reporting an issue, include the Launcher version, system version, what you clicked, the exact error message and steps to reproduce it. Remove personal data and never attach passwords or session tokens.',
  }],
]);

/** @type {ReadonlyMap<string, FriendsTarget>} */
export const FRIENDS_TARGETS = new Map([
  ['list', { selector: '#friend-list-panel', block: 'center' }],
  ['add', { selector: '#friend-search-form', block: 'center', focus: '#friend-search-input' }],
  ['requests', { selector: '#friend-requests-heading', block: 'center' }],
  ['profile', { selector: '#profile', block: 'start' }],
]);

/** @param {string | undefined} key */
export const supportTopic = (key) => (key === undefined ? null : SUPPORT_TOPICS.get(key) ?? null);

/** @param {string | undefined} action */
export const friendsTarget = (action) => (action === undefined ? null : FRIENDS_TARGETS.get(action) ?? null);
