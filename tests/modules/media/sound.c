// Sound as a module makes it: 1000 samples at the output rate on channel 3,
// whose end-of-sample callback runs on the audio thread and calls the host
// from there; then a WAV through the music player, paused and resumed. The
// e2e check reads the samples back from the disk audio driver's file.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define COUNT 1000

static int16_t samples[COUNT];
static volatile int32_t endCalls;
static volatile int32_t userSeen;
static volatile int32_t stoppedCalls;

// The same pattern the check script computes.
static int16_t patternAt(int i) { return (int16_t)((i * 37) % 20000 - 10000 + (i % 2 ? 300 : -300)); }

static int32_t endOfSample(void* block, void* userData) {
  ruqSoundEndSampleInfo* info = (ruqSoundEndSampleInfo*)block;
  endCalls++;
  // A host call from the audio thread, on its own stack.
  userSeen = ruqSoundChannelGetInt(info->channel, RUQ_SOUND_CHANNEL_PROP_USER);
  return userData == 0 ? 0 : 1;
}

static int32_t musicStopped(void* data, void* userData) {
  (void)data;
  (void)userData;
  stoppedCalls++;
  return 0;
}

// Yields until `done` says so or three seconds have passed.
static void yieldUntil(int (*done)(void)) {
  int64_t start = ruqTimerGetMs();
  while (!done() && ruqTimerGetMs() - start < 3000) ruqDeviceYield(10);
}
static int channelFree(void) { return ruqSoundChannelGetInt(3, RUQ_SOUND_CHANNEL_PROP_BUSY) == 0; }
static int musicHasPlayed(void) { return ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION) >= 40; }

static void effects(void) {
  for (int i = 0; i < COUNT; i++) samples[i] = patternAt(i);
  RUQ_CHECK_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY), 44100);
  RUQ_CHECK_EQ(ruqSoundGetFreeChannel(), 0);
  RUQ_CHECK_EQ(ruqSoundChannelSetInt(3, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 44100), 0);
  RUQ_CHECK_EQ(ruqSoundChannelSetInt(3, RUQ_SOUND_CHANNEL_PROP_USER, 4321), 0);
  RUQ_CHECK_EQ(ruqSoundChannelRegister(3, RUQ_SOUND_CB_END_OF_SAMPLE, endOfSample, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelPlay(3, samples, COUNT, 1, 0), 0);
  // Busy from the play on, until the audio thread has played the sample; the
  // disk driver plays as fast as it can, so the end may already be there.
  RUQ_CHECK(ruqSoundChannelGetInt(3, RUQ_SOUND_CHANNEL_PROP_BUSY) == 1 || endCalls == 1);
  yieldUntil(channelFree);
  RUQ_CHECK_EQ(ruqSoundChannelGetInt(3, RUQ_SOUND_CHANNEL_PROP_BUSY), 0);
  RUQ_CHECK_EQ(endCalls, 1);
  RUQ_CHECK_EQ(userSeen, 4321);
  RUQ_CHECK_EQ(ruqSoundChannelGetInt(24, 0), -1);
  RUQ_CHECK_EQ(ruqSoundGetError(), ERR_PARAM);
}

static void music(void) {
  RUQ_CHECK_EQ(ruqAudioIsCodecSupported(RUQ_AUDIO_CODEC_PCM), 1);
  RUQ_CHECK_EQ(ruqAudioRegister(RUQ_AUDIO_CB_STOPPED, musicStopped, 0), 0);
  RUQ_CHECK_EQ(ruqAudioPlay("long.wav", 0), 0);
  RUQ_CHECK_EQ(ruqAudioIsPlaying(), 1);
  yieldUntil(musicHasPlayed);
  RUQ_CHECK_EQ(ruqAudioPause(), 0);
  int32_t paused = ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION);
  RUQ_CHECK(paused >= 40);
  ruqDeviceYield(100);
  RUQ_CHECK_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION), paused);
  RUQ_CHECK_EQ(ruqAudioResume(), 0);
  ruqDeviceYield(50);
  RUQ_CHECK(ruqAudioGetInt(RUQ_AUDIO_PROP_POSITION) > paused);
  ruqAudioStop();
  RUQ_CHECK_EQ(stoppedCalls, 1);
  RUQ_CHECK_EQ(ruqAudioPlay("missing.wav", 1), 1);
  RUQ_CHECK_EQ(ruqAudioGetError(), ERR_DATA);
}

int main(void) {
  effects();
  music();
  return ruqTestExit();
}
