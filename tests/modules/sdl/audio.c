/* An audio callback, plain SDL 1.2: a known wave of 40000 samples, then
 * silence. The test compares what reached the sound output with the same
 * program's output on Debian's SDL disk driver. */
#include <stdio.h>

#include <SDL/SDL.h>

enum { WAVE = 40000 };
static volatile int made, calls;
static SDL_mutex* counter;

/* Never zero inside the wave, so that the test can find its start. */
static Sint16 wave(int n) { return (Sint16)((n * 37 % 2000) - 1000 + (n % 3 == 0 ? 3000 : 1)); }

static void callback(void* user, Uint8* stream, int length) {
  (void)user;
  Sint16* out = (Sint16*)stream;
  SDL_mutexP(counter);
  for (int i = 0; i < length / 2; i++, made++) out[i] = made < WAVE ? wave(made) : 0;
  calls++;
  SDL_mutexV(counter);
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return 2;
  counter = SDL_CreateMutex();
  SDL_AudioSpec want, got;
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = callback;
  want.userdata = NULL;
  if (SDL_OpenAudio(&want, &got) != 0) {
    printf("sdl_audio: %s\n", SDL_GetError());
    return 3;
  }
  printf("sdl_audio: %d Hz format 0x%x %d channels %d samples %u bytes, status %d\n", got.freq, got.format,
         got.channels, got.samples, (unsigned)got.size, SDL_GetAudioStatus());
  SDL_PauseAudio(0);
  /* Until the whole wave has been taken, and one more buffer. */
  for (;;) {
    SDL_LockAudio();
    int enough = made >= WAVE + got.samples;
    SDL_UnlockAudio();
    if (enough) break;
    SDL_Delay(10);
  }
  SDL_PauseAudio(1);
  int status = SDL_GetAudioStatus();
  SDL_CloseAudio();
  printf("sdl_audio: done, paused status %d, closed status %d\n", status, SDL_GetAudioStatus());
  SDL_DestroyMutex(counter);
  SDL_Quit();
  return 0;
}
