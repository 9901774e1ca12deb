/* A small SDL 1.2 program built by a plain Makefile with ruq-sdl-config. */
#include <stdio.h>

#include <SDL.h>
#include <SDL_mixer.h>

/* Fills the screen red and prints its size, depth, first pixel and library versions; exit codes 2
   and 3 tell a failed init from a failed mode set. */
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Surface* screen = SDL_SetVideoMode(0, 0, 16, SDL_SWSURFACE);
  if (!screen) return 3;
  SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 255, 0, 0));
  SDL_Flip(screen);
  const SDL_version* mixer = Mix_Linked_Version();
  /* Must run before SDL_Quit, which frees the screen surface read here. */
  printf("makegame: %dx%d %d bpp, pixel 0x%04x, SDL %d.%d.%d, SDL_mixer %d.%d.%d\n", screen->w, screen->h,
         screen->format->BitsPerPixel, ((Uint16*)screen->pixels)[0], SDL_MAJOR_VERSION, SDL_MINOR_VERSION,
         SDL_PATCHLEVEL, mixer->major, mixer->minor, mixer->patch);
  SDL_Quit();
  return 0;
}
