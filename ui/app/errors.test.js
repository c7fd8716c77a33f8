import test from 'node:test';
import assert from 'node:assert/strict';
import {
  reportText, createErrorReporter, uncaughtErrorReport, rejectionReport, installErrorHandlers, errorDetail, failureText, messageOf,
} from './errors.js';

test('a caught failure is shown by its own text, never by its name or its object form', () => {
  const FALLBACK = 'Could not do it.';
  const named = new Error('Moon Miner 1.1 is no longer offered: the current version is 1.2.');
  named.name = 'AccountError';
  const throwing = { get message() { throw new Error('no message here'); } };
  const { proxy: revoked, revoke } = Proxy.revocable({}, {});
  revoke();
  // [what was caught, failureText, messageOf]: a bare text is the native side's, which only
  // failureText shows; the callers of the account service show their own text for it.
  const cases = [
    ['an error', named, named.message, named.message],
    ['an error of another kind', new TypeError('x is not a function'), 'x is not a function', 'x is not a function'],
    ['a native text', 'Download paused.', 'Download paused.', FALLBACK],
    ["the service's own text that begins with 'Error: '", new Error('Error: 42 is not allowed'), 'Error: 42 is not allowed', 'Error: 42 is not allowed'],
    ["a native text that begins with 'Error: '", 'Error: disk gone', 'Error: disk gone', FALLBACK],
    ['an object with a message', { message: 'plain object' }, 'plain object', 'plain object'],
    ['an object without one', { code: 'X' }, FALLBACK, FALLBACK],
    ['an object without a prototype', Object.create(null), FALLBACK, FALLBACK],
    ['an error without a message', new RangeError(), FALLBACK, FALLBACK],
    ['a message that is no text', { message: 42 }, FALLBACK, FALLBACK],
    ['a message whose getter throws', throwing, FALLBACK, FALLBACK],
    ['a revoked proxy', revoked, FALLBACK, FALLBACK],
    ['an empty text', '', FALLBACK, FALLBACK],
    ['a number', 42, FALLBACK, FALLBACK],
    ['null', null, FALLBACK, FALLBACK],
    ['undefined', undefined, FALLBACK, FALLBACK],
  ];
  for (const [name, caught, shown, message] of cases) {
    assert.equal(failureText(caught, FALLBACK), shown, `failureText: ${name}`);
    assert.equal(messageOf(caught, FALLBACK), message, `messageOf: ${name}`);
  }
  assert.equal(failureText(new Error()), '', 'no fallback: empty');
  assert.equal(messageOf(null), '', 'no fallback: empty');
});

test('a report of 5000 characters is cut to its first 4000', () => {
  const text = 'x'.repeat(3000) + 'y'.repeat(2000);
  assert.equal(reportText(text), text.slice(0, 4000));
  assert.equal(reportText('short'), 'short');
});

test('a cut never leaves half a surrogate pair', () => {
  const text = 'a'.repeat(3999) + '😀' + 'b';
  assert.equal(reportText(text), 'a'.repeat(3999));
});

test('values that cannot be converted still give a text', () => {
  assert.equal(reportText(Object.create(null)), '[object Object]');
  assert.equal(reportText(null), 'null');
});

test('the reporter calls log_frontend_error and swallows its failure', async () => {
  const calls = [];
  const report = createErrorReporter(async (cmd, args) => {
    calls.push([cmd, args]);
    throw 'native side not reachable';
  });
  assert.equal(report('boom'), undefined);
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(calls, [['log_frontend_error', { message: 'boom' }]]);
  const throwing = createErrorReporter(() => { throw new Error('sync'); });
  assert.doesNotThrow(() => throwing('x'));
});

test('uncaught errors name the file, line and column', () => {
  assert.equal(
    uncaughtErrorReport({ message: 'Uncaught TypeError: x is null', filename: 'app://ulvara/assets/index-1.js', lineno: 3, colno: 9 }),
    'Uncaught frontend error: Uncaught TypeError: x is null at app://ulvara/assets/index-1.js:3:9',
  );
});

test('rejections: an error whose stack lacks its message line (WebKit) gets its name and message first', () => {
  const webkit = new TypeError('x is not a function');
  webkit.stack = 'start@app://ulvara/assets/index-1.js:3:9\nglobal code@app://ulvara/assets/index-1.js:9:1';
  assert.equal(rejectionReport(webkit),
    'Unhandled promise rejection: TypeError: x is not a function\nstart@app://ulvara/assets/index-1.js:3:9\n' +
    'global code@app://ulvara/assets/index-1.js:9:1');
  const custom = new Error('Download paused.');
  custom.name = 'DownloadError';
  custom.stack = 'f@x.js:1:1';
  assert.equal(rejectionReport(custom), 'Unhandled promise rejection: DownloadError: Download paused.\nf@x.js:1:1');
  const noMessage = new RangeError();
  noMessage.stack = 'g@y.js:2:2';
  assert.equal(rejectionReport(noMessage), 'Unhandled promise rejection: RangeError\ng@y.js:2:2');
});

test('rejections: a plain text as is, an error by its stack, else its message', () => {
  assert.equal(rejectionReport('Download paused.'), 'Unhandled promise rejection: Download paused.');
  const withStack = new Error('m');
  withStack.stack = 'Error: m\n    at f (x.js:1:1)';
  assert.equal(rejectionReport(withStack), 'Unhandled promise rejection: Error: m\n    at f (x.js:1:1)');
  const noStack = new Error('only message');
  noStack.stack = '';
  assert.equal(rejectionReport(noStack), 'Unhandled promise rejection: only message');
  assert.equal(rejectionReport(undefined), 'Unhandled promise rejection: undefined');
  assert.equal(rejectionReport({ toString() { return 'obj'; } }), 'Unhandled promise rejection: obj');
});

test('the updater detail prefers stack, then message, then text', () => {
  assert.equal(errorDetail({ stack: 's', message: 'm' }), 's');
  assert.equal(errorDetail({ message: 'm' }), 'm');
  assert.equal(errorDetail('plain'), 'plain');
});

test('handlers report without preventing the default handling', () => {
  const target = new EventTarget();
  const reports = [];
  installErrorHandlers(target, (text) => reports.push(text));
  const errorEvent = new Event('error', { cancelable: true });
  Object.assign(errorEvent, { message: 'm', filename: 'f.js', lineno: 1, colno: 2 });
  target.dispatchEvent(errorEvent);
  const rejection = new Event('unhandledrejection', { cancelable: true });
  rejection.reason = 'text';
  target.dispatchEvent(rejection);
  assert.deepEqual(reports, ['Uncaught frontend error: m at f.js:1:2', 'Unhandled promise rejection: text']);
  assert.equal(errorEvent.defaultPrevented, false);
  assert.equal(rejection.defaultPrevented, false);
});
