// The command groups of the fake native side, one module per area (see ../fake-native.js).

import * as library from './library.js';
import * as downloads from './downloads.js';

export const FAKE_COMMAND_GROUPS = Object.freeze([library, downloads]);
