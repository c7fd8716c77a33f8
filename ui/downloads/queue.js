// Stub until the download queue lands on main.

/**
 * Queues the download (or, with `update`, the update) of a game.
 * @param {{ slug: string }} game
 * @param {HTMLButtonElement} [button]
 * @param {boolean} [update]
 */
export async function enqueueDownload(game, button, update = false) {
  void game; void button; void update;
}
