// SDL_mixer is opened when a game first makes sound, and its absence leaves
// the sound and music calls failing as an unavailable device. Each case needs
// a process of its own (ctest runs every case so): the library, once opened
// or found missing, stays so for the process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <ruq/audio.h>
#include <ruq/sound.h>

#include "core/device.h"
#include "core/error.h"
#include "media/audio_output.h"
#include "media/mix_library.h"
#include "media_fixture.h"

namespace {

bool mixerInProcess() {
  void* handle = dlopen(MIX_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

const int16_t kSamples[64] = {1000, -1000, 2000, -2000};

using MixLibraryLoad = DiskAudio;

// Starting the devices and asking about them loads nothing; the first
// command does, and the output then plays as it would have.
TEST_F(MixLibraryLoad, OpenedByTheFirstSoundNotByTheStart) {
  start(SW_AUDIO);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_CHANNELS), 24);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY), 44100);
  EXPECT_EQ(ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS), RUQ_AUDIO_STOPPED);
  EXPECT_GE(ruqSoundGetFreeChannel(), 0);
  EXPECT_FALSE(mixerInProcess());
  EXPECT_EQ(audioOutput.open, 0);

  ASSERT_EQ(ruqSoundChannelSetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 44100), 0);
  ASSERT_EQ(ruqSoundChannelPlay(0, kSamples, 64, 1, 0), 0);
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE);
  EXPECT_TRUE(mixerInProcess());
  EXPECT_EQ(audioOutput.open, 1);
  ASSERT_TRUE(waitForOutput(4));
  Samples heard = fromFirstSound(finish());
  ASSERT_GE(heard.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(heard[i], kSamples[i]) << "value " << i;
}

// Without the library: a line on the console, and every call that would make
// sound fails with error 5 (unavailable) while the rest of the device answers.
TEST_F(MixLibraryLoad, MissingLibraryLeavesSoundAndMusicUnavailable) {
  mixLibraryUseFile("libSDL_mixer-1.2-not-installed.so.0");
  start(SW_AUDIO);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ruqSoundChannelPlay(0, kSamples, 64, 1, 0), 1);
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_UNAVAIL);
  EXPECT_EQ(ruqSoundChannelStop(0), 1);
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_UNAVAIL);
  EXPECT_EQ(ruqAudioPlay("raw:///nonexistent/track.wav", 1), 1);
  EXPECT_EQ(errorTake(DEV_AUDIO), ERR_UNAVAIL);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("sound: SDL_mixer cannot be loaded"), std::string::npos) << console;
  EXPECT_NE(console.find("Install SDL_mixer 1.2"), std::string::npos) << console;
  // Said once, not at every call.
  EXPECT_EQ(console.find("sound:"), console.rfind("sound:")) << console;
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_CHANNELS), 24);
  EXPECT_EQ(mixLibraryLoaded(), nullptr);
}

}  // namespace
