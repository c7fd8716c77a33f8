// A stand-in for the native side of the bridge in tests: the session commands with
// the credential store's own checks and texts, the front-end error log, and scripted failures.
// Used by the node unit tests directly and by the browser tests behind the fake bridge.
//
// Further command groups live in tests/ui/fake-native/, one module per area, each exporting
// `commands(state)`: an object of command bodies over the shared `state` (which they may extend
// with their own members), and optionally `controls(state)`: test helpers merged into the fake.

const encoder = new TextEncoder();
const byteLength = (text) => encoder.encode(text).length;

function requireText(cmd, args, key) {
  if (typeof args?.[key] !== 'string') {
    throw `invalid args \`${key}\` for command \`${cmd}\`: expected a string`;
  }
  return args[key];
}

import { FAKE_COMMAND_GROUPS } from './fake-native/index.js';

const SESSION_COMMANDS = new Set(['get_session_credentials', 'set_session_credentials', 'set_session_token', 'clear_session_token']);

export function createFakeNative({ stored = null, serviceUrl = null } = {}) {
  // The credential entry's stored text (a session JSON or a bare token), or null.
  let storedText = stored === null ? null : JSON.stringify(stored);
  const calls = [];
  const frontendErrors = [];
  const failures = new Map();
  const holds = new Map();

  // What the command groups share: the installed games first of all, the development service
  // (for downloads) and `emit`, which sends an application event to the page.
  const state = { installed: [], pickerAnswers: [], serviceUrl, emit: null };

  const commands = {
    get_session_credentials() {
      if (storedText === null) return null;
      try {
        const value = JSON.parse(storedText);
        if (typeof value === 'object' && value !== null && typeof value.accessToken === 'string') {
          return { accessToken: value.accessToken, refreshToken: value.refreshToken ?? null };
        }
      } catch {
        // Not JSON: the whole text is a bare token.
      }
      return { accessToken: storedText, refreshToken: null };
    },
    set_session_credentials(args) {
      const accessToken = requireText('set_session_credentials', args, 'accessToken');
      const refreshToken = requireText('set_session_credentials', args, 'refreshToken');
      const accessBytes = byteLength(accessToken);
      const refreshBytes = byteLength(refreshToken);
      if (accessBytes < 1 || accessBytes > 2048 || refreshBytes < 40 || refreshBytes > 128) {
        throw 'Invalid session credentials.';
      }
      storedText = JSON.stringify({ accessToken, refreshToken });
      return null;
    },
    set_session_token(args) {
      const token = requireText('set_session_token', args, 'token');
      const bytes = byteLength(token);
      if (bytes < 1 || bytes > 2048) throw 'Invalid session token.';
      storedText = token;
      return null;
    },
    clear_session_token() {
      storedText = null;
      return null;
    },
    log_frontend_error(args) {
      frontendErrors.push(requireText('log_frontend_error', args, 'message'));
      return null;
    },
  };

  const controls = {};
  for (const group of FAKE_COMMAND_GROUPS) {
    Object.assign(commands, group.commands(state));
    Object.assign(controls, group.controls?.(state));
  }

  // Shell operations (ui/app/BRIDGE.md): pickers answer what the test scripted (then cancel),
  // notifications are granted, no update.
  const operations = {
    'event.listen': () => null,
    'window.is_visible': () => true,
    'dialog.open': () => (state.pickerAnswers.length > 0 ? state.pickerAnswers.shift() : null),
    'notification.is_permission_granted': () => true,
    'notification.request_permission': () => 'granted',
    'notification.notify': () => null,
    'updater.check': () => null,
    'updater.download_and_install': () => null,
  };
  for (const group of FAKE_COMMAND_GROUPS) Object.assign(operations, group.operations?.(state));
  const ops = [];

  async function op(name, args = {}) {
    ops.push({ op: name, args });
    const operation = operations[name];
    if (!operation) throw `${name} is not allowed.`;
    return operation(args);
  }

  // The shell runs the session commands one at a time, in the order the page called them.
  let sessionCommands = Promise.resolve();
  function invoke(cmd, args = {}) {
    calls.push({ cmd, args });
    if (!SESSION_COMMANDS.has(cmd)) return perform(cmd, args);
    const run = sessionCommands.then(() => perform(cmd, args));
    sessionCommands = run.catch(() => {});
    return run;
  }

  async function perform(cmd, args) {
    if (holds.has(cmd)) await holds.get(cmd);
    if (failures.has(cmd)) {
      const { text, times } = failures.get(cmd);
      if (times <= 1) failures.delete(cmd);
      else failures.set(cmd, { text, times: times - 1 });
      throw text;
    }
    const command = commands[cmd];
    if (!command) throw `Unknown command ${cmd}`;
    return command(args);
  }

  return {
    ...controls,
    state,
    invoke,
    op,
    ops,
    calls,
    frontendErrors,
    commandNames: () => calls.map((call) => call.cmd),
    storedText: () => storedText,
    // The bridge's way to send an application event (a name and its payload) to the page.
    setEmitter(emit) { state.emit = emit; },
    storedSession: () => commands.get_session_credentials(),
    setStored(session) { storedText = session === null ? null : JSON.stringify(session); },
    setStoredText(text) { storedText = text; },
    // The next pickers answer these paths in turn (null: the user cancels).
    answerPickers(...answers) { state.pickerAnswers.push(...answers); },
    // The next `times` calls of the command fail with the text.
    fail(cmd, text, times = 1) { failures.set(cmd, { text, times }); },
    // The shell operation answers with `body(args)` from now on (it may throw a text).
    setOperation(name, body) { operations[name] = body; },
    // Calls of the command wait until the returned release function runs.
    hold(cmd) {
      let release;
      holds.set(cmd, new Promise((resolve) => { release = resolve; }));
      return () => { holds.delete(cmd); release(); };
    },
  };
}
