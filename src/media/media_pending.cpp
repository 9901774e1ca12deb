// Stand-ins for the media devices until they are built. The video device
// takes over videoStopForMusic and videoVolumeAdjust: there is no video to
// stop and no video volume to move yet.
#include "core/device.h"
#include "media/audio_control.h"

PENDING_DEVICE(videoDevice, "Video", SW_VIDEO, Optional)
PENDING_DEVICE(cameraDevice, "Camera", SW_CAMERA, Optional)
PENDING_DEVICE(vibraDevice, "Vibra", SW_VIBRA, Optional)

void videoStopForMusic() {}
void videoVolumeAdjust(int32_t) {}
