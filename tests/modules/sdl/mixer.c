/* SDL_mixer, plain SDL 1.2: chunks on channels and a piece of music, one
 * after the other, each made of samples that are never zero so that the test
 * can find them in the sound output, then two chunks at once, then the music
 * for ever until it is halted. Whether a sound plays is asked where the
 * answer cannot depend on how fast the mixer runs: after it has ended, or
 * while it loops for ever. Lines starting "mix " say what the
 * mixer answered at each point; the test compares them, and the sound that
 * came out, with the same program on Debian's SDL_mixer and disk driver. */
#include <stdio.h>

#include <SDL/SDL.h>
#include <SDL_mixer.h>

/* A RIFF WAVE file in memory: `frames` frames of `bits`-bit samples. */
static int wave(Uint8* out, int rate, int bits, int channels, int frames, int (*sample)(int, int)) {
  int bytes = bits / 8, size = frames * channels * bytes;
  Uint8* p = out;
#define PUT32(v) (p[0] = (Uint8)(v), p[1] = (Uint8)((v) >> 8), p[2] = (Uint8)((v) >> 16), p[3] = (Uint8)((v) >> 24), p += 4)
#define PUT16(v) (p[0] = (Uint8)(v), p[1] = (Uint8)((v) >> 8), p += 2)
  memcpy(p, "RIFF", 4), p += 4;
  PUT32(36 + size);
  memcpy(p, "WAVEfmt ", 8), p += 8;
  PUT32(16);
  PUT16(1);
  PUT16(channels);
  PUT32(rate);
  PUT32(rate * channels * bytes);
  PUT16(channels * bytes);
  PUT16(bits);
  memcpy(p, "data", 4), p += 4;
  PUT32(size);
  for (int f = 0; f < frames; f++) {
    for (int c = 0; c < channels; c++) {
      int v = sample(f, c);
      if (bytes == 1) *p++ = (Uint8)v;
      else PUT16(v);
    }
  }
  return (int)(p - out);
}

/* 8-bit unsigned, never the midpoint. */
static int first(int f, int c) {
  (void)c;
  int v = (f * 7) % 200 + 28;
  return v == 128 ? 129 : v;
}
/* 16-bit stereo whose channels agree, even, so that half volume is exact. */
static int second(int f, int c) {
  (void)c;
  return ((f * 131) % 4000 - 2000) * 4 + (f % 5 == 0 ? -6002 : 6002);
}
static int music(int f, int c) {
  (void)c;
  return (f * 53) % 9000 - 4500 + (f % 2 ? 7001 : -7001);
}

static void silence(void* user, Uint8* stream, int length) {
  (void)user;
  memset(stream, 0, (size_t)length);
}

static Uint8 fileA[12000], fileB[40000], fileM[60000];

static void waitChannel(int channel) {
  while (Mix_Playing(channel)) SDL_Delay(2);
}

/* 3000 samples of silence played through: a sound started after it cannot
 * run on from one whose length the mixer chose (SDL_mixer may start it in
 * the very next buffer). */
static Uint8 quiet[6000];
static void gap(Mix_Chunk* silence) {
  Mix_PlayChannel(0, silence, 0);
  waitChannel(0);
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return 2;
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 1, 1024) != 0) {
    printf("mix open failed: %s\n", Mix_GetError());
    return 3;
  }
  int frequency, channels;
  Uint16 format;
  int opened = Mix_QuerySpec(&frequency, &format, &channels);
  printf("mix spec %d: %d Hz format 0x%x %d channels\n", opened, frequency, format, channels);
  SDL_AudioSpec own = {22050, AUDIO_S16SYS, 1, 0, 512, 0, 0, silence, NULL};
  printf("mix SDL_OpenAudio beside it: %d\n", SDL_OpenAudio(&own, NULL));
  printf("mix allocate 4: %d\n", Mix_AllocateChannels(4));
  printf("mix allocated: %d\n", Mix_AllocateChannels(-1));

  Mix_Chunk* a = Mix_LoadWAV_RW(SDL_RWFromConstMem(fileA, wave(fileA, 22050, 8, 1, 3000, first)), 1);
  Mix_Chunk* b = Mix_LoadWAV_RW(SDL_RWFromConstMem(fileB, wave(fileB, 44100, 16, 2, 2500, second)), 1);
  if (!a || !b) {
    printf("mix load failed: %s\n", Mix_GetError());
    return 4;
  }
  printf("mix chunk a: %u bytes volume %d\n", (unsigned)a->alen, a->volume);
  printf("mix chunk b: %u bytes volume %d\n", (unsigned)b->alen, b->volume);
#ifdef __arm__
  /* 800 samples at 8000 Hz: SDL_mixer doubles them twice to 32000 Hz data
   * played at 44100 Hz, too high; a module's chunk is resampled to 4410
   * samples. Only a module can show it. */
  static Uint8 fileC[2000];
  Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(fileC, wave(fileC, 8000, 8, 1, 800, first)), 1);
  printf("lone chunk of 8000 Hz: %u bytes\n", c ? (unsigned)c->alen : 0u);
  Mix_FreeChunk(c);
#endif
  SDL_RWops* out = SDL_RWFromFile("music.wav", "wb");
  SDL_RWwrite(out, fileM, 1, wave(fileM, 44100, 16, 1, 20000, music));
  SDL_RWclose(out);

  /* A, twice, on the first free channel. */
  printf("mix play a on -1 loops 1: %d\n", Mix_PlayChannel(-1, a, 1));
  waitChannel(0);
  printf("mix a ended: playing 0: %d, all: %d\n", Mix_Playing(0), Mix_Playing(-1));

  /* B once at half volume on channel 1. */
  printf("mix volume 1 to 64: was %d\n", Mix_Volume(1, 64));
  int volume = Mix_Volume(1, -1);
  printf("mix volume 1: %d, average: %d\n", volume, Mix_Volume(-1, -1));
  printf("mix play b on 1: %d\n", Mix_PlayChannel(1, b, 0));
  waitChannel(1);
  printf("mix b ended: playing 1: %d\n", Mix_Playing(1));

  /* The music, once. */
  Mix_Music* m = Mix_LoadMUS("music.wav");
  if (!m) {
    printf("mix music failed: %s\n", Mix_GetError());
    return 5;
  }
  printf("mix music playing before: %d\n", Mix_PlayingMusic());
  printf("mix play music: %d\n", Mix_PlayMusic(m, 1));
  while (Mix_PlayingMusic()) SDL_Delay(2);
  printf("mix music ended: playing %d\n", Mix_PlayingMusic());

#ifdef __arm__
  /* B again, looped for ever but for 100 ms, at half volume by its chunk's
   * volume this time. SDL_mixer measures the limit by the clock, which its
   * disk driver outruns by far, so only a module's sound can be checked:
   * exactly 100 ms of samples. */
  printf("lone chunk b volume to 64: was %d\n", Mix_VolumeChunk(b, 64));
  printf("lone play b on 2 timed: %d\n", Mix_PlayChannelTimed(2, b, -1, 100));
  waitChannel(2);
  printf("lone timed b ended: playing 2: %d\n", Mix_Playing(2));
#endif
  Mix_VolumeChunk(b, MIX_MAX_VOLUME);
  Mix_Chunk* silence = Mix_QuickLoad_RAW(quiet, sizeof quiet);
  printf("mix silence: %u bytes\n", (unsigned)silence->alen);
  gap(silence);

  /* A and B together (B at half volume on channel 1 again), started in one
   * go: SDL starts both in the same buffer, the host maybe a pass apart. */
  SDL_LockAudio();
  int first = Mix_PlayChannel(0, a, 0), second = Mix_PlayChannel(1, b, 0);
  SDL_UnlockAudio();
  printf("mix play a on 0 and b on 1: %d %d\n", first, second);
  waitChannel(0);
  waitChannel(1);
  printf("mix both ended: playing %d\n", Mix_Playing(-1));
  gap(silence);

  /* Halting and pausing, heard at volume 0. */
  Mix_Volume(3, 0);
  printf("mix play a on 3 for ever: %d\n", Mix_PlayChannel(3, a, -1));
  Mix_Pause(3);
  int paused = Mix_Paused(3);
  printf("mix paused 3: %d, playing 3: %d\n", paused, Mix_Playing(3));
  Mix_Resume(3);
  printf("mix resumed 3: paused %d\n", Mix_Paused(3));
  /* Every channel busy: channel -1 finds none. */
  Mix_Volume(-1, 0);
  for (int i = 0; i < 3; i++) Mix_PlayChannel(i, a, -1);
  int playing = Mix_Playing(-1);
  printf("mix all busy: playing %d, play on -1: %d\n", playing, Mix_PlayChannel(-1, a, 0));
  /* Each call on its own: the order of a call's arguments is the compiler's. */
  int halted = Mix_HaltChannel(3);
  playing = Mix_Playing(3);
  printf("mix halt 3: %d, playing 3: %d, all: %d\n", halted, playing, Mix_Playing(-1));
  halted = Mix_HaltChannel(-1);
  printf("mix halt all: %d, playing all: %d\n", halted, Mix_Playing(-1));
  printf("mix play null: %d\n", Mix_PlayChannel(-1, NULL, 0));

  /* The music for ever, paused, resumed and halted: the last sound. */
  printf("mix play music for ever: %d\n", Mix_PlayMusic(m, -1));
  printf("mix music for ever: playing %d paused %d\n", Mix_PlayingMusic(), Mix_PausedMusic());
  Mix_PauseMusic();
  printf("mix music paused: playing %d paused %d\n", Mix_PlayingMusic(), Mix_PausedMusic());
  Mix_ResumeMusic();
  printf("mix music resumed: paused %d\n", Mix_PausedMusic());
  printf("mix halt music: %d\n", Mix_HaltMusic());
  printf("mix music halted: playing %d\n", Mix_PlayingMusic());

  Mix_FreeChunk(silence);
  Mix_FreeMusic(m);
  Mix_FreeChunk(a);
  Mix_FreeChunk(b);
  Mix_CloseAudio();
  printf("mix spec after close: %d\n", Mix_QuerySpec(&frequency, &format, &channels));
  printf("mix done\n");
  SDL_Quit();
  return 0;
}
