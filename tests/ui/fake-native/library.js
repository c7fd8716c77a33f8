// The installed-games list as the native side answers it: `state.installed` holds InstalledGame
// records in list order; tests set it with `setInstalled`.

export function commands(state) {
  return {
    get_installed_games: () => state.installed.map((game) => ({ ...game })),
  };
}

export function controls(state) {
  return {
    /** @param {Array<Record<string, string>>} games */
    setInstalled(games) { state.installed = games.map((game) => ({ ...game })); },
    installed: () => state.installed.map((game) => ({ ...game })),
  };
}
