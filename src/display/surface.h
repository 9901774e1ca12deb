// The surface device as the rest of the host sees it.
#pragma once

#include <stdint.h>

#include <ruq/surface.h>

#include "diag/message.h"

// The device record (core/device.h) and its two operations.
int surfaceStart();
void surfaceStop();

// The surface settings of the module about to run: orientation, double
// buffering, the video mode and pixel doubling (surfaceSettingsRead is the
// start sequence's name for it).
void surfaceConfigureForApp();
void surfaceSettingsRead();
// The internal set-up again with the current pixel type and blit direction,
// and the debug text scale for wide surfaces.
void surfaceReconfigure();
// Turns the device to `orientation` (0-3) and tells the application.
void surfaceSetOrientation(int32_t orientation);
// Fills every row of the application's surface with the byte `value`.
void surfaceClear(int32_t value);
// The window caption: `name` as it is when `useAsIs`, else its file name
// without extension and the runtime's name; "Zolvane Runtime" alone for no
// name. The one-argument form takes a module's path.
void surfaceSetCaption(const char* name, int useAsIs);
void surfaceSetCaption(const char* path);
// 1 when the surface has pixels the host can draw into (splash, messages).
int surfacePixelsAvailable();
// A quarter-turn count (device properties 17 and 18 hold two) turned by the
// rotation in force: +1, +2 or +3 modulo 4 for rotations 1, 2 and 3.
int32_t surfaceTurnValue(int32_t value);
// After a pause: the surface is shown again when it is started.
void surfaceResume();
// Presents the surface again when something asked for a repaint.
void surfaceRepaintIfAsked();
// The message box that is installed as the error presenter once a video
// mode exists (null: messages stay on the console).
void surfaceSetMessageBox(MessagePresenter presenter);
// The device buffer as it reaches the display (under pixel doubling the
// whole real buffer); pixels null while there is none.
ruqSurfaceDesc surfaceDeviceBuffer();
// Puts the device buffer on the display as it stands.
void surfaceShowDeviceBuffer();

// What the input devices need of the surface. A mouse position on the SDL
// screen becomes a position in the device buffer (its real size, also under
// pixel doubling, where the pointer halves what it reports).
void surfaceScalePointer(int32_t* x, int32_t* y);
// The rotation input is turned by (0-3): the device orientation while the
// application asked for the native blit direction, else the effective rotation.
int32_t surfaceScreenRotation();
// The device buffer's size in pixels (0 while there is none); under pixel
// doubling the real size, twice what the application is told.
int32_t surfaceDeviceWidth();
int32_t surfaceDeviceHeight();
// 1 while every application pixel is shown as two by two.
int surfacePixelDoubling();
// The platform's resize event, which the surface ignores.
void surfaceResize(int32_t width, int32_t height);
