// What a phone lacks: threads. Modules run on one fibre, so a mutex only
// counts its owner's nesting.
#include <stdlib.h>

#include "sdl_internal.h"

// Fails on every call, so fn is not run and callers must handle NULL.
SDL_Thread* SDL_CreateThread(int (*fn)(void*), void* data) {
  (void)fn;
  (void)data;
  SDL_SetError("SDL_CreateThread: modules run on one thread; do the work in the main loop or in an SDL timer");
  return NULL;
}
void SDL_WaitThread(SDL_Thread* thread, int* status) {
  (void)thread;
  // There is no thread result to report, so status gets -1.
  if (status) *status = -1;
}
void SDL_KillThread(SDL_Thread* thread) { (void)thread; }
Uint32 SDL_ThreadID(void) { return 1; }

struct SDL_mutex {
  // Locks not yet undone; SDL_mutexP does not block, it only adds one.
  int depth;
};

SDL_mutex* SDL_CreateMutex(void) {
  SDL_mutex* m = calloc(1, sizeof *m);
  if (!m) SDL_OutOfMemory();
  return m;
}
int SDL_mutexP(SDL_mutex* m) {
  if (!m) {
    SDL_SetError("SDL_mutexP: the mutex is null");
    return -1;
  }
  m->depth++;
  return 0;
}
int SDL_mutexV(SDL_mutex* m) {
  // An unlock without a matching lock is refused, which keeps depth from going below zero.
  if (!m || m->depth == 0) {
    SDL_SetError("SDL_mutexV: the mutex is not locked");
    return -1;
  }
  m->depth--;
  return 0;
}
void SDL_DestroyMutex(SDL_mutex* m) { free(m); }
