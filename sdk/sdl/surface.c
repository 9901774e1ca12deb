// Surfaces, pixel formats, colour mapping, fills and blits.
#include <stdlib.h>
#include <string.h>

#include "sdl_internal.h"

static void maskShiftLoss(Uint32 mask, Uint8* shift, Uint8* loss) {
  Uint8 s = 0, bits = 0;
  if (mask) {
    while (!(mask >> s & 1)) s++;
    while (s + bits < 32 && (mask >> (s + bits) & 1)) bits++;
  }
  *shift = s;
  *loss = (Uint8)(bits >= 8 ? 0 : 8 - bits);
}

SDL_PixelFormat* sdlAllocFormat(int bpp, Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask) {
  SDL_PixelFormat* f = calloc(1, sizeof *f);
  if (!f) {
    SDL_OutOfMemory();
    return NULL;
  }
  f->BitsPerPixel = (Uint8)bpp;
  f->BytesPerPixel = (Uint8)((bpp + 7) / 8);
  f->alpha = SDL_ALPHA_OPAQUE;
  if (bpp <= 8) {
    // Indexed: the masks mean nothing; a grey ramp until the program sets
    // its colours.
    int count = 1 << bpp;
    f->palette = calloc(1, sizeof *f->palette);
    SDL_Color* colours = calloc((size_t)count, sizeof *colours);
    if (!f->palette || !colours) {
      free(colours);
      free(f->palette);
      free(f);
      SDL_OutOfMemory();
      return NULL;
    }
    f->palette->ncolors = count;
    f->palette->colors = colours;
    for (int i = 0; i < count && count > 1; i++) {
      Uint8 v = (Uint8)(i * 255 / (count - 1));
      colours[i].r = colours[i].g = colours[i].b = v;
    }
    f->Rloss = f->Gloss = f->Bloss = f->Aloss = 8;
    return f;
  }
  if (!rmask && !gmask && !bmask) {
    // Masks left to SDL: the usual layout of the depth.
    if (bpp <= 16) {
      rmask = 0xF800; gmask = 0x07E0; bmask = 0x001F;
      if (bpp == 15) { rmask = 0x7C00; gmask = 0x03E0; }
    } else {
      rmask = 0xFF0000; gmask = 0x00FF00; bmask = 0x0000FF;
    }
  }
  f->Rmask = rmask; f->Gmask = gmask; f->Bmask = bmask; f->Amask = amask;
  maskShiftLoss(rmask, &f->Rshift, &f->Rloss);
  maskShiftLoss(gmask, &f->Gshift, &f->Gloss);
  maskShiftLoss(bmask, &f->Bshift, &f->Bloss);
  maskShiftLoss(amask, &f->Ashift, &f->Aloss);
  if (!amask) f->Aloss = 8;
  return f;
}

void sdlFreeFormat(SDL_PixelFormat* f) {
  if (!f) return;
  if (f->palette) {
    free(f->palette->colors);
    free(f->palette);
  }
  free(f);
}

Uint8 sdlNearestColour(const SDL_Palette* palette, Uint8 r, Uint8 g, Uint8 b) {
  unsigned best = ~0u;
  Uint8 index = 0;
  for (int i = 0; i < palette->ncolors; i++) {
    int dr = palette->colors[i].r - r, dg = palette->colors[i].g - g, db = palette->colors[i].b - b;
    unsigned d = (unsigned)(dr * dr + dg * dg + db * db);
    if (d < best) {
      best = d;
      index = (Uint8)i;
      if (!d) break;
    }
  }
  return index;
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b) {
  if (f->palette) return sdlNearestColour(f->palette, r, g, b);
  return (Uint32)(r >> f->Rloss) << f->Rshift | (Uint32)(g >> f->Gloss) << f->Gshift |
         (Uint32)(b >> f->Bloss) << f->Bshift | f->Amask;
}

Uint32 SDL_MapRGBA(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  if (f->palette) return sdlNearestColour(f->palette, r, g, b);
  return (Uint32)(r >> f->Rloss) << f->Rshift | (Uint32)(g >> f->Gloss) << f->Gshift |
         (Uint32)(b >> f->Bloss) << f->Bshift | ((Uint32)(a >> f->Aloss) << f->Ashift & f->Amask);
}

// A field of n bits widened to 8 by repeating its top bits below it, so
// that the largest field value reads back as 255.
static Uint8 widen(Uint32 v, Uint8 loss) {
  if (loss >= 8) return 0;
  unsigned bits = 8u - loss;
  unsigned x = v << loss;
  for (unsigned have = bits; have < 8; have += bits) x |= x >> bits;
  return (Uint8)x;
}

void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormat* f, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
  if (f->palette) {
    const SDL_Color* c = &f->palette->colors[pixel < (Uint32)f->palette->ncolors ? pixel : 0];
    *r = c->r; *g = c->g; *b = c->b; *a = SDL_ALPHA_OPAQUE;
    return;
  }
  *r = widen((pixel & f->Rmask) >> f->Rshift, f->Rloss);
  *g = widen((pixel & f->Gmask) >> f->Gshift, f->Gloss);
  *b = widen((pixel & f->Bmask) >> f->Bshift, f->Bloss);
  *a = f->Amask ? widen((pixel & f->Amask) >> f->Ashift, f->Aloss) : SDL_ALPHA_OPAQUE;
}

void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* f, Uint8* r, Uint8* g, Uint8* b) {
  Uint8 a;
  SDL_GetRGBA(pixel, f, r, g, b, &a);
}

static SDL_Surface* newSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask, Uint32 gmask,
                               Uint32 bmask, Uint32 amask) {
  if (width < 0 || height < 0 || (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)) {
    SDL_SetError("SDL_CreateRGBSurface: %dx%d at %d bits is not a surface this library makes (8, 15, 16, 24 "
                 "or 32 bits, sizes not negative)", width, height, depth);
    return NULL;
  }
  SDL_Surface* s = calloc(1, sizeof *s);
  if (!s) {
    SDL_OutOfMemory();
    return NULL;
  }
  s->format = sdlAllocFormat(depth, rmask, gmask, bmask, amask);
  if (!s->format) {
    free(s);
    return NULL;
  }
  s->flags = flags & (SDL_HWSURFACE | SDL_SRCCOLORKEY | SDL_SRCALPHA);
  s->flags &= ~(SDL_SRCCOLORKEY | SDL_SRCALPHA);
  if (amask) s->flags |= SDL_SRCALPHA;
  s->w = width;
  s->h = height;
  s->clip_rect.w = (Uint16)width;
  s->clip_rect.h = (Uint16)height;
  s->refcount = 1;
  return s;
}

SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask, Uint32 gmask,
                                  Uint32 bmask, Uint32 amask) {
  SDL_Surface* s = newSurface(flags, width, height, depth, rmask, gmask, bmask, amask);
  if (!s) return NULL;
  // Rows padded to four bytes, as SDL lays them out.
  s->pitch = (Uint16)((width * s->format->BytesPerPixel + 3) & ~3);
  if (s->pitch && height) {
    s->pixels = calloc((size_t)s->pitch, (size_t)height);
    if (!s->pixels) {
      SDL_FreeSurface(s);
      SDL_OutOfMemory();
      return NULL;
    }
  }
  return s;
}

SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch, Uint32 rmask,
                                      Uint32 gmask, Uint32 bmask, Uint32 amask) {
  SDL_Surface* s = newSurface(SDL_SWSURFACE, width, height, depth, rmask, gmask, bmask, amask);
  if (!s) return NULL;
  s->flags |= SDL_PREALLOC;
  s->pitch = (Uint16)pitch;
  s->pixels = pixels;
  return s;
}

void SDL_FreeSurface(SDL_Surface* s) {
  if (!s || s == sdlScreen.surface) return;  // the screen goes with SDL_Quit
  if (--s->refcount > 0) return;
  if (!(s->flags & SDL_PREALLOC)) free(s->pixels);
  sdlFreeFormat(s->format);
  free(s);
}

int SDL_LockSurface(SDL_Surface* s) {
  s->locked++;
  return 0;
}

void SDL_UnlockSurface(SDL_Surface* s) {
  if (s->locked) s->locked--;
}

int SDL_SetColorKey(SDL_Surface* s, Uint32 flag, Uint32 key) {
  if (!s) return -1;
  if (flag & SDL_SRCCOLORKEY) {
    s->flags |= SDL_SRCCOLORKEY;
    s->format->colorkey = key;
  } else {
    s->flags &= ~SDL_SRCCOLORKEY;
    s->format->colorkey = 0;
  }
  return 0;
}

int SDL_SetAlpha(SDL_Surface* s, Uint32 flag, Uint8 alpha) {
  if (!s) return -1;
  if (flag & SDL_SRCALPHA) {
    s->flags |= SDL_SRCALPHA;
    s->format->alpha = alpha;
  } else {
    s->flags &= ~SDL_SRCALPHA;
    s->format->alpha = SDL_ALPHA_OPAQUE;
  }
  return 0;
}

SDL_bool SDL_SetClipRect(SDL_Surface* s, const SDL_Rect* rect) {
  if (!s) return SDL_FALSE;
  if (!rect) {
    s->clip_rect.x = s->clip_rect.y = 0;
    s->clip_rect.w = (Uint16)s->w;
    s->clip_rect.h = (Uint16)s->h;
    return SDL_TRUE;
  }
  int x0 = rect->x > 0 ? rect->x : 0, y0 = rect->y > 0 ? rect->y : 0;
  int x1 = rect->x + rect->w, y1 = rect->y + rect->h;
  if (x1 > s->w) x1 = s->w;
  if (y1 > s->h) y1 = s->h;
  if (x1 <= x0 || y1 <= y0) {
    s->clip_rect.x = s->clip_rect.y = 0;
    s->clip_rect.w = s->clip_rect.h = 0;
    return SDL_FALSE;
  }
  s->clip_rect.x = (Sint16)x0;
  s->clip_rect.y = (Sint16)y0;
  s->clip_rect.w = (Uint16)(x1 - x0);
  s->clip_rect.h = (Uint16)(y1 - y0);
  return SDL_TRUE;
}

void SDL_GetClipRect(SDL_Surface* s, SDL_Rect* rect) {
  if (s && rect) *rect = s->clip_rect;
}

int SDL_FillRect(SDL_Surface* dst, SDL_Rect* dstrect, Uint32 color) {
  if (!dst) {
    SDL_SetError("SDL_FillRect: no surface to fill (the surface is null)");
    return -1;
  }
  int x0 = dst->clip_rect.x, y0 = dst->clip_rect.y;
  int x1 = x0 + dst->clip_rect.w, y1 = y0 + dst->clip_rect.h;
  if (dstrect) {
    if (dstrect->x > x0) x0 = dstrect->x;
    if (dstrect->y > y0) y0 = dstrect->y;
    if (dstrect->x + dstrect->w < x1) x1 = dstrect->x + dstrect->w;
    if (dstrect->y + dstrect->h < y1) y1 = dstrect->y + dstrect->h;
  }
  if (x1 <= x0 || y1 <= y0) {
    if (dstrect) dstrect->w = dstrect->h = 0;
    return 0;
  }
  if (dstrect) {
    dstrect->x = (Sint16)x0;
    dstrect->y = (Sint16)y0;
    dstrect->w = (Uint16)(x1 - x0);
    dstrect->h = (Uint16)(y1 - y0);
  }
  int bytes = dst->format->BytesPerPixel;
  for (int y = y0; y < y1; y++) {
    Uint8* row = (Uint8*)dst->pixels + y * dst->pitch + x0 * bytes;
    int n = x1 - x0;
    switch (bytes) {
      case 1: memset(row, (int)(color & 0xFF), (size_t)n); break;
      case 2: for (int i = 0; i < n; i++) ((Uint16*)row)[i] = (Uint16)color; break;
      case 4: for (int i = 0; i < n; i++) ((Uint32*)row)[i] = color; break;
      default: for (int i = 0; i < n; i++) sdlWritePixel(row + i * 3, 3, color); break;
    }
  }
  return 0;
}

static int sameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
  return a->BitsPerPixel == b->BitsPerPixel && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
         a->Bmask == b->Bmask && a->Amask == b->Amask && !a->palette == !b->palette;
}

static int samePalette(const SDL_Palette* a, const SDL_Palette* b) {
  if (a == b) return 1;
  if (!a || !b || a->ncolors != b->ncolors) return 0;
  for (int i = 0; i < a->ncolors; i++)
    if (a->colors[i].r != b->colors[i].r || a->colors[i].g != b->colors[i].g || a->colors[i].b != b->colors[i].b)
      return 0;
  return 1;
}

// Blends one 8-bit component of the source over the destination. Two
// roundings, as SDL 1.2 has them: the general blitters round the step up
// (`roundUp`), the 32-bit ones between like layouts truncate it.
static inline Uint8 blend(Uint8 s, Uint8 d, unsigned a, int roundUp) {
  return (Uint8)(d + ((((int)s - (int)d) * (int)a + (roundUp ? 255 : 0)) >> 8));
}

// 16-bit pixels blended in their own precision, five bits of alpha: the
// pixel spread as 0x07E0F81F (5:6:5) or 0x03E07C1F (5:5:5) so that one
// multiplication moves all three fields.
static inline Uint16 blend16(Uint32 s, Uint32 d, unsigned alpha5, Uint32 spread) {
  s = (s | s << 16) & spread;
  d = (d | d << 16) & spread;
  d += (s - d) * alpha5 >> 5;
  d &= spread;
  return (Uint16)(d | d >> 16);
}

static int is16(const SDL_PixelFormat* f, Uint32* spread, Uint16* halfMask) {
  if (f->BytesPerPixel != 2 || f->Amask || f->Bmask != 0x001F) return 0;
  if (f->Rmask == 0xF800 && f->Gmask == 0x07E0) {
    *spread = 0x07E0F81F;
    *halfMask = 0xF7DE;
    return 1;
  }
  if (f->Rmask == 0x7C00 && f->Gmask == 0x03E0) {
    *spread = 0x03E07C1F;
    *halfMask = 0xFBDE;
    return 1;
  }
  return 0;
}

static int isArgb8888(const SDL_PixelFormat* f) {
  return f->BytesPerPixel == 4 && f->Amask == 0xFF000000 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
         f->Bmask == 0xFF;
}

// Surface alpha between two like 16-bit surfaces; half is an average.
static void blitAlpha16(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, unsigned alpha,
                        Uint32 spread, Uint16 halfMask) {
  for (int y = 0; y < h; y++) {
    const Uint16* s = (const Uint16*)(sp + y * spitch);
    Uint16* d = (Uint16*)(dp + y * dpitch);
    for (int x = 0; x < w; x++) {
      if (alpha == 128)
        d[x] = (Uint16)((((s[x] & halfMask) + (d[x] & halfMask)) >> 1) + (s[x] & d[x] & ~halfMask & 0xFFFF));
      else
        d[x] = blend16(s[x], d[x], alpha >> 3, spread);
    }
  }
}

// ARGB8888 pixels with their own alpha onto 16-bit pixels.
static void blitArgbTo16(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, Uint32 spread,
                         const SDL_PixelFormat* df) {
  int is565 = df->Gmask == 0x07E0;
  for (int y = 0; y < h; y++) {
    const Uint32* s = (const Uint32*)(sp + y * spitch);
    Uint16* d = (Uint16*)(dp + y * dpitch);
    for (int x = 0; x < w; x++) {
      Uint32 p = s[x];
      unsigned alpha5 = p >> 27;
      if (!alpha5) continue;
      Uint32 packed = is565 ? ((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x1F))
                            : ((p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x1F));
      d[x] = alpha5 == 31 ? (Uint16)packed : blend16(packed, d[x], alpha5, spread);
    }
  }
}

// A field of a pixel as the blitters read it: shifted up, low bits zero.
static inline Uint8 field(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
  return (Uint8)(((pixel & mask) >> shift) << loss);
}

// Copies rows in blocks of 32 bytes, which the compiler makes load- and
// store-multiple instructions. Rows of two pointers that differ by a whole
// number of words are brought to a word boundary first; rows of 16-bit
// pixels at odd pixel offsets from each other go two pixels at a time
// (the C library's copy falls to single bytes there).
typedef struct Block32 {
  Uint32 words[8];
} Block32;

static void copyBytes(Uint8* to, const Uint8* from, size_t n) {
  if (!(((uintptr_t)to ^ (uintptr_t)from) & 3)) {
    for (; n && ((uintptr_t)to & 3); n--) *to++ = *from++;
#if defined(__arm__) && !defined(__thumb__)
    // Eight registers a load and a store: under an emulator, which spends
    // its time per instruction, half the instructions of the compiler's
    // pairs of four.
    for (; n >= 32; n -= 32)
      __asm__ volatile("ldmia %1!, {r3-r10}\n\tstmia %0!, {r3-r10}"
                       : "+r"(to), "+r"(from)
                       :
                       : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "memory");
#endif
    Block32* tb = (Block32*)(void*)to;
    const Block32* fb = (const Block32*)(const void*)from;
    for (; n >= sizeof(Block32); n -= sizeof(Block32)) *tb++ = *fb++;
    Uint32* tw = (Uint32*)tb;
    const Uint32* fw = (const Uint32*)fb;
    for (; n >= 4; n -= 4) *tw++ = *fw++;
    to = (Uint8*)tw;
    from = (const Uint8*)fw;
  } else if (!(((uintptr_t)to | (uintptr_t)from) & 1)) {
    Uint16* th = (Uint16*)(void*)to;
    const Uint16* fh = (const Uint16*)(const void*)from;
    for (; n >= 8; n -= 8, th += 4, fh += 4) {
      Uint16 a = fh[0], b = fh[1], c = fh[2], d = fh[3];
      th[0] = a;
      th[1] = b;
      th[2] = c;
      th[3] = d;
    }
    for (; n >= 2; n -= 2) *th++ = *fh++;
    to = (Uint8*)th;
    from = (const Uint8*)fh;
  }
  memcpy(to, from, n);
}

// Keyed copies between like layouts: four pixels a step, each stored
// unless it is the key (conditional stores, no branch per pixel).
static void blitKey16(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, Uint16 key) {
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint16* s = (const Uint16*)(const void*)sp;
    Uint16* d = (Uint16*)(void*)dp;
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      Uint16 a = s[x], b = s[x + 1], c = s[x + 2], e = s[x + 3];
      if (a != key) d[x] = a;
      if (b != key) d[x + 1] = b;
      if (c != key) d[x + 2] = c;
      if (e != key) d[x + 3] = e;
    }
    for (; x < w; x++)
      if (s[x] != key) d[x] = s[x];
  }
}

static void blitKey32(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, Uint32 key) {
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint32* s = (const Uint32*)(const void*)sp;
    Uint32* d = (Uint32*)(void*)dp;
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      Uint32 a = s[x], b = s[x + 1], c = s[x + 2], e = s[x + 3];
      if (a != key) d[x] = a;
      if (b != key) d[x + 1] = b;
      if (c != key) d[x + 2] = c;
      if (e != key) d[x + 3] = e;
    }
    for (; x < w; x++)
      if (s[x] != key) d[x] = s[x];
  }
}

// A keyed 16-bit surface with surface alpha onto its own layout. SDL
// blends this case through 8-bit components with the rounding step, so
// each field is widened with zero low bits, blended and cut back, as the
// general path does it, but with the layout's shifts as constants.
static inline __attribute__((always_inline)) void blitKeyAlpha16(const Uint8* sp, int spitch, Uint8* dp,
                                                                 int dpitch, int w, int h, Uint32 key,
                                                                 int alpha, int rbits, int gbits) {
  const int gshift = 5, rshift = 5 + gbits;
  const Uint32 bmask = 0x1F, gmask = ((1u << gbits) - 1) << gshift, rmask = ((1u << rbits) - 1) << rshift;
  const int gloss = 8 - gbits, rloss = 8 - rbits;
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint16* s = (const Uint16*)(const void*)sp;
    Uint16* d = (Uint16*)(void*)dp;
    for (int x = 0; x < w; x++) {
      Uint32 p = s[x];
      if (p == key) continue;
      Uint32 q = d[x];
      int sr = (int)((p & rmask) >> rshift << rloss), dr = (int)((q & rmask) >> rshift << rloss);
      int sg = (int)((p & gmask) >> gshift << gloss), dg = (int)((q & gmask) >> gshift << gloss);
      int sb = (int)((p & bmask) << 3), db = (int)((q & bmask) << 3);
      unsigned r = (Uint8)(dr + (((sr - dr) * alpha + 255) >> 8));
      unsigned g = (Uint8)(dg + (((sg - dg) * alpha + 255) >> 8));
      unsigned b = (Uint8)(db + (((sb - db) * alpha + 255) >> 8));
      d[x] = (Uint16)((r >> rloss) << rshift | (g >> gloss) << gshift | b >> 3);
    }
  }
}

// 32-bit pixels with 8-bit colour fields at 16, 8 and 0 (XRGB8888 or
// ARGB8888 copied without blending) into 5:6:5, each field cut to its top
// bits as SDL_MapRGB does; keyed pixels are left out.
static void blit8888To565(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, int keyed,
                          Uint32 key) {
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint32* s = (const Uint32*)(const void*)sp;
    Uint16* d = (Uint16*)(void*)dp;
    for (int x = 0; x < w; x++) {
      Uint32 p = s[x];
      if (keyed && p == key) continue;
      d[x] = (Uint16)((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x1F));
    }
  }
}

// 16-bit pixels into 32-bit ones with whole 8-bit colour fields: each
// output is a sum of what the pixel's high byte and its low byte give
// (a field split between the bytes widens as two parts that do not
// carry into each other), so two tables of 256 serve every pixel. The
// tables last from one blit to the next of the same pair of layouts.
typedef struct Widen16Table {
  Uint32 srcMasks[3], dstMasks[4];
  int widen565, valid;
  Uint32 high[256], low[256];
} Widen16Table;
static Widen16Table widenTable;

static Uint32 convert16To32(Uint32 pixel, const SDL_PixelFormat* sf, const SDL_PixelFormat* df, int widen565) {
  Uint8 r, g, b;
  if (widen565) {
    r = (Uint8)((pixel >> 11) * 255 / 31);
    g = (Uint8)((pixel >> 8 & 7) * 8 * 255 / 63 + (pixel >> 5 & 7) * 255 / 63);
    b = (Uint8)((pixel & 31) * 255 / 31);
  } else {
    r = field(pixel, sf->Rmask, sf->Rshift, sf->Rloss);
    g = field(pixel, sf->Gmask, sf->Gshift, sf->Gloss);
    b = field(pixel, sf->Bmask, sf->Bshift, sf->Bloss);
  }
  return SDL_MapRGBA(df, r, g, b, SDL_ALPHA_OPAQUE);
}

static const Widen16Table* widenTableFor(const SDL_PixelFormat* sf, const SDL_PixelFormat* df, int widen565) {
  Widen16Table* t = &widenTable;
  if (t->valid && t->widen565 == widen565 && t->srcMasks[0] == sf->Rmask && t->srcMasks[1] == sf->Gmask &&
      t->srcMasks[2] == sf->Bmask && t->dstMasks[0] == df->Rmask && t->dstMasks[1] == df->Gmask &&
      t->dstMasks[2] == df->Bmask && t->dstMasks[3] == df->Amask)
    return t;
  Uint32 zero = convert16To32(0, sf, df, widen565);
  for (Uint32 i = 0; i < 256; i++) {
    t->high[i] = convert16To32(i << 8, sf, df, widen565);
    t->low[i] = convert16To32(i, sf, df, widen565) - zero;
  }
  t->srcMasks[0] = sf->Rmask; t->srcMasks[1] = sf->Gmask; t->srcMasks[2] = sf->Bmask;
  t->dstMasks[0] = df->Rmask; t->dstMasks[1] = df->Gmask; t->dstMasks[2] = df->Bmask; t->dstMasks[3] = df->Amask;
  t->widen565 = widen565;
  t->valid = 1;
  return t;
}

static void blit16To32(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, int keyed, Uint32 key,
                       const Widen16Table* t) {
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint16* s = (const Uint16*)(const void*)sp;
    Uint32* d = (Uint32*)(void*)dp;
    for (int x = 0; x < w; x++) {
      Uint32 p = s[x];
      if (keyed && p == key) continue;
      d[x] = t->high[p >> 8] + t->low[p & 0xFF];
    }
  }
}

// Blending between 32-bit layouts with whole 8-bit fields in the same
// places: by the source's own alpha (the destination keeps its alpha) or
// by the surface's, keyed or not, with the general path's arithmetic and
// rounding but the fields taken by shifts in place of calls per pixel.
typedef struct Blend32 {
  int pixelAlpha, keyed, roundUp;
  Uint32 key;
  unsigned surfaceAlpha;
  Uint8 rs, gs, bs, as;
  Uint32 amask, keepMask, addMask;
} Blend32;

static void blitBlend32(const Uint8* sp, int spitch, Uint8* dp, int dpitch, int w, int h, const Blend32* k) {
  const int round = k->roundUp ? 255 : 0;
  for (int y = 0; y < h; y++, sp += spitch, dp += dpitch) {
    const Uint32* s = (const Uint32*)(const void*)sp;
    Uint32* d = (Uint32*)(void*)dp;
    for (int x = 0; x < w; x++) {
      Uint32 p = s[x];
      if (k->keyed && p == k->key) continue;
      int alpha = k->pixelAlpha ? (int)((p & k->amask) >> k->as & 0xFF) : (int)k->surfaceAlpha;
      if (!alpha) continue;
      Uint32 q = d[x];
      Uint32 r = p >> k->rs & 0xFF, g = p >> k->gs & 0xFF, b = p >> k->bs & 0xFF;
      if (alpha != SDL_ALPHA_OPAQUE || k->roundUp) {
        int dr = (int)(q >> k->rs & 0xFF), dg = (int)(q >> k->gs & 0xFF), db = (int)(q >> k->bs & 0xFF);
        r = (Uint8)(dr + ((((int)r - dr) * alpha + round) >> 8));
        g = (Uint8)(dg + ((((int)g - dg) * alpha + round) >> 8));
        b = (Uint8)(db + ((((int)b - db) * alpha + round) >> 8));
      }
      d[x] = (r << k->rs | g << k->gs | b << k->bs) | (q & k->keepMask) | k->addMask;
    }
  }
}

// The blit of the clipped rectangles, by kind: a raw copy of rows when the
// layouts match and nothing is keyed or blended, a keyed raw copy, and the
// general path through 8-bit components for every other case.
int SDL_LowerBlit(SDL_Surface* src, SDL_Rect* sr, SDL_Surface* dst, SDL_Rect* dr) {
  const SDL_PixelFormat* sf = src->format;
  const SDL_PixelFormat* df = dst->format;
  int sb = sf->BytesPerPixel, db = df->BytesPerPixel;
  int w = sr->w, h = sr->h;
  const Uint8* sp = (const Uint8*)src->pixels + sr->y * src->pitch + sr->x * sb;
  Uint8* dp = (Uint8*)dst->pixels + dr->y * dst->pitch + dr->x * db;
  int keyed = (src->flags & SDL_SRCCOLORKEY) != 0;
  int pixelAlpha = (src->flags & SDL_SRCALPHA) && sf->Amask;
  int surfaceAlpha = (src->flags & SDL_SRCALPHA) && !sf->Amask && sf->alpha != SDL_ALPHA_OPAQUE;
  if (pixelAlpha) keyed = 0;  // a source with its own alpha channel ignores its key
  Uint32 key = sf->colorkey;

  int same = sameLayout(sf, df) && (!sf->palette || samePalette(sf->palette, df->palette));
  if (same && !pixelAlpha && !surfaceAlpha) {
    if (!keyed) {
      // Rows of one surface onto itself may overlap; of two, never.
      if (src->pixels == dst->pixels)
        for (int y = 0; y < h; y++) memmove(dp + y * dst->pitch, sp + y * src->pitch, (size_t)(w * sb));
      else if (w * sb == src->pitch && src->pitch == dst->pitch)
        copyBytes(dp, sp, (size_t)(h * src->pitch));
      else
        for (int y = 0; y < h; y++) copyBytes(dp + y * dst->pitch, sp + y * src->pitch, (size_t)(w * sb));
      return 0;
    }
    if (sb == 2) {
      blitKey16(sp, src->pitch, dp, dst->pitch, w, h, (Uint16)key);
      return 0;
    }
    if (sb == 4) {
      blitKey32(sp, src->pitch, dp, dst->pitch, w, h, key);
      return 0;
    }
  }

  Uint32 spread;
  Uint16 halfMask;
  if (surfaceAlpha && same && is16(sf, &spread, &halfMask)) {
    if (!keyed)
      blitAlpha16(sp, src->pitch, dp, dst->pitch, w, h, sf->alpha, spread, halfMask);
    else if (sf->Gmask == 0x07E0)
      blitKeyAlpha16(sp, src->pitch, dp, dst->pitch, w, h, key, sf->alpha, 5, 6);
    else
      blitKeyAlpha16(sp, src->pitch, dp, dst->pitch, w, h, key, sf->alpha, 5, 5);
    return 0;
  }
  if ((pixelAlpha || surfaceAlpha) && sb == 4 && db == 4 && !sf->palette && !df->palette && sf->Rmask == df->Rmask &&
      sf->Gmask == df->Gmask && sf->Bmask == df->Bmask && !sf->Rloss && !sf->Gloss && !sf->Bloss &&
      (!sf->Amask || !sf->Aloss)) {
    Blend32 k = {0};
    k.pixelAlpha = pixelAlpha;
    k.keyed = keyed;
    k.key = key;
    // Between like layouts only the keyed blend rounds.
    k.roundUp = keyed;
    k.surfaceAlpha = sf->alpha;
    k.rs = sf->Rshift; k.gs = sf->Gshift; k.bs = sf->Bshift; k.as = sf->Ashift;
    k.amask = sf->Amask;
    // A pixel-alpha blend leaves the destination's alpha as it was; a
    // surface-alpha one writes it opaque, as SDL_MapRGB makes it.
    k.keepMask = pixelAlpha ? df->Amask : 0;
    k.addMask = pixelAlpha ? 0 : df->Amask;
    blitBlend32(sp, src->pitch, dp, dst->pitch, w, h, &k);
    return 0;
  }
  if (!pixelAlpha && !surfaceAlpha && !sf->palette && !df->palette) {
    // Copies between 16 and 32 bits, keyed or not.
    if (sb == 4 && db == 2 && sf->Rmask == 0xFF0000 && sf->Gmask == 0xFF00 && sf->Bmask == 0xFF &&
        is16(df, &spread, &halfMask) && df->Gmask == 0x07E0) {
      blit8888To565(sp, src->pitch, dp, dst->pitch, w, h, keyed, key);
      return 0;
    }
    // Fields of at most 8 bits on the source side (5:6:5, 5:5:5) and of 8 on
    // the other: then the two bytes' shares add without a carry.
    if (is16(sf, &spread, &halfMask) && db == 4 && !df->Rloss && !df->Gloss && !df->Bloss &&
        (!df->Amask || !df->Aloss)) {
      int widen = !keyed && sf->Gmask == 0x07E0 && isArgb8888(df);
      blit16To32(sp, src->pitch, dp, dst->pitch, w, h, keyed, key, widenTableFor(sf, df, widen));
      return 0;
    }
  }
  if (pixelAlpha && isArgb8888(sf) && is16(df, &spread, &halfMask)) {
    blitArgbTo16(sp, src->pitch, dp, dst->pitch, w, h, spread, df);
    return 0;
  }
  // Between 32-bit layouts with the same colour fields the blend truncates;
  // everywhere else it rounds up.
  int likeColours = sb == 4 && db == 4 && sf->Rmask == df->Rmask && sf->Gmask == df->Gmask &&
                    sf->Bmask == df->Bmask && !sf->palette;
  int roundUp = !(likeColours && !keyed && (pixelAlpha || surfaceAlpha));
  // 5:6:5 into ARGB8888, copied, widens each field by value * 255 / top.
  int widen565 = !keyed && !pixelAlpha && !surfaceAlpha && is16(sf, &spread, &halfMask) &&
                 sf->Gmask == 0x07E0 && isArgb8888(df);

  // An indexed destination takes the nearest colour of its palette; one
  // table per blit keeps the search off the per-pixel path.
  Uint8 indexMap[256];
  if (df->palette && sf->palette) {
    for (int i = 0; i < sf->palette->ncolors && i < 256; i++) {
      const SDL_Color* c = &sf->palette->colors[i];
      indexMap[i] = sdlNearestColour(df->palette, c->r, c->g, c->b);
    }
  }
  unsigned surfaceA = sf->alpha;
  for (int y = 0; y < h; y++) {
    const Uint8* s = sp + y * src->pitch;
    Uint8* d = dp + y * dst->pitch;
    for (int x = 0; x < w; x++, s += sb, d += db) {
      Uint32 pixel = sdlReadPixel(s, sb);
      if (keyed && pixel == key) continue;
      Uint8 r, g, b, a = SDL_ALPHA_OPAQUE;
      if (sf->palette) {
        if (df->palette && !pixelAlpha && !surfaceAlpha) {
          *d = indexMap[pixel & 0xFF];
          continue;
        }
        const SDL_Color* c = &sf->palette->colors[pixel & 0xFF];
        r = c->r; g = c->g; b = c->b;
      } else {
        if (widen565) {
          r = (Uint8)((pixel >> 11) * 255 / 31);
          // Green spans both bytes of the pixel; each byte's share widens
          // on its own.
          g = (Uint8)((pixel >> 8 & 7) * 8 * 255 / 63 + (pixel >> 5 & 7) * 255 / 63);
          b = (Uint8)((pixel & 31) * 255 / 31);
        } else {
          r = field(pixel, sf->Rmask, sf->Rshift, sf->Rloss);
          g = field(pixel, sf->Gmask, sf->Gshift, sf->Gloss);
          b = field(pixel, sf->Bmask, sf->Bshift, sf->Bloss);
        }
        if (sf->Amask) a = field(pixel, sf->Amask, sf->Ashift, sf->Aloss);
      }
      if (pixelAlpha || surfaceAlpha) {
        unsigned alpha = pixelAlpha ? a : surfaceA;
        if (alpha == 0) continue;
        // The rounding blend does not keep an opaque pixel exact, nor does SDL's.
        if (alpha != SDL_ALPHA_OPAQUE || roundUp) {
          Uint32 old = sdlReadPixel(d, db);
          Uint8 or_, og, ob;
          if (df->palette) {
            const SDL_Color* c = &df->palette->colors[old & 0xFF];
            or_ = c->r; og = c->g; ob = c->b;
          } else {
            or_ = field(old, df->Rmask, df->Rshift, df->Rloss);
            og = field(old, df->Gmask, df->Gshift, df->Gloss);
            ob = field(old, df->Bmask, df->Bshift, df->Bloss);
          }
          r = blend(r, or_, alpha, roundUp);
          g = blend(g, og, alpha, roundUp);
          b = blend(b, ob, alpha, roundUp);
        }
        if (df->palette) {
          *d = sdlNearestColour(df->palette, r, g, b);
        } else if (sf->palette) {
          // SDL's indexed blenders leave the destination's alpha field clear.
          sdlWritePixel(d, db, SDL_MapRGB(df, r, g, b) & ~df->Amask);
        } else if (pixelAlpha) {
          // Blending leaves the destination's own alpha as it was.
          Uint32 old = sdlReadPixel(d, db);
          sdlWritePixel(d, db, (SDL_MapRGB(df, r, g, b) & ~df->Amask) | (old & df->Amask));
        } else {
          sdlWritePixel(d, db, SDL_MapRGB(df, r, g, b));
        }
        continue;
      }
      if (df->palette)
        *d = sdlNearestColour(df->palette, r, g, b);
      else
        sdlWritePixel(d, db, SDL_MapRGBA(df, r, g, b, a));
    }
  }
  return 0;
}

int SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
  if (!src || !dst) {
    SDL_SetError("SDL_BlitSurface: a surface is null (source %p, destination %p)", (void*)src, (void*)dst);
    return -1;
  }
  if (src->locked || dst->locked) {
    SDL_SetError("SDL_BlitSurface: a surface is locked; unlock it before blitting");
    return -1;
  }
  int dx = dstrect ? dstrect->x : 0, dy = dstrect ? dstrect->y : 0;
  int sx, sy, w, h;
  if (srcrect) {
    sx = srcrect->x;
    w = srcrect->w;
    if (sx < 0) {
      w += sx;
      dx -= sx;
      sx = 0;
    }
    if (w > src->w - sx) w = src->w - sx;
    sy = srcrect->y;
    h = srcrect->h;
    if (sy < 0) {
      h += sy;
      dy -= sy;
      sy = 0;
    }
    if (h > src->h - sy) h = src->h - sy;
  } else {
    sx = sy = 0;
    w = src->w;
    h = src->h;
  }
  const SDL_Rect* clip = &dst->clip_rect;
  int over = clip->x - dx;
  if (over > 0) {
    w -= over;
    dx += over;
    sx += over;
  }
  over = dx + w - clip->x - clip->w;
  if (over > 0) w -= over;
  over = clip->y - dy;
  if (over > 0) {
    h -= over;
    dy += over;
    sy += over;
  }
  over = dy + h - clip->y - clip->h;
  if (over > 0) h -= over;
  SDL_Rect dr = {(Sint16)dx, (Sint16)dy, 0, 0};
  if (w > 0 && h > 0) {
    SDL_Rect sr = {(Sint16)sx, (Sint16)sy, (Uint16)w, (Uint16)h};
    dr.w = (Uint16)w;
    dr.h = (Uint16)h;
    if (dstrect) *dstrect = dr;
    return SDL_LowerBlit(src, &sr, dst, &dr);
  }
  if (dstrect) *dstrect = dr;
  return 0;
}

int SDL_SetColors(SDL_Surface* s, SDL_Color* colors, int first, int count) {
  return SDL_SetPalette(s, SDL_LOGPAL | SDL_PHYSPAL, colors, first, count);
}

int SDL_SetPalette(SDL_Surface* s, int flags, SDL_Color* colors, int first, int count) {
  if (!s || !s->format->palette || !colors || first < 0) return 0;
  SDL_Palette* p = s->format->palette;
  if (first + count > p->ncolors) count = p->ncolors - first;
  if (count <= 0) return 0;
  (void)flags;  // one palette serves as logical and physical
  memcpy(p->colors + first, colors, (size_t)count * sizeof *colors);
  return 1;
}

SDL_Surface* SDL_ConvertSurface(SDL_Surface* src, SDL_PixelFormat* fmt, Uint32 flags) {
  if (!src || !fmt) {
    SDL_SetError("SDL_ConvertSurface: the surface or the format is null");
    return NULL;
  }
  SDL_Surface* out = SDL_CreateRGBSurface(flags, src->w, src->h, fmt->BitsPerPixel, fmt->Rmask, fmt->Gmask,
                                          fmt->Bmask, fmt->Amask);
  if (!out) return NULL;
  if (fmt->palette && out->format->palette) {
    int n = fmt->palette->ncolors < out->format->palette->ncolors ? fmt->palette->ncolors
                                                                   : out->format->palette->ncolors;
    memcpy(out->format->palette->colors, fmt->palette->colors, (size_t)n * sizeof(SDL_Color));
  }
  // The pixels are copied as they are: the source's key and alpha apply to
  // later blits of the copy, not to the copy itself.
  Uint32 savedFlags = src->flags;
  src->flags &= ~(SDL_SRCCOLORKEY | SDL_SRCALPHA);
  SDL_Rect all = {0, 0, (Uint16)src->w, (Uint16)src->h};
  SDL_Rect to = all;
  SDL_LowerBlit(src, &all, out, &to);
  src->flags = savedFlags;
  // A copy with an alpha channel blends by it, as SDL_CreateRGBSurface
  // made it; one without blends only when asked to.
  out->flags &= ~SDL_SRCCOLORKEY;
  if (!out->format->Amask) out->flags &= ~SDL_SRCALPHA;
  if ((savedFlags & SDL_SRCCOLORKEY) && (flags & SDL_SRCCOLORKEY)) {
    Uint8 r, g, b, a;
    SDL_GetRGBA(src->format->colorkey, src->format, &r, &g, &b, &a);
    Uint32 key = src->format->palette && out->format->palette ? src->format->colorkey
                                                              : SDL_MapRGB(out->format, r, g, b);
    SDL_SetColorKey(out, SDL_SRCCOLORKEY, key);
  }
  if (flags & SDL_SRCALPHA) {
    if (out->format->Amask)
      SDL_SetAlpha(out, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
    else if (savedFlags & SDL_SRCALPHA)
      SDL_SetAlpha(out, SDL_SRCALPHA, src->format->alpha);
  }
  return out;
}

SDL_Surface* SDL_DisplayFormat(SDL_Surface* surface) {
  if (!sdlScreen.surface) {
    SDL_SetError("SDL_DisplayFormat: no video mode is set; call SDL_SetVideoMode first");
    return NULL;
  }
  Uint32 flags = surface->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA | SDL_RLEACCELOK);
  return SDL_ConvertSurface(surface, sdlScreen.surface->format, flags);
}

SDL_Surface* SDL_DisplayFormatAlpha(SDL_Surface* surface) {
  if (!surface) return NULL;
  SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w, surface->h, 32, 0x00FF0000, 0x0000FF00,
                                          0x000000FF, 0xFF000000);
  if (!out) return NULL;
  // Keyed pixels stay at alpha 0 (the cleared surface); every other pixel
  // keeps its own alpha, or becomes opaque.
  Uint32 savedFlags = surface->flags;
  Uint8 savedAlpha = surface->format->alpha;
  surface->flags &= ~SDL_SRCALPHA;
  SDL_Rect all = {0, 0, (Uint16)surface->w, (Uint16)surface->h};
  SDL_Rect to = all;
  out->flags &= ~SDL_SRCALPHA;
  SDL_LowerBlit(surface, &all, out, &to);
  surface->flags = savedFlags;
  surface->format->alpha = savedAlpha;
  SDL_SetAlpha(out, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
  return out;
}
