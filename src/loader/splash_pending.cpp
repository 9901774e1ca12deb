// Stand-in for the splash screen until it is built: nothing is drawn.
#include "loader/splash.h"

void splashHook(int32_t) {}
