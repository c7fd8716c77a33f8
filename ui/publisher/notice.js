// The Publisher view's notice line, which the workspace and the release dialog both write.

/**
 * @param {string} message
 * @param {boolean} [isError]
 */
export function showPublisherNotice(message, isError = false) {
  const notice = document.getElementById('publisher-notice');
  if (!notice) return;
  notice.textContent = message;
  notice.classList.toggle('error', isError);
}
