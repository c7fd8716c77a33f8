// The benchmark's catalogue, in place of the store's: 500 owned games with the fields the
// library reads (two published releases each, no images, so nothing waits on the network).

const WORDS = ['Star', 'Moon', 'Deep', 'Iron', 'Quiet', 'Last', 'Neon', 'Frost', 'Ember', 'Hollow', 'Drift', 'Echo', 'Glass', 'Wild', 'Lost'];
const NOUNS = ['Run', 'Base', 'Harbor', 'Signal', 'Garden', 'Tower', 'Valley', 'Circuit', 'Voyage', 'Engine'];

/** @param {number} i */
export function benchGame(i) {
  const title = `${WORDS[i % WORDS.length]} ${NOUNS[(i * 7) % NOUNS.length]} ${i}`;
  return {
    slug: `game-${String(i).padStart(3, '0')}`,
    title,
    owned: true,
    version: `1.${i % 5}.0`,
    description: `${title}: a game about ${NOUNS[i % NOUNS.length].toLowerCase()}s, made for the benchmark.`,
    short_description: title,
    created_at: new Date(Date.UTC(2024, 0, 1) + i * 86_400_000).toISOString(),
    banner_url: '',
    screenshots: [],
    releases: [
      { status: 'published', version: `1.${i % 5}.0`, created_at: '2025-03-01T00:00:00Z', release_notes: 'Fixes and a new level.' },
      { status: 'published', version: '1.0.0', created_at: '2024-06-01T00:00:00Z', release_notes: '' },
    ],
  };
}

export let catalogueGames = Array.from({ length: 500 }, (_, i) => benchGame(i));
