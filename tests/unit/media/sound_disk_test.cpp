// The sound device through real SDL_mixer on SDL's disk audio driver: what
// the application asks for through its slots, compared value for value with
// the reference in the file the driver writes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <ruq/sound.h>

#include "media/audio_output.h"
#include "media/mixer.h"
#include "media/volume.h"
#include "media_fixture.h"

namespace {

constexpr int32_t kOutput = 44100;

void expectSame(const Samples& got, const Samples& want, const char* what) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << ": value " << i;
}

class SoundOutput : public DiskAudio {
 protected:
  // The devices, and the output the first command would open: the lock of
  // the audio thread below holds its passes only once it runs.
  void start(uint32_t extraDevices = 0) {
    DiskAudio::start(extraDevices);
    ASSERT_EQ(audioOutputEnsure(), 0);
  }
  // Runs `calls` inside one lock of the audio thread, so that everything
  // they queue reaches the same pass, then waits for `values` values of sound.
  template <typename Calls>
  Samples play(size_t values, Calls&& calls) {
    SDL_LockAudio();
    calls();
    SDL_UnlockAudio();
    EXPECT_TRUE(waitForOutput(values)) << "no sound came out";
    return fromFirstSound(finish());
  }
};

struct Scenario {
  const char* name;
  size_t count;
  int32_t frequency;
  int32_t repeats;
  int32_t loopStart;
  int32_t volume;
  int32_t master;
  size_t outputs;
};

TEST_F(SoundOutput, ChannelsSoundAsTheReference) {
  const Scenario scenarios[] = {
      {"1000 samples at the output rate once", 1000, kOutput, 1, 0, 256, 256, 1600},
      {"for ever from 100", 1000, kOutput, 0, 100, 256, 256, 4000},
      {"11000 Hz resampled, looping from 7", 900, 11000, 0, 7, 200, 256, 9000},
      {"master volume 128", 1000, kOutput, 1, 0, 256, 128, 1200},
  };
  for (const Scenario& test : scenarios) {
    SCOPED_TRACE(test.name);
    setSetting("SoundOutputFrequency", std::to_string(kOutput));
    start();
    Samples data = testSamples(test.count, 11);
    Samples out = play(test.outputs, [&] {
      ASSERT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, test.master), 0);
      ASSERT_EQ(ruqSoundChannelSetInt(2, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, test.frequency), 0);
      ASSERT_EQ(ruqSoundChannelSetInt(2, RUQ_SOUND_CHANNEL_PROP_VOLUME, test.volume), 0);
      ASSERT_EQ(ruqSoundChannelPlay(2, data.data(), int32_t(data.size()), test.repeats, test.loopStart), 0);
    });
    uint32_t step = test.frequency == kOutput ? 4096 : 988;
    Samples want = referenceChannel(data, step, test.repeats, test.loopStart, test.volume, test.outputs);
    for (int16_t& value : want) value = int16_t((value * test.master) >> 8);
    expectSame(out, want, test.name);
  }
}

TEST_F(SoundOutput, OnceThenTheChannelIsFree) {
  start();
  Samples data = testSamples(1000, 12);
  EXPECT_EQ(ruqSoundGetFreeChannel(), 0);
  SDL_LockAudio();
  ASSERT_EQ(ruqSoundChannelSetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
  ASSERT_EQ(ruqSoundChannelPlay(0, data.data(), 1000, 1, 0), 0);
  EXPECT_EQ(ruqSoundChannelGetInt(0, RUQ_SOUND_CHANNEL_PROP_BUSY), 1);
  EXPECT_EQ(ruqSoundGetFreeChannel(), 1);
  SDL_UnlockAudio();
  ASSERT_TRUE(waitForOutput(1500));
  // The file shows the pass after the end, so that pass has rewritten the mask.
  EXPECT_EQ(ruqSoundChannelGetInt(0, RUQ_SOUND_CHANNEL_PROP_BUSY), 0);
  EXPECT_EQ(ruqSoundGetFreeChannel(), 0);
  Samples out = fromFirstSound(finish());
  Samples want = data;
  want.resize(1500, 0);
  expectSame(out, want, "1000 samples and then silence");
}

TEST_F(SoundOutput, TwoFullScaleChannelsSaturate) {
  start();
  Samples loud(800, 30000);
  Samples out = play(800, [&] {
    for (int32_t channel : {4, 9}) {
      ASSERT_EQ(ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
      ASSERT_EQ(ruqSoundChannelPlay(channel, loud.data(), 800, 1, 0), 0);
    }
  });
  expectSame(out, Samples(800, 32767), "30000 + 30000");
}

// Muted, by the slot or by the platform's volume keys, the mixer goes on:
// the ring drains and a play runs its course in silence (its channel comes
// free). Effects played after the volume is back are heard as they are, and
// the muted one is not heard late.
TEST_F(SoundOutput, MutedTheMixerGoesOnDrainingAndPlaysInSilence) {
  struct {
    const char* name;
    void (*mute)();
    void (*unmute)();
  } ways[] = {
      {"the master volume slot", [] { ASSERT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, 0), 0); },
       [] { ASSERT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, 256), 0); }},
      {"the volume keys", [] { for (int i = 0; i < 8; ++i) volumeAdjust(-32); },
       [] { for (int i = 0; i < 8; ++i) volumeAdjust(32); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    start();
    Samples muted = testSamples(500, 13), later = testSamples(600, 19);
    way.mute();
    ASSERT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_MASTER_VOLUME), 0);
    ASSERT_EQ(ruqSoundChannelSetInt(1, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
    ASSERT_EQ(ruqSoundChannelPlay(1, muted.data(), 500, 1, 0), 0);
    ASSERT_TRUE(waitForGrowth(64 * 1024));
    EXPECT_TRUE(sound->ring.empty()) << "drained while muted";
    EXPECT_EQ(ruqSoundChannelGetInt(1, RUQ_SOUND_CHANNEL_PROP_BUSY), 0) << "played out while muted";
    EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_BUSY_MASK) & 0xFFFFFF, 0);
    Samples out = play(800, [&] {
      way.unmute();
      ASSERT_EQ(ruqSoundChannelPlay(1, later.data(), 600, 1, 0), 0);
    });
    Samples want = later;
    want.resize(800, 0);
    expectSame(out, want, "only the play made after the volume came back");
  }
}

struct Chain {
  const Samples* next;
  int calls = 0;
};
int32_t chainNext(void* block, void* user) {
  auto* info = static_cast<ruqSoundEndSampleInfo*>(block);
  auto* chain = static_cast<Chain*>(user);
  if (chain->calls++ > 0) return 0;
  info->newStart = chain->next->data();
  info->newCount = int32_t(chain->next->size());
  return 1;
}

TEST_F(SoundOutput, EndOfSampleCallbackGoesOnWithNewData) {
  start();
  Samples first = testSamples(700, 14), second = testSamples(450, 15);
  Chain chain{&second};
  Samples out = play(1400, [&] {
    ASSERT_EQ(ruqSoundChannelSetInt(6, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
    ASSERT_EQ(ruqSoundChannelRegister(6, RUQ_SOUND_CB_END_OF_SAMPLE, chainNext, &chain), 0);
    ASSERT_EQ(ruqSoundChannelPlay(6, first.data(), 700, 1, 0), 0);
  });
  Samples want = first;
  want.insert(want.end(), second.begin(), second.end());
  want.resize(1400, 0);
  expectSame(out, want, "the first data, the callback's, silence");
  EXPECT_EQ(chain.calls, 2);
}

struct Relay {
  const Samples* next;
  int32_t playResult = -1;
};
int32_t playOnAnotherChannel(void* block, void* user) {
  auto* relay = static_cast<Relay*>(user);
  relay->playResult = ruqSoundChannelPlay(8, relay->next->data(), int32_t(relay->next->size()), 1, 0);
  return 0;
}

// A callback on the audio thread may start another channel: its command
// waits for the next pass, and the application's ring is left alone.
TEST_F(SoundOutput, CallbacksPlayFromTheAudioThread) {
  start();
  Samples first = testSamples(500, 17), second = testSamples(400, 18);
  Relay relay{&second};
  Samples out = play(500 + 2 * 44100 * 30 / 1000 + 400, [&] {
    for (int32_t channel : {7, 8}) {
      ASSERT_EQ(ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
    }
    ASSERT_EQ(ruqSoundChannelRegister(7, RUQ_SOUND_CB_END_OF_SAMPLE, playOnAnotherChannel, &relay), 0);
    ASSERT_EQ(ruqSoundChannelPlay(7, first.data(), 500, 1, 0), 0);
  });
  EXPECT_EQ(relay.playResult, 0);
  expectSame(out, first, "the first channel");
  size_t next = first.size();
  while (next < out.size() && out[next] == 0) ++next;
  ASSERT_LE(next, first.size() + 2 * 44100 * 30 / 1000) << "the second channel starts within a pass";
  expectSame(Samples(out.begin() + long(next), out.end()), second, "the channel the callback started");
}

int32_t stereoTone(void* block, void*) {
  auto* info = static_cast<ruqSoundGenAudioInfo*>(block);
  for (int32_t i = 0; i < info->wanted; ++i) {
    int16_t left = int16_t(100 + (i & 63)), right = int16_t(-100 - (i & 31));
    info->output[2 * i] = info->mix ? int16_t(info->output[2 * i] + left) : left;
    info->output[2 * i + 1] = info->mix ? int16_t(info->output[2 * i + 1] + right) : right;
  }
  return info->wanted;
}
int32_t monoTone(void* block, void*) {
  auto* info = static_cast<ruqSoundGenAudioInfo*>(block);
  for (int32_t i = 0; i < info->wanted; ++i) info->output[i] = 50;
  return info->wanted;
}

// In stereo a stereo generator writes both sides itself; a plain channel
// lands in the middle. A stereo generator registered before any mono one is
// ignored, so that channel plays its data instead.
TEST_F(SoundOutput, StereoGenerators) {
  setSetting("stereosound", "1");
  start();
  ASSERT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_STEREO), 1);
  Samples data = testSamples(2000, 16, 8000), carrier(64, 1);
  SDL_LockAudio();
  ASSERT_EQ(ruqSoundChannelSetInt(1, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, kOutput), 0);
  EXPECT_EQ(ruqSoundChannelRegister(1, RUQ_SOUND_CB_STEREO_GENERATOR, stereoTone, nullptr), 0);
  ASSERT_EQ(ruqSoundChannelPlay(1, data.data(), 2000, 1, 0), 0);
  ASSERT_EQ(ruqSoundChannelRegister(0, RUQ_SOUND_CB_MONO_GENERATOR, monoTone, nullptr), 0);
  ASSERT_EQ(ruqSoundChannelRegister(0, RUQ_SOUND_CB_STEREO_GENERATOR, stereoTone, nullptr), 0);
  ASSERT_EQ(ruqSoundChannelPlay(0, carrier.data(), 64, 0, 0), 0);
  SDL_UnlockAudio();
  ASSERT_TRUE(waitForOutput(2 * 1500));
  Samples out = fromFirstSound(finish(), 2);
  ASSERT_GE(out.size(), 2u * 1500);
  // Passes are whole buffers of the output, so the generator's counting
  // starts again at every pass: compare the sums instead of the pattern.
  for (size_t frame = 0; frame < 1500; ++frame) {
    int32_t left = out[2 * frame] - data[frame], right = out[2 * frame + 1] - data[frame];
    ASSERT_TRUE(left >= 100 && left < 164) << "frame " << frame << " left " << left;
    ASSERT_TRUE(right <= -100 && right > -132) << "frame " << frame << " right " << right;
  }
}

}  // namespace
