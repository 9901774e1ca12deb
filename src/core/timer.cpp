#include "core/timer.h"

#include <SDL.h>

namespace {
// SDL's 32-bit tick counter, widened so that it never wraps in a run.
uint32_t lastTicks = 0;
int64_t wraps = 0;
}  // namespace

int64_t timerNow() {
  uint32_t ticks = SDL_GetTicks();
  if (ticks < lastTicks) wraps += int64_t(1) << 32;
  lastTicks = ticks;
  return wraps + ticks;
}
