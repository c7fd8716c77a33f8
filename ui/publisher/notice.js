// The Publisher view's notice line, which the workspace and the release dialog both write. The
// text of an action still under way stays when the view is shown again; what a finished action
// said goes then, since the list it is shown over has been read afresh.

// Whether the line tells an action still under way.
let underWay = false;

/**
 * @param {string} message
 * @param {boolean} [isError]
 */
export function showPublisherNotice(message, isError = false) {
  const notice = document.getElementById('publisher-notice');
  if (!notice) return;
  notice.textContent = message;
  notice.classList.toggle('error', isError);
  underWay = false;
}

/** @param {string} message a step of an action that goes on */
export function showPublisherProgress(message) {
  showPublisherNotice(message);
  underWay = true;
}

// The view is shown again.
export function settlePublisherNotice() {
  if (!underWay) showPublisherNotice('');
}
