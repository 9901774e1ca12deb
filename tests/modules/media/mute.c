// Muting while effects play: with the master volume at 0 the module plays
// far more effects than the command ring holds, waits until they have all
// played out (silently), turns the volume back up and plays three effects
// one after the other. The e2e check finds those three, value for value, in
// the disk audio driver's file, with nothing but silence before them.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define MUTED_PLAYS 400
#define MUTED_COUNT 200
#define LATER_EFFECTS 3
#define LATER_COUNT 1000

static int16_t mutedData[MUTED_COUNT];
static int16_t laterData[LATER_EFFECTS][LATER_COUNT];
static volatile int32_t laterEnds;

// The same patterns the check script computes.
static int16_t laterAt(int effect, int i) {
  return (int16_t)((i * 37 + effect * 5000) % 20000 - 10000 + (i % 2 ? 300 : -300));
}

static int32_t laterEnded(void* block, void* userData) {
  (void)block;
  (void)userData;
  laterEnds++;
  return 0;
}

static int32_t busyChannels(void) { return ruqSoundGetInt(RUQ_SOUND_PROP_BUSY_MASK) & 0xFFFFFF; }

// Yields until `done` says so; bounded only so that a stuck mixer ends in a
// failed check, not a hang.
static int yieldUntil(int (*done)(void)) {
  int64_t start = ruqTimerGetMs();
  while (!done()) {
    if (ruqTimerGetMs() - start > 20000) return 0;
    ruqDeviceYield(1);
  }
  return 1;
}
static int allFree(void) { return busyChannels() == 0; }
static int32_t laterWanted;
static int laterPlayed(void) { return laterEnds == laterWanted && allFree(); }

int main(void) {
  for (int i = 0; i < MUTED_COUNT; i++) mutedData[i] = (int16_t)(3000 + (i % 7) * 100);
  for (int e = 0; e < LATER_EFFECTS; e++) {
    for (int i = 0; i < LATER_COUNT; i++) laterData[e][i] = laterAt(e, i);
  }
  RUQ_CHECK_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, 0), 0);
  for (int i = 0; i < MUTED_PLAYS; i++) {
    RUQ_CHECK_EQ(ruqSoundChannelPlay(i % 24, mutedData, MUTED_COUNT, 1, 0), 0);
  }
  RUQ_CHECK_EQ(ruqSoundGetInt(RUQ_SOUND_PROP_MASTER_VOLUME), 0);
  RUQ_CHECK(yieldUntil(allFree));
  ruqDebugTraceLine("mute: the muted effects have played out");

  RUQ_CHECK_EQ(ruqSoundSetInt(RUQ_SOUND_PROP_MASTER_VOLUME, 256), 0);
  RUQ_CHECK_EQ(ruqSoundChannelSetInt(0, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, 44100), 0);
  RUQ_CHECK_EQ(ruqSoundChannelRegister(0, RUQ_SOUND_CB_END_OF_SAMPLE, laterEnded, 0), 0);
  for (int e = 0; e < LATER_EFFECTS; e++) {
    laterWanted = e + 1;
    RUQ_CHECK_EQ(ruqSoundChannelPlay(0, laterData[e], LATER_COUNT, 1, 0), 0);
    RUQ_CHECK(yieldUntil(laterPlayed));
  }
  RUQ_CHECK_EQ(laterEnds, LATER_EFFECTS);
  ruqDebugTraceLine("mute: done");
  return ruqTestExit();
}
