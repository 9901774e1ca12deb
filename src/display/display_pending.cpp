// Stand-ins for the display until it is built: no surface exists, so there is
// nothing to clear, caption, show or draw into, and OpenGL ES is never usable.
#include "core/device.h"
#include "display/surface.h"

PENDING_DEVICE(surfaceDevice, "Surface", SW_SURFACE, Required)
PENDING_DEVICE(glDevice, "GL", SW_GL, Optional)

void surfaceSettingsRead() {}
void surfaceClear(int32_t) {}
void surfaceSetCaption(const char*) {}
int surfacePixelsAvailable() { return 0; }
int32_t surfaceOrientationValue(int32_t) { return 0; }
void surfaceResume() {}
void surfaceRepaintIfAsked() {}
void surfaceScalePointer(int32_t*, int32_t*) {}
int32_t surfaceScreenRotation() { return 0; }
int32_t surfaceDeviceWidth() { return 0; }
int32_t surfaceDeviceHeight() { return 0; }
int surfacePixelDoubling() { return 0; }
void surfaceResize(int32_t, int32_t) {}
