// The bridge script, injected into the isolated world "bridge" of the top frame only. It is
// the only code that can reach the native message handler; the page talks to it through DOM
// CustomEvents whose detail is JSON text (objects do not cross script worlds).
#pragma once

namespace ulvara::gtk {

inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "native";

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.native;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const respond = (answer) =>
    window.dispatchEvent(new CustomEvent('ulvara-bridge-response', { detail: JSON.stringify(answer) }));
  window.addEventListener('ulvara-bridge-request', (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try { request = JSON.parse(event.detail); } catch { return; }
    if (!request || typeof request !== 'object' || Array.isArray(request)) return;
    const id = request.id;
    post(request).then(
      (text) => {
        let value = null;
        try { value = JSON.parse(text); } catch { value = null; }
        respond({ id, ok: true, value });
      },
      (error) => respond({ id, ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
  });
  window.addEventListener('ulvara-bridge-ready', () => { post({ kind: 'ready' }).catch(() => {}); });
})();)JS";

// Dispatches one window event with a JSON text detail; run in the bridge world with the
// arguments `name` and `detail`, so no script text is ever built from data.
inline constexpr const char* kDispatchEventFunction =
    "window.dispatchEvent(new CustomEvent(name, { detail })); return 0;";

}  // namespace ulvara::gtk
