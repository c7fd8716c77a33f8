/* Echo Valley: a console sample game published in several versions. The build also packs it
   under the names of the other free games of the seeded catalogue (GAME_TITLE). */
#include <stdio.h>

#ifndef GAME_TITLE
#define GAME_TITLE "Echo Valley"
#endif

int main(void) {
  printf("%s %s\n", GAME_TITLE, GAME_VERSION);
  return 0;
}
