// Sound callbacks with deep frames: an end-of-sample callback and a mono
// generator, each with 12 KB of locals, call the host (a full call, a short
// call and a short light call) 10,000 times while the main thread sits in
// its own host calls (yields and presents). The mixer runs on the audio
// thread, or, when the run is recorded, on the main thread inside each
// present. The module then carries on: its own host calls still work, and
// it ends with its checks.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define END_CALLS 10000
#define GENERATOR_CALLS 100
#define FRAME_BYTES (12 * 1024)

static int16_t loopData[4] = {1000, -1000, 2000, -2000};
static int16_t carrier[64];
static volatile int32_t endCalls;
static volatile int32_t generatorCalls;
static volatile int32_t wrongAnswers;
static volatile uint32_t frameSum;

// Touches the whole of a 12 KB frame, so it is really on the stack below the
// caller's, then asks the host about the channel.
static void deepHostCalls(int32_t channel, int32_t round) {
  volatile uint8_t locals[FRAME_BYTES];
  for (int i = 0; i < FRAME_BYTES; i += 64) locals[i] = (uint8_t)(i + round);
  uint32_t sum = 0;
  for (int i = 0; i < FRAME_BYTES; i += 1024) sum += locals[i];
  frameSum += sum;
  // Short call, full call (with the answer checked), short light call.
  if (ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_USER, round) != 0) wrongAnswers++;
  if (ruqSoundChannelGetInt(channel, RUQ_SOUND_CHANNEL_PROP_USER) != round) wrongAnswers++;
  if (ruqTimerGetInt(RUQ_TIMER_PROP_STARTED) != 1) wrongAnswers++;
}

static int32_t endOfSample(void* block, void* userData) {
  (void)userData;
  ruqSoundEndSampleInfo* info = (ruqSoundEndSampleInfo*)block;
  int32_t round = ++endCalls;
  deepHostCalls(info->channel, round);
  return round < END_CALLS;  // go on from the loop start until enough calls
}

static int32_t generator(void* block, void* userData) {
  (void)userData;
  ruqSoundGenAudioInfo* info = (ruqSoundGenAudioInfo*)block;
  int32_t round = ++generatorCalls;
  deepHostCalls(info->channel, round);
  for (int32_t i = 0; i < info->wanted; i++) {
    if (!info->mix) info->output[i] = 0;
  }
  return info->wanted;
}

static int callbacksDone(void) { return endCalls >= END_CALLS && generatorCalls >= GENERATOR_CALLS; }

int main(void) {
  for (int i = 0; i < 64; i++) carrier[i] = (int16_t)i;
  RUQ_CHECK_EQ(ruqSoundChannelSetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 44100), 0);
  RUQ_CHECK_EQ(ruqSoundChannelRegister(0, RUQ_SOUND_CB_END_OF_SAMPLE, endOfSample, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelRegister(1, RUQ_SOUND_CB_MONO_GENERATOR, generator, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelPlay(0, loopData, 4, 0, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelPlay(1, carrier, 64, 0, 0), 0);

  // The main thread waits inside its own host calls (on the host stack)
  // while the callbacks run. Bounded only so that a broken mixer ends in a
  // failed check, not a hang.
  int64_t start = ruqTimerGetMs();
  while (!callbacksDone() && ruqTimerGetMs() - start < 120000) {
    ruqDeviceYield(1);
    ruqSurfacePresent();
  }
  RUQ_CHECK(endCalls >= END_CALLS);
  RUQ_CHECK(generatorCalls >= GENERATOR_CALLS);
  ruqSoundStopAllChannels();
  RUQ_CHECK_EQ(ruqSoundChannelUnregister(-1, 0), 0);
  RUQ_CHECK_EQ(wrongAnswers, 0);
  RUQ_CHECK(frameSum != 0);

  // The main thread's host calls after all that.
  RUQ_CHECK_EQ(ruqSoundChannelSetInt(5, RUQ_SOUND_CHANNEL_PROP_USER, 777), 0);
  RUQ_CHECK_EQ(ruqSoundChannelGetInt(5, RUQ_SOUND_CHANNEL_PROP_USER), 777);
  RUQ_CHECK_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_CHANNELS), 24);
  for (int i = 0; i < 20; i++) ruqDeviceYield(1);
  RUQ_CHECK_EQ(endCalls, END_CALLS);  // the callback's 0 stopped the channel
  ruqDebugTraceLine("deep callbacks: done");
  return ruqTestExit();
}
