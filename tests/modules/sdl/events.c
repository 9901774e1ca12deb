/* Events and timers, plain SDL 1.2: every event the program gets is printed
 * as one line, so that a test can compare the whole sequence with the input
 * it sent. The program draws a frame each loop (the input script counts
 * frames) and ends at SDL_QUIT. */
#include <stdio.h>

#include <SDL/SDL.h>

static int fired[3];
static int removedFired;

static Uint32 once(Uint32 interval, void* param) {
  (void)interval;
  fired[(int)(intptr_t)param]++;
  return 0;
}

static Uint32 thrice(Uint32 interval, void* param) {
  (void)param;
  return ++fired[2] < 3 ? interval : 0;
}

static Uint32 removed(Uint32 interval, void* param) {
  (void)param;
  removedFired++;
  return interval;
}

static const char* typeName(Uint8 type) {
  switch (type) {
    case SDL_ACTIVEEVENT: return "active";
    case SDL_KEYDOWN: return "keydown";
    case SDL_KEYUP: return "keyup";
    case SDL_MOUSEMOTION: return "motion";
    case SDL_MOUSEBUTTONDOWN: return "buttondown";
    case SDL_MOUSEBUTTONUP: return "buttonup";
    case SDL_QUIT: return "quit";
    case SDL_USEREVENT: return "user";
    default: return "other";
  }
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return 2;
  SDL_Surface* screen = SDL_SetVideoMode(0, 0, 16, SDL_SWSURFACE);
  if (!screen) return 3;
  SDL_EnableUNICODE(1);
  printf("events: screen %dx%d, %d joysticks, thread %s\n", screen->w, screen->h, SDL_NumJoysticks(),
         SDL_CreateThread(NULL, NULL) ? "made" : "refused");

  /* A pushed event comes back first, motion is ignored on request. */
  SDL_Event user;
  user.type = SDL_USEREVENT;
  user.user.code = 42;
  SDL_PushEvent(&user);
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);

  /* Timers: the one removed at once never fires, the repeating one fires
   * three times and no more, and SDL_Delay gives them their turns. */
  Uint32 start = SDL_GetTicks();
  SDL_TimerID gone = SDL_AddTimer(20, removed, NULL);
  printf("events: removed %d, again %d\n", SDL_RemoveTimer(gone), SDL_RemoveTimer(gone));
  SDL_AddTimer(200, once, (void*)1);
  SDL_AddTimer(30, once, (void*)0);
  SDL_AddTimer(10, thrice, NULL);
  while (!fired[0] || !fired[1] || fired[2] < 3) SDL_Delay(5);
  SDL_Delay(40);
  printf("events: timers %d %d %d, removed fired %d, %s 200 ms\n", fired[0], fired[1], fired[2], removedFired,
         SDL_GetTicks() - start >= 200 ? "at least" : "under");

  int frame = 0;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          printf("event %s sym %d mod 0x%x unicode %d state %d\n", typeName(e.type), e.key.keysym.sym,
                 e.key.keysym.mod, e.key.keysym.unicode, e.key.state);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          printf("event %s button %d at %d %d\n", typeName(e.type), e.button.button, e.button.x, e.button.y);
          /* Motion counts from the first touch on. */
          SDL_EventState(SDL_MOUSEMOTION, SDL_ENABLE);
          break;
        case SDL_MOUSEMOTION:
          printf("event motion at %d %d by %d %d buttons %d\n", e.motion.x, e.motion.y, e.motion.xrel,
                 e.motion.yrel, e.motion.state);
          break;
        case SDL_ACTIVEEVENT:
          printf("event active gain %d state %d\n", e.active.gain, e.active.state);
          break;
        case SDL_USEREVENT:
          printf("event user code %d\n", e.user.code);
          break;
        case SDL_QUIT: {
          Uint8* keys = SDL_GetKeyState(NULL);
          int x, y;
          Uint8 buttons = SDL_GetMouseState(&x, &y);
          printf("event quit, keys a %d left %d, mods 0x%x, mouse at %d %d buttons %d\n", keys[SDLK_a],
                 keys[SDLK_LEFT], SDL_GetModState(), x, y, buttons);
          SDL_Quit();
          return 0;
        }
        default:
          printf("event %s\n", typeName(e.type));
          break;
      }
    }
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, (Uint8)frame, 0, 0));
    SDL_Flip(screen);
    frame++;
    SDL_Delay(10);
  }
}
