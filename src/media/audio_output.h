// The audio output that the sound mixer and the music player share, opened
// once through SDL_mixer.
#pragma once

#include <stdint.h>

struct AudioOutput {
  uint8_t open;
  int32_t frequency;  // as obtained
  int32_t channels;   // 1 or 2, as obtained
  uint32_t chunkFrames;  // frames SDL_mixer mixes at a time, as asked for
};

extern AudioOutput audioOutput;

// Opens the output from "SoundOutputFrequency" and "SoundLatency", in
// stereo when asked; once: later calls succeed at once. 0, or 1 when SDL's
// audio or SDL_mixer cannot be opened (the reason on the console).
int audioOutputOpen(int stereo);

// Closes the output (no-op when it is closed).
void audioOutputClose();

// Runs on SDL_mixer's thread when a music track ends by itself.
void audioMusicFinished();
