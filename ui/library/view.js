// Stub until the library view lands.

export function renderLibrary() {}
