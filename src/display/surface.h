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

// What the input devices need of the surface. A mouse position on the SDL
// screen becomes a device-surface position.
void surfaceScalePointer(int32_t* x, int32_t* y);
// The rotation input is turned by (0-3): the device orientation while the
// application asked for the native blit direction, else the effective rotation.
int32_t surfaceScreenRotation();
// The device surface's size in pixels (0 while there is none).
int32_t surfaceDeviceWidth();
int32_t surfaceDeviceHeight();
// 1 while every application pixel is shown as two by two.
int surfacePixelDoubling();
// The platform's resize event, which the surface ignores.
void surfaceResize(int32_t width, int32_t height);
