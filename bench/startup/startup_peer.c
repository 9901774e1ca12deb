/* The peer of the host's start: a plain armel program that starts SDL, sets
 * the 320x480 16-bit video mode the host's surface starts with, and quits. */
#include <stdio.h>

#include <SDL.h>

int main(void) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    printf("startup peer: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Surface* screen = SDL_SetVideoMode(320, 480, 16, 0);
  if (!screen || screen->w != 320 || screen->h != 480 || screen->format->BitsPerPixel != 16) {
    printf("startup peer: SDL_SetVideoMode(320, 480, 16) failed: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_Quit();
  printf("startup peer: 320x480x16 set\n");
  return 0;
}
