/* A 320 x 480 game frame in SDL 1.2: the background blitted whole, 24 keyed
 * sprites and 8 keyed half-transparent ones over it, then SDL_Flip, FRAMES
 * times. Built as a module with the SDK's SDL library and natively against
 * Debian's SDL 1.2, so that the two run side by side under qemu-arm.
 *
 * After the whole frames each piece runs FRAMES times on its own, so that
 * the two sides can be compared piece by piece; the last whole frame's
 * checksum shows that both drew the same pixels. */
#include <stdio.h>

#include <SDL/SDL.h>

#ifndef FRAMES
#define FRAMES 1000
#endif

enum { BACKGROUND = 1, KEYED = 2, ALPHA = 4, FLIP = 8, WHOLE = 15 };

static SDL_Surface *screen, *back, *sprite, *ghost;

static void draw(int frame, int pieces) {
  if (pieces & BACKGROUND) SDL_BlitSurface(back, NULL, screen, NULL);
  for (int i = 0; i < 32; i++) {
    if (!(pieces & (i < 24 ? KEYED : ALPHA))) continue;
    SDL_Rect at = {(Sint16)((i * 37 + frame * 3) % 300), (Sint16)((i * 53 + frame * 2) % 460), 0, 0};
    SDL_BlitSurface(i < 24 ? sprite : ghost, NULL, screen, &at);
  }
}

static Uint32 checksum(const SDL_Surface* s) {
  Uint32 h = 2166136261u;
  for (int y = 0; y < s->h; y++) {
    const Uint8* row = (const Uint8*)s->pixels + y * s->pitch;
    for (int x = 0; x < s->w * s->format->BytesPerPixel; x++) h = (h ^ row[x]) * 16777619u;
  }
  return h;
}

static void run(const char* name, int pieces) {
  Uint32 start = SDL_GetTicks();
  for (int frame = 0; frame < FRAMES; frame++) {
    draw(frame, pieces);
    if (pieces & FLIP) SDL_Flip(screen);
  }
  Uint32 spent = SDL_GetTicks() - start;
  printf("sdl_bench: %s %d frames in %u ms\n", name, FRAMES, (unsigned)spent);
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  screen = SDL_SetVideoMode(320, 480, 16, SDL_SWSURFACE);
  if (!screen) {
    printf("sdl_bench: no 320x480 mode: %s\n", SDL_GetError());
    return 3;
  }
  back = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 480, 16, 0xF800, 0x07E0, 0x001F, 0);
  sprite = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 16, 0xF800, 0x07E0, 0x001F, 0);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 320; x++)
      ((Uint16*)((Uint8*)back->pixels + y * back->pitch))[x] = (Uint16)(x * 7 + y * 131);
  Uint32 key = SDL_MapRGB(sprite->format, 255, 0, 255);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++)
      ((Uint16*)((Uint8*)sprite->pixels + y * sprite->pitch))[x] =
          (Uint16)((x - 16) * (x - 16) + (y - 16) * (y - 16) < 200 ? (Uint32)(x * 2048 + y) : key);
  SDL_SetColorKey(sprite, SDL_SRCCOLORKEY, key);
  ghost = SDL_DisplayFormat(sprite);
  SDL_SetAlpha(ghost, SDL_SRCALPHA, 100);

  run("frame", WHOLE);
  /* The last frame again, drawn the same way, for its checksum. */
  draw(FRAMES - 1, WHOLE);
  printf("sdl_bench: checksum %08x\n", (unsigned)checksum(screen));
  run("background", BACKGROUND);
  run("keyed", KEYED);
  run("alpha", ALPHA);
  run("flip", FLIP);
  SDL_Quit();
  return 0;
}
