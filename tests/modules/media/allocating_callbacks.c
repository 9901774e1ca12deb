// Sound callbacks that allocate, as an SDL game's audio callback does with
// malloc or new: a mono generator takes, fills, checks and gives back blocks
// of the C library's heap on the mixer's thread while the main loop does the
// same between its yields. A block that two threads were handed at once, or
// a heap damaged under one of them, shows as a wrong pattern or a failed
// allocation; the host must say nothing about stacks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

#define GENERATOR_CALLS 400
#define MAIN_ROUNDS 400
#define BLOCKS 16

static int16_t carrier[64];
static volatile int32_t generatorCalls;
static volatile int32_t generatorWrong;

// Takes BLOCKS blocks of sizes drawn from `seed`, each filled with its own
// byte, then checks and frees them; the number of blocks that went wrong.
static int32_t churn(uint32_t seed, uint8_t mark) {
  uint8_t* blocks[BLOCKS];
  size_t sizes[BLOCKS];
  int32_t wrong = 0;
  for (int i = 0; i < BLOCKS; i++) {
    seed = seed * 1103515245u + 12345u;
    sizes[i] = 8 + (seed >> 16) % 600;
    blocks[i] = malloc(sizes[i]);
    if (!blocks[i]) {
      wrong++;
      continue;
    }
    memset(blocks[i], mark + i, sizes[i]);
  }
  for (int i = 0; i < BLOCKS; i++) {
    if (!blocks[i]) continue;
    for (size_t b = 0; b < sizes[i]; b++) {
      if (blocks[i][b] != (uint8_t)(mark + i)) {
        wrong++;
        break;
      }
    }
    free(blocks[i]);
  }
  return wrong;
}

static int32_t generator(void* block, void* userData) {
  (void)userData;
  ruqSoundGenAudioInfo* info = (ruqSoundGenAudioInfo*)block;
  int32_t round = ++generatorCalls;
  generatorWrong += churn((uint32_t)round, 0x80);
  for (int32_t i = 0; i < info->wanted; i++) {
    if (!info->mix) info->output[i] = 0;
  }
  return info->wanted;
}

int main(void) {
  RUQ_CHECK_EQ(ruqSoundChannelRegister(1, RUQ_SOUND_CB_MONO_GENERATOR, generator, 0), 0);
  RUQ_CHECK_EQ(ruqSoundChannelPlay(1, carrier, 64, 0, 0), 0);

  // Bounded only so that a broken mixer ends in a failed check, not a hang.
  int32_t mainWrong = 0;
  int32_t rounds = 0;
  int64_t start = ruqTimerGetMs();
  while ((generatorCalls < GENERATOR_CALLS || rounds < MAIN_ROUNDS) && ruqTimerGetMs() - start < 120000) {
    for (int i = 0; i < 8; i++) mainWrong += churn((uint32_t)(rounds * 8 + i), 0x10);
    rounds++;
    ruqDeviceYield(0);
  }
  ruqSoundStopAllChannels();
  RUQ_CHECK_EQ(ruqSoundChannelUnregister(-1, 0), 0);
  RUQ_CHECK(generatorCalls >= GENERATOR_CALLS);
  RUQ_CHECK(rounds >= MAIN_ROUNDS);
  RUQ_CHECK_EQ(generatorWrong, 0);
  RUQ_CHECK_EQ(mainWrong, 0);
  RUQ_CHECK_EQ(churn(7, 0x40), 0);  // the heap after all that
  ruqDebugTraceLine("allocating callbacks: done");
  return ruqTestExit();
}
