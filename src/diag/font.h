// The built-in bitmap font: 128 glyphs of 6 x 7 pixels, one per character
// code 0 to 127.
#pragma once

#include <stdint.h>

constexpr int FONT_GLYPH_COUNT = 128;
constexpr int FONT_COLUMNS = 6;  // glyph width in pixels, before scaling
constexpr int FONT_ROWS = 7;     // glyph height in pixels, before scaling
// A character cell: the glyph and the space to the next one.
constexpr int FONT_CELL_WIDTH = 6;
constexpr int FONT_LINE_HEIGHT = 9;

// Each glyph is one byte per pixel row, top row first; bit 0 is the leftmost
// column and bit 5 the rightmost.
extern const uint8_t fontGlyphs[FONT_GLYPH_COUNT][FONT_ROWS];

// The rows of the glyph of a character; codes above 127 show glyph 0.
inline const uint8_t* fontGlyph(uint8_t code) {
  return fontGlyphs[code < FONT_GLYPH_COUNT ? code : 0];
}
