// The sound device's slots as the application meets them: properties,
// errors, the switched-off device, and the ring's stall rule.
#include <gtest/gtest.h>

#include <SDL.h>

#include <ruq/sound.h>

#include "core/device.h"
#include "core/error.h"
#include "core/yield.h"
#include "media/audio_output.h"
#include "media/mixer.h"
#include "media_fixture.h"

namespace {

class SoundSlots : public DiskAudio {};

TEST_F(SoundSlots, DeviceProperties) {
  setSetting("SoundVolumeDefault", "200");
  start();
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY), 44100);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_DEFAULT_FREQUENCY), 11000);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_CHANNELS), 24);
  EXPECT_EQ(uint32_t(ruqSoundGetInt(RUQ_SOUND_PROP_BUSY_MASK)), 0xFF000000u);
  EXPECT_EQ(ruqSoundGetInt(5), 1);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_STEREO), 0);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_MASTER_VOLUME), 200);
  EXPECT_EQ(ruqSoundGetInt(99), 200) << "any other property is the master volume";
  setSetting("SoundVolumeDefault", "90");
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_VOLUME_DEFAULT), 90) << "read again on each query";

  struct { int32_t value, stored; } masters[] = {{300, 256}, {-5, 0}, {77, 77}};
  for (const auto& master : masters) {
    EXPECT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, master.value), 0);
    EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_MASTER_VOLUME), master.stored) << master.value;
  }
  EXPECT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_DEFAULT_FREQUENCY, 22050), 0);
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_DEFAULT_FREQUENCY), 22050);
  EXPECT_EQ(ruqSoundChannelGetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY), 22050) << "idle channels follow";
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE);
}

TEST_F(SoundSlots, ChannelProperties) {
  start();
  struct {
    int32_t property, value, frequency, readBack;
  } cases[] = {
      {RUQ_SOUND_CHANNEL_PROP_PITCH, 0x10000, 11000, 0x10000},
      {RUQ_SOUND_CHANNEL_PROP_PITCH, 0x20000, 22000, 0x20000},
      {RUQ_SOUND_CHANNEL_PROP_PITCH, 0x7FFFFFFF, 262144, int32_t((262144ull << 16) / 11000)},
      {RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 500000, 262144, 262144},
      {RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 8000, 8000, 8000},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ruqSoundChannelSetInt(7, test.property, test.value), 0);
    EXPECT_EQ(ruqSoundChannelGetInt(7, RUQ_SOUND_CHANNEL_PROP_FREQUENCY), test.frequency) << test.value;
    EXPECT_EQ(ruqSoundChannelGetInt(7, test.property), test.readBack) << test.value;
  }
  EXPECT_EQ(ruqSoundChannelGetInt(7, RUQ_SOUND_CHANNEL_PROP_PITCH), int32_t((8000ull << 16) / 11000));
  EXPECT_EQ(ruqSoundChannelSetInt(7, RUQ_SOUND_CHANNEL_PROP_USER, -12345), 0);
  EXPECT_EQ(ruqSoundChannelGetInt(7, RUQ_SOUND_CHANNEL_PROP_USER), -12345);
  struct { int32_t value, stored; } volumes[] = {{300, 256}, {-1, 0}, {128, 128}};
  for (const auto& volume : volumes) {
    EXPECT_EQ(ruqSoundChannelSetInt(7, RUQ_SOUND_CHANNEL_PROP_VOLUME, volume.value), 0);
    EXPECT_EQ(ruqSoundChannelGetInt(7, RUQ_SOUND_CHANNEL_PROP_VOLUME), volume.stored) << volume.value;
  }
  EXPECT_EQ(ruqSoundChannelGetInt(7, RUQ_SOUND_CHANNEL_PROP_PAUSED), 0);
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE);

  // Every channel busy: none free. A play finding the ring full past one
  // pass of the mixer is dropped by design, and a loaded machine can hold
  // the audio thread that long: each play waits for the ring to drain first
  // (what the audio thread did, however long it took). The plays loop for
  // ever, so the audio thread reads the samples until the stop at the end is
  // applied, which may be after this function returns: they outlive it.
  static const int16_t samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(ruqSoundGetFreeChannel(), 0);
  for (int32_t channel = 0; channel < 24; ++channel) {
    ASSERT_EQ(ruqSoundChannelPause(channel), 0);
    for (int round = 0; round < 60000 && !sound->ring.empty(); ++round) SDL_Delay(1);
    ASSERT_TRUE(sound->ring.empty()) << "the audio thread never drained the ring";
    ASSERT_EQ(ruqSoundChannelPlay(channel, samples, 4, 0, 0), 0);
  }
  EXPECT_EQ(ruqSoundGetFreeChannel(), -1);
  EXPECT_EQ(uint32_t(ruqSoundGetInt(RUQ_SOUND_PROP_BUSY_MASK)), 0xFFFFFFFFu);
  ruqSoundStopAllChannels();
}

int32_t anyCallback(void*, void*) { return 0; }

TEST_F(SoundSlots, BadArgumentsAreRefused) {
  start();
  int16_t samples[2] = {1, 2};
  struct {
    const char* call;
    int32_t result, expected;
  } cases[] = {
      {"GetInt of channel -1", ruqSoundChannelGetInt(-1, 1), -1},
      {"GetInt of channel 24", ruqSoundChannelGetInt(24, 1), -1},
      {"GetInt of property 6", ruqSoundChannelGetInt(0, 6), -1},
      {"SetInt of property 4", ruqSoundChannelSetInt(0, 4, 1), 1},
      {"SetInt of channel 24", ruqSoundChannelSetInt(24, 1, 1), 1},
      {"Play of channel 24", ruqSoundChannelPlay(24, samples, 2, 1, 0), 1},
      {"Play without samples", ruqSoundChannelPlay(0, nullptr, 2, 1, 0), 1},
      {"Play of no samples", ruqSoundChannelPlay(0, samples, 0, 1, 0), 1},
      {"Pause of channel -2", ruqSoundChannelPause(-2), 1},
      {"Resume of channel 24", ruqSoundChannelResume(24), 1},
      {"Stop of channel 99", ruqSoundChannelStop(99), 1},
      {"Register of type 4", ruqSoundChannelRegister(0, 4, anyCallback, nullptr), 1},
      {"Register of no function", ruqSoundChannelRegister(0, 0, nullptr, nullptr), 1},
      {"Unregister of type 4", ruqSoundChannelUnregister(0, 4), 1},
      {"Unregister of channel 24", ruqSoundChannelUnregister(24, 0), 1},
      {"SetInt of default frequency 262145", ruqSoundSetInt(RUQ_SOUND_PROP_DEFAULT_FREQUENCY, 262145), 1},
      {"SetInt of property 7", ruqSoundSetInt(RUQ_SOUND_PROP_STEREO, 1), 1},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.result, test.expected) << test.call;
  }
  // Each call above set its own report; check them one at a time.
  struct Call {
    const char* name;
    int32_t (*run)();
    int32_t severity;
  };
  const Call calls[] = {
      {"bad channel", [] { return ruqSoundChannelGetInt(30, 0); }, SEV_MISUSE},
      {"bad property", [] { return ruqSoundChannelGetInt(0, 9); }, SEV_FAILURE},
      {"bad type", [] { return ruqSoundChannelUnregister(0, 9); }, SEV_MISUSE},
      {"null samples", [] { return ruqSoundChannelPlay(1, nullptr, 5, 1, 0); }, SEV_FAILURE},
  };
  for (const Call& call : calls) {
    errorTake(DEV_SOUND);
    call.run();
    EXPECT_EQ(errorSeverity(DEV_SOUND), call.severity) << call.name;
    EXPECT_EQ(errorTake(DEV_SOUND), ERR_PARAM) << call.name;
  }
  EXPECT_EQ(ruqSoundChannelUnregister(-1, 77), 0) << "channel -1 clears every channel's callbacks";
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE);
}

// The audio thread reads a channel's data from its start to its end and
// loops back to the loop start: a play whose loop start lies outside the
// data, whose count is negative or whose end wraps past the address space is
// refused before anything reaches the ring or the busy bits.
TEST_F(SoundSlots, PlaysOutsideTheirDataAreRefusedBeforeQueueing) {
  start();
  static const int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Near the top of the address space: 16 samples from here wrap.
  const int16_t* top = reinterpret_cast<const int16_t*>(UINTPTR_MAX - 15);
  struct {
    const char* name;
    const int16_t* data;
    int32_t count, repeats, loopStart;
  } refused[] = {
      {"loop start -1", samples, 8, 0, -1},
      {"loop start far below the data", samples, 8, 0, -0x4000000},
      {"loop start at the count", samples, 8, 0, 8},
      {"loop start past the data, playing once", samples, 8, 1, 100},
      {"negative count", samples, -8, 1, 0},
      {"most negative count", samples, INT32_MIN, 1, 0},
      {"end past the address space", top, 16, 1, 0},
      {"largest count from a high address", top, INT32_MAX, 1, 0},
  };
  for (const auto& test : refused) {
    SCOPED_TRACE(test.name);
    uint32_t written = sound->ring.write.load();
    EXPECT_EQ(ruqSoundChannelPlay(4, test.data, test.count, test.repeats, test.loopStart), 1);
    EXPECT_EQ(errorSeverity(DEV_SOUND), SEV_FAILURE);
    EXPECT_EQ(errorTake(DEV_SOUND), ERR_PARAM);
    EXPECT_EQ(sound->ring.write.load(), written) << "nothing queued";
    EXPECT_EQ(ruqSoundChannelGetInt(4, RUQ_SOUND_CHANNEL_PROP_BUSY), 0);
    EXPECT_EQ(sound->pendingMask.load(), 0u);
  }
  // The edges that stay inside the data are played.
  struct {
    int32_t count, loopStart;
  } accepted[] = {{8, 0}, {8, 7}, {1, 0}};
  for (const auto& test : accepted) {
    EXPECT_EQ(ruqSoundChannelPlay(5, samples, test.count, 0, test.loopStart), 0) << test.loopStart;
    EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE);
  }
  ruqSoundStopAllChannels();
}

TEST_F(SoundSlots, SwitchedOffDevice) {
  setSetting("DisableSound", "1");
  start();
  int16_t samples[2] = {1, 2};
  EXPECT_EQ(ruqSoundChannelPlay(0, samples, 2, 1, 0), 1);
  EXPECT_EQ(ruqSoundChannelGetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY), -1);
  EXPECT_EQ(ruqSoundGetFreeChannel(), -1);
  EXPECT_EQ(ruqSoundChannelStop(0), 1);
  EXPECT_EQ(errorTake(DEV_SOUND), ERR_NONE) << "channel operations fail without a report";
  struct { int32_t property, result; } queries[] = {{3, 0}, {5, 0}, {1, -1}, {0, -1}, {7, -1}};
  for (const auto& query : queries) {
    EXPECT_EQ(ruqSoundGetInt(query.property), query.result) << query.property;
    EXPECT_EQ(errorTake(DEV_SOUND), ERR_UNAVAIL) << query.property;
  }
  EXPECT_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, 10), 1);
}

// A clock of the test's own: every look at it moves it by a millisecond,
// every wait by the time waited.
int64_t fakeNow = 0;
int64_t fakeClock() { return ++fakeNow; }
void noPump(int64_t) {}
void fakeWait(int32_t ms) { fakeNow += ms; }
const YieldPlatform fakePlatform = {fakeClock, noPump, fakeWait};

// While the audio thread runs no pass (here: the test holds its lock) the
// ring fills. The next command waits for one mix period (30 ms at 44100 Hz
// and a latency of 30 ms), not a second, and is dropped; a dropped play
// leaves its channel free. While stalled, plays are dropped without
// waiting; once a pass has drained the ring they are queued again. A stop
// is never dropped for a busy moment: it waits as long as a held output may
// take (a second) for room.
TEST_F(SoundSlots, AFullRingWaitsOneMixPeriodAndTheStallEndsOnceItDrains) {
  start();
  yieldSetPlatform(&fakePlatform);
  fakeNow = 0;
  static const int16_t samples[3] = {1, 2, 3};
  // The output opens with the first command; the lock below holds its
  // passes only once it is open.
  ASSERT_EQ(audioOutputEnsure(), 0);
  SDL_LockAudio();
  // A stop takes 2 entries; the ring keeps 1 of its 256 free.
  for (int i = 0; i < 127; ++i) ASSERT_EQ(ruqSoundChannelStop(0), 0);
  int64_t beforeFull = fakeNow;
  EXPECT_LT(beforeFull, 5) << "commands that fit do not wait";
  EXPECT_EQ(ruqSoundChannelPlay(5, samples, 3, 1, 0), 0) << "a dropped play still succeeds";
  EXPECT_GE(fakeNow - beforeFull, 30) << "it waited for a pass first";
  EXPECT_LT(fakeNow - beforeFull, 60) << "but not much longer than one";
  EXPECT_EQ(sound->stalled, 1);
  EXPECT_EQ(ruqSoundChannelGetInt(5, RUQ_SOUND_CHANNEL_PROP_BUSY), 0) << "a dropped play leaves the channel free";
  EXPECT_EQ(ruqSoundGetFreeChannel(), 0);
  int64_t afterStall = fakeNow;
  EXPECT_EQ(ruqSoundChannelPlay(6, samples, 3, 1, 0), 0);
  EXPECT_EQ(fakeNow, afterStall) << "once stalled, no more waiting";
  EXPECT_EQ(ruqSoundChannelGetInt(6, RUQ_SOUND_CHANNEL_PROP_BUSY), 0);
  int64_t beforeStop = fakeNow;
  EXPECT_EQ(ruqSoundChannelStop(0), 0);
  EXPECT_GE(fakeNow - beforeStop, 990) << "a stop waits for room, stalled or not";
  EXPECT_LT(fakeNow - beforeStop, 1100) << "for about a second";
  SDL_UnlockAudio();
  // Two passes' worth of output: the pass that waited for the lock has run
  // and drained the ring.
  ASSERT_TRUE(waitForGrowth(2 * 1323 * 2));
  EXPECT_TRUE(sound->ring.empty());
  uint32_t written = sound->ring.write.load();
  EXPECT_EQ(ruqSoundChannelPlay(7, samples, 3, 1, 0), 0);
  EXPECT_EQ(sound->stalled, 0) << "the drained ring ended the stall";
  EXPECT_NE(sound->ring.write.load(), written) << "the play was queued";
  yieldSetPlatform(nullptr);
}

}  // namespace
