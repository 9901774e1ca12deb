/* Blits, fills and conversions in every mode this library offers, written
 * as plain SDL 1.2: the same file builds natively against Debian's SDL, and
 * the test compares the two result files line by line. */
#include <stdio.h>
#include <string.h>

#include <SDL/SDL.h>

static FILE* out;

/* One line per result: its name, the rectangle SDL reported, and every
 * pixel as RGB (RGBA where the surface has alpha). */
static void dump(const char* name, SDL_Surface* s, const SDL_Rect* r) {
  fprintf(out, "%s", name);
  if (r) fprintf(out, " rect %d,%d,%u,%u", r->x, r->y, (unsigned)r->w, (unsigned)r->h);
  fprintf(out, " %dx%d bpp %d:", s->w, s->h, s->format->BitsPerPixel);
  for (int y = 0; y < s->h; y++) {
    for (int x = 0; x < s->w; x++) {
      Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
      Uint32 v = 0;
      memcpy(&v, p, s->format->BytesPerPixel);
      Uint8 cr, cg, cb, ca;
      SDL_GetRGBA(v, s->format, &cr, &cg, &cb, &ca);
      if (s->format->Amask)
        fprintf(out, " %02x%02x%02x%02x", cr, cg, cb, ca);
      else
        fprintf(out, " %02x%02x%02x", cr, cg, cb);
    }
  }
  fprintf(out, "\n");
}

typedef struct Format {
  const char* name;
  int bpp;
  Uint32 r, g, b, a;
} Format;

static const Format formats[] = {
    {"p8", 8, 0, 0, 0, 0},
    {"565", 16, 0xF800, 0x07E0, 0x001F, 0},
    {"555", 15, 0x7C00, 0x03E0, 0x001F, 0},
    {"x888", 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {"bgr888", 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {"argb", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {"rgb24", 24, 0xFF0000, 0xFF00, 0xFF, 0},
};

static SDL_Color palette[16];

static SDL_Surface* make(const Format* f, int w, int h, int seed) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->bpp, f->r, f->g, f->b, f->a);
  if (!s) return NULL;
  if (f->bpp == 8) SDL_SetColors(s, palette, 0, 16);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Uint8 r = (Uint8)(x * 37 + y * 11 + seed), g = (Uint8)(y * 53 + seed * 3), b = (Uint8)(x * y * 7 + 90);
      Uint8 a = (Uint8)((x * 29 + y * 71 + seed) & 0xFF);
      Uint32 v = f->bpp == 8 ? (Uint32)((x + y * 3 + seed) & 15) : SDL_MapRGBA(s->format, r, g, b, a);
      /* A few pixels of the key colour (0x10 0x20 0x30, or index 5). */
      if ((x + 2 * y) % 7 == 0) v = f->bpp == 8 ? 5 : SDL_MapRGBA(s->format, 0x10, 0x20, 0x30, 0xFF);
      Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
      memcpy(p, &v, s->format->BytesPerPixel);
    }
  return s;
}

enum { COPY, KEY, ALPHA_100, ALPHA_128, ALPHA_KEY, PIXEL_ALPHA, MODES };
static const char* modeNames[MODES] = {"copy", "key", "alpha100", "alpha128", "alphakey", "pixelalpha"};

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  for (int i = 0; i < 16; i++) {
    palette[i].r = (Uint8)(i * 17);
    palette[i].g = (Uint8)(255 - i * 13);
    palette[i].b = (Uint8)(i * i);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  SDL_Surface* screen = SDL_SetVideoMode(160, 120, 16, SDL_SWSURFACE);
  if (!screen) return 3;
  out = fopen("blit.txt", "w");
  if (!out) return 4;
  int nformats = (int)(sizeof formats / sizeof formats[0]);
  char name[96];

  /* Mapping and reading back single colours. */
  for (int f = 1; f < nformats; f++) {
    SDL_Surface* s = make(&formats[f], 1, 1, 0);
    static const Uint8 probes[][4] = {{255, 128, 0, 255}, {7, 250, 131, 64}, {0, 0, 0, 0}, {255, 255, 255, 1}};
    fprintf(out, "map %s:", formats[f].name);
    for (int i = 0; i < 4; i++) {
      Uint32 v = SDL_MapRGBA(s->format, probes[i][0], probes[i][1], probes[i][2], probes[i][3]);
      Uint8 r, g, b, a;
      SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
      fprintf(out, " %08x=%02x%02x%02x%02x %08x", (unsigned)v, r, g, b, a,
              (unsigned)SDL_MapRGB(s->format, probes[i][0], probes[i][1], probes[i][2]));
    }
    fprintf(out, "\n");
    SDL_FreeSurface(s);
  }

  /* Every source format onto every destination format in every mode, with
   * clipping on both sides. */
  for (int sf = 0; sf < nformats; sf++) {
    for (int df = 1; df < nformats; df++) {
      for (int m = 0; m < MODES; m++) {
        if (m == PIXEL_ALPHA && !formats[sf].a) continue;
        SDL_Surface* src = make(&formats[sf], 12, 10, 1);
        SDL_Surface* dst = make(&formats[df], 16, 12, 40);
        if (!src || !dst) return 5;
        Uint32 key = formats[sf].bpp == 8 ? 5 : SDL_MapRGB(src->format, 0x10, 0x20, 0x30);
        if (formats[sf].a) SDL_SetAlpha(src, 0, 0);
        if (m == KEY || m == ALPHA_KEY) SDL_SetColorKey(src, SDL_SRCCOLORKEY, key);
        if (m == ALPHA_100 || m == ALPHA_KEY) SDL_SetAlpha(src, SDL_SRCALPHA, 100);
        if (m == ALPHA_128) SDL_SetAlpha(src, SDL_SRCALPHA, 128);
        if (m == PIXEL_ALPHA) SDL_SetAlpha(src, SDL_SRCALPHA, 255);
        SDL_Rect clip = {2, 1, 12, 10};
        SDL_SetClipRect(dst, &clip);
        SDL_Rect from = {1, 1, 11, 9};
        SDL_Rect to = {-3, 5, 0, 0};
        int status = SDL_BlitSurface(src, &from, dst, &to);
        snprintf(name, sizeof name, "blit %s>%s %s status %d", formats[sf].name, formats[df].name, modeNames[m],
                 status);
        dump(name, dst, &to);
        SDL_FreeSurface(src);
        SDL_FreeSurface(dst);
      }
    }
  }

  /* Rows that start at every offset within a word on both sides and run
   * past a step of four pixels, between the 16- and 32-bit layouts games
   * use most: the copies that go a word or a block at a time must keep
   * every pixel before and after the row. */
  static const int rowFormats[] = {1, 3, 5};
  static const int rowModes[] = {COPY, KEY, ALPHA_KEY};
  for (int sf = 0; sf < 3; sf++) {
    for (int df = 0; df < 3; df++) {
      for (int m = 0; m < 3; m++) {
        for (int shift = 0; shift < 8; shift++) {
          const Format* sfmt = &formats[rowFormats[sf]];
          SDL_Surface* src = make(sfmt, 24, 2, 7);
          SDL_Surface* dst = make(&formats[rowFormats[df]], 28, 2, 50);
          if (!src || !dst) return 5;
          if (sfmt->a) SDL_SetAlpha(src, 0, 0);
          if (rowModes[m] != COPY) SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 0x10, 0x20, 0x30));
          if (rowModes[m] == ALPHA_KEY) SDL_SetAlpha(src, SDL_SRCALPHA, 100);
          SDL_Rect from = {(Sint16)(shift & 1), 0, (Uint16)(17 + shift), 2};
          SDL_Rect to = {(Sint16)(shift >> 1), 0, 0, 0};
          int status = SDL_BlitSurface(src, &from, dst, &to);
          snprintf(name, sizeof name, "row %s>%s %s from %d to %d status %d", sfmt->name,
                   formats[rowFormats[df]].name, modeNames[rowModes[m]], from.x, shift >> 1, status);
          dump(name, dst, &to);
          SDL_FreeSurface(src);
          SDL_FreeSurface(dst);
        }
      }
    }
  }

  /* Fills, clipped. */
  for (int f = 0; f < nformats; f++) {
    SDL_Surface* s = make(&formats[f], 9, 7, 3);
    SDL_Rect clip = {1, 1, 6, 5};
    SDL_SetClipRect(s, &clip);
    SDL_Rect r = {-2, 3, 6, 10};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, 200, 100, 50));
    snprintf(name, sizeof name, "fill %s", formats[f].name);
    dump(name, s, &r);
    SDL_FreeSurface(s);
  }

  /* Conversions: to each format, the key carried along and used. */
  for (int sf = 0; sf < nformats; sf++) {
    for (int df = 1; df < nformats; df++) {
      SDL_Surface* src = make(&formats[sf], 7, 5, 9);
      SDL_Surface* like = make(&formats[df], 1, 1, 0);
      Uint32 key = formats[sf].bpp == 8 ? 5 : SDL_MapRGB(src->format, 0x10, 0x20, 0x30);
      if (formats[sf].a) SDL_SetAlpha(src, 0, 0);
      SDL_SetColorKey(src, SDL_SRCCOLORKEY, key);
      SDL_Surface* c = SDL_ConvertSurface(src, like->format, SDL_SRCCOLORKEY);
      snprintf(name, sizeof name, "convert %s>%s keyed %d", formats[sf].name, formats[df].name,
               c && (c->flags & SDL_SRCCOLORKEY) ? 1 : 0);
      dump(name, c, NULL);
      SDL_Surface* back = make(&formats[df], 7, 5, 77);
      SDL_BlitSurface(c, NULL, back, NULL);
      snprintf(name, sizeof name, "convert %s>%s blitted", formats[sf].name, formats[df].name);
      dump(name, back, NULL);
      SDL_FreeSurface(back);
      SDL_FreeSurface(c);
      SDL_FreeSurface(like);
      SDL_FreeSurface(src);
    }
  }

  /* The display formats: a keyed picture to the screen's format, and to
   * alpha where the key becomes transparent. */
  for (int sf = 0; sf < nformats; sf++) {
    SDL_Surface* src = make(&formats[sf], 6, 4, 5);
    if (formats[sf].a) SDL_SetAlpha(src, 0, 0);
    SDL_SetColorKey(src, SDL_SRCCOLORKEY, formats[sf].bpp == 8 ? 5 : SDL_MapRGB(src->format, 0x10, 0x20, 0x30));
    SDL_Surface* d = SDL_DisplayFormat(src);
    SDL_Surface* da = SDL_DisplayFormatAlpha(src);
    snprintf(name, sizeof name, "display %s", formats[sf].name);
    dump(name, d, NULL);
    snprintf(name, sizeof name, "displayalpha %s flags %d", formats[sf].name,
             da && (da->flags & SDL_SRCALPHA) ? 1 : 0);
    dump(name, da, NULL);
    SDL_FreeSurface(d);
    SDL_FreeSurface(da);
    SDL_FreeSurface(src);
  }

  /* BMP files written and read back. */
  for (int f = 0; f < nformats; f++) {
    SDL_Surface* s = make(&formats[f], 5, 3, 11);
    if (SDL_SaveBMP(s, "picture.bmp") != 0) fprintf(out, "save %s failed: %s\n", formats[f].name, SDL_GetError());
    SDL_Surface* back = SDL_LoadBMP("picture.bmp");
    snprintf(name, sizeof name, "bmp %s", formats[f].name);
    if (back)
      dump(name, back, NULL);
    else
      fprintf(out, "%s failed: %s\n", name, SDL_GetError());
    SDL_FreeSurface(back);
    SDL_FreeSurface(s);
  }

  /* Onto the screen itself, then shown. */
  SDL_Surface* pic = make(&formats[3], 40, 30, 2);
  SDL_Rect at = {150, 100, 0, 0};
  SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0, 0, 80));
  SDL_BlitSurface(pic, NULL, screen, &at);
  dump("screen rect", pic, &at);
  SDL_Flip(screen);
  SDL_FreeSurface(pic);

  fclose(out);
  printf("sdl_blit: done\n");
  SDL_Quit();
  return 0;
}
