// The catalogue a new or reset service starts with: the three sample games that the build packs
// as real packages (with the versions the build serves), then free and paid games over several
// genres and publishers, whose art is drawn by game-art.js into the data folder. The build packs
// a small real package for every free game too (devservice/games/CMakeLists.txt), at the
// version and executable given here.

const WINDOWS_10 = Object.freeze({
  os: 'Windows 10 64-bit', processor: 'Dual-core 2.0 GHz', memory: '4 GB RAM', graphics: 'DirectX 11 compatible', storage: '200 MB',
});
const MODEST = Object.freeze({
  os: 'Windows 10 64-bit', processor: 'Quad-core 3.0 GHz', memory: '8 GB RAM', graphics: 'GTX 960 or equivalent', storage: '6 GB',
});
const DEMANDING = Object.freeze({
  os: 'Windows 11 64-bit', processor: 'Six-core 3.6 GHz', memory: '16 GB RAM', graphics: 'RTX 2060 or equivalent', storage: '45 GB',
});

// Versions oldest first; the last one is the current build. `sample` marks a game whose package
// the build lays out in <data>/packages (devservice/games/).
export const SEED_GAMES = Object.freeze([
  {
    slug: 'star-run', title: 'Star Run', publisher: 'ULVARA Studios', genre: 'Arcade', price_cents: 0, sample: true,
    short_description: 'Dodge, dash and collect stardust in a tiny endless runner.',
    description: 'Star Run is a small console runner made to test the whole road from the store to your library.\n\nIt ships with a helper library of its own beside the program.',
    languages: ['English'], requirements: WINDOWS_10, shots: 3, publishedBy: 'publisher@ulvara.test',
    versions: [{ version: '1.0.0', executable: 'star-run.exe', notes: 'First release.' }],
  },
  {
    slug: 'moon-miner', title: 'Moon Miner', publisher: 'ULVARA Studios', genre: 'Simulation', price_cents: 0, sample: true,
    short_description: 'Dig for helium under a cold grey sky.',
    description: 'Moon Miner keeps its program in a bin folder and a readme beside it: a quiet mining shift on the far side of the moon.',
    languages: ['English', 'German'], requirements: WINDOWS_10, shots: 2, publishedBy: 'publisher@ulvara.test',
    versions: [{ version: '1.0', executable: 'bin/moon-miner.exe', notes: 'The first shift.' }],
  },
  {
    slug: 'echo-valley', title: 'Echo Valley', publisher: 'Pale Harbor Games', genre: 'Adventure', price_cents: 0, sample: true,
    short_description: 'Shout into the valley and listen to what answers.',
    description: 'A short adventure about sound and distance. Every version is still on the shelf: 1.0, 1.1 and 2.0.',
    languages: ['English', 'French', 'Spanish'], requirements: WINDOWS_10, shots: 3,
    versions: [
      { version: '1.0', notes: 'First release.' },
      { version: '1.1', notes: 'Quieter echoes and a fixed typo.' },
      { version: '2.0', notes: 'A second valley, twice as deep.' },
    ],
  },
  {
    slug: 'ashen-crown', title: 'Ashen Crown', publisher: 'Northlight Forge', genre: 'RPG', price_cents: 3999,
    short_description: 'A kingdom burned down; the crown still remembers.',
    description: 'A party-based role-playing game of forty hours across a scorched kingdom, with tactical turn-based fights and a crafting system built on ash.',
    languages: ['English', 'German', 'French', 'Polish'], requirements: DEMANDING, shots: 3,
    versions: [{ version: '1.0.0', notes: 'Launch.' }, { version: '1.2.0', notes: 'New companion quests and a harder ending.' }],
  },
  {
    slug: 'tidebreaker', title: 'Tidebreaker', publisher: 'Kestrel Works', genre: 'Strategy', price_cents: 2499,
    short_description: 'Command a fleet through storm seasons.',
    description: 'Real-time naval strategy where the weather is the strongest side. Plan around tides, read the clouds and keep your supply lines afloat.',
    languages: ['English', 'Spanish'], requirements: MODEST, shots: 2,
    versions: [{ version: '2.3.1', notes: 'Balance changes for frigates.' }],
  },
  {
    slug: 'quiet-orbit', title: 'Quiet Orbit', publisher: 'Tiny Comet', genre: 'Puzzle', price_cents: 0,
    short_description: 'Nudge planets into calm orbits, one gentle push at a time.',
    description: 'A free puzzle game of sixty small solar systems. No timers, no scores: just gravity and a little patience.',
    languages: ['English', 'Japanese'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.4', executable: 'quiet-orbit.exe', notes: 'Ten new systems.' }],
  },
  {
    slug: 'gravel-kings', title: 'Gravel Kings', publisher: 'Ironbark Interactive', genre: 'Racing', price_cents: 1999,
    short_description: 'Rally racing on roads that were never meant for it.',
    description: 'Thirty rally stages across forests, deserts and frozen lakes, with a damage model that remembers every rock you hit.',
    languages: ['English', 'Finnish', 'Swedish'], requirements: MODEST, shots: 3,
    versions: [{ version: '1.1.0', notes: 'Night stages.' }],
  },
  {
    slug: 'lantern-keeper', title: 'Lantern Keeper', publisher: 'Pale Harbor Games', genre: 'Horror', price_cents: 1499,
    short_description: 'Keep the light burning until the boat comes back.',
    description: 'A slow psychological horror story on a lighthouse island. The lamp needs oil, the radio needs power and something in the fog needs you.',
    languages: ['English'], requirements: MODEST, shots: 2,
    versions: [{ version: '1.0.3', notes: 'Fixes for the second night.' }],
  },
  {
    slug: 'pixel-harvest', title: 'Pixel Harvest', publisher: 'Tiny Comet', genre: 'Simulation', price_cents: 0,
    short_description: 'A small farm, four seasons and a very stubborn goat.',
    description: 'Plant, water and sell in a cosy free farming game with hand-drawn pixel art.',
    languages: ['English', 'Portuguese'], requirements: WINDOWS_10, shots: 3,
    versions: [{ version: '0.9.0', executable: 'pixel-harvest.exe', notes: 'Autumn update.' }],
  },
  {
    slug: 'iron-sonata', title: 'Iron Sonata', publisher: 'Northlight Forge', genre: 'Action', price_cents: 2999,
    short_description: 'Fight to the beat in a city of singing machines.',
    description: 'A rhythm action game where every swing lands on the music. Twelve bosses, each with its own score.',
    languages: ['English', 'Korean', 'Japanese'], requirements: MODEST, shots: 3,
    versions: [{ version: '1.0.0-rc2', notes: 'Release candidate.' }, { version: '1.0.0', notes: 'Launch.' }],
  },
  {
    slug: 'cartographer', title: 'The Cartographer', publisher: 'Kestrel Works', genre: 'Adventure', price_cents: 1299,
    short_description: 'Map an island that rearranges itself every night.',
    description: 'Explore on foot, draw the map by hand, and find out why the coast will not stay still.',
    languages: ['English', 'Italian'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.3', notes: 'A new northern cape.' }],
  },
  {
    slug: 'bitstorm', title: 'Bitstorm', publisher: 'Ironbark Interactive', genre: 'Shooter', price_cents: 999, currency: 'USD',
    short_description: 'Twin-stick shooting in a storm of neon.',
    description: 'An arcade twin-stick shooter with a soundtrack that gets louder the longer you survive.',
    languages: ['English'], requirements: WINDOWS_10, shots: 3,
    versions: [{ version: '3.0.2', notes: 'Leaderboards are back.' }],
  },
  {
    slug: 'hollow-deep', title: 'Hollow Deep', publisher: 'Pale Harbor Games', genre: 'Platformer', price_cents: 1799,
    short_description: 'Climb out of a well that goes down forever.',
    description: 'A precise platformer about falling, climbing and falling again, with checkpoints that forgive.',
    languages: ['English', 'French'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.0.1', notes: 'Smoother wall jumps.' }],
  },
  {
    slug: 'field-day', title: 'Field Day', publisher: 'Tiny Comet', genre: 'Sports', price_cents: 0,
    short_description: 'Village sports for up to four friends on one keyboard.',
    description: 'Sack races, egg-and-spoon and the dreaded tug of war: a free party game for one PC.',
    languages: ['English', 'Dutch'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.0', executable: 'field-day.exe', notes: 'First release.' }],
  },
  {
    slug: 'stellar-ledger', title: 'Stellar Ledger', publisher: 'Northlight Forge', genre: 'Strategy', price_cents: 3499, currency: 'GBP',
    short_description: 'Run an interstellar trading house, one contract at a time.',
    description: 'A deep economic strategy game of routes, tariffs and unreliable partners across two hundred star systems.',
    languages: ['English', 'German'], requirements: MODEST, shots: 3,
    versions: [{ version: '1.5.0', notes: 'Pirate contracts.' }],
  },
  {
    slug: 'mirror-lake', title: 'Mirror Lake', publisher: 'Kestrel Works', genre: 'Puzzle', price_cents: 899,
    short_description: 'Every step you take, your reflection takes the other way.',
    description: 'A symmetrical puzzle game of mirrored rooms and two characters who must meet in the middle.',
    languages: ['English', 'Chinese'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.2', notes: 'Hint system.' }],
  },
  {
    slug: 'red-canyon-rally', title: 'Red Canyon Rally', publisher: 'Ironbark Interactive', genre: 'Racing', price_cents: 0,
    short_description: 'A free time-trial through one very red canyon.',
    description: 'One track, one car and a ghost of your best run: a free companion to Gravel Kings.',
    languages: ['English'], requirements: WINDOWS_10, shots: 0, logo: true,
    versions: [{ version: '1.0', executable: 'red-canyon-rally.exe', notes: 'First release.' }],
  },
  {
    slug: 'dungeon-bakery', title: 'Dungeon Bakery', publisher: 'Tiny Comet', genre: 'RPG', price_cents: 1199,
    short_description: 'Bake bread for the heroes who keep dying in your basement.',
    description: 'A cosy management role-playing game: buy flour from goblins, feed the adventurers and hope they pay their tab.',
    languages: ['English', 'German', 'Spanish'], requirements: WINDOWS_10, shots: 3,
    versions: [{ version: '2.1.0', notes: 'Seasonal pastries.' }],
  },
  {
    slug: 'signal-lost', title: 'Signal Lost', publisher: 'Pale Harbor Games', genre: 'Horror', price_cents: 0,
    short_description: 'A radio, a frequency and a voice that knows your name.',
    description: 'A free, short horror story told entirely through a radio receiver. Headphones recommended.',
    languages: ['English'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.0.2', executable: 'signal-lost.exe', notes: 'Subtitles for every voice.' }],
  },
  {
    slug: 'steel-horizon', title: 'Steel Horizon', publisher: 'Northlight Forge', genre: 'Shooter', price_cents: 4999,
    short_description: 'Tactical squads on a frontier that will not hold.',
    description: 'A tactical shooter with destructible cover, long-range radios and a campaign that changes with every lost squad member.',
    languages: ['English', 'German', 'French', 'Russian'], requirements: DEMANDING, shots: 3,
    versions: [{ version: '1.0.0', notes: 'Launch.' }, { version: '1.1.0', notes: 'Two new maps.' }],
  },
  {
    slug: 'paper-kites', title: 'Paper Kites', publisher: 'Kestrel Works', genre: 'Platformer', price_cents: 699,
    short_description: 'Ride the wind on a kite made from a letter.',
    description: 'A gentle platformer across rooftops and washing lines, carried by the wind and a letter that needs delivering.',
    languages: ['English', 'Japanese'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.0', notes: 'First release.' }],
  },
  {
    slug: 'goal-line', title: 'Goal Line', publisher: 'Ironbark Interactive', genre: 'Sports', price_cents: 2299,
    short_description: 'Football management with every club of the lower leagues.',
    description: 'Scout, train and talk to the press for the clubs that the big games forget.',
    languages: ['English', 'Spanish', 'Portuguese', 'Italian'], requirements: MODEST, shots: 3,
    versions: [{ version: '24.1', notes: 'Winter transfers.' }],
  },
  {
    slug: 'fable-of-forks', title: 'A Fable of Forks', publisher: 'Tiny Comet', genre: 'Adventure', price_cents: 0,
    short_description: 'A choose-your-path story where every fork is literal.',
    description: 'A free branching story about a cutlery drawer with ambitions. Eleven endings, none of them tidy.',
    languages: ['English', 'French'], requirements: WINDOWS_10, shots: 2,
    versions: [{ version: '1.1', executable: 'fable-of-forks.exe', notes: 'Two more endings.' }],
  },
  {
    slug: 'frostbound', title: 'Frostbound', publisher: 'Northlight Forge', genre: 'Survival', price_cents: 2799,
    short_description: 'Survive the long winter with what the village left behind.',
    description: 'Gather, build and ration through a winter that lasts a hundred days, alone or with a friend.',
    languages: ['English', 'German', 'Norwegian'], requirements: MODEST, shots: 3,
    versions: [{ version: '0.8.5', notes: 'Early access: wolves.' }],
  },
]);

// The image addresses of a seed game, as the service serves them (see game-art.js).
export const screenshotPaths = (game) => Array.from({ length: game.shots }, (_, index) => `/media/${game.slug}-${index + 1}.svg`);
export const logoPath = (game) => `/media/${game.slug}-logo.svg`;

// Publishes the seed games, oldest first, dated a day apart so that they sort as listed.
export function seedCatalogue(catalogue, users) {
  const start = Date.parse('2025-01-06T10:00:00Z');
  SEED_GAMES.forEach((game, index) => {
    const day = (offset) => new Date(start + (index * 7 + offset) * 86_400_000).toISOString();
    const { sample, shots, logo, versions, publishedBy, ...fields } = game;
    catalogue.publishGame({
      ...fields,
      platforms: ['windows'],
      currency: game.currency ?? 'EUR',
      screenshots: screenshotPaths(game),
      logo_url: logo || shots === 0 ? logoPath(game) : '',
      publisher_id: publishedBy ? users.byEmail(publishedBy)?.id ?? null : null,
      created_at: day(0),
    });
    versions.forEach((version, step) => catalogue.addVersion(game.slug, {
      version: version.version, releaseNotes: version.notes, executable: version.executable ?? null, createdAt: day(step),
    }));
  });
}
