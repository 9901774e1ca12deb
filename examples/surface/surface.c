// The surface demo: an animated picture drawn in each of the sixteen pixel
// types and each blit direction in turn. The arrow points to the top of the
// application's surface, so a turn shows; the row of squares at the bottom
// marks which pixel type is on (the lit one).
//
// Settings, section [demo]: FramesPerFormat (default 12) and Loops (default
// 1, 0 for ever). HoldType (0-15) and HoldDirection (0-4) show that one
// format still until a file "done" appears in the data folder (screenshots).
#include <stdio.h>
#include <string.h>

#include <ruq/ruq.h>

typedef struct {
  ruqPixelType type;
  const char* name;
} PixelTypeName;

static const PixelTypeName kTypes[] = {
    {RUQ_PIXEL_RGB444, "RGB444"},     {RUQ_PIXEL_RGB565, "RGB565"},     {RUQ_PIXEL_RGB555, "RGB555"},
    {RUQ_PIXEL_RGB5551, "RGB5551"},   {RUQ_PIXEL_RGB888, "RGB888"},     {RUQ_PIXEL_RGB666, "RGB666"},
    {RUQ_PIXEL_XRGB8888, "XRGB8888"}, {RUQ_PIXEL_RGBX8888, "RGBX8888"}, {RUQ_PIXEL_BGR444, "BGR444"},
    {RUQ_PIXEL_BGR565, "BGR565"},     {RUQ_PIXEL_BGR555, "BGR555"},     {RUQ_PIXEL_BGR5551, "BGR5551"},
    {RUQ_PIXEL_BGR888, "BGR888"},     {RUQ_PIXEL_BGR666, "BGR666"},     {RUQ_PIXEL_XBGR8888, "XBGR8888"},
    {RUQ_PIXEL_BGRX8888, "BGRX8888"},
};
enum { TYPE_COUNT = sizeof kTypes / sizeof kTypes[0] };

// The colours of a frame, packed once per format by the host.
enum { RAMP = 256, WHITE = RAMP, RED, YELLOW, GREY, PALETTE_SIZE };
static uint32_t palette[PALETTE_SIZE];

typedef struct {
  unsigned char* pixels;
  int32_t width, height, pitch, bytes;
} Canvas;

static void preparePalette(void) {
  for (int i = 0; i < RAMP; i++) {
    // A loop through blue, green and orange, smooth enough to show banding
    // in the 4-bit types.
    int r = i < 128 ? i * 2 : 255 - (i - 128) * 2;
    int g = i < 170 ? i * 3 / 2 : 255 - (i - 170) * 3;
    int b = 255 - i;
    palette[i] = ruqSurfaceRGBToPixel(r, g < 0 ? 0 : g, b);
  }
  palette[WHITE] = ruqSurfaceRGBToPixel(255, 255, 255);
  palette[RED] = ruqSurfaceRGBToPixel(230, 30, 40);
  palette[YELLOW] = ruqSurfaceRGBToPixel(255, 220, 0);
  palette[GREY] = ruqSurfaceRGBToPixel(90, 90, 90);
}

static void plot(const Canvas* c, int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= c->width || y >= c->height) return;
  unsigned char* at = c->pixels + y * c->pitch + x * c->bytes;
  for (int i = 0; i < c->bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

static void fillRect(const Canvas* c, int x0, int y0, int w, int h, uint32_t value) {
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) plot(c, x, y, value);
}

static void drawFrame(const Canvas* c, int frame, int typeIndex) {
  // Moving diagonal bands.
  for (int y = 0; y < c->height; y++) {
    unsigned char* row = c->pixels + y * c->pitch;
    for (int x = 0; x < c->width; x++) {
      uint32_t value = palette[(unsigned)(x + y * 2 + frame * 6) / 2 % RAMP];
      unsigned char* at = row + x * c->bytes;
      for (int i = 0; i < c->bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
    }
  }
  // The arrow: the top of the application's surface.
  int cx = c->width / 2, top = c->height / 10, size = c->width < c->height ? c->width / 6 : c->height / 6;
  for (int row = 0; row < size; row++) fillRect(c, cx - row, top + row, 2 * row + 1, 1, palette[WHITE]);
  fillRect(c, cx - size / 4, top + size, size / 2, size, palette[WHITE]);
  // A ball bouncing from wall to wall.
  int radius = size / 2;
  int spanX = c->width - 2 * radius, spanY = c->height / 2;
  int px = (frame * 9) % (2 * spanX), py = (frame * 7) % (2 * spanY);
  int bx = radius + (px < spanX ? px : 2 * spanX - px);
  int by = c->height / 3 + radius + (py < spanY ? py : 2 * spanY - py) / 2;
  for (int y = -radius; y <= radius; y++)
    for (int x = -radius; x <= radius; x++)
      if (x * x + y * y <= radius * radius) plot(c, bx + x, by + y, palette[RED]);
  // Which type: sixteen squares, the current one lit.
  int step = c->width / TYPE_COUNT, square = step - 2 > 2 ? step - 2 : 2;
  for (int i = 0; i < TYPE_COUNT; i++)
    fillRect(c, i * step + 1, c->height - square - 4, square, square, palette[i == typeIndex ? YELLOW : GREY]);
}

// Sets one format and draws `frames` frames of it (or holds it); 1 when the
// demo should end.
static int showFormat(int typeIndex, int direction, int frames, int hold) {
  if (ruqSurfaceSetFormat(kTypes[typeIndex].type, 0, 0, direction) != 0) {
    printf("demo: %s direction %d refused (error %d)\n", kTypes[typeIndex].name, direction,
           (int)ruqSurfaceGetError());
    return 1;
  }
  printf("demo: %s, direction %d, %dx%d\n", kTypes[typeIndex].name, direction,
         (int)ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), (int)ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT));
  fflush(stdout);
  preparePalette();
  for (int frame = 0; hold || frame < frames; frame++) {
    Canvas canvas = {ruqSurfaceGetPixels(), ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH),
                     ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT), ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH),
                     (int32_t)((kTypes[typeIndex].type >> 4) & 7)};
    if (!canvas.pixels) return 1;
    drawFrame(&canvas, hold ? 20 : frame, typeIndex);
    ruqSurfacePresent();
    if (hold && frame == 0) {
      printf("demo: holding\n");
      fflush(stdout);
    }
    ruqDeviceYield(0);
    if (ruqDeviceQuitRequested()) return 1;
    if (hold && ruqFileCheckExists("done")) return 1;
  }
  return 0;
}

int main(void) {
  int32_t frames = 12, loops = 1, holdType = -1, holdDirection = 0;
  ruqConfigGetInt("demo", "FramesPerFormat", &frames);
  ruqConfigGetInt("demo", "Loops", &loops);
  ruqConfigGetInt("demo", "HoldType", &holdType);
  ruqConfigGetInt("demo", "HoldDirection", &holdDirection);
  printf("demo: a %dx%d device\n", (int)ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH),
         (int)ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT));

  if (holdType >= 0 && holdType < TYPE_COUNT) {
    showFormat(holdType, holdDirection, 0, 1);
    return 0;
  }
  for (int loop = 0; loops == 0 || loop < loops; loop++)
    for (int direction = 0; direction <= RUQ_SURFACE_BLIT_NATIVE; direction++)
      for (int typeIndex = 0; typeIndex < TYPE_COUNT; typeIndex++)
        if (showFormat(typeIndex, direction, frames, 0)) return 0;
  printf("demo: every type in every direction shown\n");
  return 0;
}
