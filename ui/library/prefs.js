// Stub until the library preferences land.

/** @type {{ lastPlayed?: Record<string, number> } & Record<string, unknown>} */
export const libraryPrefs = {};

export function saveLibraryPrefs() {}
