// Stand-in until the catalogue lands: a row that shows the game's title only.

/**
 * One catalogue row for a catalogue game record.
 * @param {Record<string, any>} game
 * @returns {HTMLElement}
 */
export function buildCatalogueRow(game) {
  const row = document.createElement('article');
  row.className = 'discover-game-card storefront-row';
  row.textContent = typeof game.title === 'string' && game.title ? game.title : 'Untitled game';
  return row;
}
