// Records ordered by their `expiresAt`, soonest first: a binary heap that knows where each record
// sits, so that taking the expired ones or removing any one costs a logarithm of the count, never
// a walk over them all.
//
//   const queue = createExpiryQueue();
//   queue.add(record);                         // record.expiresAt: a number, fixed while queued
//   while (queue.first()?.expiresAt <= now) queue.remove(queue.first());

/** @typedef {{ expiresAt: number }} Expiring */

export function createExpiryQueue() {
  /** @type {Expiring[]} */
  const heap = [];
  /** @type {Map<Expiring, number>} */
  const slots = new Map();

  const place = (record, slot) => {
    heap[slot] = record;
    slots.set(record, slot);
  };

  function siftUp(slot) {
    const record = heap[slot];
    while (slot > 0) {
      const parent = (slot - 1) >> 1;
      if (heap[parent].expiresAt <= record.expiresAt) break;
      place(heap[parent], slot);
      slot = parent;
    }
    place(record, slot);
  }

  function siftDown(slot) {
    const record = heap[slot];
    for (;;) {
      let child = 2 * slot + 1;
      if (child >= heap.length) break;
      if (child + 1 < heap.length && heap[child + 1].expiresAt < heap[child].expiresAt) child += 1;
      if (heap[child].expiresAt >= record.expiresAt) break;
      place(heap[child], slot);
      slot = child;
    }
    place(record, slot);
  }

  return {
    /** @param {Expiring} record */
    add(record) {
      heap.push(record);
      siftUp(heap.length - 1);
    },
    /** @param {Expiring} record */
    remove(record) {
      const slot = slots.get(record);
      if (slot === undefined) return;
      slots.delete(record);
      const last = /** @type {Expiring} */ (heap.pop());
      if (slot === heap.length) return;
      place(last, slot);
      if (slot > 0 && last.expiresAt < heap[(slot - 1) >> 1].expiresAt) siftUp(slot);
      else siftDown(slot);
    },
    first: () => heap[0],
  };
}
