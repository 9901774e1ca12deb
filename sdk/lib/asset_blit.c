// Drawing pictures onto a surface: the source part and the target are
// clipped against each other first, so every pixel touched lies inside both.
#include <string.h>

#include <ruq/surface.h>

#include "asset.h"

// Describes the application surface in a ruqSurfaceDesc and draws a decoded picture, or part of
// one, into such a target. ruqImageBlit reduces the request to one clipped rectangle, then walks
// it row by row as a plain copy, a copy that skips one key colour, or a mix by the picture's alpha
// plane. It converts no pixel types, so picture and target must share one. Failures go through
// assetFail and return 1.
int32_t ruqAssetSurface(ruqSurfaceDesc* surface) {
  if (!surface) return assetFail("surface", "no ruqSurfaceDesc to fill was given");
  surface->width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  surface->height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  surface->pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  surface->pixelType = (ruqPixelType)ruqSurfaceGetInt(RUQ_SURFACE_PROP_PIXEL_TYPE);
  surface->pixels = ruqSurfaceGetPixels();
  if (!surface->pixels || surface->width <= 0 || surface->height <= 0)
    return assetFail("surface", "the application surface is not there (is the Surface device disabled?)");
  return 0;
}

// Rounded down, as ImageMagick's "over" gives it in 8 bits: alpha 255 keeps
// the source exactly and alpha 0 the target.
static uint32_t blend(uint32_t source, uint32_t target, uint32_t alpha) {
  // The weights add up to 255, so the result never exceeds the larger input and fits its field: 31
  // over 0 at alpha 128 gives 3968 / 255 = 15.
  return (source * alpha + target * (255 - alpha)) / 255;
}

int32_t ruqImageBlit(const ruqSurfaceDesc* target, int32_t x, int32_t y, const ruqImage* image,
                     const ruqRect* part, int32_t mode, uint32_t key) {
  if (!target || !image || !image->pixels || !target->pixels) return assetFail("blit", "no picture or no target");
  if (target->pixelType != image->pixelType)
    return assetFail("blit", "the picture's pixel type 0x%lx is not the target's 0x%lx: load the picture in the "
                     "surface's type", (unsigned long)image->pixelType, (unsigned long)target->pixelType);
  if (mode < RUQ_BLIT_COPY || mode > RUQ_BLIT_ALPHA) return assetFail("blit", "mode %ld is unknown", (long)mode);
  int32_t bytes = image->pixelType == RUQ_PIXEL_RGB565 ? 2 : 4;
  // The source part clipped to the picture (64-bit sums: any int32 input).
  int64_t sx = part ? part->x : 0, sy = part ? part->y : 0;
  int64_t w = part ? part->width : image->width, h = part ? part->height : image->height;
  int64_t dx = x, dy = y;
  // Columns left of the picture are cut and the target moves right by as many: x -3 and width 10
  // at target 20 become source 0, width 7, target 23.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (sx + w > image->width) w = image->width - sx;
  if (sy + h > image->height) h = image->height - sy;
  // Then to the target.
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  if (dx + w > target->width) w = target->width - dx;
  if (dy + h > target->height) h = target->height - dy;
  // A rectangle wholly outside, or a part without size, draws nothing and counts as success.
  if (w <= 0 || h <= 0) return 0;
  // Every pixel is then opaque, so a copy gives the same result, and the loop may read alpha[i]
  // without a test.
  if (mode == RUQ_BLIT_ALPHA && !image->alpha) mode = RUQ_BLIT_COPY;

  for (int64_t row = 0; row < h; row++) {
    const uint8_t* from = (const uint8_t*)image->pixels + (sy + row) * image->pitch + sx * bytes;
    uint8_t* to = (uint8_t*)target->pixels + (dy + row) * target->pitch + dx * bytes;
    const uint8_t* alpha = image->alpha ? image->alpha + (sy + row) * image->width + sx : 0;
    if (mode == RUQ_BLIT_COPY) {
      memcpy(to, from, (size_t)(w * bytes));
      continue;
    }
    for (int64_t i = 0; i < w; i++) {
      uint32_t s = bytes == 2 ? ((const uint16_t*)from)[i] : ((const uint32_t*)from)[i];
      if (mode == RUQ_BLIT_KEY) {
        // The key is compared with the pixel as stored, so it must be given in the picture's own
        // pixel type.
        if (s == key) continue;
      } else {
        uint32_t a = alpha[i];
        if (a == 0) continue;
        if (a != 255) {
          uint32_t d = bytes == 2 ? ((uint16_t*)to)[i] : ((uint32_t*)to)[i];
          if (bytes == 2) {
            s = blend(s >> 11, d >> 11, a) << 11 | blend(s >> 5 & 0x3F, d >> 5 & 0x3F, a) << 5 |
                blend(s & 0x1F, d & 0x1F, a);
          } else {
            s = blend(s >> 16 & 0xFF, d >> 16 & 0xFF, a) << 16 | blend(s >> 8 & 0xFF, d >> 8 & 0xFF, a) << 8 |
                blend(s & 0xFF, d & 0xFF, a);
          }
        }
      }
      if (bytes == 2) ((uint16_t*)to)[i] = (uint16_t)s;
      else ((uint32_t*)to)[i] = s;
    }
  }
  return 0;
}
