// The page's change feed. An area that changes data it owns publishes the topic; each view
// follows the topics it shows and redraws itself at the next animation frame, once however many
// changes arrived. Sign-in and sign-out are topics too: their handlers run at once, in order,
// so that nothing of one account is still there when the next one's views draw.
//
//   feed.publish('cart');
//   feed.follow(['cart', 'catalogue'], renderCatalogue);   // redrawn at most once a frame
//   feed.on('signed-out', forgetCart);                       // runs within publish

export const TOPICS = Object.freeze([
  'signed-in', 'signed-out', 'account', 'catalogue', 'cart', 'selected-game', 'installed', 'downloads',
  'download-progress', 'game-updates', 'library-prefs', 'publisher-games', 'friends',
]);

/** @typedef {typeof TOPICS[number]} Topic */

/** @param {string} topic */
function known(topic) {
  if (!TOPICS.includes(topic)) throw new Error(`No change topic ${topic}`);
  return topic;
}

/**
 * @param {object} effects
 * @param {(draw: () => void) => unknown} effects.requestFrame
 * @param {(...parts: unknown[]) => void} [effects.report] where a failing view or handler is told
 */
export function createFeed({ requestFrame, report = (...parts) => console.error(...parts) }) {
  /** @type {Map<string, Array<(detail: unknown) => void>>} */
  const handlers = new Map();
  /** @type {Map<string, Array<() => void>>} */
  const followers = new Map();
  /** @type {Set<() => void>} */
  const due = new Set();
  let framePending = false;

  function drawDue() {
    framePending = false;
    const views = [...due];
    due.clear();
    for (const redraw of views) {
      try {
        redraw();
      } catch (error) {
        report('ULVARA view redraw:', error);
      }
    }
  }

  return {
    /**
     * The data of `topic` changed: its handlers run now (one failing never stops the others),
     * its views redraw at the next frame.
     * @param {Topic} topic
     * @param {unknown} [detail] what the handlers are given (the account at sign-in)
     */
    publish(topic, detail) {
      for (const handler of handlers.get(known(topic)) ?? []) {
        try {
          handler(detail);
        } catch (error) {
          report(`ULVARA ${topic}:`, error);
        }
      }
      for (const redraw of followers.get(topic) ?? []) due.add(redraw);
      if (due.size > 0 && !framePending) {
        framePending = true;
        requestFrame(drawDue);
      }
    },

    /**
     * A view that shows the topics' data: redrawn once at the frame after any of them changed.
     * Answers a function that redraws it now instead (for a view answering its own controls).
     * @param {Topic[]} topics
     * @param {() => void} redraw
     */
    follow(topics, redraw) {
      for (const topic of topics) {
        const list = followers.get(known(topic)) ?? [];
        list.push(redraw);
        followers.set(topic, list);
      }
      return () => {
        due.delete(redraw);
        redraw();
      };
    },

    /**
     * A handler that must run within the publish (forgetting an account's data).
     * @param {Topic} topic
     * @param {(detail: any) => void} handler
     */
    on(topic, handler) {
      const list = handlers.get(known(topic)) ?? [];
      list.push(handler);
      handlers.set(topic, list);
    },
  };
}

/** @typedef {ReturnType<typeof createFeed>} Feed */

// The page's one feed; frames come from the web view when the first change is published.
export const feed = createFeed({ requestFrame: (draw) => window.requestAnimationFrame(draw) });
