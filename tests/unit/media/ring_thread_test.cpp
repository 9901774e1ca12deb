// The command ring between two threads, and the slots against SDL_mixer's
// audio thread. Run under ThreadSanitizer by the tsan preset, where the
// ring test goes on for a minute.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <ruq/sound.h>

#include "media/mixer.h"
#include "media_fixture.h"

namespace {

#ifndef ZV_RING_SECONDS
#define ZV_RING_SECONDS 0
#endif

// Commands of 0 to 4 arguments, each argument derived from the command's
// sequence number, so that the consumer can tell a lost, doubled, torn or
// reordered command from the right one.
uint32_t argumentsOf(uint32_t sequence) { return sequence % 5; }
uintptr_t argumentValue(uint32_t sequence, uint32_t index) {
  return uintptr_t(sequence) * 7u + index;
}
// Known commands with those argument counts.
uint32_t commandOf(uint32_t sequence) {
  static const uint32_t byCount[5] = {CMD_PAUSE, CMD_VOLUME, CMD_STOP_CALLBACK, 5, CMD_PLAY};
  return byCount[argumentsOf(sequence)];
}

TEST(SoundRing, QueueFromOtherThreads) {
  SoundRing* ring = new SoundRing();
  ring->read.store(0);
  ring->write.store(0);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> produced{0};
  uint32_t consumed = 0, damaged = 0;

  std::thread consumer([&] {
    auto check = [&](uint32_t header, const uintptr_t* arguments, uint32_t count) {
      uint32_t sequence = consumed;
      if (commandOf(sequence) == 5) ++sequence;  // unknown commands never reach the consumer
      bool right = header == (commandOf(sequence) << 16 | (sequence & 0xFFFF)) &&
                   count == argumentsOf(sequence);
      for (uint32_t i = 0; right && i < count; ++i) right = arguments[i] == argumentValue(sequence, i);
      if (!right) ++damaged;
      consumed = sequence + 1;
    };
    while (!done.load(std::memory_order_acquire) ||
           ring->read.load(std::memory_order_relaxed) != ring->write.load(std::memory_order_acquire)) {
      ring->drain(check);
    }
  });

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ZV_RING_SECONDS);
  uint32_t sequence = 0;
  const uint32_t minimum = 200000;
  // Whole rounds of five, so that the last command is a known one.
  while (sequence < minimum || std::chrono::steady_clock::now() < until || sequence % 5 != 0) {
    uint32_t count = argumentsOf(sequence);
    uintptr_t arguments[4];
    for (uint32_t i = 0; i < count; ++i) arguments[i] = argumentValue(sequence, i);
    while (!ring->fits(count + 2)) std::this_thread::yield();
    ring->push(commandOf(sequence) << 16 | (sequence & 0xFFFF), arguments, count);
    ++sequence;
  }
  produced = sequence;
  done.store(true, std::memory_order_release);
  consumer.join();
  EXPECT_EQ(damaged, 0u);
  EXPECT_EQ(consumed, produced.load()) << "every command arrived";
  delete ring;
}

// The application thread at full speed on the slots while SDL_mixer's
// thread mixes: the words both touch are shared without a race.
TEST_F(DiskAudio, SlotsAgainstTheAudioThread) {
  start();
  Samples data = testSamples(300, 21);
  for (int32_t round = 0; round < 20000; ++round) {
    int32_t channel = round % 24;
    switch (round % 7) {
      case 0: ruqSoundChannelPlay(channel, data.data(), 300, round % 3, 10); break;
      case 1: ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 8000 + round); break;
      case 2: ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_VOLUME, round & 255); break;
      case 3: ruqSoundChannelPause(channel); break;
      case 4: ruqSoundChannelResume(channel); break;
      case 5: ruqSoundChannelStop(channel); break;
      default:
        ruqSoundChannelGetInt(channel, RUQ_SOUND_CHANNEL_PROP_PAUSED);
        ruqSoundGetFreeChannel();
    }
  }
  ruqSoundStopAllChannels();
  ASSERT_TRUE(waitForGrowth(64 * 1024));
  // Stopped everything, and the mixer has run since: nothing is busy.
  EXPECT_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_BUSY_MASK) & 0xFFFFFF, 0);
  finish();  // before the samples go
}

}  // namespace
