// Ticks, delays that yield, and SDL timers over the host's one-shot timers
// (they fire inside the program's yields, SDL_Delay and SDL_PollEvent
// among them, rather than on a thread of their own).
#include <stdlib.h>

#include <ruq/device.h>
#include <ruq/timer.h>

#include "sdl_internal.h"

// One timer slot, whose address doubles as the SDL_TimerID and as the pointer handed to the host.
// A slot is free while used is 0, and clearing used also makes a late fire return without calling
// the callback.
struct _SDL_TimerID {
  SDL_NewTimerCallback callback;
  void* param;
  Uint32 interval;
  int used;
};

// The host keeps at most 32 timers; one stays free for SDL_SetTimer.
enum { TIMERS = RUQ_TIMER_MAX - 1 };
static struct _SDL_TimerID timers[TIMERS];
static struct _SDL_TimerID oldTimer;
static SDL_TimerCallback oldCallback;
// -1 marks a clock not started; the first SDL_GetTicks sets it and so returns 0.
static int64_t startMs = -1;

Uint32 SDL_GetTicks(void) {
  int64_t now = ruqTimerGetMs();
  if (startMs < 0) startMs = now;
  return (Uint32)(now - startMs);
}

void SDL_Delay(Uint32 ms) {
  Uint32 start = SDL_GetTicks();
  for (;;) {
    // Unsigned subtraction stays right when ticks wrap: from 0xFFFFFFF0 to 0x10 gives 32. The loop
    // yields again for the remainder if a yield ends early.
    Uint32 spent = SDL_GetTicks() - start;
    if (spent >= ms) break;
    ruqDeviceYield((int32_t)(ms - spent));
  }
}

// Host timers fire once, so a repeating timer is armed again here with the interval its callback
// returned; 0 frees the slot.
static void fire(void* systemData, void* userData) {
  (void)systemData;
  struct _SDL_TimerID* t = userData;
  if (!t->used) return;
  Uint32 next = t->callback(t->interval, t->param);
  // The callback may have removed its own timer.
  if (!t->used) return;
  if (next && ruqTimerSet((int32_t)next, fire, t) == 0) {
    t->interval = next;
  } else {
    t->used = 0;
  }
}

SDL_TimerID SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param) {
  if (!callback) {
    SDL_SetError("SDL_AddTimer: no callback given");
    return NULL;
  }
  for (int i = 0; i < TIMERS; i++) {
    struct _SDL_TimerID* t = &timers[i];
    if (t->used) continue;
    t->callback = callback;
    t->param = param;
    t->interval = interval;
    // Marked before arming, because fire ignores a slot that is not used; a refusal by the host
    // gives the slot back.
    t->used = 1;
    if (ruqTimerSet((int32_t)interval, fire, t) != 0) {
      t->used = 0;
      SDL_SetError("SDL_AddTimer: the host refused a timer of %u ms", (unsigned)interval);
      return NULL;
    }
    return t;
  }
  SDL_SetError("SDL_AddTimer: all %d timers are in use; remove one with SDL_RemoveTimer first", TIMERS);
  return NULL;
}

SDL_bool SDL_RemoveTimer(SDL_TimerID t) {
  if (!t || !t->used) return SDL_FALSE;
  t->used = 0;
  // The function and slot pointer match those given to ruqTimerSet.
  ruqTimerCancel(fire, t);
  return SDL_TRUE;
}

// Adapts the callback without a parameter to the form fire calls, so both kinds share one path.
static Uint32 oldTimerCall(Uint32 interval, void* param) {
  (void)param;
  return oldCallback ? oldCallback(interval) : 0;
}

// Replaces the single old-style timer. An interval of 0 or a NULL callback only cancels it.
int SDL_SetTimer(Uint32 interval, SDL_TimerCallback callback) {
  if (oldTimer.used) {
    oldTimer.used = 0;
    ruqTimerCancel(fire, &oldTimer);
  }
  if (!interval || !callback) return 0;
  oldCallback = callback;
  oldTimer.callback = oldTimerCall;
  oldTimer.interval = interval;
  oldTimer.used = 1;
  if (ruqTimerSet((int32_t)interval, fire, &oldTimer) != 0) {
    oldTimer.used = 0;
    SDL_SetError("SDL_SetTimer: the host refused a timer of %u ms", (unsigned)interval);
    return -1;
  }
  return 0;
}

void sdlTimersStop(void) {
  for (int i = 0; i < TIMERS; i++) SDL_RemoveTimer(&timers[i]);
  SDL_SetTimer(0, NULL);
}

int sdlTimersActive(void) {
  if (oldTimer.used) return 1;
  for (int i = 0; i < TIMERS; i++) {
    if (timers[i].used) return 1;
  }
  return 0;
}
