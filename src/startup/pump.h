// The platform pump and wait (declared for the core in core/host.h, whose
// yield calls them) and the platform's input set-up.
#pragma once

#include "core/host.h"

// Gestures and the joystick, from the module's settings.
void platformInputSetup();
