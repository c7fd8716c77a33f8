// Scripted faults for tests: the next matching request(s) get a delay and/or a reply of the
// test's choosing instead of the real one (401, 5xx, HTML, no JSON, a dropped connection…).
//
//   faults.add({ method: 'POST', path: '/api/auth/login', kind: 'html', times: 1 });

import { ServiceError } from './http.js';

export const FAULT_KINDS = Object.freeze({
  unauthorized: { status: 401, contentType: 'application/json', body: JSON.stringify({ error: 'Unauthorized. Sign in again.', code: 'UNAUTHORIZED' }) },
  'server-error': { status: 503, contentType: 'application/json', body: '{}' },
  html: { status: 502, contentType: 'text/html; charset=utf-8', body: '<!doctype html><html><body><h1>502 Bad Gateway</h1></body></html>' },
  'not-json': { status: 200, contentType: 'text/plain; charset=utf-8', body: 'OK' },
  empty: { status: 200, contentType: 'application/json', body: '' },
  json: { status: 200, contentType: 'application/json', body: '{}' },
  drop: { drop: true },
  delay: {},
});

function matches(fault, method, path) {
  if (fault.method ? fault.method !== method : method === 'OPTIONS') return false;
  if (fault.path.endsWith('*')) return path.startsWith(fault.path.slice(0, -1));
  return fault.path === path;
}

export function createFaults() {
  let faults = [];
  let nextId = 1;

  // Checks a fault description from the control API and queues it; answers its id.
  function add(spec) {
    const kind = spec.kind ?? 'json';
    const preset = FAULT_KINDS[kind];
    if (!preset) throw new ServiceError(400, `Unknown fault kind ${kind}.`, 'INVALID_FAULT');
    if (typeof spec.path !== 'string' || !spec.path.startsWith('/')) {
      throw new ServiceError(400, 'A fault needs a path beginning with "/".', 'INVALID_FAULT');
    }
    const times = spec.times ?? 1;
    const delayMs = spec.delayMs ?? 0;
    if (!Number.isInteger(times) || times < 1 || !Number.isInteger(delayMs) || delayMs < 0 || delayMs > 60000) {
      throw new ServiceError(400, 'times must be 1 or more and delayMs 0 to 60000.', 'INVALID_FAULT');
    }
    let body = preset.body;
    if (spec.body !== undefined) body = typeof spec.body === 'string' ? spec.body : JSON.stringify(spec.body);
    const fault = {
      id: nextId++,
      method: spec.method ? String(spec.method).toUpperCase() : null,
      path: spec.path,
      times,
      delayMs,
      kind,
      reply: kind === 'delay' ? null : {
        drop: preset.drop === true,
        status: spec.status ?? preset.status,
        contentType: spec.contentType === undefined ? preset.contentType : spec.contentType,
        body,
      },
    };
    faults.push(fault);
    return fault.id;
  }

  // The fault for this request, counted as used, or null.
  function take(method, path) {
    const fault = faults.find((entry) => matches(entry, method, path));
    if (!fault) return null;
    fault.times -= 1;
    if (fault.times === 0) faults = faults.filter((entry) => entry !== fault);
    return fault;
  }

  return {
    add,
    take,
    list: () => faults.map(({ id, method, path, times, delayMs, kind }) => ({ id, method, path, times, delayMs, kind })),
    clear: () => { faults = []; },
  };
}
