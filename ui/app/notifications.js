// Stub until the notification centre lands.

/** @param {{ title: string, body?: string, type?: string }} _notice */
export function notify(_notice) {}
