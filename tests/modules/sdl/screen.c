/* Screens smaller than the device, plain SDL 1.2: an 8-bit mode with its
 * palette, shown, then shown again with new colours; a 32-bit mode with
 * two dirty rectangles. Each shown screen is also written to screen.txt,
 * so that the test can put the module's frames beside SDL's own screen. */
#include <stdio.h>
#include <string.h>

#include <SDL/SDL.h>

static FILE* out;

static void dump(SDL_Surface* s) {
  fprintf(out, "%dx%d:", s->w, s->h);
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      Uint32 v = 0;
      memcpy(&v, (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
      Uint8 r, g, b;
      SDL_GetRGB(v, s->format, &r, &g, &b);
      fprintf(out, " %02x%02x%02x", r, g, b);
    }
  fprintf(out, "\n");
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  out = fopen("screen.txt", "w");
  SDL_Surface* screen = SDL_SetVideoMode(200, 300, 8, SDL_HWSURFACE | SDL_HWPALETTE);
  if (!screen || !out || screen->format->BitsPerPixel != 8) return 3;
  SDL_Color colours[256];
  for (int i = 0; i < 256; i++) {
    colours[i].r = (Uint8)i;
    colours[i].g = (Uint8)(255 - i);
    colours[i].b = (Uint8)(i * 5);
  }
  SDL_SetColors(screen, colours, 0, 256);
  SDL_LockSurface(screen);
  for (int y = 0; y < screen->h; y++)
    for (int x = 0; x < screen->w; x++) ((Uint8*)screen->pixels)[y * screen->pitch + x] = (Uint8)(x + y * 3);
  SDL_UnlockSurface(screen);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
  dump(screen);
  /* New colours, the same indices: the next frame changes everywhere. */
  for (int i = 0; i < 256; i++) colours[i].g = (Uint8)(i * 3);
  SDL_SetPalette(screen, SDL_PHYSPAL | SDL_LOGPAL, colours, 0, 256);
  SDL_Flip(screen);
  dump(screen);

  screen = SDL_SetVideoMode(240, 160, 32, SDL_SWSURFACE | SDL_DOUBLEBUF);
  if (!screen || screen->format->BitsPerPixel != 32) return 4;
  SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 10, 20, 30));
  SDL_Rect rects[2] = {{5, 5, 50, 40}, {150, 100, 80, 50}};
  SDL_FillRect(screen, &rects[0], SDL_MapRGB(screen->format, 250, 0, 0));
  SDL_FillRect(screen, &rects[1], SDL_MapRGB(screen->format, 0, 250, 100));
  SDL_UpdateRects(screen, 2, rects);
  dump(screen);
  fclose(out);
  printf("sdl_screen: done\n");
  SDL_Quit();
  return 0;
}
