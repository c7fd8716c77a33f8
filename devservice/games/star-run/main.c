/* Star Run: a console sample game that needs the DLL shipped beside it. */
#include <stdio.h>

#include "helper.h"

int main(void) {
  printf("Star Run %s: score %d\n", GAME_VERSION, star_run_score(3));
  return 0;
}
