// The application's on-screen debug text needs the application's surface,
// which the messages (built below the display) cannot reach themselves. Only
// that is connected here: the message box keeps to the console until its
// screen, present, pump and key hooks are connected beside it.
#include "startup/text_surface.h"

#include <ruq/surface.h>

#include "core/error.h"
#include "diag/message_devices.h"

namespace {

ruqSurfaceDesc applicationSurface() {
  errorSuspend();
  ruqSurfaceDesc desc = {};
  desc.pixels = ruqSurfaceGetPixels();
  desc.width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  desc.height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  desc.pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  desc.pixelType = ruqPixelType(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE));
  errorResume();
  if (desc.width <= 0 || desc.height <= 0 || desc.pitch <= 0) desc.pixels = nullptr;
  return desc;
}

}  // namespace

void textSurfaceConnect() {
  if (messageDevices()) return;  // a fuller connection is already made
  MessageDevices devices = {};
  devices.appSurface = applicationSurface;
  messageDevicesSet(&devices);
}
