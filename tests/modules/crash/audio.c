// A null write in an end-of-sample callback, on the audio thread, after the
// module has queued the next one. The host reports the fault by that
// callback, keeps the mixer silent from then on, and ends this module at its
// next yield on the main thread, so the queued module runs; the module
// itself goes on yielding until then and is never let back past its loop.
#include <ruq/ruq.h>

#include "ruqtest.h"

static int16_t samples[64];

static int32_t endOfSample(void* info, void* user) {
  (void)info, (void)user;
  *(volatile int*)ruqDeviceGetInt(27) = 1;  // property 27 is 0: a null pointer the compiler cannot see
  return 0;
}

int main(void) {
  if (ruqDeviceExecPushNext("crash_after", 0, 0) != 0) {
    ruqDebugTraceLine("crash_audio: could not queue crash_after");
    return 100;
  }
  if (ruqSoundChannelRegister(0, RUQ_SOUND_CB_END_OF_SAMPLE, endOfSample, 0) != 0 ||
      ruqSoundChannelPlay(0, samples, 64, 1, 0) != 0) {
    ruqDebugTraceLine("crash_audio: could not play");
    return 101;
  }
  ruqDebugTraceLine("crash_audio: playing");
  // Far more yields than the mixer needs to reach the end of the sample;
  // the host ends the module in one of them.
  for (int i = 0; i < 1000000; i++) ruqDeviceYield(1);
  ruqDebugTraceLine("crash_audio: not reached after the fault");
  return 50;
}
