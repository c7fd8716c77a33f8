/* Echo Valley: a console sample game published in several versions. */
#include <stdio.h>

int main(void) {
  printf("Echo Valley %s\n", GAME_VERSION);
  return 0;
}
