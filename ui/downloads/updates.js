// Stand-in until the game updates land: the catalogue load runs one tick of them.

/** One tick of the automatic game updates. */
export function runScheduledUpdateCheck() {}
