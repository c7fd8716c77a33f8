#!/usr/bin/env node
// Builds the web interface into one folder that the shell embeds whole:
//   index.html, assets/index-<hash>.js, assets/hash-worker-<hash>.js, assets/index-<hash>.css,
//   assets/fonts/* (with licences).
//
//   node ui/build.mjs [--out DIR] [--account-service URL]
//
// --out defaults to ui/dist/; --account-service replaces the release account service base URL of
// ui/packaging/release.json in the page's meta element (development builds).

import { readFileSync, rmSync, mkdirSync, writeFileSync, copyFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';
import { assemblePage } from './page/assemble.js';
import { loadRelease } from './packaging/policy.js';
import { serviceOrigin } from './app/config.js';
import { FONT_FAMILIES, selectFontFaces } from './style/fonts.js';

/** @import { BuildOptions, Metafile, Plugin } from 'esbuild' */

const uiDir = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

const { values: options } = parseArgs({
  options: {
    out: { type: 'string', default: join(uiDir, 'dist') },
    'account-service': { type: 'string' },
  },
});

const release = loadRelease();
const outDir = resolve(options.out);
const assetsDir = join(outDir, 'assets');
const accountServiceUrl = options['account-service'] ?? release.accountServiceUrl;
if (serviceOrigin(accountServiceUrl) !== accountServiceUrl) {
  throw new Error(`Not an account service base URL: ${accountServiceUrl}`);
}

/** @param {string} name */
function packageDir(name) {
  return dirname(require.resolve(`${name}/package.json`));
}

// `@import "ulvara-fonts"` in the style sheet: the @font-face rules of the chosen weights.
/** @type {Plugin} */
const fontsPlugin = {
  name: 'ulvara-fonts',
  setup(build) {
    build.onResolve({ filter: /^ulvara-fonts(\/.*)?$/ }, (args) => ({ path: args.path, namespace: 'ulvara-fonts' }));
    build.onLoad({ filter: /^ulvara-fonts$/, namespace: 'ulvara-fonts' }, () => ({
      contents: FONT_FAMILIES.map((font) => `@import "ulvara-fonts/${font.package}";`).join('\n'),
      loader: 'css',
    }));
    build.onLoad({ filter: /^ulvara-fonts\/.+/, namespace: 'ulvara-fonts' }, (args) => {
      const name = args.path.slice('ulvara-fonts/'.length);
      const font = FONT_FAMILIES.find((entry) => entry.package === name);
      if (!font) throw new Error(`No font family comes from the package ${name}`);
      const dir = packageDir(font.package);
      const sheets = font.weights.map((weight) => selectFontFaces(readFileSync(join(dir, `${weight}.css`), 'utf8'), weight));
      return { contents: sheets.join('\n'), loader: 'css', resolveDir: dir };
    });
  },
};

function removeOldOutput() {
  rmSync(join(outDir, 'index.html'), { force: true });
  rmSync(assetsDir, { recursive: true, force: true });
  mkdirSync(assetsDir, { recursive: true });
}

/**
 * @param {{ metafile: Metafile }} result
 * @param {string} extension
 */
function outputFile(result, extension) {
  const files = Object.keys(result.metafile.outputs).filter((file) => file.endsWith(extension));
  if (files.length !== 1) throw new Error(`Expected one ${extension} output, got ${files.join(', ')}`);
  return resolve(files[0]);
}

const common = /** @satisfies {BuildOptions} */ ({
  bundle: true,
  minify: true,
  metafile: true,
  legalComments: 'none',
  logLevel: 'warning',
  outdir: assetsDir,
  entryNames: '[name]-[hash]',
  target: ['es2022', 'chrome110', 'safari16'],
});

async function build() {
  removeOldOutput();
  const script = await esbuild.build({
    ...common,
    entryPoints: { index: join(uiDir, 'app/main.js') },
    format: 'esm',
    platform: 'browser',
  });
  // The archive fingerprint's worker: its own script, loaded by the page from the same origin.
  const hashWorker = await esbuild.build({
    ...common,
    entryPoints: { 'hash-worker': join(uiDir, 'publisher/hash-worker.js') },
    format: 'iife',
    platform: 'browser',
  });
  const style = await esbuild.build({
    ...common,
    entryPoints: { index: join(uiDir, 'style/index.css') },
    plugins: [fontsPlugin],
    loader: { '.woff2': 'file' },
    assetNames: 'fonts/[name]',
  });

  for (const font of FONT_FAMILIES) {
    copyFileSync(join(packageDir(font.package), 'LICENSE'), join(assetsDir, 'fonts', `LICENSE-${basename(font.package)}.txt`));
  }

  const inlineStyle = readFileSync(join(uiDir, 'style/settings-inline.css'), 'utf8')
    .replace(/\/\*[\s\S]*?\*\//g, '').trim();
  if (/<\/?style/i.test(inlineStyle)) throw new Error('The inline style sheet must not contain a style tag');

  const page = assemblePage((name) => readFileSync(join(uiDir, 'page', name), 'utf8'), {
    accountServiceUrl,
    officialWebsiteUrl: release.officialWebsiteUrl,
    script: `/${relative(outDir, outputFile(script, '.js'))}`,
    hashWorker: `/${relative(outDir, outputFile(hashWorker, '.js'))}`,
    stylesheet: `/${relative(outDir, outputFile(style, '.css'))}`,
    styleNonce: release.styleNoncePlaceholder,
    inlineStyle,
  });
  writeFileSync(join(outDir, 'index.html'), page);
}

/**
 * @param {string} dir
 * @returns {string[]}
 */
function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

await build();
const files = listFiles(outDir);
const total = files.reduce((sum, file) => sum + statSync(file).size, 0);
console.log(`Built the web interface into ${outDir}: ${files.length} files, ${total} bytes.`);
