/*
 * Compares text and rectangles drawn on a surface with a second surface painted independently. A
 * case names a string and the cells it should produce; paintCell sets those pixel by pixel from
 * the font table, and samePicture compares the whole surface and its guards. The font rows and
 * packed colours are therefore checked against literal values, since the painted picture relies on
 * them. Each Canvas starts both surfaces from the same background, so pixels that should stay
 * untouched are compared as well. The scale is passed explicitly except in the test of the debug
 * device, which puts the shared setting back.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <ruq/debug.h>

#include "diag/debug.h"
#include "diag/font.h"
#include "diag/text.h"
#include "guarded_surface.h"

namespace {

// ---- The font table, against rows copied from the reference by hand.

TEST(Font, GlyphRowsAsPublished) {
  // A row holds one bit per column with bit 0 at the left: the 0x08 on top of the 'A' is a single
  // dot in column 3. The codes 0, 9, 31 and 127 share one box glyph.
  struct Case {
    int code;
    uint8_t rows[7];
  } cases[] = {
      {0, {0x00, 0x3e, 0x3e, 0x36, 0x3e, 0x3e, 0x00}},
      {9, {0x00, 0x3e, 0x3e, 0x36, 0x3e, 0x3e, 0x00}},
      {31, {0x00, 0x3e, 0x3e, 0x36, 0x3e, 0x3e, 0x00}},
      {32, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {36, {0x08, 0x3c, 0x0a, 0x1c, 0x28, 0x1e, 0x08}},
      {48, {0x1c, 0x22, 0x22, 0x22, 0x22, 0x1c, 0x00}},
      {65, {0x08, 0x14, 0x3e, 0x22, 0x22, 0x22, 0x00}},
      {81, {0x1c, 0x22, 0x22, 0x2a, 0x32, 0x3c, 0x00}},
      {92, {0x02, 0x04, 0x08, 0x08, 0x10, 0x20, 0x00}},
      {95, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3e}},
      {96, {0x0c, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {103, {0x00, 0x3c, 0x22, 0x22, 0x3c, 0x20, 0x1c}},
      {113, {0x00, 0x1c, 0x12, 0x12, 0x12, 0x1c, 0x30}},
      {123, {0x20, 0x10, 0x10, 0x0c, 0x10, 0x10, 0x20}},
      {126, {0x04, 0x2a, 0x10, 0x00, 0x00, 0x00, 0x00}},
      {127, {0x00, 0x3e, 0x3e, 0x36, 0x3e, 0x3e, 0x00}},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < 7; row++) {
      EXPECT_EQ(fontGlyphs[c.code][row], c.rows[row]) << "code " << c.code << " row " << row;
    }
  }
  // Only the six columns are used.
  for (int code = 0; code < FONT_GLYPH_COUNT; code++) {
    for (int row = 0; row < FONT_ROWS; row++) EXPECT_EQ(fontGlyphs[code][row] & 0xC0, 0) << code;
  }
  // Codes from 0x80 up lie beyond the table and fall back on entry 0, so a byte of any value can
  // be drawn.
  EXPECT_EQ(fontGlyph(0x80), fontGlyphs[0]);
  EXPECT_EQ(fontGlyph(0xFF), fontGlyphs[0]);
}

// ---- Colours as each pixel type packs them, written out by hand.

enum Colour { kWhite, kBlack, kOrange, kGreen, kBlue, kColourCount };

// The packed values stand in the order of Colour, which is used as their index; a colour added to
// one must be added to the other at the same place.
struct TypeCase {
  ruqPixelType type;
  const char* name;
  uint32_t packed[kColourCount];
};
// Orange is 255, 128, 0. In RGB565 that is 31 << 11 plus 32 << 5, 0xFC00; in RGB555 it is 31 << 10
// plus 16 << 5 with the unused top bit set, 0xFE00. Because unused bits are set, black is not 0 in
// the last three types.
const TypeCase kTypes[] = {
    {RUQ_PIXEL_RGB565, "RGB565", {0xFFFF, 0x0000, 0xFC00, 0x07E0, 0x001F}},
    {RUQ_PIXEL_RGB555, "RGB555", {0xFFFF, 0x8000, 0xFE00, 0x83E0, 0x801F}},
    {RUQ_PIXEL_XRGB8888, "XRGB8888", {0xFFFFFFFF, 0xFF000000, 0xFFFF8000, 0xFF00FF00, 0xFF0000FF}},
    {RUQ_PIXEL_BGRX8888, "BGRX8888", {0xFFFFFFFF, 0x000000FF, 0x0080FFFF, 0x00FF00FF, 0xFF0000FF}},
};

// ---- A picture of what a string should look like, built cell by cell from
// the font table, pixel by pixel: independent of how the drawing loops.

struct Cell {
  // The position is the top left corner in pixels of the surface, already scaled; it is not a
  // column and line number.
  int x, y;
  uint8_t code;
  Colour colour = kWhite;
  bool flip = false;      // set bits invert what was there
  bool inverse = false;
  bool extraRow = false;
};

// Only the bottom edge is clipped, since a glyph may lose its last rows there. A cell must lie
// inside the surface from left to right, as a glyph that would cross a side edge is not drawn at
// all.
void paintCell(GuardedSurface& picture, const TypeCase& type, int scale, const Cell& cell) {
  const int rows = cell.extraRow ? 8 : 7;
  for (int py = cell.y; py < cell.y + rows * scale && py < picture.height(); py++) {
    for (int px = cell.x; px < cell.x + 6 * scale; px++) {
      const int row = (py - cell.y) / scale;
      const int column = (px - cell.x) / scale;
      // The eighth row has no bits in the font: it comes out black, or fully coloured when the
      // cell is inverse.
      int bits = row < 7 ? fontGlyph(cell.code)[row] : 0;
      if (cell.inverse) bits ^= 0x3F;
      const bool set = (bits >> column) & 1;
      // Clear bits are painted black and not left out, so a glyph covers its whole cell.
      uint32_t value = set ? type.packed[cell.colour] : type.packed[kBlack];
      if (set && cell.flip) {
        // The complement is formed in 32 bits and must be cut to the pixel: 0x5A5A becomes 0xA5A5
        // on 16 bits, not 0xFFFFA5A5.
        const uint32_t mask = picture.bytesPerPixel() == 2 ? 0xFFFF : 0xFFFFFFFF;
        value = ~picture.at(px, py) & mask;
      }
      picture.set(px, py, value);
    }
  }
}

// Every pixel of `drawn` against `expected`; stops at the first difference.
::testing::AssertionResult samePicture(const GuardedSurface& drawn, const GuardedSurface& expected) {
  // The guards come first, because a write outside the surface need not change any pixel compared
  // below.
  if (!drawn.guardsIntact()) return ::testing::AssertionFailure() << "wrote outside the surface";
  for (int y = 0; y < drawn.height(); y++) {
    for (int x = 0; x < drawn.width(); x++) {
      if (drawn.at(x, y) != expected.at(x, y)) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                             << drawn.at(x, y) << ", expected 0x" << expected.at(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr uint32_t kBackground = 0x5A5A5A5A;  // neither black nor any colour drawn

struct Canvas {
  GuardedSurface drawn;
  GuardedSurface expected;
  Canvas(ruqPixelType type, int width, int height)
      : drawn(type, width, height), expected(type, width, height) {
    drawn.fill(kBackground);
    expected.fill(kBackground);
  }
};

// A backtick followed by a letter could be read as an escape. The other codes from 32 to 127
// number 95, so 96 gets index 95, the last of its 16 columns, and the newline follows it. Code 0
// is left out, as it would end the string.
TEST(Text, EveryGlyphAtScalesOneAndThree) {
  std::vector<int> codes;
  for (int code = 32; code < 128; code++)
    if (code != 96) codes.push_back(code);
  codes.push_back(96);  // last in its line: followed by a newline, not an escape letter
  for (int code = 1; code < 32; code++)
    if (code != '\t' && code != '\n' && code != '\r') codes.push_back(code);
  codes.push_back(0x80);
  codes.push_back(0xC3);
  codes.push_back(0xFF);

  std::string text;
  for (size_t i = 0; i < codes.size(); i++) {
    if (i > 0 && i % 16 == 0) text += '\n';
    text += char(codes[i]);
  }
  for (const TypeCase& type : kTypes) {
    for (int scale : {1, 3}) {
      SCOPED_TRACE(std::string(type.name) + " at scale " + std::to_string(scale));
      // The 127 codes fill 8 lines of 16. Lines are 9 pixels apart and cells 6 wide, so 72 by 96
      // pixels are needed, with 4 to spare at the right.
      Canvas canvas(type.type, 100 * scale, 72 * scale);
      for (size_t i = 0; i < codes.size(); i++) {
        paintCell(canvas.expected, type, scale,
                  {int(i % 16) * 6 * scale, int(i / 16) * 9 * scale, uint8_t(codes[i])});
      }
      ruqSurfaceDesc desc = canvas.drawn.desc();
      textDrawScaled(&desc, scale, 0, 0, text.c_str(), 0);
      EXPECT_TRUE(samePicture(canvas.drawn, canvas.expected));
    }
  }
}

// One glyph drawn out by hand: bit 0 is the leftmost column, clear bits are black.
TEST(Text, GlyphAOnSixteenBits) {
  const char* picture[7] = {
      "...#..",
      "..#.#.",
      ".#####",
      ".#...#",
      ".#...#",
      ".#...#",
      "......",
  };
  GuardedSurface surface(RUQ_PIXEL_RGB565, 8, 10);
  surface.fill(0x1234);
  ruqSurfaceDesc desc = surface.desc();
  textDrawScaled(&desc, 1, 1, 1, "A", 0);
  for (int y = 0; y < 10; y++) {
    for (int x = 0; x < 8; x++) {
      uint32_t expected = 0x1234;
      // The glyph covers x 1 to 6 and y 1 to 7. Around it the filling must remain, so a position
      // off by one shows on every side.
      if (x >= 1 && x < 7 && y >= 1 && y < 8) expected = picture[y - 1][x - 1] == '#' ? 0xFFFF : 0x0000;
      EXPECT_EQ(surface.at(x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_TRUE(surface.guardsIntact());
}

struct StringCase {
  const char* text;
  int x, y;
  std::vector<Cell> cells;
};

// Every case gets a new canvas for each pixel type, so no case depends on what another drew. An
// empty list of cells means that the string must leave the surface as it was.
void expectStrings(const std::vector<StringCase>& cases, int width, int height, int scale, int wrap = 0) {
  for (const TypeCase& type : kTypes) {
    for (const StringCase& c : cases) {
      SCOPED_TRACE(std::string(type.name) + ": \"" + c.text + "\"");
      Canvas canvas(type.type, width, height);
      for (const Cell& cell : c.cells) paintCell(canvas.expected, type, scale, cell);
      ruqSurfaceDesc desc = canvas.drawn.desc();
      textDrawScaled(&desc, scale, c.x, c.y, c.text, wrap);
      EXPECT_TRUE(samePicture(canvas.drawn, canvas.expected));
    }
  }
}

// Escapes take no cell, so in "A`xff8000B" the B stands right beside the A. A mode holds for the
// characters after it, across a newline too, until another escape changes it. Some modes add up,
// as "`a" followed by "`i" gives a tall inverse glyph, but "`a" ends the inverting mode. Colour
// digits must be lower case: with "FF0000" the whole sequence is drawn as text.
TEST(Text, Escapes) {
  Cell invertedA{0, 0, 'A'};
  invertedA.flip = true;
  Cell inverseA{0, 0, 'A'};
  inverseA.inverse = true;
  Cell tallA{0, 0, 'A'};
  tallA.extraRow = true;
  Cell tallInverseB{6, 0, 'B'};
  tallInverseB.extraRow = tallInverseB.inverse = true;
  Cell flippedB{6, 0, 'B'};
  flippedB.flip = true;
  std::vector<StringCase> cases = {
      {"A`xff8000B", 0, 0, {{0, 0, 'A'}, {6, 0, 'B', kOrange}}},
      {"`x00ff00A`1B", 0, 0, {{0, 0, 'A', kGreen}, {6, 0, 'B'}}},
      {"`x0000ffA\nB", 0, 0, {{0, 0, 'A', kBlue}, {0, 9, 'B', kBlue}}},
      {"`iA", 0, 0, {inverseA}},
      {"`aA", 0, 0, {tallA}},
      {"`aA`iB", 0, 0, {tallA, tallInverseB}},
      {"`sA", 0, 0, {invertedA}},
      {"`sA`1B", 0, 0, {invertedA, {6, 0, 'B'}}},
      {"A`sB", 0, 0, {{0, 0, 'A'}, flippedB}},
      // Once a colour is set in the string, the inverting mode draws it.
      {"`s`x0000ffA", 0, 0, {{0, 0, 'A', kBlue}}},
      {"`x0000ff`sA", 0, 0, {{0, 0, 'A', kBlue}}},
      {"`a`sA", 0, 0, {tallA}},
      // Not escapes: the backtick is a character of its own.
      {"`", 0, 0, {{0, 0, '`'}}},
      {"`X", 0, 0, {{0, 0, '`'}, {6, 0, 'X'}}},
      {"`xFF0000", 0, 0, {{0, 0, '`'}, {6, 0, 'x'}, {12, 0, 'F'}, {18, 0, 'F'}, {24, 0, '0'},
                          {30, 0, '0'}, {36, 0, '0'}, {42, 0, '0'}}},
      {"`x12", 0, 0, {{0, 0, '`'}, {6, 0, 'x'}, {12, 0, '1'}, {18, 0, '2'}}},
      {"``iA", 0, 0, {{0, 0, '`'}, {6, 0, 'A', kWhite, false, true}}},
  };
  expectStrings(cases, 60, 30, 1);
}

// Tab stops are multiples of 32 pixels from the edge of the surface, not from the start of the
// string: from x = 3 the B still lands at 32. A newline goes back to the starting x, here 5, and 9
// pixels down. The '\r' draws nothing.
TEST(Text, LayoutCharacters) {
  std::vector<StringCase> cases = {
      {"\tA", 0, 0, {{32, 0, 'A'}}},
      {"A\tB", 0, 0, {{0, 0, 'A'}, {32, 0, 'B'}}},
      {"A\tB", 3, 0, {{3, 0, 'A'}, {32, 0, 'B'}}},
      {"AB\r\nC", 5, 2, {{5, 2, 'A'}, {11, 2, 'B'}, {5, 11, 'C'}}},
      {"A\n\nB", 0, 0, {{0, 0, 'A'}, {0, 18, 'B'}}},
  };
  expectStrings(cases, 70, 40, 1);
  // The tab step and the line step grow with the scale.
  expectStrings({{"\tA\nB", 0, 0, {{64, 0, 'A'}, {0, 18, 'B'}}}}, 100, 60, 2);
}

// The next string starts white again.
TEST(Text, ColourLastsOneString) {
  for (const TypeCase& type : kTypes) {
    SCOPED_TRACE(type.name);
    Canvas canvas(type.type, 20, 10);
    paintCell(canvas.expected, type, 1, {0, 0, 'A', kGreen});
    paintCell(canvas.expected, type, 1, {6, 0, 'B'});
    ruqSurfaceDesc desc = canvas.drawn.desc();
    textDrawScaled(&desc, 1, 0, 0, "`x00ff00A", 0);
    textDrawScaled(&desc, 1, 6, 0, "B", 0);
    EXPECT_TRUE(samePicture(canvas.drawn, canvas.expected));
  }
}

TEST(Text, EdgesOfTheSurface) {
  // Surface 40 x 40 at scale 1: a string starts at y <= 32 and lines stop at 33.
  std::vector<StringCase> cases = {
      {"A", 0, 32, {{0, 32, 'A'}}},
      {"A", 0, 33, {}},
      {"A", 0, -1, {}},
      {"", 0, 0, {}},
      {"AB", -1, 0, {{5, 0, 'B'}}},   // no part of a glyph left of the edge
      {"AB", 29, 0, {{29, 0, 'A'}}},  // nor right of it
      {"AB", 34, 0, {{34, 0, 'A'}}},
      {"AB", 35, 0, {}},
      {"A\nB\nC\nD\nE", 0, 0, {{0, 0, 'A'}, {0, 9, 'B'}, {0, 18, 'C'}, {0, 27, 'D'}}},
      {"A\nB\nC\nD", 0, 6, {{0, 6, 'A'}, {0, 15, 'B'}, {0, 24, 'C'}}},
  };
  // A glyph is drawn if it fits as a whole: from 34 it ends at 40, from 35 it would end at 41.
  // Starting at y = 6, the lines come at 6, 15 and 24; the fourth would be at 33, which is already
  // the stop line.
  expectStrings(cases, 40, 40, 1);
  // At scale 2 on 40 x 33: starts up to y = 17; the extra row of a line at
  // y = 18 is cut at the bottom edge.
  Cell tallA{0, 0, 'A'};
  tallA.extraRow = true;
  Cell tallB{0, 18, 'B'};
  tallB.extraRow = true;
  // The start limit is 33 - 8 * 2 = 17, but the lines below it go by 33 - 7 * 2 = 19, so a second
  // line at 18 is still drawn. With the extra row it would reach 34, one pixel beyond the surface.
  expectStrings({{"A", 0, 17, {{0, 17, 'A'}}}, {"A", 0, 18, {}}, {"`aA\nB", 0, 0, {tallA, tallB}}},
                40, 33, 2);
}

TEST(Text, NullTextAndNoSurface) {
  GuardedSurface surface(RUQ_PIXEL_RGB565, 20, 20);
  surface.fill(0x1111);
  ruqSurfaceDesc desc = surface.desc();
  textDrawScaled(&desc, 1, 0, 0, nullptr, 1);
  textDrawScaled(nullptr, 1, 0, 0, "A", 1);
  ruqSurfaceDesc noPixels = desc;
  noPixels.pixels = nullptr;
  textDrawScaled(&noPixels, 1, 0, 0, "A", 1);
  ruqSurfaceDesc shortRows = desc;
  // A row of 20 pixels takes 40 bytes; a pitch of 38 would make rows overlap, and such a surface
  // is refused.
  shortRows.pitch = 2 * desc.width - 2;
  textDrawScaled(&shortRows, 1, 0, 0, "A", 1);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(surface.at(x, y), 0x1111u);
  EXPECT_TRUE(surface.guardsIntact());
}

// Positions of a text of glyphs only (no newline, tab or escape) drawn with
// wrapping: `perLine` to a line, lines while they start above the stop line.
std::vector<Cell> wrappedCells(const std::string& text, int x, int y, int perLine, int scale,
                               int height) {
  std::vector<Cell> cells;
  for (size_t i = 0; i < text.size(); i++) {
    const int line = int(i) / perLine;
    const int cellY = y + line * 9 * scale;
    if (cellY >= height - 7 * scale) break;
    cells.push_back({x + int(i) % perLine * 6 * scale, cellY, uint8_t(text[i])});
  }
  return cells;
}

// From x = 7 glyphs fit at 7, 13 and 19, while one at 25 would end at 31. From x = 25 not even the
// first fits, and the drawing still has to come to an end.
TEST(Text, WrapAtTheRightEdge) {
  // 30 pixels wide: glyphs start at 0, 6, ..., 24.
  std::vector<StringCase> wrapped = {
      {"ABCDEFGHIJKL", 0, 0, wrappedCells("ABCDEFGHIJKL", 0, 0, 5, 1, 40)},
      {"ABCDEFG", 7, 1, wrappedCells("ABCDEFG", 7, 1, 3, 1, 40)},
      {"ABC", 25, 0, {}},  // no glyph fits after the starting x: every line is empty
  };
  expectStrings(wrapped, 30, 40, 1, 1);
  // Without wrapping, what passes the right edge is dropped and does not continue below.
  expectStrings({{"ABCDEFGHIJKL", 0, 0, wrappedCells("ABCDE", 0, 0, 5, 1, 40)}}, 30, 40, 1, 0);
}

TEST(Text, LongTextsWrapInsideTheSurface) {
  std::string sentence;
  while (sentence.size() < 600) sentence += "The quick brown fox jumps over the lazy dog. ";
  const std::string word(700, 'W');
  for (const std::string& text : {sentence, word}) {
    for (int scale : {1, 2, 5}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", " + text.substr(0, 10));
      const int width = 47 * scale + scale / 2;  // not a whole number of cells
      const int height = 61 * scale;
      // At scale 5 the width is 237 and a cell is 30 wide: (237 - 30) / 30 + 1 = 7, and an eighth
      // glyph would end at 240. Six lines fit at each scale, since a seventh would start exactly
      // on the stop line, so most of the text is cut off.
      const int perLine = (width - 6 * scale) / (6 * scale) + 1;
      expectStrings({{text.c_str(), 0, 0, wrappedCells(text, 0, 0, perLine, scale, height)}}, width,
                    height, scale, 1);
    }
  }
}

TEST(Text, ScaleComesFromTheDebugDevice) {
  // The setting is shared by the whole program, so it is kept here and put back at the end;
  // otherwise later tests would draw at scale 3.
  const int16_t saved = debugState.textScale;
  for (int16_t scale : {int16_t(0), int16_t(1), int16_t(3)}) {
    debugState.textScale = scale;
    // A setting below 1 draws at scale 1, so a debug device without a scale still shows text.
    const int drawnScale = scale < 1 ? 1 : scale;
    for (bool print : {false, true}) {
      const TypeCase& type = kTypes[0];
      Canvas canvas(type.type, 60, 40);
      paintCell(canvas.expected, type, drawnScale, {0, 0, 'Q'});
      ruqSurfaceDesc desc = canvas.drawn.desc();
      if (print) {
        textPrint(&desc, 0, 0, "Q", 1);
      } else {
        textDraw(&desc, 0, 0, "Q");
      }
      EXPECT_TRUE(samePicture(canvas.drawn, canvas.expected)) << "scale " << scale;
    }
  }
  debugState.textScale = saved;
}

// ---- Rectangles.

TEST(FillRect, ClippedToTheSurface) {
  // The right and bottom values lie just outside the filled part. For -3, -2 with size 6 x 5 the
  // fill ends at 3, 3, so clipping must shorten the rectangle and not move it. An empty or
  // negative size fills nothing.
  struct Case {
    int x, y, width, height;
    int left, top, right, bottom;  // what is filled; right == left: nothing
  } cases[] = {
      {2, 3, 4, 5, 2, 3, 6, 8},
      {-3, -2, 6, 5, 0, 0, 3, 3},
      {7, 8, 100, 100, 7, 8, 10, 12},
      {-5, -5, 100, 100, 0, 0, 10, 12},
      {0, 0, INT32_MAX, INT32_MAX, 0, 0, 10, 12},
      {10, 0, 5, 5, 0, 0, 0, 0},
      {0, 12, 5, 5, 0, 0, 0, 0},
      {-6, 0, 5, 5, 0, 0, 0, 0},
      {2, 2, 0, 5, 0, 0, 0, 0},
      {2, 2, 5, -1, 0, 0, 0, 0},
  };
  for (const TypeCase& type : kTypes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type.name) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                   std::to_string(c.width) + "x" + std::to_string(c.height));
      Canvas canvas(type.type, 10, 12);
      for (int y = c.top; y < c.bottom; y++)
        for (int x = c.left; x < c.right; x++) canvas.expected.set(x, y, type.packed[kOrange]);
      ruqSurfaceDesc desc = canvas.drawn.desc();
      // These components are the orange of kTypes, so the expected picture can use its packed
      // value.
      fillRect(&desc, c.x, c.y, c.width, c.height, 255, 128, 0);
      EXPECT_TRUE(samePicture(canvas.drawn, canvas.expected));
    }
  }
}

// A component keeps its highest bits: in RGB444 the values 255, 128 and 16 become F, 8 and 1.
// Unused bits differ by type: they are clear in the 444 types, while the 666 types have the top
// eight bits set. In the 5551 types the lowest bit is the unused one and stays clear, which makes
// white 0xFFFE.
TEST(FillRect, ColourOfEveryPixelType) {
  struct Case {
    ruqPixelType type;
    int red, green, blue;
    uint32_t pixel;
  } cases[] = {
      {RUQ_PIXEL_RGB444, 255, 128, 16, 0x0F81},   {RUQ_PIXEL_BGR444, 255, 128, 16, 0x018F},
      {RUQ_PIXEL_RGB565, 255, 128, 0, 0xFC00},    {RUQ_PIXEL_BGR565, 255, 128, 0, 0x041F},
      {RUQ_PIXEL_RGB555, 255, 128, 0, 0xFE00},    {RUQ_PIXEL_BGR555, 255, 128, 0, 0x821F},
      {RUQ_PIXEL_RGB5551, 255, 255, 255, 0xFFFE}, {RUQ_PIXEL_BGR5551, 8, 0, 0, 0x0002},
      {RUQ_PIXEL_RGB666, 255, 0, 4, 0xFF03F001},  {RUQ_PIXEL_BGR666, 4, 0, 255, 0xFF03F001},
      {RUQ_PIXEL_XRGB8888, 1, 2, 3, 0xFF010203},  {RUQ_PIXEL_XBGR8888, 1, 2, 3, 0xFF030201},
      {RUQ_PIXEL_RGBX8888, 1, 2, 3, 0x010203FF},  {RUQ_PIXEL_BGRX8888, 255, 128, 0, 0x0080FFFF},
      // Components outside 0 to 255 count as the nearest end.
      {RUQ_PIXEL_RGB565, 300, -4, 999, 0xF81F},
  };
  for (const Case& c : cases) {
    GuardedSurface surface(c.type, 3, 2);
    ruqSurfaceDesc desc = surface.desc();
    fillRect(&desc, 0, 0, 3, 2, c.red, c.green, c.blue);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++) EXPECT_EQ(surface.at(x, y), c.pixel) << std::hex << c.type;
    EXPECT_TRUE(surface.guardsIntact());
  }
}

// Only pixels of two and four bytes can be drawn; with other sizes both functions must return
// without touching the surface. A one-byte pixel holds just the low byte of the filling, 0x56.
TEST(FillRect, OtherPixelSizesDrawNothing) {
  const ruqPixelType types[] = {RUQ_PIXEL_RGB888, RUQ_PIXEL_BGR888, 0x412};
  for (ruqPixelType type : types) {
    GuardedSurface surface(type, 8, 10);
    surface.fill(0x00123456);
    ruqSurfaceDesc desc = surface.desc();
    fillRect(&desc, 0, 0, 8, 10, 255, 255, 255);
    textDrawScaled(&desc, 1, 0, 0, "AB", 1);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 8; x++)
        ASSERT_EQ(surface.at(x, y), surface.bytesPerPixel() == 1 ? 0x56u : 0x123456u);
    EXPECT_TRUE(surface.guardsIntact());
  }
}

}  // namespace
