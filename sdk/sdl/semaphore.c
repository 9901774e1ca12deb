// Semaphores and condition variables for a program that runs on one fibre.
// What can post or signal while the program waits is an SDL timer, which
// fires inside the program's yields, and the audio callback, on the mixer's
// thread; so a wait yields until it is satisfied, and a wait without a time
// limit that nothing of the kind could end fails at once, saying why, rather
// than hang the game.
#include <stdlib.h>

#include "sdl_internal.h"

struct SDL_semaphore {
  Uint32 value;  // shared with the mixer's thread: atomic
};

struct SDL_cond {
  int waiting;   // waits in progress
  int signals;   // signals given to them and not yet taken
};

static int somethingCanWake(void) {
  return sdlTimersActive() || sdlAudioCallbackOpen() || SDL_GetEventFilter() != NULL;
}

SDL_sem* SDL_CreateSemaphore(Uint32 initial_value) {
  SDL_sem* sem = calloc(1, sizeof *sem);
  if (!sem) {
    SDL_OutOfMemory();
    return NULL;
  }
  sem->value = initial_value;
  return sem;
}

void SDL_DestroySemaphore(SDL_sem* sem) { free(sem); }

int SDL_SemTryWait(SDL_sem* sem) {
  if (!sem) {
    SDL_SetError("Passed a NULL semaphore");
    return -1;
  }
  Uint32 value = __atomic_load_n(&sem->value, __ATOMIC_ACQUIRE);
  while (value > 0) {
    if (__atomic_compare_exchange_n(&sem->value, &value, value - 1, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return 0;
  }
  return SDL_MUTEX_TIMEDOUT;
}

int SDL_SemWaitTimeout(SDL_sem* sem, Uint32 ms) {
  int result = SDL_SemTryWait(sem);
  if (result != SDL_MUTEX_TIMEDOUT) return result;
  if (ms == SDL_MUTEX_MAXWAIT && !somethingCanWake()) {
    SDL_SetError("SDL_SemWait: the semaphore is 0 and nothing could post it while the game waits (modules run on "
                 "one thread; no SDL timer, audio callback or event filter is there to do it): post it first, or "
                 "wait with SDL_SemWaitTimeout");
    return -1;
  }
  Uint32 start = SDL_GetTicks();
  for (;;) {
    Uint32 spent = SDL_GetTicks() - start;
    if (ms != SDL_MUTEX_MAXWAIT && spent >= ms) return SDL_MUTEX_TIMEDOUT;
    SDL_Delay(1);
    result = SDL_SemTryWait(sem);
    if (result != SDL_MUTEX_TIMEDOUT) return result;
    // The timer that was to post may have ended without doing so.
    if (ms == SDL_MUTEX_MAXWAIT && !somethingCanWake()) {
      SDL_SetError("SDL_SemWait: the semaphore is still 0 and nothing is left that could post it (the SDL timers "
                   "ended without posting it)");
      return -1;
    }
  }
}

int SDL_SemWait(SDL_sem* sem) { return SDL_SemWaitTimeout(sem, SDL_MUTEX_MAXWAIT); }

int SDL_SemPost(SDL_sem* sem) {
  if (!sem) {
    SDL_SetError("Passed a NULL semaphore");
    return -1;
  }
  __atomic_add_fetch(&sem->value, 1, __ATOMIC_RELEASE);
  return 0;
}

Uint32 SDL_SemValue(SDL_sem* sem) { return sem ? __atomic_load_n(&sem->value, __ATOMIC_ACQUIRE) : 0; }

SDL_cond* SDL_CreateCond(void) {
  SDL_cond* cond = calloc(1, sizeof *cond);
  if (!cond) SDL_OutOfMemory();
  return cond;
}

void SDL_DestroyCond(SDL_cond* cond) { free(cond); }

int SDL_CondSignal(SDL_cond* cond) {
  if (!cond) {
    SDL_SetError("Passed a NULL condition variable");
    return -1;
  }
  if (cond->waiting > cond->signals) cond->signals++;
  return 0;
}

int SDL_CondBroadcast(SDL_cond* cond) {
  if (!cond) {
    SDL_SetError("Passed a NULL condition variable");
    return -1;
  }
  cond->signals = cond->waiting;
  return 0;
}

int SDL_CondWaitTimeout(SDL_cond* cond, SDL_mutex* mutex, Uint32 ms) {
  if (!cond || !mutex) {
    SDL_SetError("SDL_CondWait: %s is NULL", cond ? "the mutex" : "the condition variable");
    return -1;
  }
  if (ms == SDL_MUTEX_MAXWAIT && !somethingCanWake()) {
    SDL_SetError("SDL_CondWait: nothing could signal the condition while the game waits (modules run on one "
                 "thread; no SDL timer, audio callback or event filter is there to do it): use "
                 "SDL_CondWaitTimeout, or do the work in the main loop");
    return -1;
  }
  if (SDL_mutexV(mutex) != 0) return -1;
  cond->waiting++;
  Uint32 start = SDL_GetTicks();
  int result = 0;
  while (cond->signals == 0) {
    if (ms != SDL_MUTEX_MAXWAIT && SDL_GetTicks() - start >= ms) {
      result = SDL_MUTEX_TIMEDOUT;
      break;
    }
    if (ms == SDL_MUTEX_MAXWAIT && !somethingCanWake()) {
      SDL_SetError("SDL_CondWait: nothing is left that could signal the condition (the SDL timers ended without "
                   "signalling it)");
      result = -1;
      break;
    }
    SDL_Delay(1);
  }
  if (result == 0) cond->signals--;
  cond->waiting--;
  SDL_mutexP(mutex);
  return result;
}

int SDL_CondWait(SDL_cond* cond, SDL_mutex* mutex) { return SDL_CondWaitTimeout(cond, mutex, SDL_MUTEX_MAXWAIT); }
