import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { assemblePage, escapeHtml } from './assemble.js';

const parts = (table) => (name) => {
  if (!(name in table)) throw new Error(`missing ${name}`);
  return table[name];
};

test('includes nest and values are escaped; raw values are not', () => {
  const html = assemblePage(parts({
    'index.html': '<head>{{> head.html}}</head><style>{{raw css}}</style>',
    'head.html': '<meta content="{{url}}">{{> views/x.html}}',
    'views/x.html': '<p>{{text}}</p>',
  }), { url: 'https://a.example/?a=1&b="2"', text: '<b>', css: 'a > b {}' });
  assert.equal(html, '<head><meta content="https://a.example/?a=1&amp;b=&quot;2&quot;"><p>&lt;b&gt;</p></head><style>a > b {}</style>');
});

test('unknown values, bad names and cycles are errors', () => {
  assert.throws(() => assemblePage(parts({ 'index.html': '{{nope}}' }), {}), /No value for \{\{nope\}\}/);
  assert.throws(() => assemblePage(parts({ 'index.html': '{{> ../secret.html}}' }), {}), /Bad page part name/);
  assert.throws(() => assemblePage(parts({ 'index.html': '{{> a.html}}', 'a.html': '{{> index.html}}' }), {}), /include each other/);
  assert.throws(() => assemblePage(parts({ 'index.html': '{{constructor}}' }), {}), /No value/);
});

test('escapeHtml covers the five characters', () => {
  assert.equal(escapeHtml(`<a href="x" class='y'>&</a>`), '&lt;a href=&quot;x&quot; class=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
});

test('the page parts hold no inline script, style attribute or event handler attribute', () => {
  const dir = new URL('./', import.meta.url);
  const html = assemblePage((name) => readFileSync(new URL(name, dir), 'utf8'), {
    accountServiceUrl: 'https://a.example', officialWebsiteUrl: 'https://w.example', script: '/assets/x.js',
    stylesheet: '/assets/x.css', styleNonce: 'N', inlineStyle: '', hashWorker: '/assets/w.js',
  });
  assert.doesNotMatch(html, /\sstyle\s*=/i);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
  assert.doesNotMatch(html, /javascript:/i);
  const scripts = html.match(/<script\b[^>]*>/gi);
  assert.deepEqual(scripts, ['<script type="module" crossorigin src="/assets/x.js">']);
  assert.match(html, /<script type="module" crossorigin src="\/assets\/x.js"><\/script>/);
});
