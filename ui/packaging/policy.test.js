import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  loadRelease, configuredPolicy, servedPolicy, policyText, scriptHashSource, injectStyleNonce,
  rewriteAccountServiceMeta,
} from './policy.js';

const release = loadRelease();

test('the release policy is the configured one without the font-service origins', () => {
  assert.equal(
    policyText(configuredPolicy(release)),
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
      + "img-src 'self' asset: data: https: https://account.ulvara.example; "
      + 'connect-src https://account.ulvara.example https://updates.ulvara.example',
  );
  assert.equal(release.accountServiceUrl, 'https://account.ulvara.example');
});

test('a development run names its own account service in connect-src', () => {
  const policy = configuredPolicy(release, { accountServiceUrl: 'http://127.0.0.1:8787' });
  assert.deepEqual(policy.at(-1), {
    directive: 'connect-src',
    sources: ['http://127.0.0.1:8787', 'https://updates.ulvara.example'],
  });
  assert.throws(() => configuredPolicy(release, { accountServiceUrl: 'http://evil.example' }));
  assert.throws(() => configuredPolicy(release, { accountServiceUrl: 'https://a.example/' }));
});

test('served policy: nonce in style-src, script-src with self and the hash', () => {
  const served = servedPolicy(configuredPolicy(release), {
    styleNonces: ['123'], scriptSources: ["'sha256-abc='"],
  });
  const text = policyText(served);
  assert.match(text, /style-src 'self' 'unsafe-inline' 'nonce-123';/);
  assert.match(text, /; script-src 'self' 'sha256-abc='$/);
  assert.equal(policyText(servedPolicy(configuredPolicy(release))), policyText(configuredPolicy(release)));
});

test('style-src gains self when it lacks it', () => {
  const served = servedPolicy([{ directive: 'style-src', sources: ["'unsafe-inline'"] }], { styleNonces: ['9'] });
  assert.deepEqual(served[0].sources, ["'self'", "'unsafe-inline'", "'nonce-9'"]);
});

test('script hash source is the base64 SHA-256 of the bytes (53 characters for SHA-256)', () => {
  const bytes = Buffer.from('console.log(1)');
  const source = scriptHashSource(bytes);
  assert.equal(source, `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`);
  assert.equal(source.length, 53);
});

test('nonce placeholders are all replaced and counted', () => {
  const { html, count } = injectStyleNonce('<style nonce="__N__"></style><style nonce="__N__">', '__N__', '42');
  assert.equal(count, 2);
  assert.equal(html, '<style nonce="42"></style><style nonce="42">');
});

test('the account service meta is rewritten, and only to a service origin', () => {
  const page = '<meta name="ulvara-account-service" content="https://account.ulvara.example">';
  assert.equal(
    rewriteAccountServiceMeta(page, 'http://127.0.0.1:1'),
    '<meta name="ulvara-account-service" content="http://127.0.0.1:1">',
  );
  assert.throws(() => rewriteAccountServiceMeta(page, 'http://127.0.0.1:1/"><script>'));
  assert.throws(() => rewriteAccountServiceMeta('<p>', 'http://127.0.0.1:1'));
});
