// A Web Storage in memory for the node tests: `values` holds what is stored, `writes` the keys
// written in order, and `refuse` makes every write fail as a full storage does.

export function memoryStorage(initial = {}) {
  const values = new Map(Object.entries(initial));
  /** @type {string[]} */
  const writes = [];
  return {
    values,
    writes,
    refuse: false,
    /** @param {string} key */
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    /** @param {string} key @param {unknown} value */
    setItem(key, value) {
      if (this.refuse) throw new Error('QuotaExceededError');
      writes.push(key);
      values.set(key, String(value));
    },
    /** @param {string} key */
    removeItem: (key) => { values.delete(key); },
  };
}
