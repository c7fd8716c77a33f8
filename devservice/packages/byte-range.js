// The Range header of a package request: one range of bytes, or none.
//
//   parseRange('bytes=100-', 5000)  → { start: 100, end: 4999 }
//   parseRange('bytes=6000-', 5000) → { unsatisfiable: true }
//   parseRange('items=1-2', 5000)   → null (ignored, the whole package is sent)

export function parseRange(header, size) {
  if (typeof header !== 'string') return null;
  const found = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!found || (found[1] === '' && found[2] === '')) return null;
  if (found[1] === '') {
    // A suffix: the last N bytes.
    const length = Number(found[2]);
    if (length === 0) return { unsatisfiable: true };
    return { start: Math.max(0, size - length), end: size - 1 };
  }
  const start = Number(found[1]);
  const end = found[2] === '' ? Infinity : Number(found[2]);
  if (end < start) return null;
  if (start >= size) return { unsatisfiable: true };
  return { start, end: Math.min(end, size - 1) };
}
