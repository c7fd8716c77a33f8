#!/usr/bin/env node
// Serves a built interface folder the way the shell serves its embedded files:
// path fallbacks to the page, a fresh style nonce per page, the content security policy of
// ui/packaging/ as a header (with the nonce and the script hash sources; scripts carry it too,
// for the workers), and the page pointed at a development account service, as development and
// test runs of the shell do.
//
//   node tests/ui/page-server.js --dist ui/dist --account-service http://127.0.0.1:8787 [--port 0]
//   → first line "listening http://127.0.0.1:PORT"

import http from 'node:http';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve, extname, sep } from 'node:path';
import { randomBytes } from 'node:crypto';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import {
  loadRelease, configuredPolicy, servedPolicy, policyText, scriptHashSource, injectStyleNonce, rewriteAccountServiceMeta,
} from '../../ui/packaging/policy.js';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

function readTable(distDir) {
  const table = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else table.set(`/${relative(distDir, path).split(sep).join('/')}`, readFileSync(path));
    }
  };
  walk(distDir);
  if (!table.has('/index.html')) throw new Error(`${distDir} holds no index.html: build the interface first (node ui/build.mjs)`);
  return table;
}

// Serving steps 1 to 3: the table key for a request path.
export function lookupPath(table, requestPath) {
  let path;
  try {
    path = decodeURIComponent(requestPath.replace(/\/+$/, ''));
  } catch {
    path = '';
  }
  const components = path.split('/').filter((part) => part.length > 0);
  const key = components.length === 0 ? '/index.html' : `/${components.join('/')}`;
  for (const candidate of [key, `${key}.html`, `${key}/index.html`, '/index.html']) {
    if (table.has(candidate)) return candidate;
  }
  return null;
}

export async function startPageServer({ distDir, accountServiceUrl, updateServiceUrl, port = 0, host = '127.0.0.1' }) {
  const release = loadRelease();
  const table = readTable(resolve(distDir));
  const scriptSources = [...table].filter(([path]) => path.endsWith('.js')).map(([, bytes]) => scriptHashSource(bytes));
  const configured = configuredPolicy(release, { accountServiceUrl, updateServiceUrl });
  const served = [];

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://page.invalid');
    const key = lookupPath(table, url.pathname);
    if (!key || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('Not found');
      return;
    }
    let body = table.get(key);
    const headers = { 'content-type': CONTENT_TYPES[extname(key)] ?? 'application/octet-stream', 'x-content-type-options': 'nosniff', 'cache-control': 'no-store' };
    // Workers run under their script's own policy, so every script carries the page's.
    if (key.endsWith('.js')) headers['content-security-policy'] = policyText(servedPolicy(configured, { scriptSources }));
    if (key.endsWith('.html')) {
      const nonce = randomBytes(16).toString('base64');
      let html = rewriteAccountServiceMeta(body.toString('utf8'), accountServiceUrl ?? release.accountServiceUrl);
      const injected = injectStyleNonce(html, release.styleNoncePlaceholder, nonce);
      html = injected.html;
      const policy = policyText(servedPolicy(configured, { styleNonces: injected.count > 0 ? [nonce] : [], scriptSources }));
      headers['content-security-policy'] = policy;
      served.push({ path: url.pathname, nonce, policy });
      body = Buffer.from(html);
    }
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const { port: boundPort } = server.address();
  return {
    url: `http://${host}:${boundPort}`,
    served,
    close: () => new Promise((done) => { server.close(() => done()); server.closeAllConnections(); }),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { values } = parseArgs({
    options: {
      dist: { type: 'string', default: 'ui/dist' },
      'account-service': { type: 'string' },
      port: { type: 'string', default: '0' },
    },
  });
  const running = await startPageServer({ distDir: values.dist, accountServiceUrl: values['account-service'], port: Number(values.port) });
  console.log(`listening ${running.url}`);
}
