// Stand-ins for the sound and media devices until they are built: there is
// no volume to move.
#include "core/device.h"
#include "media/volume.h"

PENDING_DEVICE(soundDevice, "Sound", SW_SOUND, Optional)
PENDING_DEVICE(audioDevice, "Audio", SW_AUDIO, Optional)

void volumeAdjust(int32_t) {}
