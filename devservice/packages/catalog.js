// The packages the service hands out, read from its data folder:
//
//   <data>/packages/<slug>.zip    the package bytes
//   <data>/packages/<slug>.json   optional: {"version": "1.0.0", "executable": "Game/Game.exe"}
//
// The SHA-256 of each file is computed once per size and modification time.

import { createHash } from 'node:crypto';
import { createReadStream } from 'node:fs';
import { mkdir, readFile, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';

const SLUG = /^[A-Za-z0-9._-]{1,80}$/;

// Never beginning with ".": the launcher's working folders begin so.
export const isSlug = (text) => typeof text === 'string' && SLUG.test(text) && !text.startsWith('.');

function sha256Of(path) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(path, { highWaterMark: 1 << 20 })
      .on('data', (chunk) => hash.update(chunk))
      .on('end', () => resolve(hash.digest('hex')))
      .on('error', reject);
  });
}

export function createCatalog(dataDir) {
  const folder = join(dataDir, 'packages');
  const digests = new Map();

  async function readMeta(slug) {
    try {
      const meta = JSON.parse(await readFile(join(folder, `${slug}.json`), 'utf8'));
      return meta && typeof meta === 'object' ? meta : {};
    } catch (error) {
      if (error.code === 'ENOENT') return {};
      throw error;
    }
  }

  // {slug, path, size, sha256, version, executable} or null when the slug has no package.
  async function find(slug) {
    if (!isSlug(slug)) return null;
    const path = join(folder, `${slug}.zip`);
    let info;
    try {
      info = await stat(path);
    } catch (error) {
      if (error.code === 'ENOENT') return null;
      throw error;
    }
    if (!info.isFile()) return null;
    const key = `${info.size}:${info.mtimeMs}`;
    let cached = digests.get(slug);
    if (!cached || cached.key !== key) {
      cached = { key, sha256: await sha256Of(path) };
      digests.set(slug, cached);
    }
    const meta = await readMeta(slug);
    return {
      slug,
      path,
      size: info.size,
      sha256: cached.sha256,
      version: typeof meta.version === 'string' ? meta.version : null,
      executable: typeof meta.executable === 'string' ? meta.executable : null,
    };
  }

  async function list() {
    await mkdir(folder, { recursive: true });
    const names = (await readdir(folder)).filter((name) => name.endsWith('.zip')).sort();
    const found = await Promise.all(names.map((name) => find(name.slice(0, -4))));
    return found.filter(Boolean);
  }

  return { folder, find, list };
}
