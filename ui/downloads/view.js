// Stand-in until the downloads view lands: the store's Play buttons call this.

/**
 * Starts an installed game.
 * @param {{ [key: string]: unknown }} game anything with a slug
 * @param {HTMLButtonElement} [button]
 * @returns {Promise<void>}
 */
export async function launchInstalledGame(game, button) {}
