// The launcher's update service: the manifest of the newest published launcher release and
// its package, both meant to be served over HTTPS (--tls-dir).
//
//   GET /latest.json        → {version, notes, platforms: {"linux-x86_64": {url, signature}}}
//                              (signature: base64 of the package's minisign signature file)
//   GET /updates/:file      → the package
//
// Control (under /__control/):
//   POST /updates {version, notes?, file, signature?}   publishes <data>/updates/<file>; its
//        signature is the text given, else the file <file>.minisig beside it; null: unsigned

import { createReadStream } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { ServiceError, isText } from '../lib/http.js';
import { originOf } from '../lib/catalogue.js';

export const UPDATE_PLATFORMS = Object.freeze(['linux-x86_64', 'linux-aarch64']);
const FILE_NAME = /^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$/;

const notFound = (text) => new ServiceError(404, text, 'NOT_FOUND');

export function register(service) {
  const folder = join(service.dataDir, 'updates');
  let release = null;
  service.onReset(() => { release = null; });

  const packagePath = (file) => {
    if (!isText(file) || !FILE_NAME.test(file)) throw notFound('No such update package.');
    return join(folder, file);
  };

  service.router.add('GET', '/latest.json', (ctx) => {
    if (!release) throw notFound('No launcher release is published.');
    const origin = originOf(ctx.req);
    if (!origin) throw new ServiceError(400, 'The request names no usable host.', 'INVALID_REQUEST');
    const entry = { url: `${origin}/updates/${release.file}` };
    if (release.signature !== null) entry.signature = Buffer.from(release.signature, 'utf8').toString('base64');
    const platforms = Object.fromEntries(UPDATE_PLATFORMS.map((key) => [key, entry]));
    return { body: { version: release.version, notes: release.notes, platforms } };
  });

  service.router.add('GET', '/updates/:file', async (ctx) => {
    const path = packagePath(ctx.params.file);
    const info = await stat(path).catch(() => null);
    if (!info?.isFile()) throw notFound('No such update package.');
    ctx.res.writeHead(200, {
      'content-type': 'application/octet-stream',
      'content-length': info.size,
      'cache-control': 'no-store',
    });
    // Settles when the client goes away mid-file too, so that the file is closed.
    await pipeline(createReadStream(path), ctx.res);
  });

  service.control('POST', '/updates', async (ctx) => {
    const { version, notes = '', file, signature } = await ctx.body();
    if (!isText(version) || !isText(notes)) throw new ServiceError(400, 'version (and notes) must be text.', 'INVALID_REQUEST');
    const path = packagePath(file);
    if (!(await stat(path).catch(() => null))?.isFile()) throw new ServiceError(400, `No package ${file} in ${folder}.`, 'INVALID_REQUEST');
    let text = null;
    if (isText(signature)) text = signature;
    else if (signature === undefined) text = await readFile(`${path}.minisig`, 'utf8').catch(() => null);
    release = { version, notes, file, signature: text };
    return { body: { ok: true, signed: text !== null } };
  });
}
