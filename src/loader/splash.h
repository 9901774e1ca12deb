// The splash screen shown while a module loads.
#pragma once

#include <stdint.h>

// The load-progress hook: -1 starts the splash screen, 0 .. 70 is the
// progress of the read, -2 ends it (after its minimum duration).
void splashHook(int32_t value);

// Whether the settings ask for a splash screen (a background colour or an
// image); without one the load needs no hook.
bool splashConfigured();
