// The mixing engine on its own, without SDL: commands go into the ring the
// way the slots put them there, passes are run by the test, and the output
// is compared value for value with the reference.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include <ruq/sound.h>

#include "media/mixer.h"
#include "media_fixture.h"

namespace {

constexpr int32_t kOutput = 44100;

// Runs the engine without an audio thread: commands wait in the ring until mix runs a pass, so a
// test decides which output value a command comes before. The state is deleted with this object,
// so an Engine must not be copied; the copy would delete the same state again.
struct Engine {
  SoundState* state;
  explicit Engine(int stereo = 0) : state(soundStateCreate(SOUND_CHANNELS, kOutput, stereo)) {
    EXPECT_TRUE(soundStateReserve(state, 1024));
  }
  ~Engine() { soundStateDelete(state); }

  void command(uint32_t number, int32_t channel, std::vector<uintptr_t> arguments = {}) {
    // Two more entries surround the arguments, the header and the terminator. The header holds the
    // number from bit 16 up and the channel below: number 5 on channel 3 is 0x00050003. Without
    // room, the assertion leaves this function with nothing pushed.
    ASSERT_TRUE(state->ring.fits(uint32_t(arguments.size()) + 2));
    state->ring.push(number << 16 | uint32_t(channel), arguments.data(), uint32_t(arguments.size()));
  }
  // Passes addresses, not samples: start, one past the end, repeats, loop start. The vector must
  // stay alive and unresized while the channel plays it. The cast through uint32_t keeps a
  // negative repeat count from setting the upper half of a 64-bit entry.
  void play(int32_t channel, const Samples& data, int32_t repeats, int32_t loopStart) {
    command(CMD_PLAY, channel,
            {uintptr_t(data.data()), uintptr_t(data.data() + data.size()), uintptr_t(uint32_t(repeats)),
             uintptr_t(data.data() + loopStart)});
  }
  // As the slots do: the reported value first, then the command.
  void frequency(int32_t channel, int32_t hz) {
    state->channels[channel]->frequency.store(hz);
    command(CMD_FREQUENCY, channel, {uintptr_t(hz)});
  }
  void volume(int32_t channel, int32_t value) {
    state->channels[channel]->volume.store(value);
    command(CMD_VOLUME, channel, {uintptr_t(value)});
  }
  void callback(uint32_t number, int32_t channel, ruqCallback function, void* userData = nullptr) {
    command(number, channel, {uintptr_t(function), uintptr_t(userData)});
  }
  // `outputs` values (frames × 2 in stereo), mixed in passes of an awkward size.
  Samples mix(size_t outputs, uint32_t passFrames = 257) {
    const size_t width = state->stereo ? 2 : 1;
    Samples out(outputs);
    // 1500 mono values take five passes of 257 and one of 215, so sample ends and loop points fall
    // inside passes. In stereo `outputs` must be even: a single value left over would ask for 0
    // frames and the loop would never advance.
    for (size_t done = 0; done < outputs;) {
      size_t frames = std::min<size_t>(passFrames, (outputs - done) / width);
      EXPECT_EQ(soundMixPass(state, out.data() + done, uint32_t(frames)), 1);
      done += frames * width;
    }
    return out;
  }
  bool idle(int32_t channel) const { return state->channels[channel]->position == nullptr; }
};

void expectSame(const Samples& got, const Samples& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << ": value " << i;
}

// With limited repeats, `outputs` reaches past the end of the sound, so the silence after it is
// compared too and the channel has time to go idle. 200 samples twice from 10 at 22050 Hz end
// after 807 of 1000 outputs.
struct ChannelCase {
  const char* name;
  size_t count;
  int32_t frequency;
  int32_t repeats;
  int32_t loopStart;
  int32_t volume;
  size_t outputs;
};

// Copying at the output rate and resampling, once, a few times and for ever.
TEST(Mixer, OneChannelMatchesTheReference) {
  const ChannelCase cases[] = {
      {"1000 samples once", 1000, kOutput, 1, 0, 256, 1500},
      {"once at volume 100", 1000, kOutput, 1, 0, 100, 1200},
      {"for ever from 100", 1000, kOutput, 0, 100, 256, 3500},
      {"three times from 0", 300, kOutput, 3, 0, 256, 1200},
      {"11000 Hz once", 1000, 11000, 1, 0, 256, 4500},
      {"11000 Hz for ever from 100", 300, 11000, 0, 100, 256, 4000},
      {"22050 Hz twice from 10", 200, 22050, 2, 10, 200, 1000},
      {"88200 Hz for ever from 5", 101, 88200, 0, 5, 256, 1000},
      {"11000 Hz at volume 0", 100, 11000, 1, 0, 0, 600},
  };
  for (const ChannelCase& test : cases) {
    Engine engine;
    Samples data = testSamples(test.count, 7);
    engine.frequency(3, test.frequency);
    engine.volume(3, test.volume);
    engine.play(3, data, test.repeats, test.loopStart);
    // The step is truncated twice, as the engine's is: 0x100000 / 44100 gives 23, and 23 * 11000
    // >> 8 gives 988, where the exact ratio is about 1022. A more exact step here would drift away
    // from the output. The output rate needs its own case, since the formula would make it 3962
    // instead of 4096.
    uint32_t step = test.frequency == kOutput ? 4096 : ((0x100000 / kOutput) * uint32_t(test.frequency) >> 8);
    expectSame(engine.mix(test.outputs), referenceChannel(data, step, test.repeats, test.loopStart,
                                                          test.volume, test.outputs), test.name);
    if (test.repeats) {
      EXPECT_TRUE(engine.idle(3)) << test.name;
      EXPECT_EQ(engine.state->busyMask.load(), 0u) << test.name;
    }
  }
}

TEST(Mixer, ElevenKilohertzStepsBy988) {
  Engine engine;
  EXPECT_EQ(soundStep(engine.state, 11000), 988u);
  EXPECT_EQ(soundStep(engine.state, kOutput), 4096u);
}

TEST(Mixer, ChannelsSaturateAndMasterVolumeScales) {
  const Samples high(500, 30000), low(500, -30000);
  // Two channels of 30000 add up to 60000 and are clipped to 32767. The row at half master volume
  // expects 32767 >> 1 = 16383, which fixes the order: clip first, then scale. Scaling first would
  // give 30000.
  struct {
    const Samples* data;
    int32_t master;
    int16_t expected;
  } cases[] = {{&high, 256, 32767}, {&low, 256, -32768}, {&high, 128, 32767 >> 1}, {&high, 0, 0}};
  for (const auto& test : cases) {
    Engine engine;
    engine.frequency(0, kOutput);
    engine.frequency(1, kOutput);
    engine.play(0, *test.data, 1, 0);
    engine.play(1, *test.data, 1, 0);
    engine.state->masterVolume.store(test.master);
    Samples out = engine.mix(500);
    for (int16_t value : out) ASSERT_EQ(value, test.expected) << test.master;
  }
  Engine engine;
  Samples data = testSamples(400, 3);
  engine.frequency(0, kOutput);
  engine.play(0, data, 1, 0);
  engine.state->masterVolume.store(128);
  Samples out = engine.mix(400);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(out[i], int16_t(data[i] >> 1)) << i;
}

// End-of-sample callbacks: new data, the loop start, or the end.
struct EndOfSample {
  const Samples* next;
  int calls = 0;
  int stops = 0;
  int32_t stoppedChannel = -1;
  int32_t repeatsSeen = 99;
  int32_t answer = 1;
};

// The first call answers with new data if there is some, otherwise with `answer`; the second
// returns 0 and ends the channel. Counting comes first in the condition so that it also happens
// when `next` is null; with the halves swapped, the count would stay at 0 and the callback would
// answer 1 for ever. Both fields must arrive cleared, or an answer of 1 without data would look
// like one with data.
int32_t continueWithNext(void* block, void* user) {
  auto* info = static_cast<ruqSoundEndSampleInfo*>(block);
  auto* state = static_cast<EndOfSample*>(user);
  state->repeatsSeen = info->repeatsLeft;
  EXPECT_EQ(info->newStart, nullptr);
  EXPECT_EQ(info->newCount, 0);
  if (state->calls++ == 0 && state->next) {
    info->newStart = state->next->data();
    info->newCount = int32_t(state->next->size());
    return 1;
  }
  return state->calls <= 1 ? state->answer : 0;
}

int32_t countStop(void* block, void* user) {
  auto* info = static_cast<ruqSoundStopInfo*>(block);
  auto* state = static_cast<EndOfSample*>(user);
  state->stops++;
  state->stoppedChannel = info->channel;
  EXPECT_EQ(info->reserved[0] | info->reserved[1] | info->reserved[2], 0);
  return 0;
}

TEST(Mixer, EndOfSampleCallbackContinuesWithNewData) {
  Samples first = testSamples(300, 1), second = testSamples(200, 2);
  Engine engine;
  EndOfSample state{&second};
  engine.frequency(5, kOutput);
  engine.callback(CMD_END_SAMPLE_CALLBACK, 5, continueWithNext, &state);
  engine.callback(CMD_STOP_CALLBACK, 5, countStop, &state);
  engine.play(5, first, 1, 0);
  // Both ends fall inside the second pass, values 257 to 513: the first sample's at 300 and the
  // new data's at 500. The engine must ask at 300, go on filling the same pass, ask again at 500
  // and take the 0 as the end.
  Samples want(700, 0);
  std::copy(first.begin(), first.end(), want.begin());
  std::copy(second.begin(), second.end(), want.begin() + 300);
  expectSame(engine.mix(700), want, "first, then the callback's data");
  EXPECT_EQ(state.calls, 2);
  EXPECT_EQ(state.repeatsSeen, 0);
  EXPECT_EQ(state.stops, 1);
  EXPECT_EQ(state.stoppedChannel, 5);
  EXPECT_TRUE(engine.idle(5));
}

TEST(Mixer, EndOfSampleCallbackWithoutDataGoesBackToTheLoopStart) {
  Samples data = testSamples(100, 4);
  Engine engine;
  EndOfSample state{nullptr};
  engine.frequency(0, kOutput);
  engine.callback(CMD_END_SAMPLE_CALLBACK, 0, continueWithNext, &state);
  engine.play(0, data, 1, 40);
  // Only one play was asked for, so the second comes from the callback's answer alone: 100 values,
  // then samples 40 to 99 as values 100 to 159, then silence after the answer of 0.
  Samples want(300, 0);
  std::copy(data.begin(), data.end(), want.begin());
  std::copy(data.begin() + 40, data.end(), want.begin() + 100);
  expectSame(engine.mix(300), want, "once more from the loop start, then the end");
  EXPECT_EQ(state.calls, 2);
}

// New data from an end-of-sample callback that holds no sample (a count of
// 0 or less, so its loop start lies at or past its end) has nothing to go
// on with: the channel stops, and nothing outside the data is read (the
// new start here is one past the end of a block of its own).
struct EmptyNext {
  const int16_t* start;
  int32_t count;
  int calls = 0;
};
int32_t continueWithEmpty(void* block, void* user) {
  auto* info = static_cast<ruqSoundEndSampleInfo*>(block);
  auto* next = static_cast<EmptyNext*>(user);
  next->calls++;
  info->newStart = next->start;
  info->newCount = next->count;
  return 1;
}

TEST(Mixer, EndOfSampleCallbackWithEmptyDataStopsTheChannel) {
  struct {
    const char* name;
    int32_t frequency, repeats, count;
  } cases[] = {
      {"no samples, resampled, for ever", 11000, 0, 0},
      {"negative count, resampled, for ever", 11000, 0, -5},
      {"no samples at the output rate", kOutput, 2, 0},
      {"most negative count at the output rate", kOutput, 1, INT32_MIN},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Samples data = testSamples(40, 3);
    std::vector<int16_t> beyond(1, 0);
    Engine engine;
    EmptyNext next{beyond.data() + beyond.size(), test.count};
    EndOfSample stops{nullptr};
    engine.frequency(2, test.frequency);
    engine.callback(CMD_END_SAMPLE_CALLBACK, 2, continueWithEmpty, &next);
    engine.callback(CMD_STOP_CALLBACK, 2, countStop, &stops);
    engine.play(2, data, test.repeats, 0);
    Samples out = engine.mix(600);
    EXPECT_TRUE(engine.idle(2));
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(stops.stops, 1);
    // The outputs it takes to walk past 40 samples, rounded up: (163840 + 987) / 988 = 166, as
    // output 165 sits at 163020, still before the end at 163840. Rows with repeats of 0 and 2 must
    // also fall silent after one run through the data, so the empty answer outweighs the repeats
    // left.
    size_t played = test.frequency == kOutput ? data.size() : (data.size() * 4096 + 987) / 988;
    for (size_t i = played; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

// Generators in stereo: the stereo one straight into the output, a plain
// channel in the middle of both sides, a mono generator there too.
int32_t stereoPattern(void* block, void*) {
  auto* info = static_cast<ruqSoundGenAudioInfo*>(block);
  EXPECT_EQ(info->stereo, 1);
  // `wanted` counts frames, each a left and a right value. One answer of at most 100 frames cannot
  // fill a pass of 257, so the engine has to ask again for the rest. With `mix` set the values are
  // added to what the output holds; otherwise they replace it.
  int32_t frames = info->wanted < 100 ? info->wanted : 100;  // short answers on purpose
  for (int32_t i = 0; i < frames; ++i) {
    int16_t left = 1000, right = -2000;
    info->output[2 * i] = int16_t(info->mix ? info->output[2 * i] + left : left);
    info->output[2 * i + 1] = int16_t(info->mix ? info->output[2 * i + 1] + right : right);
  }
  return frames;
}
int32_t monoPattern(void* block, void*) {
  auto* info = static_cast<ruqSoundGenAudioInfo*>(block);
  EXPECT_EQ(info->stereo, 0);
  for (int32_t i = 0; i < info->wanted; ++i) info->output[i] = int16_t(info->mix ? info->output[i] + 300 : 300);
  return info->wanted;
}

TEST(Mixer, StereoGeneratorsAndMonoChannelsShareTheOutput) {
  Engine engine(1);
  // The carrier only keeps the generator channels playing; its value of 1 does not appear in the
  // expected output. An amplitude of 5000 holds each sum between -6700 and 6300, so clipping
  // cannot hide a wrong one.
  Samples data = testSamples(600, 9, 5000), carrier(10, 1);
  engine.frequency(0, kOutput);
  engine.frequency(1, kOutput);
  engine.frequency(2, kOutput);
  engine.callback(CMD_MONO_GENERATOR, 0, monoPattern);
  engine.callback(CMD_STEREO_GENERATOR, 0, stereoPattern);
  engine.callback(CMD_MONO_GENERATOR, 2, monoPattern);
  engine.play(0, carrier, 0, 0);
  engine.play(1, data, 1, 0);
  engine.play(2, carrier, 0, 0);
  Samples out = engine.mix(2 * 800);
  for (size_t frame = 0; frame < 800; ++frame) {
    // 300 is added once although two channels have a mono generator: on channel 0 the stereo one
    // is heard instead, or the middle would hold 600. After the 600 data samples the sides settle
    // at 1300 and -1700.
    int32_t middle = 300 + (frame < data.size() ? data[frame] : 0);
    ASSERT_EQ(out[2 * frame], int16_t(1000 + middle)) << frame;
    ASSERT_EQ(out[2 * frame + 1], int16_t(-2000 + middle)) << frame;
  }

  // With only plain channels both sides carry the same mono mix.
  Engine plain(1);
  plain.frequency(4, kOutput);
  plain.play(4, data, 1, 0);
  out = plain.mix(2 * 700);
  for (size_t frame = 0; frame < 700; ++frame) {
    int16_t want = frame < data.size() ? data[frame] : 0;
    ASSERT_EQ(out[2 * frame], want) << frame;
    ASSERT_EQ(out[2 * frame + 1], want) << frame;
  }
}

// An answer of 0 frames ends the channel's play only when `ended` is set. The first callback
// leaves its channel silent but still playing; the second finishes the single play and brings on
// the stop callback.
int32_t makesNothing(void*, void*) { return 0; }
int32_t endsAtOnce(void* block, void*) {
  static_cast<ruqSoundGenAudioInfo*>(block)->ended = 1;
  return 0;
}

// Answers that would keep the audio thread in one pass for ever end it instead.
TEST(Mixer, PassesEndWhateverTheApplicationAnswers) {
  Samples data = testSamples(50, 5);
  {
    Engine engine;
    engine.callback(CMD_MONO_GENERATOR, 0, makesNothing);
    engine.play(0, data, 0, 0);
    Samples out = engine.mix(300);
    for (int16_t value : out) ASSERT_EQ(value, 0);
    EXPECT_FALSE(engine.idle(0)) << "a generator that is slow to start keeps its channel";
  }
  {
    Engine engine;
    EndOfSample stops{nullptr};
    engine.callback(CMD_MONO_GENERATOR, 0, endsAtOnce);
    engine.callback(CMD_STOP_CALLBACK, 0, countStop, &stops);
    engine.play(0, data, 1, 0);
    engine.mix(300);
    EXPECT_TRUE(engine.idle(0));
    EXPECT_EQ(stops.stops, 1);
  }
  {
    // A loop start at the end: the data plays once, then the channel ends.
    Engine engine;
    engine.frequency(0, kOutput);
    engine.play(0, data, 0, 50);
    Samples out = engine.mix(200);
    expectSame(Samples(out.begin(), out.begin() + 50), data, "the data once");
    for (size_t i = 50; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_TRUE(engine.idle(0));
  }
}

TEST(Mixer, PauseHoldsThePosition) {
  Samples data = testSamples(1000, 6);
  Engine engine;
  engine.frequency(0, kOutput);
  engine.play(0, data, 1, 0);
  // The pass size equals the length, so each call is one pass and the pause falls exactly after
  // value 199. The 300 silent values must use up no data: 200 before and 800 after make the 1000
  // samples.
  Samples first = engine.mix(200, 200);
  engine.command(CMD_PAUSE, 0);
  Samples paused = engine.mix(300, 300);
  for (int16_t value : paused) ASSERT_EQ(value, 0);
  EXPECT_EQ(engine.state->busyMask.load(), 1u) << "a paused channel is still busy";
  engine.command(CMD_RESUME, 0);
  Samples rest = engine.mix(800, 800);
  first.insert(first.end(), rest.begin(), rest.end());
  expectSame(first, data, "paused in the middle");
}

// Commands the engine does not know are skipped up to their terminator,
// whatever they carry; known ones take their arguments as they are, even
// one that looks like a terminator.
TEST(Mixer, UnknownCommandsAreSkippedWhole) {
  Engine engine;
  engine.command(5, 0, {1, 2, 3});
  engine.command(CMD_END_SAMPLE_CALLBACK, 1, {uintptr_t(0), uintptr_t(SOUND_RING_TERMINATOR)});
  engine.command(CMD_VOLUME, 2, {77});
  engine.mix(10);
  EXPECT_EQ(engine.state->channels[1]->endSampleUser, reinterpret_cast<void*>(uintptr_t(SOUND_RING_TERMINATOR)));
  EXPECT_EQ(engine.state->channels[2]->mixVolume, 77);
  EXPECT_EQ(engine.state->ring.read.load(), engine.state->ring.write.load());
}

TEST(Mixer, RingKeepsOneEntryFree) {
  SoundState* state = soundStateCreate(SOUND_CHANNELS, kOutput, 0);
  SoundRing& ring = state->ring;
  uint32_t queued = 0;
  while (ring.fits(3)) {
    const uintptr_t argument = queued;
    ring.push(CMD_VOLUME << 16, &argument, 1);
    ++queued;
  }
  // One entry stays free so that a full ring differs from an empty one, where read and write are
  // equal. For the same reason the drained ring below has room for 255 entries but not 256.
  EXPECT_EQ(queued, 85u) << "85 commands of 3 entries leave 1 of 256 entries free";
  EXPECT_FALSE(ring.fits(1));
  uint32_t seen = 0;
  ring.drain([&](uint32_t header, const uintptr_t* arguments, uint32_t count) {
    EXPECT_EQ(header, CMD_VOLUME << 16);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(arguments[0], seen++);
  });
  EXPECT_EQ(seen, queued);
  EXPECT_TRUE(ring.fits(255));
  EXPECT_FALSE(ring.fits(256));
  soundStateDelete(state);
}

}  // namespace

namespace {

// The hook adds its mix onto what SDL_mixer made, with saturation, and
// mixes a stream longer than its buffers in pieces.
TEST(Mixer, HookAddsOntoTheStreamInPieces) {
  SoundState* state = soundStateCreate(SOUND_CHANNELS, kOutput, 0);
  ASSERT_TRUE(soundStateReserve(state, 100));
  Samples data = testSamples(1000, 8);
  state->channels[0]->frequency.store(kOutput);
  const uintptr_t play[4] = {uintptr_t(data.data()), uintptr_t(data.data() + 1000), 1, uintptr_t(data.data())};
  state->ring.push(CMD_PLAY << 16, play, 4);
  Samples stream(1200);
  // The stream is twelve times the 100 reserved, so the sample has to carry on from piece to
  // piece. A sample of 5000 turns 30000 into 35000, clipped to 32767, but -100 into 4900. The last
  // 200 values get no sample and must come through unchanged.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = int16_t(i % 2 ? 30000 : -100);
  Samples before = stream;
  soundMixHook(state, reinterpret_cast<uint8_t*>(stream.data()), int(stream.size() * 2));
  for (size_t i = 0; i < stream.size(); ++i) {
    int32_t sum = before[i] + (i < data.size() ? data[i] : 0);
    int16_t want = int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
    ASSERT_EQ(stream[i], want) << i;
  }
  EXPECT_EQ(state->channels[0]->position, nullptr);
  soundStateDelete(state);
}

}  // namespace
