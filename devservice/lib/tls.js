// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with the
// openssl command for tests of the HTTPS path. Files in `folder`: ca.pem (the authority to
// trust), server.pem and server-key.pem (for the service). Existing files are reused.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

export function ensureTestCertificates(folder) {
  mkdirSync(folder, { recursive: true });
  const files = {
    ca: join(folder, 'ca.pem'),
    cert: join(folder, 'server.pem'),
    key: join(folder, 'server-key.pem'),
  };
  if (existsSync(files.ca) && existsSync(files.cert) && existsSync(files.key)) return files;

  openssl(['req', '-x509', ...EC_KEY, '-keyout', 'ca-key.pem', '-out', 'ca.pem', '-days', '7',
    '-subj', '/CN=ULVARA development CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], folder);
  openssl(['req', ...EC_KEY, '-keyout', 'server-key.pem', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], folder);
  writeFileSync(join(folder, 'server.ext'), [
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
    'basicConstraints=CA:FALSE',
    'keyUsage=critical,digitalSignature',
    'extendedKeyUsage=serverAuth',
    '',
  ].join('\n'));
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca-key.pem', '-set_serial', '2',
    '-days', '7', '-out', 'server.pem', '-extfile', 'server.ext'], folder);
  return files;
}

export function readTlsOptions(files) {
  return { cert: readFileSync(files.cert), key: readFileSync(files.key) };
}
