// The surface device as the rest of the host sees it.
#pragma once

#include <stdint.h>

// The surface settings of the module about to run.
void surfaceSettingsRead();
// Fills every row of the application's surface with the byte `value`.
void surfaceClear(int32_t value);
// The window caption: the module's file name.
void surfaceSetCaption(const char* path);
// 1 when the surface has pixels the host can draw into (splash, messages).
int surfacePixelsAvailable();
// Device properties 17 and 18, turned by the current rotation.
int32_t surfaceOrientationValue(int32_t property);
// After a pause: the surface is shown again when it is started.
void surfaceResume();
// Presents the surface again when something asked for a repaint.
void surfaceRepaintIfAsked();
