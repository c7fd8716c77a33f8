// Stand-in until the library view lands: the store re-renders it after loads and claims.

/** Rebuilds the library list and its detail pane. */
export function renderLibrary() {}
