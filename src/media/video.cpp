// The video device. It plays no moving pictures on this platform: it
// recognises media files, and shows JPEG stills once on the application
// surface, reporting them finished at once.
#include "media/video.h"

#include <stdlib.h>

#include <ruq/file.h>
#include <ruq/surface.h>
#include <ruq/video.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "fs/fs.h"
#include "media/probe.h"
#include "media/still.h"
#include "memory/memory.h"

namespace {

constexpr uint32_t ONCE_VIDEO = 8;
constexpr int32_t kUnityVolume = 256;
constexpr int32_t kHostPathRead = 9;  // driveHostPath: a file to read

struct VideoState {
  int32_t volume;
};
VideoState video;

// Outlives the device: the audio device's requests take it too.
bool playMark = false;

bool videoOn() { return deviceEnabled(SW_VIDEO) != 0; }

int videoStart() {
  // A second start without a stop keeps the volume the application set.
  bool fresh = !stateOnceIsSet(ONCE_VIDEO);
  stateOnceInit(ONCE_VIDEO, &video, sizeof video);
  if (fresh) video.volume = kUnityVolume;
  return 0;
}

void videoStop() { stateOnceClear(ONCE_VIDEO); }

int failDisabled() {
  errorSet(DEV_VIDEO, ERR_UNAVAIL, SEV_FAILURE);
  return 1;
}

ruqSurfaceDesc applicationSurface() {
  errorSuspend();
  ruqSurfaceDesc surface = {ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT),
                            ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH),
                            ruqPixelType(ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE)), nullptr};
  errorResume();
  return surface;
}

// Nothing of an image placed at (x, y) with the request's size can be seen.
bool outOfSight(int32_t x, int32_t y, int32_t width, int32_t height) {
  ruqSurfaceDesc surface = applicationSurface();
  return x > surface.width || y > surface.height || int64_t(x) + width < 0 || int64_t(y) + height < 0;
}

void finished() { callbackDispatch(DEV_VIDEO, RUQ_VIDEO_CB_FINISHED, nullptr, nullptr, nullptr, 0); }

// Probes an open file: 0 for a JPEG still, else 1 with the error recorded.
int checkStill(ruqFile* file) {
  MediaProbeResult found;
  int recognised = mediaProbe(file, &found);
  errorSuspend();
  ruqFileClose(file);
  errorResume();
  if (!recognised || found.brand != MEDIA_JPEG || found.video != MEDIA_JPEG ||
      (found.audio != MEDIA_NONE && found.audio != MEDIA_JPEG)) {
    errorSet(DEV_VIDEO, ERR_VIDEO_FORMAT, SEV_FAILURE);
    return 1;
  }
  return 0;
}

// Draws the JPEG, presents the surface and reports the still finished.
int showStill(const uint8_t* data, size_t size, int32_t x, int32_t y) {
  ruqSurfaceDesc surface = applicationSurface();
  errorSuspend();
  surface.pixels = ruqSurfaceGetPixels();
  errorResume();
  if (!surface.pixels) {
    errorSet(DEV_VIDEO, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  switch (stillDraw(data, size, x, y, surface)) {
    case StillResult::Drawn:
      errorSuspend();
      ruqSurfacePresent();
      errorResume();
      break;
    case StillResult::Invisible:
      // Nothing landed, so there is nothing to present; the request is still
      // over, and a caller waiting for its end must hear of it.
      break;
    case StillResult::Damaged:
      errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
      return 1;
    case StillResult::NoMemory:
      errorSet(DEV_VIDEO, ERR_MEM, SEV_FAILURE);
      return 1;
  }
  finished();
  return 0;
}

// Reads the whole file at a host path into system memory: the bytes, or
// null with the error recorded.
uint8_t* readWhole(const char* hostPath, size_t* size) {
  errorSuspend();
  ruqFile* file = fileOpen(hostPath, "rbU", 1);
  int32_t length = file ? ruqFileGetSize(file) : -1;
  errorResume();
  if (!file || length <= 0) {
    if (file) {
      errorSuspend();
      ruqFileClose(file);
      errorResume();
    }
    errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
    return nullptr;
  }
  uint8_t* data = static_cast<uint8_t*>(ruqMallocOS(size_t(length), 1));
  errorSuspend();
  uint32_t got = data ? ruqFileRead(data, 1, uint32_t(length), file) : 0;
  ruqFileClose(file);
  errorResume();
  if (!data) {
    errorSet(DEV_VIDEO, ERR_MEM, SEV_FAILURE);
    return nullptr;
  }
  if (got != uint32_t(length)) {
    free(data);
    errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
    return nullptr;
  }
  *size = size_t(length);
  return data;
}

int playFile(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!fileName) {
    errorSet(DEV_VIDEO, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  char hostPath[FILE_HOST_PATH_SIZE];
  if (driveHostPath(hostPath, fileName, kHostPathRead, sizeof hostPath, DEV_VIDEO) != 0) return 1;
  if (outOfSight(x, y, width, height)) {
    finished();
    return 0;
  }
  errorSuspend();
  ruqFile* file = fileOpen(hostPath, "rbU", 1);
  errorResume();
  if (!file) {
    errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
    return 1;
  }
  if (checkStill(file) != 0) return 1;
  size_t size = 0;
  uint8_t* data = readWhole(hostPath, &size);
  if (!data) return 1;
  int result = showStill(data, size, x, y);
  free(data);
  return result;
}

int playBuffer(const void* buffer, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!buffer || size <= 0) {
    errorSet(DEV_VIDEO, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (outOfSight(x, y, width, height)) {
    finished();
    return 0;
  }
  errorSuspend();
  ruqFile* file = ruqFileOpenFromMemory(const_cast<void*>(buffer), uint32_t(size));
  errorResume();
  if (!file) {
    errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
    return 1;
  }
  if (checkStill(file) != 0) return 1;
  return showStill(static_cast<const uint8_t*>(buffer), size_t(size), x, y);
}

}  // namespace

const Device videoDevice = {
    .name = "Video",
    .switchBit = SW_VIDEO,
    .onFailure = StartFailure::Optional,
    .start = videoStart,
    .stop = videoStop,
};

int32_t videoVolume() { return video.volume; }

void videoVolumeAdjust(int32_t delta) {
  int64_t volume = int64_t(video.volume) + delta;
  video.volume = int32_t(volume < 0 ? 0 : volume > kUnityVolume ? kUnityVolume : volume);
}

int mediaPlayMarkTake() {
  if (playMark) return 0;
  playMark = true;
  return 1;
}

void mediaPlayMarkRelease() { playMark = false; }

extern "C" int32_t ruqVideoGetInt(int32_t property) {
  if (property == RUQ_VIDEO_PROP_AVAILABLE) return videoOn() ? 1 : 0;
  if (!videoOn()) {
    failDisabled();
    return -1;
  }
  switch (property) {
    case RUQ_VIDEO_PROP_VOLUME:
      return video.volume;
    case 1:
    case 2:
      return 0;
    case 3:
      return kUnityVolume;
    default:
      errorSet(DEV_VIDEO, ERR_PARAM, SEV_MISUSE);
      return -1;
  }
}

extern "C" ruqBool ruqVideoIsCodecSupported(int32_t codec) {
  if (!videoOn()) {
    failDisabled();
    return 0;
  }
  return codec == RUQ_VIDEO_CODEC_JPEG ? 1 : 0;
}

extern "C" ruqBool ruqVideoIsPlaying(void) { return 0; }

extern "C" int32_t ruqVideoPause(void) {
  errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
  return 1;
}

extern "C" int32_t ruqVideoResume(void) {
  errorSet(DEV_VIDEO, ERR_DATA, SEV_FAILURE);
  return 1;
}

extern "C" int32_t ruqVideoPlay(const char* fileName, int32_t, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  if (!videoOn()) return failDisabled();
  if (!mediaPlayMarkTake()) {
    errorSet(DEV_VIDEO, ERR_VIDEO_BUSY, SEV_FAILURE);
    return 1;
  }
  int result = playFile(fileName, x, y, width, height);
  mediaPlayMarkRelease();
  return result;
}

extern "C" int32_t ruqVideoPlayFromBuffer(const void* buffer, int32_t size, int32_t, int32_t x, int32_t y,
                                          int32_t width, int32_t height) {
  if (!videoOn()) return failDisabled();
  if (!mediaPlayMarkTake()) {
    errorSet(DEV_VIDEO, ERR_VIDEO_BUSY, SEV_FAILURE);
    return 1;
  }
  int result = playBuffer(buffer, size, x, y, width, height);
  mediaPlayMarkRelease();
  return result;
}

extern "C" int32_t ruqVideoSetInt(int32_t property, int32_t value) {
  if (!videoOn()) return failDisabled();
  if (property != RUQ_VIDEO_PROP_VOLUME) {
    errorSet(DEV_VIDEO, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  video.volume = value < kUnityVolume ? value : kUnityVolume;
  return 0;
}

// No video ever runs here, so there is nothing to stop.
extern "C" void ruqVideoStop(void) {}
