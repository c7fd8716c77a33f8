// Placeholder art for the seeded games: small SVG landscapes (screenshots) and logos, drawn from
// a hash of the game's slug so that each game keeps its own colours. Written into
// <data>/media/ when missing; the store routes serve that folder under /media/.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const escapeXml = (text) => String(text).replace(/[<>&"']/g, (char) => `&#${char.charCodeAt(0)};`);

// A stream of numbers in [0, 1) from the seed text.
function randomFrom(seed) {
  let state = createHash('sha256').update(seed).digest().readUInt32LE(0) || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

function ridge(random, base, height, width = 1280) {
  const points = [`0,720`];
  for (let x = 0; x <= width; x += 80) points.push(`${x},${Math.round(base - random() * height)}`);
  points.push(`${width},720`);
  return points.join(' ');
}

export function screenshotSvg(game, index) {
  const random = randomFrom(`${game.slug}:${index}`);
  const hue = Math.floor(randomFrom(game.slug)() * 360);
  const sky = `hsl(${(hue + index * 25) % 360} 55% 22%)`;
  const glow = `hsl(${(hue + 40) % 360} 80% 62%)`;
  const far = `hsl(${hue} 30% 30%)`;
  const near = `hsl(${hue} 35% 14%)`;
  const sunX = 200 + Math.round(random() * 880);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1280 720" width="1280" height="720">
<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${sky}"/><stop offset="1" stop-color="#0b1119"/></linearGradient></defs>
<rect width="1280" height="720" fill="url(#sky)"/>
<circle cx="${sunX}" cy="${180 + Math.round(random() * 120)}" r="${60 + Math.round(random() * 60)}" fill="${glow}" opacity="0.85"/>
<polygon points="${ridge(random, 470, 200)}" fill="${far}"/>
<polygon points="${ridge(random, 600, 140)}" fill="${near}"/>
<text x="48" y="672" fill="#f0f0e9" font-family="sans-serif" font-size="40" font-weight="700">${escapeXml(game.title)}</text>
<text x="1232" y="672" fill="${glow}" font-family="monospace" font-size="22" text-anchor="end">SCREEN ${index}</text>
</svg>
`;
}

export function logoSvg(game) {
  const hue = Math.floor(randomFrom(game.slug)() * 360);
  const initials = game.title.split(/\s+/).filter(Boolean).slice(0, 2).map((word) => word[0].toUpperCase()).join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 360" width="640" height="360">
<rect width="640" height="360" fill="hsl(${hue} 45% 18%)"/>
<text x="320" y="215" fill="hsl(${(hue + 40) % 360} 80% 65%)" font-family="sans-serif" font-size="150" font-weight="700" text-anchor="middle">${escapeXml(initials)}</text>
<text x="320" y="300" fill="#f0f0e9" font-family="sans-serif" font-size="30" text-anchor="middle">${escapeXml(game.title)}</text>
</svg>
`;
}

// Writes those of `files` ({name, text}) that are missing, each whole or not at all.
export function writeArt(mediaFolder, files) {
  mkdirSync(mediaFolder, { recursive: true });
  for (const { name, text } of files) {
    const target = join(mediaFolder, name);
    if (existsSync(target)) continue;
    const temporary = `${target}.${process.pid}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, target);
  }
}
