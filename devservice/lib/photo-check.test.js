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
});

test('special-purpose blocks that are not globally reachable are not public, nor their mapped forms', () => {
  const refused = [
    // documentation, benchmarking, reserved and broadcast, multicast, protocol assignments, 6to4 relays
    '192.0.2.1', '198.51.100.7', '203.0.113.255', '198.18.0.1', '198.19.255.254', '240.0.0.1', '255.255.255.255',
    '224.0.0.1', '239.255.255.250', '192.0.0.1', '192.0.0.170', '192.88.99.1', '0.1.2.3', '100.127.255.255',
    '::ffff:192.0.2.1', '::ffff:c633:6407', '::ffff:255.255.255.255', '::ffff:224.0.0.251',
    // NAT64, discard, the 2001::/23 blocks that are not routed, documentation, 6to4, segment IDs
    '64:ff9b::7f00:1', '64:ff9b::93.184.216.34', '64:ff9b:1::a00:1', '100::1', '2001::1', '2001:0:4136:e378::1',
    '2001:2::1', '2001:10::1', '2001:1::4', '2001:db8::1', '2001:db8:ffff::1', '2002:7f00:1::1', '2002:5db8:d822::1',
    '3fff::1', '3fff:fff::1', '5f00::1', 'ff02::1', 'ff0e::1', 'fd00::1', 'fe80::1%eth0',
  ];
  for (const address of refused) assert.equal(isPublicAddress(address, {}), false, address);
  const reachable = [
    '192.0.0.9', '192.0.0.10', '192.31.196.1', '192.52.193.1', '192.175.48.1', '198.17.255.255', '198.20.0.1',
    '223.255.255.255', '100.128.0.0', '2001:1::1', '2001:1::3', '2001:3::1', '2001:4:112::1', '2001:20::1', '2001:3f::1',
    '2001:200::1', '2620:4f:8000::1', '64:ff9c::1', '2003::1', '3ffe::1', '4000::1',
  ];
  for (const address of reachable) assert.equal(isPublicAddress(address, {}), true, address);
});

test("an address held by one of this machine's interfaces is refused, literal or resolved", async () => {
  const interfaces = {
    lo: [{ address: '127.0.0.1', family: 'IPv4' }, { address: '::1', family: 'IPv6' }],
    eth0: [{ address: '93.184.216.40', family: 'IPv4' }, { address: '2606:4700:10::6814:1', family: 'IPv6' }],
    down: undefined,
  };
  for (const address of ['93.184.216.40', '::ffff:93.184.216.40', '::ffff:5db8:d828', '2606:4700:10:0::6814:1', '2606:4700:10::6814:0001']) {
    assert.equal(isPublicAddress(address, interfaces), false, address);
  }
  assert.equal(isPublicAddress('93.184.216.41', interfaces), true, 'a neighbour is not this machine');
  for (const host of ['93.184.216.40', '[::ffff:93.184.216.40]', '[2606:4700:10::6814:1]']) {
    assert.equal(photoUrl(`https://${host}/me.png`, interfaces), null, host);
  }

  const lookups = [];
  const photos = createPhotoChecker({
    lookup: async (host) => {
      lookups.push(host);
      return [{ address: host === 'mine.example' ? '93.184.216.40' : '2606:4700:10::6814:1', family: host === 'mine.example' ? 4 : 6 }];
    },
    interfaces: () => interfaces,
  });
  for (const host of ['mine.example', 'mine-v6.example']) {
    await assert.rejects(photos.check(`https://${host}/me.png`), { code: 'INVALID_AVATAR_URL', message: PHOTO_ERRORS.notHttps }, host);
  }
  assert.deepEqual(lookups, ['mine.example', 'mine-v6.example'], 'refused before any connection');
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
