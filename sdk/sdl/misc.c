// What a phone lacks: joysticks and threads. Modules run on one fibre, so
// a mutex only counts its owner's nesting.
#include <stdlib.h>

#include "sdl_internal.h"

int SDL_NumJoysticks(void) { return 0; }
const char* SDL_JoystickName(int index) {
  (void)index;
  return NULL;
}
SDL_Joystick* SDL_JoystickOpen(int index) {
  SDL_SetError("SDL_JoystickOpen: there is no joystick %d; this device has none (SDL_NumJoysticks is 0)", index);
  return NULL;
}
int SDL_JoystickOpened(int index) {
  (void)index;
  return 0;
}
int SDL_JoystickIndex(SDL_Joystick* j) {
  (void)j;
  return -1;
}
int SDL_JoystickNumAxes(SDL_Joystick* j) {
  (void)j;
  return 0;
}
int SDL_JoystickNumBalls(SDL_Joystick* j) {
  (void)j;
  return 0;
}
int SDL_JoystickNumHats(SDL_Joystick* j) {
  (void)j;
  return 0;
}
int SDL_JoystickNumButtons(SDL_Joystick* j) {
  (void)j;
  return 0;
}
void SDL_JoystickUpdate(void) {}
int SDL_JoystickEventState(int state) { return state == SDL_QUERY ? SDL_IGNORE : state; }
Sint16 SDL_JoystickGetAxis(SDL_Joystick* j, int axis) {
  (void)j;
  (void)axis;
  return 0;
}
Uint8 SDL_JoystickGetHat(SDL_Joystick* j, int hat) {
  (void)j;
  (void)hat;
  return SDL_HAT_CENTERED;
}
Uint8 SDL_JoystickGetButton(SDL_Joystick* j, int button) {
  (void)j;
  (void)button;
  return 0;
}
void SDL_JoystickClose(SDL_Joystick* j) { (void)j; }

SDL_Thread* SDL_CreateThread(int (*fn)(void*), void* data) {
  (void)fn;
  (void)data;
  SDL_SetError("SDL_CreateThread: modules run on one thread; do the work in the main loop or in an SDL timer");
  return NULL;
}
void SDL_WaitThread(SDL_Thread* thread, int* status) {
  (void)thread;
  if (status) *status = -1;
}
void SDL_KillThread(SDL_Thread* thread) { (void)thread; }
Uint32 SDL_ThreadID(void) { return 1; }

struct SDL_mutex {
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
  if (!m || m->depth == 0) {
    SDL_SetError("SDL_mutexV: the mutex is not locked");
    return -1;
  }
  m->depth--;
  return 0;
}
void SDL_DestroyMutex(SDL_mutex* m) { free(m); }
