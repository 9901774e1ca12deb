#include "media/volume.h"

#include "media/audio_control.h"
#include "media/sound_control.h"
#include "media/video.h"

void volumeAdjust(int32_t delta) {
  int32_t master = soundMasterVolume() + delta;
  soundMasterVolumeSet(master);  // clamps, and does nothing while the device is off
  audioVolumeAdjust(delta);
  videoVolumeAdjust(delta);
}
