// Conversion of whole surfaces and of rectangles: every pair of types in
// every rotation and with doubling against the plain per-pixel form of the
// fixture, the cases presenting depends on, and rectangles landing where a
// whole conversion puts their pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/pixel.h"
#include "pixel_fixture.h"

namespace {

using pixeltest::Image;
using pixeltest::kAllTypes;

// Every pair, every rotation, the turned size and twice it: the general
// routine and the routine pixelConvertSurface picks both give the plain
// form's pixels and write nothing outside the destination's pixels. Codes
// no surface may have are converted by the same rules (as black, to 0, in
// their bytes), so nothing is read or written past their pixels either.
TEST(PixelConvert, EveryPairAndRotationMatchesThePerPixelForm) {
  std::vector<ruqPixelType> types(std::begin(kAllTypes), std::end(kAllTypes));
  for (ruqPixelType odd : {0x424u, 0x411u, 0x455u, 0x022u, 0x428u, 0xC22u, 0xC45u}) types.push_back(odd);
  std::mt19937 random(1);
  for (ruqPixelType from : types) {
    Image source(3, 2, from, 3);
    source.randomise(random);
    for (ruqPixelType to : types) {
      for (int32_t rotation = 0; rotation < 4; rotation++) {
        for (int32_t scale = 1; scale <= 2; scale++) {
          SCOPED_TRACE(testing::Message() << std::hex << "0x" << from << " to 0x" << to << std::dec << " rotation "
                                          << rotation << " scale " << scale);
          int32_t width = (rotation & 1 ? 2 : 3) * scale, height = (rotation & 1 ? 3 : 2) * scale;
          Image general(width, height, to, 5), chosen(width, height, to, 5);
          pixelConvertGeneral(&source.desc, &general.desc, rotation);
          EXPECT_EQ(pixelConvertSurface(&source.desc, &chosen.desc, rotation), 0);
          EXPECT_EQ(pixeltest::pixelsOf(general), pixeltest::expectedPixels(source, rotation, width, height, to));
          EXPECT_TRUE(general.outsideUntouched());
          EXPECT_TRUE(chosen.samePixels(general));
          EXPECT_TRUE(chosen.outsideUntouched());
        }
      }
    }
  }
}

// Shrinking and stretching by uneven factors, including stretches far enough
// that the rounded-up step would reach past the last source pixel.
TEST(PixelConvert, ScalesByNearestNeighbour) {
  struct Size {
    int32_t width, height;
  };
  const Size sizes[] = {{1, 1}, {3, 2}, {4, 3}, {7, 5}, {10, 7}, {13, 11}, {21, 15}, {300, 2}, {2, 300}};
  // Each size of pixel on each side.
  const ruqPixelType types[] = {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, RUQ_PIXEL_BGR888, 0x411};
  std::mt19937 random(2);
  for (ruqPixelType from : types) {
    Image source(7, 5, from, 1);
    source.randomise(random);
    for (const Size& size : sizes) {
      for (int32_t rotation = 0; rotation < 4; rotation++) {
        for (ruqPixelType to : types) {
          SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << " rotation " << rotation
                                          << std::hex << " 0x" << from << " to 0x" << to);
          Image destination(size.width, size.height, to, 2);
          pixelConvertSurface(&source.desc, &destination.desc, rotation);
          EXPECT_EQ(pixeltest::pixelsOf(destination),
                    pixeltest::expectedPixels(source, rotation, size.width, size.height, to));
          EXPECT_TRUE(destination.outsideUntouched());
        }
      }
    }
  }
}

TEST(PixelConvert, StretchingOnePixelFarNeverReadsPastIt) {
  // 257 columns from one: the step rounds up to 256/65536, and column 256
  // would sample column 1. The source row holds a second pixel that the
  // surface does not own.
  Image source(2, 1, RUQ_PIXEL_XRGB8888);
  source.set(0, 0, 0xFF112233);
  source.set(1, 0, 0xFFEEEEEE);
  source.desc.width = 1;
  Image destination(257, 1, RUQ_PIXEL_XRGB8888);
  pixelConvertSurface(&source.desc, &destination.desc, 0);
  for (int32_t x = 0; x < 257; x++) ASSERT_EQ(destination.get(x, 0), 0xFF112233u) << "column " << x;
}

TEST(PixelConvert, HandCheckedValues) {
  Image white565(1, 1, RUQ_PIXEL_RGB565), white32(1, 1, RUQ_PIXEL_XRGB8888);
  white565.set(0, 0, 0xFFFF);
  pixelConvertSurface(&white565.desc, &white32.desc, 0);
  EXPECT_EQ(white32.get(0, 0), 0xFFF8FCF8u);
  white32.set(0, 0, 0xFFFFFFFF);
  pixelConvertSurface(&white32.desc, &white565.desc, 0);
  EXPECT_EQ(white565.get(0, 0), 0xFFFFu);

  // RGB888 is blue, green, red in memory order, both ways.
  Image packed(1, 1, RUQ_PIXEL_RGB888), word(1, 1, RUQ_PIXEL_XRGB8888);
  word.set(0, 0, 0xFF102030);
  pixelConvertSurface(&word.desc, &packed.desc, 0);
  const uint8_t* bytes = packed.at(0, 0);
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[2], 0x10);
  EXPECT_TRUE(packed.outsideUntouched());
  uint8_t* in = packed.at(0, 0);
  in[0] = 0x01, in[1] = 0x02, in[2] = 0x03;
  pixelConvertSurface(&packed.desc, &word.desc, 0);
  EXPECT_EQ(word.get(0, 0), 0xFF030201u);

  // The same type, not turned, same size: the bytes as they are, spare
  // bits included; turned, the spare bits are the type's own.
  Image spare(2, 1, RUQ_PIXEL_RGB555), copy(2, 1, RUQ_PIXEL_RGB555), turned(2, 1, RUQ_PIXEL_RGB555);
  spare.set(0, 0, 0x1234);
  spare.set(1, 0, 0x0001);
  pixelConvertSurface(&spare.desc, &copy.desc, 0);
  EXPECT_EQ(copy.get(0, 0), 0x1234u);
  pixelConvertSurface(&spare.desc, &turned.desc, 2);
  EXPECT_EQ(turned.get(0, 0), 0x8001u);
  EXPECT_EQ(turned.get(1, 0), 0x9234u);
}

TEST(PixelConvert, QuarterTurnsOfTwoPixels) {
  const uint32_t a = 0x1234, b = 0xBEEF;
  struct Case {
    int32_t rotation, width, height;
    uint32_t first, second;  // destination pixels in memory order
  };
  const Case cases[] = {{0, 2, 1, a, b}, {1, 1, 2, a, b}, {2, 2, 1, b, a}, {3, 1, 2, b, a}};
  for (ruqPixelType to : {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << std::hex << " to 0x" << to);
      Image source(2, 1, RUQ_PIXEL_RGB565), destination(c.width, c.height, to);
      source.set(0, 0, a);
      source.set(1, 0, b);
      pixelConvertSurface(&source.desc, &destination.desc, c.rotation);
      uint32_t first = destination.get(0, 0), second = c.width == 2 ? destination.get(1, 0) : destination.get(0, 1);
      EXPECT_EQ(first, pixeltest::converted(c.first, RUQ_PIXEL_RGB565, to));
      EXPECT_EQ(second, pixeltest::converted(c.second, RUQ_PIXEL_RGB565, to));
    }
  }
}

// The size presenting a doubled 320 x 240 surface meets: each source pixel
// fills one 2 x 2 block, through the faster routine and the general one.
TEST(PixelConvert, DoublingFillsTwoByTwoBlocks) {
  std::mt19937 random(3);
  Image source(320, 240, RUQ_PIXEL_RGB565);
  source.randomise(random);
  Image chosen(640, 480, RUQ_PIXEL_XRGB8888), general(640, 480, RUQ_PIXEL_XRGB8888);
  pixelConvertSurface(&source.desc, &chosen.desc, 0);
  pixelConvertGeneral(&source.desc, &general.desc, 0);
  EXPECT_TRUE(chosen.samePixels(general));
  for (int32_t y = 0; y < 480; y++) {
    for (int32_t x = 0; x < 640; x++) {
      uint32_t expected = pixeltest::converted(source.get(x / 2, y / 2), RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888);
      ASSERT_EQ(chosen.get(x, y), expected) << "at " << x << ", " << y;
    }
  }
}

TEST(PixelConvert, EmptySurfacesWriteNothing) {
  Image source(4, 3, RUQ_PIXEL_RGB565);
  std::mt19937 random(4);
  source.randomise(random);
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{0, 3}, Case{4, 0}, Case{0, 0}, Case{-4, 3}}) {
    for (ruqPixelType to : {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888}) {
      Image destination(4, 3, to);
      destination.desc.width = c.width;
      destination.desc.height = c.height;
      for (int32_t rotation = 0; rotation < 4; rotation++) {
        pixelConvertSurface(&source.desc, &destination.desc, rotation);
        pixelConvertRect(&source.desc, &destination.desc, rotation, 1, 1, 2, 2);
      }
      destination.desc.width = destination.desc.height = 0;
      EXPECT_TRUE(destination.outsideUntouched()) << c.width << " x " << c.height;
    }
  }
  // An empty source has nothing to show.
  Image destination(4, 3, RUQ_PIXEL_XRGB8888);
  source.desc.width = 0;
  pixelConvertSurface(&source.desc, &destination.desc, 0);
  destination.desc.width = 0;
  EXPECT_TRUE(destination.outsideUntouched());
}

// A rectangle updates exactly the destination pixels that show its source
// pixels, with the values the whole conversion gives them, and no others;
// parts of it outside the source are left out.
TEST(PixelConvertRect, UpdatesExactlyWhereItsPixelsLand) {
  struct Rect {
    int32_t x, y, width, height;
  };
  const Rect rects[] = {{0, 0, 9, 7},  {2, 1, 3, 4},  {8, 6, 1, 1},  {0, 3, 9, 1}, {4, 0, 1, 7},
                        {-3, -2, 5, 4}, {6, 5, 10, 10}, {1, 2, 0, 3}, {1, 2, 3, 0}, {9, 0, 2, 2},
                        {-2147483647, 0, 3, 3}, {5, 5, 2147483647, 2147483647}};
  struct Pair {
    ruqPixelType from, to;
  };
  const Pair pairs[] = {{RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888},  // the faster routines
                        {RUQ_PIXEL_BGR444, RUQ_PIXEL_RGB888}};
  std::mt19937 random(5);
  for (const Pair& pair : pairs) {
    Image source(9, 7, pair.from, 2);
    source.randomise(random);
    for (int32_t rotation = 0; rotation < 4; rotation++) {
      bool odd = rotation & 1;
      int32_t turnedWidth = odd ? 7 : 9, turnedHeight = odd ? 9 : 7;
      for (int32_t scale = 1; scale <= 2; scale++) {
        int32_t width = turnedWidth * scale, height = turnedHeight * scale;
        Image whole(width, height, pair.to);
        pixelConvertGeneral(&source.desc, &whole.desc, rotation);
        for (const Rect& rect : rects) {
          SCOPED_TRACE(testing::Message() << "rect " << rect.x << ", " << rect.y << ", " << rect.width << " x "
                                          << rect.height << " rotation " << rotation << " scale " << scale);
          Image destination(width, height, pair.to, 4);
          EXPECT_EQ(pixelConvertRect(&source.desc, &destination.desc, rotation, rect.x, rect.y, rect.width,
                                     rect.height),
                    0);
          EXPECT_TRUE(destination.outsideUntouched());
          for (int32_t row = 0; row < height; row++) {
            for (int32_t column = 0; column < width; column++) {
              int32_t x, y;
              pixeltest::sourceOf(9, 7, rotation, width, height, column, row, &x, &y);
              bool inside = int64_t(x) >= rect.x && int64_t(x) < int64_t(rect.x) + rect.width &&
                            int64_t(y) >= rect.y && int64_t(y) < int64_t(rect.y) + rect.height;
              uint32_t untouched = 0;
              memset(&untouched, pixeltest::kUntouched, size_t(pixelBytes(pair.to)));
              ASSERT_EQ(destination.get(column, row), inside ? whole.get(column, row) : untouched)
                  << "at " << column << ", " << row;
            }
          }
        }
      }
    }
  }
}

TEST(PixelConvertRect, LeftEdgeMinusOneConvertsTheWholeSurface) {
  std::mt19937 random(6);
  Image source(5, 4, RUQ_PIXEL_RGB565);
  source.randomise(random);
  for (int32_t rotation = 0; rotation < 4; rotation++) {
    int32_t width = rotation & 1 ? 4 : 5, height = rotation & 1 ? 5 : 4;
    Image whole(width, height, RUQ_PIXEL_RGB666), rect(width, height, RUQ_PIXEL_RGB666);
    pixelConvertSurface(&source.desc, &whole.desc, rotation);
    pixelConvertRect(&source.desc, &rect.desc, rotation, -1, 3, 0, 0);
    EXPECT_TRUE(rect.samePixels(whole)) << "rotation " << rotation;
  }
}

// Under pixel doubling the marked rectangle (10, 10)-(20, 20) is the device
// rectangle (20, 20)-(40, 40).
TEST(PixelConvertRect, DoublingDoublesTheLandingPart) {
  std::mt19937 random(7);
  Image source(40, 30, RUQ_PIXEL_RGB565);
  source.randomise(random);
  Image destination(80, 60, RUQ_PIXEL_XRGB8888), whole(80, 60, RUQ_PIXEL_XRGB8888);
  pixelConvertSurface(&source.desc, &whole.desc, 0);
  pixelConvertRect(&source.desc, &destination.desc, 0, 10, 10, 10, 10);
  for (int32_t y = 0; y < 60; y++) {
    for (int32_t x = 0; x < 80; x++) {
      bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
      ASSERT_EQ(destination.get(x, y), inside ? whole.get(x, y) : 0xC3C3C3C3u) << "at " << x << ", " << y;
    }
  }
}

// A destination smaller than the turned source, and not twice it, takes the
// rectangle's pixels one to one where they land inside it, and nothing past
// its edges.
TEST(PixelConvertRect, SmallerDestinationKeepsWhatFits) {
  std::mt19937 random(8);
  Image source(8, 6, RUQ_PIXEL_RGB565);
  source.randomise(random);
  for (int32_t rotation = 0; rotation < 4; rotation++) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotation);
    Image destination(5, 4, RUQ_PIXEL_XRGB8888, 4);
    pixelConvertRect(&source.desc, &destination.desc, rotation, 0, 0, 8, 6);
    EXPECT_TRUE(destination.outsideUntouched());
    bool odd = rotation & 1;
    int32_t turnedWidth = odd ? 6 : 8, turnedHeight = odd ? 8 : 6;
    for (int32_t row = 0; row < 4; row++) {
      for (int32_t column = 0; column < 5; column++) {
        int32_t x, y;  // one to one: the source pixel as in a destination of the turned size
        pixeltest::sourceOf(8, 6, rotation, turnedWidth, turnedHeight, column, row, &x, &y);
        ASSERT_EQ(destination.get(column, row),
                  pixeltest::converted(source.get(x, y), RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888))
            << "at " << column << ", " << row;
      }
    }
  }
}

// The landing rectangle is where pixelConvertRect really writes: the box
// around every destination pixel it changed, turned and doubled.
TEST(PixelConvertRect, LandingRectIsWhereTheRectangleIsWritten) {
  struct Case {
    int32_t x, y, width, height;
  } cases[] = {{0, 0, 8, 6}, {1, 2, 3, 2}, {5, 0, 3, 6}, {-2, -1, 4, 3}, {6, 4, 9, 9}};
  for (int32_t rotation = 0; rotation < 4; rotation++) {
    for (int32_t scale = 1; scale <= 2; scale++) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << rotation << " scale " << scale << " rect " << c.x << ", "
                                        << c.y << ", " << c.width << " x " << c.height);
        Image source(8, 6, RUQ_PIXEL_RGB565);
        for (int32_t y = 0; y < 6; y++)
          for (int32_t x = 0; x < 8; x++) source.set(x, y, 0);
        int32_t width = (rotation & 1 ? 6 : 8) * scale, height = (rotation & 1 ? 8 : 6) * scale;
        Image destination(width, height, RUQ_PIXEL_XRGB8888);
        const uint32_t untouched = destination.get(0, 0);
        pixelConvertRect(&source.desc, &destination.desc, rotation, c.x, c.y, c.width, c.height);
        int32_t left = width, top = height, right = 0, bottom = 0;
        for (int32_t y = 0; y < height; y++) {
          for (int32_t x = 0; x < width; x++) {
            if (destination.get(x, y) == untouched) continue;
            left = std::min(left, x), top = std::min(top, y);
            right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
          }
        }
        PixelRect landing;
        ASSERT_TRUE(pixelLandingRect(&source.desc, &destination.desc, rotation, c.x, c.y, c.width, c.height, &landing));
        EXPECT_EQ(landing.x, left);
        EXPECT_EQ(landing.y, top);
        EXPECT_EQ(landing.width, right - left);
        EXPECT_EQ(landing.height, bottom - top);
      }
    }
  }
  Image source(8, 6, RUQ_PIXEL_RGB565), destination(8, 6, RUQ_PIXEL_RGB565);
  PixelRect landing;
  EXPECT_FALSE(pixelLandingRect(&source.desc, &destination.desc, 0, 9, 0, 2, 2, &landing)) << "outside the source";
  EXPECT_EQ(landing.width, 0);
}

}  // namespace
