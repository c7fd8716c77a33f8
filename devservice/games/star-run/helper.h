/* The game's own DLL: scores are kept here. */
#ifndef STAR_RUN_HELPER_H
#define STAR_RUN_HELPER_H

__declspec(dllexport) int star_run_score(int stars);

#endif
