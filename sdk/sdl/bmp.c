// Windows BMP files: uncompressed 1, 4, 8, 16, 24 and 32 bits to read, 8-bit
// (palette) or 24-bit files written.
#include <stdlib.h>
#include <string.h>

#include "sdl_internal.h"

// Sets the error and closes the source if the caller gave it away, so callers must not touch `src`
// afterwards. They ignore the result and return NULL themselves.
static int fail(SDL_RWops* src, int freesrc, const char* why) {
  SDL_SetError("SDL_LoadBMP: %s", why);
  if (src && freesrc) SDL_RWclose(src);
  return 0;
}

SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc) {
  if (!src) {
    // SDL_RWFromFile has said why.
    return NULL;
  }
  Uint8 header[14];
  // Offsets in the file count from its "BM", so a BMP that lies inside a larger stream needs this
  // base for its seeks.
  int start = SDL_RWtell(src);
  if (SDL_RWread(src, header, 14, 1) != 1 || header[0] != 'B' || header[1] != 'M') {
    fail(src, freesrc, "not a BMP file (no \"BM\" at its start)");
    return NULL;
  }
  Uint32 dataOffset = (Uint32)header[10] | (Uint32)header[11] << 8 | (Uint32)header[12] << 16 |
                      (Uint32)header[13] << 24;
  Uint32 infoSize = SDL_ReadLE32(src);
  Sint32 width, height;
  Uint16 bits;
  Uint32 compression = 0, colours = 0;
  Uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
  // The old 12-byte header has 16-bit sizes, no compression field, and palette entries of 3 bytes
  // instead of 4.
  if (infoSize == 12) {
    width = (Sint16)SDL_ReadLE16(src);
    height = (Sint16)SDL_ReadLE16(src);
    SDL_ReadLE16(src);
    bits = SDL_ReadLE16(src);
  } else if (infoSize >= 40) {
    width = (Sint32)SDL_ReadLE32(src);
    height = (Sint32)SDL_ReadLE32(src);
    SDL_ReadLE16(src);
    bits = SDL_ReadLE16(src);
    compression = SDL_ReadLE32(src);
    SDL_ReadLE32(src);
    SDL_ReadLE32(src);
    SDL_ReadLE32(src);
    colours = SDL_ReadLE32(src);
    SDL_ReadLE32(src);
    // Compression 3 means the file gives its own colour masks. They follow the first 40 header
    // bytes, whether or not the header's size includes them; alpha is read only if the header is
    // long enough to hold it.
    if (compression == 3 && (bits == 16 || bits == 32)) {
      rmask = SDL_ReadLE32(src);
      gmask = SDL_ReadLE32(src);
      bmask = SDL_ReadLE32(src);
      if (infoSize >= 56) amask = SDL_ReadLE32(src);
    }
    // Skips the rest of a longer header, so that the palette is read from its start.
    SDL_RWseek(src, start + 14 + (int)infoSize, RW_SEEK_SET);
  } else {
    fail(src, freesrc, "an unknown BMP header size");
    return NULL;
  }
  if (compression != 0 && compression != 3) {
    fail(src, freesrc, "compressed (RLE) BMP files are not read; save it uncompressed");
    return NULL;
  }
  // The limits keep the row and offset arithmetic below within int, and make negating the height
  // sound.
  if (width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384) {
    fail(src, freesrc, "the BMP file's size is out of range");
    return NULL;
  }
  // A negative height marks rows stored from the top; otherwise the bottom row comes first.
  int topDown = height < 0;
  if (topDown) height = -height;
  int depth;
  switch (bits) {
    case 1: case 4: case 8: depth = 8; break;
    case 16:
      depth = 16;
      if (compression != 3) { rmask = 0x7C00; gmask = 0x03E0; bmask = 0x001F; }
      // Five bits per colour still take two bytes a pixel, so the rows are copied the same way as
      // at depth 16.
      if (rmask == 0x7C00) depth = 15;
      break;
    case 24: depth = 24; rmask = 0xFF0000; gmask = 0xFF00; bmask = 0xFF; break;
    case 32:
      depth = 32;
      if (compression != 3) { rmask = 0xFF0000; gmask = 0xFF00; bmask = 0xFF; }
      break;
    default:
      fail(src, freesrc, "the BMP file's depth is not 1, 4, 8, 16, 24 or 32 bits");
      return NULL;
  }
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, rmask, gmask, bmask, amask);
  if (!s) {
    if (freesrc) SDL_RWclose(src);
    return NULL;
  }
  if (depth == 8) {
    // A count of 0 stands for the full palette: 16 colours at 4 bits.
    int n = colours ? (int)colours : 1 << bits;
    if (n > 256) n = 256;
    SDL_Palette* p = s->format->palette;
    p->ncolors = n;
    for (int i = 0; i < n; i++) {
      Uint8 c[4] = {0, 0, 0, 0};
      SDL_RWread(src, c, 1, infoSize == 12 ? 3 : 4);
      p->colors[i].b = c[0];
      p->colors[i].g = c[1];
      p->colors[i].r = c[2];
    }
  }
  SDL_RWseek(src, start + (int)dataOffset, RW_SEEK_SET);
  // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, which take 8 bytes.
  int rowBytes = (int)(((Uint32)width * bits + 31) / 32 * 4);
  Uint8* row = malloc((size_t)rowBytes);
  if (!row) {
    SDL_FreeSurface(s);
    SDL_OutOfMemory();
    if (freesrc) SDL_RWclose(src);
    return NULL;
  }
  for (int y = 0; y < height; y++) {
    if (SDL_RWread(src, row, rowBytes, 1) != 1) {
      free(row);
      SDL_FreeSurface(s);
      fail(src, freesrc, "the BMP file ends inside its pixels");
      return NULL;
    }
    Uint8* out = (Uint8*)s->pixels + (topDown ? y : height - 1 - y) * s->pitch;
    if (bits < 8) {
      for (int x = 0; x < width; x++) {
        int bit = x * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, each masked with 15, giving one palette index per output byte.
        out[x] = (Uint8)(row[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1));
      }
    } else {
      memcpy(out, row, (size_t)width * s->format->BytesPerPixel);
    }
  }
  free(row);
  if (freesrc) SDL_RWclose(src);
  return s;
}

int SDL_SaveBMP_RW(SDL_Surface* surface, SDL_RWops* dst, int freedst) {
  if (!dst) return -1;
  if (!surface) {
    SDL_SetError("SDL_SaveBMP: no surface to save");
    if (freedst) SDL_RWclose(dst);
    return -1;
  }
  int indexed = surface->format->palette != NULL;
  int bits = indexed ? 8 : 24;
  // Rounded up to a multiple of 4: 5 pixels of 24 bits make 15 bytes, stored as 16.
  int rowBytes = (surface->w * bits / 8 + 3) & ~3;
  int colours = indexed ? surface->format->palette->ncolors : 0;
  // File header, info header and 4 bytes per colour: 256 colours put the pixels at 1078.
  Uint32 offset = 14 + 40 + (Uint32)colours * 4;
  Uint32 size = offset + (Uint32)rowBytes * (Uint32)surface->h;
  // Gathers the result of each write, so a failure anywhere is reported once at the end.
  int ok = 1;
  ok &= SDL_RWwrite(dst, "BM", 2, 1) == 1;
  ok &= SDL_WriteLE32(dst, size) == 1;
  ok &= SDL_WriteLE32(dst, 0) == 1;
  ok &= SDL_WriteLE32(dst, offset) == 1;
  ok &= SDL_WriteLE32(dst, 40) == 1;
  ok &= SDL_WriteLE32(dst, (Uint32)surface->w) == 1;
  ok &= SDL_WriteLE32(dst, (Uint32)surface->h) == 1;
  ok &= SDL_WriteLE16(dst, 1) == 1;
  ok &= SDL_WriteLE16(dst, (Uint16)bits) == 1;
  // The last six header fields: compression, image size, two resolutions, colours used and
  // important colours. Only the second and fifth are not 0.
  for (int i = 0; i < 6; i++) ok &= SDL_WriteLE32(dst, i == 1 ? (Uint32)rowBytes * (Uint32)surface->h
                                                       : i == 4 ? (Uint32)colours : 0) == 1;
  for (int i = 0; i < colours; i++) {
    const SDL_Color* c = &surface->format->palette->colors[i];
    Uint8 quad[4] = {c->b, c->g, c->r, 0};
    ok &= SDL_RWwrite(dst, quad, 4, 1) == 1;
  }
  // Other depths go through a blit onto 24 bits, with the surface's key
  // and alpha, as SDL writes them.
  SDL_Surface* rgb = NULL;
  if (!indexed) {
    rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, surface->w, surface->h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    if (!rgb) {
      ok = 0;
    } else {
      SDL_Rect all = {0, 0, (Uint16)surface->w, (Uint16)surface->h};
      SDL_Rect to = all;
      SDL_LowerBlit(surface, &all, rgb, &to);
    }
  }
  const SDL_Surface* from = indexed ? surface : rgb;
  // Zeroed, so the padding bytes at the end of each row are written as 0.
  Uint8* row = calloc(1, (size_t)rowBytes);
  if (!row) {
    SDL_OutOfMemory();
    ok = 0;
  }
  // The height was written as positive, so rows go out from the bottom up. `ok` is tested first
  // because `from` or `row` is NULL after a failed allocation.
  for (int y = surface->h - 1; ok && y >= 0; y--) {
    memcpy(row, (const Uint8*)from->pixels + y * from->pitch, (size_t)(surface->w * (indexed ? 1 : 3)));
    ok &= SDL_RWwrite(dst, row, rowBytes, 1) == 1;
  }
  free(row);
  SDL_FreeSurface(rgb);
  if (!ok) SDL_SetError("SDL_SaveBMP: the file could not be written completely (the drive may be full)");
  // Buffered data may fail to reach the disk until the close, so its result counts as well.
  if (freedst && SDL_RWclose(dst) != 0) ok = 0;
  return ok ? 0 : -1;
}
