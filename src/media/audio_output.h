// The audio output that the sound mixer and the music player share, opened
// once through SDL_mixer when the game first makes sound: a game that never
// does pays neither for SDL_mixer's libraries nor for SDL's sound system.
#pragma once

#include <stdint.h>

struct AudioOutput {
  uint8_t open;
  uint8_t failed;     // an open was tried and failed: not tried again until closed
  int32_t frequency;  // as obtained
  int32_t channels;   // 1 or 2, as obtained
  uint32_t chunkFrames;  // frames SDL_mixer mixes at a time, as asked for
};

extern AudioOutput audioOutput;

// Opens the output from "SoundOutputFrequency" and "SoundLatency", in
// stereo when asked; once: later calls succeed at once. 0, or 1 when SDL's
// audio or SDL_mixer cannot be opened (the reason on the console).
int audioOutputOpen(int stereo);

// What the sound device wants of the output it will share: stereo or not,
// and what to do once the output is open (null: nothing). Set while the
// device runs.
void audioOutputPrepare(int stereo, void (*opened)());

// Opens the output the first time either device needs it, in stereo when
// the sound device asked for it and that opens, else in mono. 0, or 1 when
// it cannot open (said once on the console; later calls fail at once).
int audioOutputEnsure();

// Frames per pass as "SoundOutputFrequency" and "SoundLatency" ask.
uint32_t audioOutputChunkFrames(int32_t frequency);

// Removes the sound mixer's hook when SDL_mixer is in use at all.
void audioOutputClearPostMix();

// Closes the output (no-op when it is closed).
void audioOutputClose();

// Runs on SDL_mixer's thread when a music track ends by itself.
void audioMusicFinished();
