// Plays whose loop start or length lies outside their data are refused with
// a bad-parameter error before they reach the audio thread, which would
// otherwise read far outside the sample and take the host down. Each refused
// play is followed by a good one on the same channel, whose end-of-sample
// callback shows that the audio thread has mixed past the point where the
// bad one would have been read.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define COUNT 64

static int16_t samples[COUNT];
static volatile int32_t endCalls;

// Returns 1 (go on from the loop start) for the callback cases.
static int32_t keepLooping(void* block, void* userData) {
  (void)block;
  (void)userData;
  endCalls++;
  return 1;
}

static int32_t countEnd(void* block, void* userData) {
  (void)block;
  (void)userData;
  endCalls++;
  return 0;
}

static int channelFree(int32_t channel) { return ruqSoundChannelGetInt(channel, RUQ_SOUND_CHANNEL_PROP_BUSY) == 0; }

struct Case {
  const char* name;
  int32_t count, repeats, loopStart;
  int loopingCallback;
};

static const struct Case cases[] = {
    {"loop start -1, for ever", COUNT, 0, -1, 0},
    {"loop start far below the data, for ever", COUNT, 0, -0x4000000, 0},
    {"loop start far below the data, twice", COUNT, 2, -0x4000000, 0},
    {"loop start at the count, for ever", COUNT, 0, COUNT, 0},
    {"loop start past the data, the callback going on", COUNT, 0, 0x4000000, 1},
    {"negative count", -COUNT, 1, 0, 0},
    {"count past the address space", 0x7FFFFFFF, 1, 0, 0},
};

int main(void) {
  for (int i = 0; i < COUNT; i++) samples[i] = (int16_t)(1000 + i);
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const struct Case* test = &cases[i];
    int32_t channel = (int32_t)i;
    ruqDebugTraceLine(test->name);
    RUQ_CHECK_EQ(ruqSoundChannelRegister(channel, RUQ_SOUND_CB_END_OF_SAMPLE,
                                         test->loopingCallback ? keepLooping : countEnd, 0), 0);
    RUQ_CHECK_EQ(ruqSoundChannelPlay(channel, samples, test->count, test->repeats, test->loopStart), 1);
    RUQ_CHECK_EQ(ruqSoundGetError(), ERR_PARAM);
    RUQ_CHECK(channelFree(channel));

    // A good play after it: its end shows the audio thread went past.
    RUQ_CHECK_EQ(ruqSoundChannelRegister(channel, RUQ_SOUND_CB_END_OF_SAMPLE, countEnd, 0), 0);
    endCalls = 0;
    RUQ_CHECK_EQ(ruqSoundChannelPlay(channel, samples, COUNT, 1, COUNT - 1), 0);
    int64_t start = ruqTimerGetMs();
    // Bounded only so that a stuck mixer ends in a failed check, not a hang.
    while (!(channelFree(channel) && endCalls == 1) && ruqTimerGetMs() - start < 60000) ruqDeviceYield(1);
    RUQ_CHECK_EQ(endCalls, 1);
    RUQ_CHECK(channelFree(channel));
  }
  ruqDebugTraceLine("loop starts: done");
  return ruqTestExit();
}
