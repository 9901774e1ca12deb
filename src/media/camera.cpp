// The Camera device: present in the interface, but this platform has no
// camera, so it answers its queries with 0 and never starts one.
#include <ruq/camera.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"

namespace {

constexpr uint32_t ONCE_CAMERA = 29;
constexpr uint32_t kLastProperty = 1;
constexpr uint32_t kLastMode = 2;

// Nothing is kept yet; the block exists so the device starts and stops as
// every device does.
struct CameraState {
  int32_t mode;
};
CameraState camera;

bool cameraOn() { return deviceEnabled(SW_CAMERA) != 0; }

int cameraStart() {
  stateOnceInit(ONCE_CAMERA, &camera, sizeof camera);
  return 0;
}

void cameraStop() { stateOnceClear(ONCE_CAMERA); }

}  // namespace

const Device cameraDevice = {
    .name = "Camera",
    .switchBit = SW_CAMERA,
    .onFailure = StartFailure::Optional,
    .start = cameraStart,
    .stop = cameraStop,
};

extern "C" int32_t ruqCameraGetInt(int32_t property) {
  if (uint32_t(property) > kLastProperty) {
    errorSet(DEV_CAMERA, ERR_PARAM, SEV_FAILURE);
    return -1;
  }
  return 0;
}

extern "C" int32_t ruqCameraStart(int32_t mode) {
  if (!cameraOn()) {
    errorSet(DEV_CAMERA, ERR_UNAVAIL, SEV_FAILURE);
  } else if (uint32_t(mode) > kLastMode) {
    errorSet(DEV_CAMERA, ERR_PARAM, SEV_FAILURE);
  }
  // A valid mode fails too, with nothing recorded: there is no camera.
  return 1;
}

extern "C" int32_t ruqCameraStop(void) {
  if (!cameraOn()) {
    errorSet(DEV_CAMERA, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  return 0;
}
