/* Keys and the mouse in a window, plain SDL 1.2: a 240 x 320 mode (on a
 * larger device the host centres it), characters on, and every key and
 * mouse event printed as one line as it comes. The same file builds
 * natively against Debian's SDL, so that a test can send both the same
 * X input and compare what each program saw. The key-up of q ends it. */
#include <stdio.h>

#include <SDL/SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    printf("keys: SDL_Init failed: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Surface* screen = SDL_SetVideoMode(240, 320, 16, SDL_SWSURFACE);
  if (!screen) {
    printf("keys: no 240x320 mode: %s\n", SDL_GetError());
    return 3;
  }
  SDL_EnableUNICODE(1);
  SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0, 64, 0));
  SDL_Flip(screen);
  printf("keys: screen %dx%d, waiting\n", screen->w, screen->h);
  for (;;) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) {
      printf("keys: SDL_WaitEvent failed: %s\n", SDL_GetError());
      return 4;
    }
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        printf("event %s sym %d (%s) mod 0x%x unicode %d, mod state 0x%x\n",
               e.type == SDL_KEYDOWN ? "keydown" : "keyup", e.key.keysym.sym, SDL_GetKeyName(e.key.keysym.sym),
               e.key.keysym.mod, e.key.keysym.unicode, SDL_GetModState());
        if (e.type == SDL_KEYUP && e.key.keysym.sym == SDLK_q) {
          SDL_Quit();
          return 0;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int x, y;
        Uint8 held = SDL_GetMouseState(&x, &y);
        printf("event %s button %d at %d %d, mouse state %d at %d %d\n",
               e.type == SDL_MOUSEBUTTONDOWN ? "buttondown" : "buttonup", e.button.button, e.button.x, e.button.y,
               held, x, y);
        break;
      }
      case SDL_MOUSEMOTION:
        printf("event motion at %d %d by %d %d buttons %d\n", e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel,
               e.motion.state);
        break;
      case SDL_QUIT:
        printf("keys: quit before the end\n");
        SDL_Quit();
        return 5;
      default:
        break;
    }
  }
}
