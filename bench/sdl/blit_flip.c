/* A 320 x 480 game frame in SDL 1.2: the background blitted whole, 24 keyed
 * sprites and 8 half-transparent ones over it, then SDL_Flip, FRAMES times.
 * Built as a module with the SDK's SDL library and natively against
 * Debian's SDL 1.2, so that the two run side by side under qemu-arm. */
#include <stdio.h>

#include <SDL/SDL.h>

#ifndef FRAMES
#define FRAMES 300
#endif

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Surface* screen = SDL_SetVideoMode(320, 480, 16, SDL_SWSURFACE);
  if (!screen) {
    printf("sdl_bench: no 320x480 mode: %s\n", SDL_GetError());
    return 3;
  }
  SDL_Surface* back = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 480, 16, 0xF800, 0x07E0, 0x001F, 0);
  SDL_Surface* sprite = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 16, 0xF800, 0x07E0, 0x001F, 0);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 320; x++)
      ((Uint16*)((Uint8*)back->pixels + y * back->pitch))[x] = (Uint16)(x * 7 + y * 131);
  Uint32 key = SDL_MapRGB(sprite->format, 255, 0, 255);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++)
      ((Uint16*)((Uint8*)sprite->pixels + y * sprite->pitch))[x] =
          (Uint16)((x - 16) * (x - 16) + (y - 16) * (y - 16) < 200 ? (Uint32)(x * 2048 + y) : key);
  SDL_SetColorKey(sprite, SDL_SRCCOLORKEY, key);
  SDL_Surface* ghost = SDL_DisplayFormat(sprite);
  SDL_SetAlpha(ghost, SDL_SRCALPHA, 100);
  Uint32 start = SDL_GetTicks();
  for (int frame = 0; frame < FRAMES; frame++) {
    SDL_BlitSurface(back, NULL, screen, NULL);
    for (int i = 0; i < 32; i++) {
      SDL_Rect at = {(Sint16)((i * 37 + frame * 3) % 300), (Sint16)((i * 53 + frame * 2) % 460), 0, 0};
      SDL_BlitSurface(i < 24 ? sprite : ghost, NULL, screen, &at);
    }
    SDL_Flip(screen);
  }
  Uint32 spent = SDL_GetTicks() - start;
  printf("sdl_bench: %d frames in %u ms\n", FRAMES, (unsigned)spent);
  SDL_Quit();
  return 0;
}
