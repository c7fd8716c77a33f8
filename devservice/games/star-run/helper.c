/*
 * Gives 100 points per star, so 3 stars score 300.
 */
#include "helper.h"

int star_run_score(int stars) { return stars * 100; }
