#include "media/audio_output.h"

#include <stdio.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include "config/config.h"

AudioOutput audioOutput;

namespace {

void musicFinished() { audioMusicFinished(); }

}  // namespace

int audioOutputOpen(int stereo) {
  if (audioOutput.open) return 0;
  int32_t frequency = configGetRuqInt("SoundOutputFrequency", 44100);
  int32_t latency = configGetRuqInt("SoundLatency", 30);
  int channels = stereo ? 2 : 1;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    printf("sound: SDL's audio cannot start (%s); check SDL_AUDIODRIVER\n", SDL_GetError());
    return 1;
  }
  int64_t chunk = int64_t(frequency) * latency / 1000;
  if (Mix_OpenAudio(frequency, AUDIO_S16LSB, channels, int(chunk)) < 0) {
    printf("sound: the audio output cannot open at %d Hz, %d channel(s), %d ms latency "
           "(settings \"SoundOutputFrequency\", \"SoundLatency\", \"stereosound\"): %s\n",
           int(frequency), channels, int(latency), Mix_GetError());
    return 1;
  }
  int obtainedFrequency = frequency, obtainedChannels = channels;
  Uint16 format = AUDIO_S16LSB;
  Mix_QuerySpec(&obtainedFrequency, &format, &obtainedChannels);
  audioOutput.frequency = obtainedFrequency;
  audioOutput.channels = obtainedChannels;
  audioOutput.chunkFrames = chunk > 0 ? uint32_t(chunk) : 0;
  Mix_HookMusicFinished(musicFinished);
  audioOutput.open = 1;
  return 0;
}

void audioOutputClose() {
  if (!audioOutput.open) return;
  // SDL_mixer keeps its hooks across a close: the next open would start
  // mixing with a hook whose state is gone.
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HookMusicFinished(nullptr);
  Mix_CloseAudio();
  audioOutput = AudioOutput{};
}
