import test from 'node:test';
import assert from 'node:assert/strict';
import { serviceOrigin, accountServiceUrl, UNCONFIGURED_SERVICE_URL, appVersion, appInfo } from './config.js';

test('service origins: https anywhere, http only on loopback', () => {
  const cases = [
    ['https://account.ulvara.example', 'https://account.ulvara.example'],
    ['https://account.ulvara.example/', 'https://account.ulvara.example'],
    ['  https://a.example:8443  ', 'https://a.example:8443'],
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
    ['http://localhost:8787', 'http://localhost:8787'],
    ['http://[::1]:8787', 'http://[::1]:8787'],
    ['http://account.ulvara.example', null],
    ['https://a.example/api', null],
    ['https://a.example?x=1', null],
    ['javascript:alert(1)', null],
    ['', null],
    [undefined, null],
    ['not a url', null],
  ];
  for (const [input, expected] of cases) assert.equal(serviceOrigin(input), expected, String(input));
});

test('the base URL comes from the meta element, else an unreachable placeholder', () => {
  const docWith = (content) => ({
    querySelector: (selector) => {
      assert.equal(selector, 'meta[name="ulvara-account-service"]');
      return content === undefined ? null : { getAttribute: () => content };
    },
  });
  assert.equal(accountServiceUrl(docWith('http://127.0.0.1:9000')), 'http://127.0.0.1:9000');
  assert.equal(accountServiceUrl(docWith(undefined)), UNCONFIGURED_SERVICE_URL);
  assert.equal(accountServiceUrl(docWith('ftp://x')), UNCONFIGURED_SERVICE_URL);
});

test('the page carries the application version', () => {
  assert.equal(appVersion, '0.1.26');
  assert.deepEqual(appInfo, { version: '0.1.26' });
});
