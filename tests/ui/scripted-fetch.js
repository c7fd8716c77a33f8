// A fake fetch for the account client's tests: each request is answered by the first matching
// handler of a script (or by the default route table); every request is recorded.

export function json(status, body, headers = {}) {
  return new Response(body === undefined ? '' : JSON.stringify(body), {
    status, headers: { 'content-type': 'application/json', ...headers },
  });
}

export function createScriptedFetch(routes) {
  const requests = [];
  const queue = [];
  async function fetch(url, init = {}) {
    const request = {
      url,
      path: new URL(url).pathname,
      method: init.method ?? 'GET',
      headers: { ...init.headers },
      body: init.body,
      init,
    };
    requests.push(request);
    const index = queue.findIndex((entry) => entry.match(request));
    if (index >= 0) {
      const [entry] = queue.splice(index, 1);
      return entry.answer(request);
    }
    const route = routes[`${request.method} ${request.path}`];
    if (!route) throw new TypeError('Failed to fetch');
    return route(request);
  }
  return {
    fetch,
    requests,
    // The next request that matches is answered by `answer` (once).
    once(match, answer) {
      const test = typeof match === 'string' ? (request) => `${request.method} ${request.path}` === match : match;
      queue.push({ match: test, answer });
    },
    count: (method, path) => requests.filter((r) => r.method === method && r.path === path).length,
  };
}
