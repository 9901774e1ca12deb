// SDL_mixer, opened when a game first makes sound rather than linked: Debian's
// build drags in some forty libraries (fluidsynth and glib, jack, pulse,
// openal, SDL2, mikmod...) whose loading every start would pay for, sound or
// not. The table holds the few functions the host calls.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>  // types and constants only: nothing here links it

// The library's file name, as the run-time linker looks it up.
#define MIX_LIBRARY_NAME "libSDL_mixer-1.2.so.0"

struct MixLibrary {
  int (*openAudio)(int frequency, Uint16 format, int channels, int chunkSize);
  void (*closeAudio)();
  int (*querySpec)(int* frequency, Uint16* format, int* channels);
  void (*setPostMix)(void (*mix)(void* userData, Uint8* stream, int length), void* userData);
  void (*hookMusicFinished)(void (*finished)());
  Mix_Music* (*loadMusicTypeRW)(SDL_RWops* rw, Mix_MusicType type, int freeSource);
  void (*freeMusic)(Mix_Music* music);
  int (*playMusic)(Mix_Music* music, int loops);
  int (*haltMusic)();
  void (*pauseMusic)();
  void (*resumeMusic)();
};

// The table, opening the library on the first call. Null when the library
// or one of its functions is missing: the console then says so once, and
// every later call is null at once without trying again.
const MixLibrary* mixLibrary();

// The table when the library is already open, else null; never opens it.
const MixLibrary* mixLibraryLoaded();

// Which file a test or a packager wants opened instead (null: the default
// name). Only before the first mixLibrary().
void mixLibraryUseFile(const char* name);
