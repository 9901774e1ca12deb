// A subset of SDL_mixer 1.2 on the host's devices: sound chunks play on the
// host's sound channels and music on its music player. Written from the
// public SDL_mixer 1.2 documentation; names, structures and constants are
// the documented ones.
#ifndef ZV_SDL_MIXER_H
#define ZV_SDL_MIXER_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

// These three numbers feed both SDL_MIXER_VERSION and the version Mix_Linked_Version returns, so
// the two agree when built from the same header.
#define SDL_MIXER_MAJOR_VERSION 1
#define SDL_MIXER_MINOR_VERSION 2
#define SDL_MIXER_PATCHLEVEL 12
#define MIX_MAJOR_VERSION SDL_MIXER_MAJOR_VERSION
#define MIX_MINOR_VERSION SDL_MIXER_MINOR_VERSION
#define MIX_PATCHLEVEL SDL_MIXER_PATCHLEVEL
// A comma expression, so it stands as a single statement; X is evaluated three times, so pass a
// plain pointer.
#define SDL_MIXER_VERSION(X) \
  ((X)->major = SDL_MIXER_MAJOR_VERSION, (X)->minor = SDL_MIXER_MINOR_VERSION, (X)->patch = SDL_MIXER_PATCHLEVEL)
#define MIX_VERSION(X) SDL_MIXER_VERSION(X)
const SDL_version* Mix_Linked_Version(void);

// Each value is a bit of its own, so flags combine with |: MP3 and OGG together are 4 | 8 = 12.
typedef enum { MIX_INIT_FLAC = 1, MIX_INIT_MOD = 2, MIX_INIT_MP3 = 4, MIX_INIT_OGG = 8, MIX_INIT_FLUIDSYNTH = 16 } MIX_InitFlags;
int Mix_Init(int flags);
void Mix_Quit(void);

#define MIX_CHANNELS 8
// The defaults are only a request: Mix_OpenAudio checks them, then mixes in mono at the host's
// rate, which Mix_QuerySpec reports.
#define MIX_DEFAULT_FREQUENCY 22050
#define MIX_DEFAULT_FORMAT AUDIO_S16SYS
#define MIX_DEFAULT_CHANNELS 2
#define MIX_MAX_VOLUME 128
#define MIX_CHANNEL_POST -2

typedef struct Mix_Chunk {
  // Nonzero when the chunk owns abuf and Mix_FreeChunk must free it; zero for memory lent through
  // Mix_QuickLoad_RAW.
  int allocated;
  Uint8* abuf;
  // In bytes, not samples: 2000 here is 1000 samples of 16 bits.
  Uint32 alen;
  Uint8 volume;
} Mix_Chunk;

typedef enum { MIX_NO_FADING, MIX_FADING_OUT, MIX_FADING_IN } Mix_Fading;
typedef enum { MUS_NONE, MUS_CMD, MUS_WAV, MUS_MOD, MUS_MID, MUS_OGG, MUS_MP3, MUS_MP3_MAD, MUS_FLAC, MUS_MODPLUG } Mix_MusicType;
typedef struct _Mix_Music Mix_Music;

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize);
void Mix_CloseAudio(void);
int Mix_QuerySpec(int* frequency, Uint16* format, int* channels);
int Mix_AllocateChannels(int numchans);

Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* src, int freesrc);
// Passes freesrc as 1, so the loader closes the file; a failed open arrives as a null src and
// gives NULL.
#define Mix_LoadWAV(file) Mix_LoadWAV_RW(SDL_RWFromFile(file, "rb"), 1)
Mix_Chunk* Mix_QuickLoad_RAW(Uint8* mem, Uint32 len);
void Mix_FreeChunk(Mix_Chunk* chunk);

int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks);
#define Mix_PlayChannel(channel, chunk, loops) Mix_PlayChannelTimed(channel, chunk, loops, -1)
int Mix_Volume(int channel, int volume);
int Mix_VolumeChunk(Mix_Chunk* chunk, int volume);
int Mix_HaltChannel(int channel);
int Mix_Playing(int channel);
void Mix_Pause(int channel);
void Mix_Resume(int channel);
int Mix_Paused(int channel);

Mix_Music* Mix_LoadMUS(const char* file);
void Mix_FreeMusic(Mix_Music* music);
Mix_MusicType Mix_GetMusicType(const Mix_Music* music);
int Mix_PlayMusic(Mix_Music* music, int loops);
int Mix_HaltMusic(void);
int Mix_VolumeMusic(int volume);
int Mix_PlayingMusic(void);
void Mix_PauseMusic(void);
void Mix_ResumeMusic(void);
int Mix_PausedMusic(void);

#define Mix_SetError SDL_SetError
#define Mix_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
