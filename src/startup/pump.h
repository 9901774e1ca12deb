// The platform pump and wait: SDL's event queue drained into the devices.
#pragma once

#include <stdint.h>

void platformPump(int64_t now);
// Sleeps at most 5 ms; while the application is paused, blocks until the
// platform resumes it, a key is pressed or a quit arrives.
void platformWait(int32_t ms);
void platformInputSetup();
