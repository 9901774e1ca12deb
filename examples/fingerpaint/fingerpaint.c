// Finger painting: every finger paints in its own colour, a bar along the top
// for each key held (its colour from the key's code, until the module can
// write the key's name), and a level bubble that the accelerometer tilts.
// The Back key, or the platform's quit, ends it.
#include <stdint.h>
#include <string.h>

#include <ruq/ruq.h>

#define BRUSH 4
#define BAR_HEIGHT 12
#define BUBBLE 10

static uint16_t* pixels;
static int32_t width, height, pitchPixels;

static uint16_t colour(int32_t red, int32_t green, int32_t blue) {
  return (uint16_t)ruqSurfaceRGBToPixel(red, green, blue);
}

static void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t pixel) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  for (int32_t y = y0; y < y1; y++) {
    for (int32_t x = x0; x < x1; x++) pixels[y * pitchPixels + x] = pixel;
  }
}

static const uint8_t fingerColours[10][3] = {
    {255, 64, 64}, {64, 255, 64},  {64, 128, 255}, {255, 255, 64}, {255, 64, 255},
    {64, 255, 255}, {255, 160, 64}, {160, 64, 255}, {255, 255, 255}, {128, 128, 128},
};

static void paintFingers(void) {
  for (int32_t touch = 0; touch < RUQ_POINTER_TOUCHES; touch++) {
    if (!(ruqPointerGetTouchState(touch) & RUQ_POINTER_STATE_DOWN)) continue;
    int32_t x = ruqPointerGetTouchX(touch), y = ruqPointerGetTouchY(touch);
    const uint8_t* c = fingerColours[touch];
    fill(x - BRUSH, y - BRUSH, x + BRUSH, y + BRUSH, colour(c[0], c[1], c[2]));
  }
}

// The bars: one slot per held key, in code order, as many as fit.
static void showHeldKeys(void) {
  fill(0, 0, width, BAR_HEIGHT, colour(0, 0, 0));
  int32_t slot = 0, slotWidth = 20;
  for (int32_t key = 1; key < RUQ_KEY_ABS_GAME_A && (slot + 1) * slotWidth <= width; key++) {
    if (!(ruqKeyboardGetState(key) & RUQ_KEY_STATE_DOWN)) continue;
    uint16_t pixel = colour((key * 53) & 255, (key * 97) & 255, (key * 151) & 255);
    fill(slot * slotWidth + 1, 1, (slot + 1) * slotWidth - 1, BAR_HEIGHT - 1, pixel);
    slot++;
  }
}

// The bubble floats against the tilt: readings of about ±1000 move it to
// the edge of its box.
static void showLevel(int accelerometer, int32_t* lastX, int32_t* lastY) {
  int32_t centreX = width / 2, centreY = height - 4 * BUBBLE;
  int32_t range = 3 * BUBBLE;
  fill(*lastX - BUBBLE, *lastY - BUBBLE, *lastX + BUBBLE, *lastY + BUBBLE, colour(0, 0, 0));
  fill(centreX - range - BUBBLE, centreY - 1, centreX + range + BUBBLE, centreY + 1, colour(90, 90, 90));
  int32_t dx = 0, dy = 0;
  if (accelerometer) {
    dx = -ruqAccelerometerGetX() * range / 1000;
    dy = ruqAccelerometerGetY() * range / 1000;
    if (dx < -range) dx = -range;
    if (dx > range) dx = range;
    if (dy < -range) dy = -range;
    if (dy > range) dy = range;
  }
  *lastX = centreX + dx;
  *lastY = centreY + dy;
  fill(*lastX - BUBBLE, *lastY - BUBBLE, *lastX + BUBBLE, *lastY + BUBBLE, colour(120, 255, 120));
}

int main(void) {
  if (ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, 0, RUQ_SURFACE_BLIT_NATIVE) != 0) return 1;
  pixels = (uint16_t*)ruqSurfaceGetPixels();
  width = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH);
  height = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  pitchPixels = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH) / 2;
  if (!pixels || width <= 0 || height <= 0) return 1;
  fill(0, 0, width, height, colour(0, 0, 0));

  int accelerometer = ruqAccelerometerStart() == 0;
  int32_t bubbleX = width / 2, bubbleY = height - 4 * BUBBLE;
  while (!ruqDeviceQuitRequested()) {
    ruqKeyboardUpdate();
    ruqPointerUpdate();
    if (ruqKeyboardGetState(RUQ_KEY_BACK) & RUQ_KEY_STATE_WENT_DOWN) break;
    paintFingers();
    showHeldKeys();
    showLevel(accelerometer, &bubbleX, &bubbleY);
    ruqSurfacePresent();
    ruqDeviceYield(16);
  }
  if (accelerometer) ruqAccelerometerStop();
  return 0;
}
