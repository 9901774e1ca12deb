/* Semaphores and condition variables, plain SDL 1.2, posted and signalled by
 * SDL timers. Lines starting "sem " are compared with the same program on
 * Debian's SDL; lines starting "lone " are waits that nothing could end,
 * which SDL would wait out for ever and a module gets an error for. */
#include <stdio.h>

#include <SDL/SDL.h>

static SDL_cond* cond;
static volatile int woken;

static Uint32 post(Uint32 interval, void* sem) {
  (void)interval;
  SDL_SemPost(sem);
  return 0;
}

/* Until the waiter has woken: a signal given before the wait began is lost. */
static Uint32 signaller(Uint32 interval, void* unused) {
  (void)unused;
  SDL_CondSignal(cond);
  return woken ? 0 : interval;
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_TIMER) != 0) return 2;
  SDL_sem* sem = SDL_CreateSemaphore(2);
  printf("sem created with 2: value %u\n", (unsigned)SDL_SemValue(sem));
  int result = SDL_SemTryWait(sem);
  printf("sem try wait: %d, value %u\n", result, (unsigned)SDL_SemValue(sem));
  result = SDL_SemWait(sem);
  printf("sem wait: %d, value %u\n", result, (unsigned)SDL_SemValue(sem));
  result = SDL_SemTryWait(sem);
  printf("sem try wait at 0: %d (timed out is %d)\n", result, SDL_MUTEX_TIMEDOUT);
  Uint32 start = SDL_GetTicks();
  result = SDL_SemWaitTimeout(sem, 30);
  /* Debian's SDL 1.2.15 gives -1 here where its documentation promises
   * SDL_MUTEX_TIMEDOUT, which a module gets: the value is shown apart. */
  printf("sem wait 30 ms at 0: not taken %d, 30 ms or more passed: %d\n", result != 0, SDL_GetTicks() - start >= 30);
#ifdef __arm__
  printf("lone sem wait 30 ms: %d\n", result);
#endif
  for (int i = 0; i < 3; i++) SDL_SemPost(sem);
  printf("sem posted 3: value %u\n", (unsigned)SDL_SemValue(sem));
  while (SDL_SemTryWait(sem) == 0) {
  }
  SDL_AddTimer(10, post, sem);
  result = SDL_SemWait(sem);
  printf("sem wait for a timer's post: %d, value %u\n", result, (unsigned)SDL_SemValue(sem));
  printf("sem post null: %d\n", SDL_SemPost(NULL));

  SDL_mutex* mutex = SDL_CreateMutex();
  cond = SDL_CreateCond();
  SDL_mutexP(mutex);
  SDL_TimerID timer = SDL_AddTimer(10, signaller, NULL);
  result = SDL_CondWait(cond, mutex);
  woken = 1;
  SDL_RemoveTimer(timer);
  printf("sem cond wait for a timer's signal: %d, mutex held again: %d\n", result, SDL_mutexV(mutex) == 0);
  SDL_mutexP(mutex);
  result = SDL_CondWaitTimeout(cond, mutex, 20);
  printf("sem cond wait 20 ms unsignalled: %d, signal: %d, broadcast: %d\n", result, SDL_CondSignal(cond),
         SDL_CondBroadcast(cond));
  SDL_mutexV(mutex);

#ifdef __arm__
  /* Nothing left to post or signal: only a module can show these. */
  result = SDL_SemWait(sem);
  printf("lone sem wait: %d: %s\n", result, SDL_GetError());
  SDL_mutexP(mutex);
  result = SDL_CondWait(cond, mutex);
  printf("lone cond wait: %d, mutex held: %d: %s\n", result, SDL_mutexV(mutex) == 0, SDL_GetError());
#endif
  SDL_DestroyCond(cond);
  SDL_DestroyMutex(mutex);
  SDL_DestroySemaphore(sem);
  printf("sem done\n");
  SDL_Quit();
  return 0;
}
