// Scripted entries for tests that each apply to a number of requests: the first entry that
// matches a request is taken and counted, and leaves the queue once its count is used up.
//
//   const queue = createScriptedQueue();
//   queue.add({ path: '/api/x' }, 2);               // → its id
//   queue.take((entry) => entry.path === path);     // the entry, or null

export function createScriptedQueue() {
  let entries = [];
  let nextId = 1;

  return {
    // Queues `entry` for `times` requests; answers its id. `times` then counts what is left.
    add(entry, times = 1) {
      const queued = { ...entry, id: nextId++, times };
      entries.push(queued);
      return queued.id;
    },
    take(matches) {
      const entry = entries.find(matches);
      if (!entry) return null;
      entry.times -= 1;
      if (entry.times === 0) entries = entries.filter((other) => other !== entry);
      return entry;
    },
    entries: () => [...entries],
    clear() {
      entries = [];
    },
  };
}
