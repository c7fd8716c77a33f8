import test from 'node:test';
import assert from 'node:assert/strict';
import tls from 'node:tls';
import { once } from 'node:events';
import { createPhotoChecker, fetchPhoto, isPublicAddress, photoUrl, PHOTO_ERRORS } from './photo-check.js';

test('addresses of this machine or its networks are not public, in every IPv4 and IPv6 form', () => {
  const cases = [
    ['0.0.0.0', false], ['127.0.0.1', false], ['127.1.2.3', false], ['10.1.2.3', false], ['172.16.0.1', false],
    ['172.31.255.255', false], ['192.168.1.4', false], ['169.254.169.254', false], ['100.64.0.1', false],
    ['::', false], ['::1', false], ['::ffff:127.0.0.1', false], ['::ffff:7f00:1', false], ['::ffff:a00:1', false],
    ['::127.0.0.1', false], ['::7f00:1', false], ['fc00::1', false], ['fd12:3456::1', false], ['fe80::1', false],
    ['febf::1', false], ['fec0::1', false], ['not an address', false],
    ['93.184.216.34', true], ['172.32.0.1', true], ['100.128.0.1', true], ['::ffff:93.184.216.34', true],
    ['2606:4700::1111', true],
  ];
  for (const [address, expected] of cases) assert.equal(isPublicAddress(address), expected, address);
  for (const host of ['[::ffff:127.0.0.1]', '[::7f00:1]', '[fd00::5]', '127.1', '0x7f.1', '2130706433']) {
    assert.equal(photoUrl(`https://${host}/me.png`), null, host);
  }
});

test('a name is refused when any of its addresses is not public, and one that does not resolve cannot be loaded', async () => {
  const answers = {
    'loopback.example': [{ address: '127.0.0.1', family: 4 }],
    'mixed.example': [{ address: '93.184.216.34', family: 4 }, { address: '10.0.0.7', family: 4 }],
    'mapped.example': [{ address: '::ffff:127.0.0.1', family: 6 }],
    'link-local.example': [{ address: 'fe80::1', family: 6 }],
    'nowhere.example': [],
  };
  const asked = [];
  const lookup = async (host, options) => {
    asked.push([host, options.all]);
    if (host === 'fails.example') throw Object.assign(new Error('not found'), { code: 'ENOTFOUND' });
    return answers[host];
  };
  const photos = createPhotoChecker({ lookup });
  const refusal = async (url) => {
    try {
      await photos.check(url);
      return null;
    } catch (error) {
      return [error.code, error.message];
    }
  };
  for (const host of ['loopback.example', 'mixed.example', 'mapped.example', 'link-local.example']) {
    assert.deepEqual(await refusal(`https://${host}/me.png`), ['INVALID_AVATAR_URL', PHOTO_ERRORS.notHttps], host);
  }
  for (const host of ['nowhere.example', 'fails.example']) {
    assert.deepEqual(await refusal(`https://${host}/me.png`), ['AVATAR_UNREACHABLE', PHOTO_ERRORS.unreachable], host);
  }
  assert.deepEqual(asked.map(([host]) => host), [...Object.keys(answers).filter((host) => host !== 'nowhere.example'), 'nowhere.example', 'fails.example']);
  assert.ok(asked.every(([, all]) => all === true), 'every address of the name is judged');
});

test('the photo is fetched from the address that was checked, with the host name kept for the certificate', async () => {
  // A TLS listener that notes the name each handshake asks for, then refuses it.
  const names = [];
  const server = tls.createServer({
    SNICallback: (name, done) => {
      names.push(name);
      done(new Error('no certificate here'));
    },
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  try {
    // The name has no address anywhere (.invalid): only the pinned one can reach the listener.
    const url = new URL(`https://photos.invalid:${server.address().port}/me.png`);
    assert.equal(await fetchPhoto(url, { address: '127.0.0.1', family: 4 }), null);
    assert.deepEqual(names, ['photos.invalid']);
  } finally {
    server.close();
  }
});
