#include "diag/text.h"

#include <string.h>

#include "diag/debug.h"
#include "diag/font.h"

namespace {

// The description once checked: positions within width x height, each row
// pitch bytes after the last, pixels of 2 or 4 bytes stored in the
// processor's byte order.
struct Canvas {
  uint8_t* pixels;
  int64_t width;
  int64_t height;
  int64_t pitch;
  int32_t bytesPerPixel;
  ruqPixelType type;
};

bool canvasOf(const ruqSurfaceDesc* surface, Canvas* canvas) {
  if (!surface || !surface->pixels || surface->width <= 0 || surface->height <= 0) return false;
  const int32_t bytes = int32_t((surface->pixelType >> 4) & 7);
  if (bytes != 2 && bytes != 4) return false;
  // Rows narrower than their pixels would run into the next row and, on the
  // last one, past the buffer.
  if (int64_t(surface->pitch) < int64_t(surface->width) * bytes) return false;
  *canvas = {static_cast<uint8_t*>(surface->pixels), surface->width, surface->height,
             surface->pitch, bytes, surface->pixelType};
  return true;
}

uint32_t component(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : uint32_t(value); }

// The colour packed into a pixel value: each field keeps the top bits of its
// component, the order bit says whether red or blue is the high field, and
// each layout sets its own spare bits.
uint32_t packColour(ruqPixelType type, int32_t red, int32_t green, int32_t blue) {
  struct Layout {
    uint8_t highShift, highBits, greenShift, greenBits, lowShift, lowBits;
    uint32_t spare;
  };
  static const Layout layouts[8] = {
      {},
      {8, 4, 4, 4, 0, 4, 0},              // 1: 4:4:4
      {11, 5, 5, 6, 0, 5, 0},             // 2: 5:6:5
      {10, 5, 5, 5, 0, 5, 0x8000},        // 3: 5:5:5 under a set top bit
      {12, 6, 6, 6, 0, 6, 0xFF000000u},   // 4: 6:6:6
      {16, 8, 8, 8, 0, 8, 0xFF000000u},   // 5: 8:8:8
      {11, 5, 6, 5, 1, 5, 0},             // 6: 5:5:5 above a clear low bit
      {24, 8, 16, 8, 8, 8, 0xFF},         // 7: 8:8:8 above a set low byte
  };
  const uint32_t layout = type & 0xF;
  uint32_t high, low;
  if (type & 0x400) {
    high = component(red), low = component(blue);
  } else if (type & 0x800) {
    high = component(blue), low = component(red);
  } else {
    return 0;
  }
  if (layout == 0 || layout > 7) return 0;
  const Layout& l = layouts[layout];
  return (high >> (8 - l.highBits)) << l.highShift |
         (component(green) >> (8 - l.greenBits)) << l.greenShift |
         (low >> (8 - l.lowBits)) << l.lowShift | l.spare;
}

// Fills columns [left, right) of rows [top, bottom), already clipped. With
// `flip` every bit of the pixels already there is inverted instead.
void fillClipped(const Canvas& canvas, int64_t left, int64_t top, int64_t right, int64_t bottom,
                 uint32_t value, bool flip) {
  const int32_t bytes = canvas.bytesPerPixel;
  for (int64_t y = top; y < bottom; y++) {
    uint8_t* pixel = canvas.pixels + y * canvas.pitch + left * bytes;
    for (int64_t x = left; x < right; x++, pixel += bytes) {
      if (bytes == 2) {
        uint16_t word = uint16_t(value);
        if (flip) memcpy(&word, pixel, 2), word = uint16_t(~word);
        memcpy(pixel, &word, 2);
      } else {
        uint32_t word = value;
        if (flip) memcpy(&word, pixel, 4), word = ~word;
        memcpy(pixel, &word, 4);
      }
    }
  }
}

void fillOnCanvas(const Canvas& canvas, int64_t x, int64_t y, int64_t width, int64_t height,
                  uint32_t value, bool flip) {
  const int64_t left = x < 0 ? 0 : x;
  const int64_t top = y < 0 ? 0 : y;
  const int64_t right = x + width < canvas.width ? x + width : canvas.width;
  const int64_t bottom = y + height < canvas.height ? y + height : canvas.height;
  if (left >= right || top >= bottom) return;
  fillClipped(canvas, left, top, right, bottom, value, flip);
}

// What the escapes have set so far in one string.
struct TextStyle {
  uint32_t colour;    // packed; white until an escape sets another
  uint32_t black;
  bool colourSet;     // by "x", "1" or "a"
  bool inverse;       // "i"
  bool extraRow;      // "a"
  bool flipPixels;    // "s"
};

int hexDigit(uint8_t character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// The escape after a backtick at `next`: the characters it takes after the
// backtick, or 0 when it is none (the backtick is then drawn as a glyph).
// Reads stop at the first character that does not fit, so the string's end
// is never passed.
int applyEscape(const uint8_t* next, ruqPixelType type, TextStyle& style) {
  switch (next[0]) {
    case 'x': {
      uint32_t rgb = 0;
      for (int i = 1; i <= 6; i++) {
        const int digit = hexDigit(next[i]);
        if (digit < 0) return 0;
        rgb = rgb << 4 | uint32_t(digit);
      }
      style.colour = packColour(type, int32_t(rgb >> 16), int32_t((rgb >> 8) & 0xFF), int32_t(rgb & 0xFF));
      style.colourSet = true;
      return 7;
    }
    case '1':
      style.colour = packColour(type, 255, 255, 255);
      style.colourSet = true;
      return 1;
    case 'i': style.inverse = true; return 1;
    case 'a':
      style.extraRow = true;
      style.colourSet = true;
      return 1;
    case 's': style.flipPixels = true; return 1;
    default: return 0;
  }
}

// One glyph whose cell lies within the surface's width; rows below the
// surface (the extra row at large scales) are cut off.
void drawGlyph(const Canvas& canvas, int64_t scale, int64_t x, int64_t y, uint8_t code,
               const TextStyle& style) {
  const uint8_t* rows = fontGlyph(code);
  const int rowCount = style.extraRow ? FONT_ROWS + 1 : FONT_ROWS;
  const bool flip = style.flipPixels && !style.colourSet;
  for (int row = 0; row < rowCount; row++) {
    uint8_t bits = row < FONT_ROWS ? rows[row] : 0;
    if (style.inverse) bits ^= 0x3F;
    for (int column = 0; column < FONT_COLUMNS; column++) {
      const bool set = (bits >> column) & 1;
      fillOnCanvas(canvas, x + column * scale, y + row * scale, scale, scale,
                   set ? style.colour : style.black, set && flip);
    }
  }
}

void drawString(const Canvas& canvas, int64_t scale, int64_t startX, int64_t startY,
                const char* text, bool wrap) {
  if (!text || !text[0]) return;
  if (startY < 0 || startY > canvas.height - 8 * scale) return;
  const int64_t lastX = canvas.width - FONT_CELL_WIDTH * scale;  // the last x a whole glyph fits at
  const int64_t stopY = canvas.height - FONT_ROWS * scale;
  const int64_t lineStep = FONT_LINE_HEIGHT * scale;
  const int64_t tabStep = 32 * scale;
  TextStyle style = {};
  style.colour = packColour(canvas.type, 255, 255, 255);
  style.black = packColour(canvas.type, 0, 0, 0);

  int64_t x = startX;
  int64_t y = startY;
  for (const uint8_t* next = reinterpret_cast<const uint8_t*>(text); *next; next++) {
    const uint8_t character = *next;
    if (character == '\n') {
      y += lineStep;
      x = startX;
      if (y >= stopY) return;
      continue;
    }
    if (character == '\t') {
      x = x + tabStep - ((x + tabStep) % tabStep);
      continue;
    }
    if (character == '\r') continue;
    if (character == '`') {
      const int taken = applyEscape(next + 1, canvas.type, style);
      if (taken > 0) {
        next += taken;
        continue;
      }
    }
    if (wrap && x > lastX) {
      y += lineStep;
      x = startX;
      if (y >= stopY) return;
    }
    if (x >= 0 && x <= lastX) drawGlyph(canvas, scale, x, y, character, style);
    x += FONT_CELL_WIDTH * scale;
  }
}

int32_t debugScale() { return debugState.textScale; }

}  // namespace

void textDrawScaled(const ruqSurfaceDesc* surface, int32_t scale, int32_t x, int32_t y,
                    const char* text, int32_t wrap) {
  Canvas canvas;
  if (!canvasOf(surface, &canvas)) return;
  if (scale < 1) scale = 1;
  if (scale > TEXT_SCALE_MAX) scale = TEXT_SCALE_MAX;
  drawString(canvas, scale, x, y, text, wrap != 0);
}

void textDraw(const ruqSurfaceDesc* surface, int32_t x, int32_t y, const char* text) {
  textDrawScaled(surface, debugScale(), x, y, text, 0);
}

void textPrint(const ruqSurfaceDesc* surface, int32_t x, int32_t y, const char* text, int32_t wrap) {
  textDrawScaled(surface, debugScale(), x, y, text, wrap);
}

void fillRect(const ruqSurfaceDesc* surface, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t red, int32_t green, int32_t blue) {
  Canvas canvas;
  if (!canvasOf(surface, &canvas) || width <= 0 || height <= 0) return;
  fillOnCanvas(canvas, x, y, width, height, packColour(canvas.type, red, green, blue), false);
}
