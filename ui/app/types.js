// The records and injected effects the interface modules share, as JSDoc types for the checker.
// Nothing runs here; a module imports what it needs with
//
//   /** @import { InstalledGame, Invoke } from '../app/types.js' */

// ---- Records of the native side (camelCase keys, as the commands answer them) ----

/**
 * One installed game in its active version; `installDir` ends in `<slug>/<version>` and
 * `executablePath` lies inside it.
 * @typedef {object} InstalledGame
 * @property {string} slug
 * @property {string} name
 * @property {string} version
 * @property {string} installDir
 * @property {string} executablePath
 */

/**
 * One installed version folder of a game.
 * @typedef {object} GameVersionInfo
 * @property {string} version
 * @property {string} path
 * @property {number} sizeBytes
 * @property {boolean} active true for the version the game runs in
 */

/**
 * The library information of one game.
 * @typedef {object} GameLibraryInfo
 * @property {number} sizeBytes the game's whole folder
 * @property {number} freeBytes free space of the folder's drive
 * @property {GameVersionInfo[]} versions in version-text order
 */

/**
 * The native download settings, read and written whole.
 * @typedef {object} DownloadSettings
 * @property {string | null} installDirectory null: the games folder of the application data
 * @property {number | null} maxDownloadMbps megabytes (1,048,576 bytes) a second, 0.1 to 1000; null: unlimited
 * @property {number} maxConcurrentDownloads 1 to 5
 * @property {boolean} preallocateSpace
 * @property {boolean} resourceSaverMode
 * @property {boolean} shutdownAfterDownloads
 * @property {number} shutdownDelayMinutes 1 to 180
 */

/**
 * The stored session, as `get_session_credentials` answers and `set_session_credentials` takes it.
 * @typedef {object} SessionCredentials
 * @property {string} accessToken
 * @property {string | null} refreshToken
 */

/**
 * The payload of the application event `game-download-progress`.
 * @typedef {object} GameDownloadProgress
 * @property {string} slug
 * @property {'Downloading' | 'Paused' | 'Cancelled' | 'Downloaded'} status
 * @property {number} downloaded bytes so far
 * @property {number} total bytes of the whole package
 */

/**
 * An application the user added to the library.
 * @typedef {object} SoftwareEntry
 * @property {string} id
 * @property {string} name
 * @property {string} version
 * @property {string} executablePath
 * @property {string} accessEmail
 * @property {string} price
 * @property {string} description
 * @property {string} imageUrl
 */

// ---- Records of the page ----

/**
 * One download request of the queue. The first fields are kept in the account's download
 * history; the underscore fields live in page memory only.
 * @typedef {object} DownloadEntry
 * @property {string} slug
 * @property {string} [title]
 * @property {string} version the version to install; set again from the catalogue at each start
 * @property {string} status "Queued", "Downloading", "Paused", "Cancelling", "Cancelled", "Interrupted", "Downloaded", "Updated" or "Failed"
 * @property {string} detail
 * @property {number} priority 0 to 9, higher starts first
 * @property {number} downloaded bytes
 * @property {number} total bytes, 0 until the native side reports it
 * @property {boolean} forceUpdate an update of an installed game
 * @property {boolean} [automaticUpdate] queued by the automatic update check
 * @property {string} [installDir] the folder a finished run installed the game in (then)
 * @property {number} [_speed] smoothed bytes a second
 * @property {number} [_lastAt] time of the last progress event
 * @property {number} [_lastBytes] `downloaded` at the last progress event
 * @property {DownloadableGame} [_game] the record to download, for a resumed entry
 * @property {boolean} [_resumeAfterPause]
 * @property {boolean} [_cancelRequested]
 * @property {boolean} [_pauseRequested] paused before its run reached the native side
 * @property {boolean} [_installing] its run's install_game call is under way
 */

/**
 * What the download queue needs of a game: a catalogue record or a library entry. The members
 * are checked where they are used.
 * @typedef {{ [key: string]: unknown, slug?: string, title?: string, version?: string | null, build_version?: string | null }} DownloadableGame
 */

// ---- Records of the account service (the service's own snake_case keys) ----

/**
 * The signed-in account as the service returns it (`user` of the sign-in and "/api/auth/me"
 * replies). The page reads the first five fields; the others may be missing.
 * @typedef {object} AccountRecord
 * @property {number | string} id compared with the ids in other records and used in storage keys
 * @property {string} username
 * @property {string} email
 * @property {boolean} email_verified
 * @property {string} [avatar_url] empty or missing: no photo
 * @property {string} [role] "admin" for reviewers
 * @property {string} [created_at]
 */

/**
 * A catalogue game as the service sends it (GET /api/discover), carried whole: the members the
 * page reads are `slug`, `title`, `build_version`, `price_cents`, `currency`, `owned`, `genre`,
 * `platforms`, `short_description`, `description`, `languages`, `logo_url`, `screenshots`,
 * `requirements`, `created_at`, `banner_url`, `header_image`, `hero_image`, `cover_url` and
 * `releases`, each of any type until checked (ui/store/catalogue-rules.js reads them). The page
 * sets `version` at load: `build_version`, else the service's own `version`, else null.
 * @typedef {{ [key: string]: unknown, version?: string | null }} CatalogueGame
 */

/**
 * One cart entry: `slug`, `title`, `price_cents`, `currency`, `image` when the page made it; an
 * entry read back from the account or this PC is kept with whatever else it carries.
 * @typedef {{ [key: string]: unknown, slug: string }} CartEntry
 */

/**
 * A person as the service sends one: a friend, a friend request, a search result or a public
 * profile. `renderPersonRow` and `renderAvatar` take it.
 * @typedef {object} Person
 * @property {string} [username]
 * @property {string | null} [avatar_url] missing or empty: no photo
 * @property {number | string} [friendship_id] only on incoming friend requests
 */

/**
 * A JSON object answered by the account service; every member is checked before it is used.
 * @typedef {Record<string, unknown>} AccountReply
 */

/**
 * The page's session, in memory only.
 * @typedef {object} Session
 * @property {string | null} accessToken
 * @property {string | null} refreshToken
 * @property {Promise<void> | null} pendingRefresh the one renewal in flight
 * @property {AccountRecord | null} currentUser
 * @property {number} generation advanced by every sign-in and sign-out, never by a renewal
 */

// ---- The library's preferences (local storage "ulvara-library-prefs") ----

/**
 * How the user looks at the library, shared by every account on this PC. The maps are
 * prototype-free objects keyed by slug; keys the page does not know are kept and written back.
 * @typedef {object} LibraryPrefs
 * @property {unknown[]} favorites slugs, in the order they were marked
 * @property {unknown[]} hidden slugs
 * @property {unknown[]} collectionNames in creation order
 * @property {Record<string, unknown>} collectionsForGames slug → collection name ("" for none)
 * @property {Record<string, unknown>} artwork slug → banner image address
 * @property {Record<string, unknown>} lastPlayed slug → milliseconds since the epoch of the last launch
 * @property {string} sort "title", "title-desc", "recent", "date-added" or "size"
 * @property {string} filter "all", "installed", "not-installed", "favorites" or "hidden"
 * @property {string} collectionFilter "all" or a collection name
 * @property {string} view "grid" or "list"
 * @property {string} search as typed
 */

// ---- Effects the modules take as arguments ----

/**
 * The native command call: resolves with the command's JSON result (null when it has none),
 * rejects with the error text (a string).
 * @typedef {(cmd: string, args?: Record<string, unknown>) => Promise<unknown>} Invoke
 */

/**
 * Options of an account request: fetch's own, with a JSON text as the body (or the raw bytes of
 * a build part).
 * @typedef {Omit<RequestInit, 'body' | 'headers'> & { body?: string | Blob, headers?: Record<string, string> }} AccountRequestOptions
 */

/**
 * A request to the account service: resolves with the reply object, rejects with an AccountError.
 * @typedef {(path: string, options?: AccountRequestOptions) => Promise<AccountReply>} AccountRequest
 */

/**
 * Opens the application for the `user` member of a reply; throws when it holds no usable account.
 * @typedef {(user: unknown) => void | Promise<void>} OpenApp
 */

/**
 * Key-value storage with the methods of the browser's `Storage` that the page uses.
 * @typedef {Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>} KeyValueStorage
 */

/**
 * The current time in milliseconds since the epoch, like `Date.now`.
 * @typedef {() => number} Clock
 */

export {};
