// Sound effects on several channels over a music track, with a generated
// tone whose pitch follows the finger (its x position) or the left and right
// keys. Put a "music.mp3" or "music.wav" beside the module for the music;
// without one only the effects and the tone play. Ends after 20 seconds, or
// at once with the escape key.
#include <ruq/ruq.h>

#define BLIP_SAMPLES 2200
#define SINE_STEPS 64

static int16_t blips[3][BLIP_SAMPLES];
static int16_t sine[SINE_STEPS];
static int16_t carrier[16];  // the generator's channel plays this, unheard

// Phase steps of the tone, in 1/65536 of a sine period per output sample;
// read on the audio thread, written here.
static volatile uint32_t toneStep;
static uint32_t tonePhase;

// A quarter sine by a parabola, mirrored: no floating point needed.
static void makeSine(void) {
  for (int i = 0; i < SINE_STEPS; i++) {
    int x = i % (SINE_STEPS / 2);                      // 0 .. 31
    int half = x * (SINE_STEPS / 2 - x);               // 0 .. 256, a bump
    sine[i] = (int16_t)((i < SINE_STEPS / 2 ? 1 : -1) * half * 48);
  }
}

// Three short blips of falling pitch, each fading out.
static void makeBlips(void) {
  for (int b = 0; b < 3; b++) {
    for (int i = 0; i < BLIP_SAMPLES; i++) {
      int period = 12 + b * 6 + i / 200;
      int level = 12000 * (BLIP_SAMPLES - i) / BLIP_SAMPLES;
      blips[b][i] = (int16_t)((i / (period / 2)) % 2 ? level : -level);
    }
  }
}

// The mono generator: called on the audio thread for every pass.
static int32_t tone(void* block, void* userData) {
  (void)userData;
  ruqSoundGenAudioInfo* info = (ruqSoundGenAudioInfo*)block;
  uint32_t step = toneStep;
  for (int32_t i = 0; i < info->wanted; i++) {
    int16_t value = (int16_t)(sine[(tonePhase >> 10) % SINE_STEPS] / 2);
    info->output[i] = info->mix ? (int16_t)(info->output[i] + value) : value;
    tonePhase += step;
  }
  return info->wanted;
}

// Pitch from a position across the screen: two octaves from 220 Hz.
static void toneFollow(int32_t x, int32_t width) {
  int32_t output = ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY);
  if (width <= 0 || output <= 0) return;
  if (x < 0) x = 0;
  if (x > width) x = width;
  int32_t hz = 220 + 660 * x / width;
  toneStep = (uint32_t)(hz * 65536 / output);
}

int main(void) {
  makeSine();
  makeBlips();
  if (ruqAudioPlay("music.mp3", 0) != 0 && ruqAudioPlay("music.wav", 0) != 0) {
    ruqDebugTraceLine("sound demo: no music.mp3 or music.wav here, effects only");
  }

  int32_t width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  if (width <= 0) width = 320;  // no surface: the keys still move the tone
  toneFollow(width / 4, width);
  ruqSoundChannelRegister(23, RUQ_SOUND_CB_MONO_GENERATOR, tone, 0);
  ruqSoundChannelSetInt(23, RUQ_SOUND_CHANNEL_PROP_VOLUME, 160);
  ruqSoundChannelPlay(23, carrier, 16, 0, 0);

  int64_t start = ruqTimerGetMs(), nextBlip = start;
  int32_t x = width / 4, blip = 0;
  while (ruqTimerGetMs() - start < 20000) {
    ruqDeviceYield(10);
    ruqPointerUpdate();
    ruqKeyboardUpdate();
    if (ruqKeyboardGetState(RUQ_KEY_ESC)) break;
    if (ruqPointerGetState(0)) x = ruqPointerGetX();
    if (ruqKeyboardGetState(RUQ_KEY_LEFT)) x -= 4;
    if (ruqKeyboardGetState(RUQ_KEY_RIGHT)) x += 4;
    toneFollow(x, width);

    // A blip every 400 ms on whichever channel is free, at three pitches.
    if (ruqTimerGetMs() >= nextBlip) {
      int32_t channel = ruqSoundGetFreeChannel();
      if (channel >= 0 && channel < 23) {
        ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_PITCH, 0x10000 + blip * 0x4000);
        ruqSoundChannelPlay(channel, blips[blip % 3], BLIP_SAMPLES, 1, 0);
      }
      blip = (blip + 1) % 6;
      nextBlip += 400;
    }
  }
  ruqSoundStopAllChannels();
  ruqAudioStop();
  return 0;
}
