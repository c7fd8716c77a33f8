import { test } from 'node:test';
import assert from 'node:assert/strict';
import { popoverPlacement, popoverShift } from './popover.js';

test('a popover opens below, else above under the top bar, else below with the page scrolled, else cut to the roomier side', () => {
  const room = { windowHeight: 640, ceiling: 90, scrollRoom: 0 };
  const cases = [
    [{ anchorTop: 100, anchorBottom: 130, height: 300 }, { side: 'below', maxHeight: null, scrollBy: 0 }],
    // Exactly the room below: 640 - 8 - (130 + 5) = 497.
    [{ anchorTop: 100, anchorBottom: 130, height: 497 }, { side: 'below', maxHeight: null, scrollBy: 0 }],
    // A menu at the window's foot: 63 below, 427 between it and the top bar.
    [{ anchorTop: 530, anchorBottom: 564, height: 420 }, { side: 'above', maxHeight: null, scrollBy: 0 }],
    // The filter popover of a short window: 217 below, 257 above; the page scrolls up by the 73 missing.
    [{ anchorTop: 360, anchorBottom: 410, height: 290, scrollRoom: 400 }, { side: 'below', maxHeight: null, scrollBy: 73 }],
    // The page cannot scroll that far: the roomier side, cut.
    [{ anchorTop: 360, anchorBottom: 410, height: 290, scrollRoom: 40 }, { side: 'above', maxHeight: 257, scrollBy: 0 }],
    // Scrolling would take the anchor out of sight.
    [{ anchorTop: 100, anchorBottom: 130, height: 900, scrollRoom: 2000 }, { side: 'below', maxHeight: 497, scrollBy: 0 }],
    [{ anchorTop: 530, anchorBottom: 564, height: 700, scrollRoom: 0 }, { side: 'above', maxHeight: 427, scrollBy: 0 }],
    // With the top bar scrolled out of sight the room above reaches the window's top.
    [{ anchorTop: 530, anchorBottom: 564, height: 500, ceiling: 0 }, { side: 'above', maxHeight: null, scrollBy: 0 }],
  ];
  for (const [box, placement] of cases) assert.deepEqual(popoverPlacement({ ...room, ...box }), placement, JSON.stringify(box));
});

test('a popover is moved sideways off the fixed sidebar and off the window\'s right edge', () => {
  const room = { wall: 248, windowWidth: 960 };
  const cases = [
    [{ left: 400, right: 690 }, 0],
    // A menu opened right-aligned to a tile beside the sidebar: its left edge 8 clear of it.
    [{ left: 84, right: 374 }, 172],
    [{ left: 256, right: 546 }, 0],
    [{ left: 700, right: 990 }, -38],
    // Wider than the room between the two: clear of the sidebar, running past the right edge.
    [{ left: 300, right: 1100 }, -44],
    [{ left: 200, right: 1000 }, 56],
    // No sidebar (none, or not fixed): the window's left edge is the wall.
    [{ left: -20, right: 270, wall: 0 }, 28],
  ];
  for (const [box, shift] of cases) assert.equal(popoverShift({ ...room, ...box }), shift, JSON.stringify(box));
});
