// The layers above the core, as the core sees them. The core lies below the
// event pump and the devices, yet the yield has to pump the platform's events
// (and so does the keyboard's update), and the Device device has to reach a
// few devices built on top of it. These are those calls: declared here, made
// from below, and defined once, by start-up, which sees every layer
// (startup/pump.cpp and startup/host.cpp).
#pragma once

#include <stdint.h>

// SDL's event queue drained into the devices, at time `now`.
void platformPump(int64_t now);
// Sleeps at most 5 ms; while the application is paused, blocks until the
// platform resumes it, a key is pressed or a quit arrives.
void platformWait(int32_t ms);

// A resume: the keyboard forgets held keys and the surface is shown again.
void hostResumeDevices();
// Device properties 17 and 18: the surface's orientation-dependent values.
int32_t hostOrientationValue(int32_t property);
// Device property 11: 1 when the keyboard maps the abstract key 210 to key 73.
int32_t hostKeyboardMapsBskToLsk();
// A volume key: the mixer, music and video volumes move by `delta`.
void hostVolumeStep(int32_t delta);
