#include "media/audio_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <SDL.h>

#include "config/config.h"
#include "media/mix_library.h"

AudioOutput audioOutput;

namespace {

struct Wish {
  int stereo;
  void (*opened)();
};
Wish wish = {};

// Whether SDL's sound system was chosen already in this process.
bool driverChosen = false;

void musicFinished() { audioMusicFinished(); }

bool named(const char* variable) {
  const char* value = getenv(variable);
  return value && *value;
}

// Runs `probe` with the error stream sent to /dev/null: each sound system SDL
// tries and finds no device on writes its complaint there (ALSA alone eight
// lines), noise that says nothing the one line below does not.
bool withoutLibraryNoise(bool (*probe)()) {
  fflush(stderr);
  int saved = dup(2);
  int quiet = open("/dev/null", O_WRONLY);
  if (saved >= 0 && quiet >= 0) dup2(quiet, 2);
  if (quiet >= 0) close(quiet);
  bool result = probe();
  fflush(stderr);
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  return result;
}

void discard(void*, Uint8* stream, int length) { memset(stream, 0, size_t(length)); }

// Whether SDL's own choice of sound system can open an output as the sound
// device will (16-bit samples; the rate and channels are adapted by SDL).
bool soundDeviceOpens() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted = {};
  wanted.freq = 44100;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  wanted.samples = 1024;
  wanted.callback = discard;
  SDL_AudioSpec obtained;
  if (SDL_OpenAudio(&wanted, &obtained) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_CloseAudio();
  return true;
}

// Without a sound device the game still runs, and still runs its sound (the
// mixer, its callbacks, music ending), into SDL's dummy driver.
void chooseAudioDriver() {
  if (driverChosen) return;
  driverChosen = true;
  if (named("SDL_AUDIODRIVER")) return;
  if (withoutLibraryNoise(soundDeviceOpens)) return;
  char reason[256];
  snprintf(reason, sizeof reason, "%s", SDL_GetError());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  printf("sound: no sound device can be opened (%s): the game plays silently. Set SDL_AUDIODRIVER to "
         "the sound system to use (alsa, pulse, dsp), or to dummy to drop this line.\n",
         reason);
  fflush(stdout);
}

}  // namespace

uint32_t audioOutputChunkFrames(int32_t frequency) {
  int64_t chunk = int64_t(frequency) * configGetRuqInt("SoundLatency", 30) / 1000;
  return chunk > 0 ? uint32_t(chunk) : 0;
}

int audioOutputOpen(int stereo) {
  if (audioOutput.open) return 0;
  const MixLibrary* mix = mixLibrary();
  if (!mix) return 1;
  int32_t frequency = configGetRuqInt("SoundOutputFrequency", 44100);
  int32_t latency = configGetRuqInt("SoundLatency", 30);
  int channels = stereo ? 2 : 1;
  chooseAudioDriver();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    printf("sound: SDL's audio cannot start (%s); check SDL_AUDIODRIVER\n", SDL_GetError());
    return 1;
  }
  int64_t chunk = int64_t(frequency) * latency / 1000;
  if (mix->openAudio(frequency, AUDIO_S16LSB, channels, int(chunk)) < 0) {
    printf("sound: the audio output cannot open at %d Hz, %d channel(s), %d ms latency "
           "(settings \"SoundOutputFrequency\", \"SoundLatency\", \"stereosound\"): %s\n",
           int(frequency), channels, int(latency), Mix_GetError());
    return 1;
  }
  int obtainedFrequency = frequency, obtainedChannels = channels;
  Uint16 format = AUDIO_S16LSB;
  mix->querySpec(&obtainedFrequency, &format, &obtainedChannels);
  audioOutput.frequency = obtainedFrequency;
  audioOutput.channels = obtainedChannels;
  audioOutput.chunkFrames = chunk > 0 ? uint32_t(chunk) : 0;
  mix->hookMusicFinished(musicFinished);
  audioOutput.open = 1;
  return 0;
}

void audioOutputPrepare(int stereo, void (*opened)()) { wish = Wish{stereo, opened}; }

int audioOutputEnsure() {
  if (audioOutput.open) return 0;
  if (audioOutput.failed) return 1;
  bool ok = (wish.stereo && audioOutputOpen(1) == 0) || audioOutputOpen(0) == 0;
  if (!ok) {
    audioOutput.failed = 1;
    fflush(stdout);
    return 1;
  }
  if (wish.opened) wish.opened();
  return audioOutput.open ? 0 : 1;
}

void audioOutputClearPostMix() {
  if (const MixLibrary* mix = mixLibraryLoaded()) mix->setPostMix(nullptr, nullptr);
}

void audioOutputClose() {
  const MixLibrary* mix = mixLibraryLoaded();
  if (audioOutput.open && mix) {
    // SDL_mixer keeps its hooks across a close: the next open would start
    // mixing with a hook whose state is gone.
    mix->setPostMix(nullptr, nullptr);
    mix->hookMusicFinished(nullptr);
    mix->closeAudio();
  }
  audioOutput = AudioOutput{};
}
