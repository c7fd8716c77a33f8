// The native side of the bridge for browser tests: answers the page's `ulvara-bridge-request`
// events (ui/app/BRIDGE.md) from a fake native in the test process, so that the credential
// store survives page reloads and the test can read what the page stored and logged.
//
//   const native = createFakeNative();
//   await installFakeBridge(context, native);

const BINDING = '__ulvaraFakeShell';

export async function installFakeBridge(context, native) {
  const readies = [];
  await context.exposeBinding(BINDING, async (_source, requestText) => {
    const request = JSON.parse(requestText);
    if (request.kind === 'ready') {
      readies.push(Date.now());
      return null;
    }
    try {
      const value = request.kind === 'invoke'
        ? await native.invoke(request.cmd, request.args)
        : await native.op(request.op, request.args);
      return JSON.stringify({ id: request.id, ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ id: request.id, ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) });
    }
  });
  await context.addInitScript(({ binding }) => {
    window.addEventListener('ulvara-bridge-request', async (event) => {
      const answer = await window[binding](event.detail);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-response', { detail: answer }));
    });
    window.addEventListener('ulvara-bridge-ready', () => { window[binding](JSON.stringify({ kind: 'ready' })); });
  }, { binding: BINDING });
  // Application events reach every page of the context as the shell sends them.
  native.setEmitter?.((event, payload) => {
    for (const page of context.pages()) {
      page.evaluate((detail) => window.dispatchEvent(new CustomEvent('ulvara-bridge-event', { detail })), JSON.stringify({ event, payload }))
        .catch(() => {});
    }
  });
  return { readies };
}
