/* Moon Miner: a console sample game whose executable lives in a sub-folder. */
#include <stdio.h>

int main(void) {
  printf("Moon Miner %s: digging\n", GAME_VERSION);
  return 0;
}
