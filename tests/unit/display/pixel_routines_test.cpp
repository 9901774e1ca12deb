// The faster routines, row by row of their table, against the general
// routine on random images of odd sizes, and the choice made once for a
// mapping.
#include <gtest/gtest.h>

#include "display/pixel.h"
#include "display/pixel_routines.h"
#include "pixel_fixture.h"

namespace {

using pixeltest::Image;

// Pixel dimensions before any turn or scale in the first test, and of the destination as it stands
// in the second.
struct Size {
  int32_t width, height;
};
// Widths such as 15, 16, 17, 31, 33 and 47 fall on and around multiples of 16, so a loop that
// works in blocks meets whole blocks as well as short and left-over ends.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {15, 1}, {16, 2}, {17, 3}, {31, 5}, {33, 2}, {3, 33}, {47, 4}, {37, 10}};

// Both tables: the one in use (hand-written loops in the ARM build) and the
// C loops alone.
const PixelRoutineRow* const kTables[] = {pixelRoutines, pixelRoutinesPortable};

// Each row takes every job of its sizes whose rows start on pixel words,
// also where a 16-bit row starts between words, and gives exactly the
// general routine's pixels; it declines a row that starts inside a pixel
// word, touching nothing.
TEST(PixelRoutines, EveryRowGivesTheGeneralRoutinesPixels) {
  // The fixed seed repeats the same images on each run. The generator is shared by the whole loop,
  // so adding or reordering cases changes the images of those that follow.
  std::mt19937 random(11);
  for (const PixelRoutineRow* table : kTables) {
    for (int32_t index = 0; index < pixelRoutineCount; index++) {
      const PixelRoutineRow& row = table[index];
      int32_t sourceBytes = pixelBytes(row.source), destinationBytes = pixelBytes(row.destination);
      for (int32_t rotation = 0; rotation < 4; rotation++) {
        // Bit n of the mask stands for n quarter turns: a mask of 5 would take rotations 0 and 2
        // and skip 1 and 3.
        if (!(row.rotations >> rotation & 1)) continue;
        for (int32_t scale = 1; scale <= (row.sizes == PIXEL_SIZES_EQUAL_OR_TWICE ? 2 : 1); scale++) {
          for (const Size& size : kSizes) {
            for (int32_t sourceOffset : {0, 2}) {
              for (int32_t destinationOffset : {0, 2}) {
                SCOPED_TRACE(testing::Message() << row.name << (table == pixelRoutines ? "" : " (C loops)")
                                                << ", rotation " << rotation << ", scale " << scale << ", "
                                                << size.width << " x " << size.height << ", offsets "
                                                << sourceOffset << " and " << destinationOffset);
                // An odd number of quarter turns swaps the sides: a 17 x 3 source at rotation 1
                // and scale 1 needs a 3 x 17 destination.
                bool odd = rotation & 1;
                int32_t width = (odd ? size.height : size.width) * scale;
                int32_t height = (odd ? size.width : size.height) * scale;
                // Padding of three pixels: a 16-bit row's start moves between
                // words from one row to the next.
                Image source(size.width, size.height, row.source, 3 * sourceBytes, sourceOffset);
                source.randomise(random);
                Image fast(width, height, row.destination, 3 * destinationBytes, destinationOffset);
                Image general(width, height, row.destination, 3 * destinationBytes, destinationOffset);
                // An offset of 2 is a whole 16-bit pixel but only part of a 3- or 4-byte one. From
                // RGB565 to XRGB8888, offsets 2 and 0 are taken, while 0 and 2 are declined.
                bool takes = sourceOffset % sourceBytes == 0 && destinationOffset % destinationBytes == 0;
                ASSERT_EQ(row.routine(&source.desc, &fast.desc, rotation), takes);
                EXPECT_TRUE(fast.outsideUntouched());
                if (!takes) {
                  // With a width of 0 no byte counts as a pixel, so the next check covers the
                  // whole buffer and shows that the declined call wrote no pixels either.
                  fast.desc.width = 0;
                  EXPECT_TRUE(fast.outsideUntouched());
                  continue;
                }
                pixelConvertGeneral(&source.desc, &general.desc, rotation);
                EXPECT_TRUE(fast.samePixels(general));
              }
            }
          }
        }
      }
    }
  }
}

// Other sizes and other rotations are not a row's: it declines and writes
// nothing, and pixelConvertSurface then scales through the general routine.
TEST(PixelRoutines, RowsDeclineSizesAndTurnsNotTheirOwn) {
  std::mt19937 random(12);
  for (const PixelRoutineRow* table : kTables) {
    for (int32_t index = 0; index < pixelRoutineCount; index++) {
      const PixelRoutineRow& row = table[index];
      // No padding and no offset here, so a refusal comes from the size or the turn and not from
      // where a row starts.
      Image source(5, 3, row.source);
      source.randomise(random);
      for (int32_t rotation = 0; rotation < 4; rotation++) {
        bool odd = rotation & 1;
        int32_t width = odd ? 3 : 5, height = odd ? 5 : 3;
        // For an unturned 5 x 3 source these are 6 x 3, 5 x 4, 10 x 3, 11 x 6, 4 x 2, 10 x 6 and 5
        // x 3. The last two are wrong only for some rows or rotations, which the test below sorts
        // out.
        Size wrong[] = {{width + 1, height}, {width, height + 1}, {2 * width, height}, {2 * width + 1, 2 * height},
                        {width - 1, height - 1}, {2 * width, 2 * height}, {width, height}};
        for (const Size& size : wrong) {
          bool own = (row.rotations >> rotation & 1) &&
                     ((size.width == width && size.height == height) ||
                      (row.sizes == PIXEL_SIZES_EQUAL_OR_TWICE && size.width == 2 * width &&
                       size.height == 2 * height));
          if (own) continue;
          SCOPED_TRACE(testing::Message() << row.name << ", rotation " << rotation << ", " << size.width << " x "
                                          << size.height);
          Image destination(size.width, size.height, row.destination);
          EXPECT_FALSE(row.routine(&source.desc, &destination.desc, rotation));
          destination.desc.width = 0;
          EXPECT_TRUE(destination.outsideUntouched());
          // The width must be back before converting: samePixels compares desc.width pixels per
          // row, so at 0 it would pass whatever was written.
          destination.desc.width = size.width;
          Image general(size.width, size.height, row.destination);
          pixelConvertSurface(&source.desc, &destination.desc, rotation);
          pixelConvertGeneral(&source.desc, &general.desc, rotation);
          EXPECT_TRUE(destination.samePixels(general));
        }
      }
    }
  }
}

TEST(PixelConverter, ChoosesOnceAndConvertsAsTheRectangleRoutine) {
  struct Case {
    ruqPixelType from, to;
    int32_t rotation, scale;
    // Whether a table routine is expected; otherwise the converter's routine must stay null.
    bool fast;
  };
  // The last case asks for rotation 4, which has to find the same row as rotation 0.
  const Case cases[] = {
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 0, 1, true},  {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 0, 2, true},
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 1, 1, true},  {RUQ_PIXEL_RGB565, RUQ_PIXEL_XBGR8888, 3, 1, true},
      {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888, 1, 2, false}, {RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, 0, 2, true},
      {RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGB565, 2, 1, true},  {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB565, 0, 2, false},
      {RUQ_PIXEL_BGR444, RUQ_PIXEL_RGB888, 1, 1, false},   {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB5551, 4, 1, true},
  };
  struct Rect {
    int32_t x, y, width, height;
  };
  // An x of -1 asks for the whole surface, as the comparison with pixelConvertSurface at the end
  // relies on. The last entry names the final pixel of a 13 x 11 surface.
  const Rect rects[] = {{-1, 0, 0, 0}, {3, 2, 7, 5}, {0, 0, 1, 11}, {12, 10, 1, 1}};
  std::mt19937 random(13);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.from << " to 0x" << c.to << std::dec << " rotation "
                                    << c.rotation << " scale " << c.scale);
    PixelConverter converter;
    pixelConverterChoose(&converter, c.from, c.to, c.rotation, c.scale);
    EXPECT_EQ(converter.routine != nullptr, c.fast);
    if (c.fast) {
      const PixelRoutineRow* row = pixelRoutineFind(pixelRoutines, c.from, c.to, c.rotation);
      // Stops the test here on null, since the row is dereferenced next.
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(converter.routine, row->routine);
      EXPECT_STREQ(converter.name, row->name);
    }
    int32_t rotation = c.rotation & 3;
    // Two bytes of padding give 13 four-byte pixels a pitch of 54, so every second row starts
    // between 4-byte words; the result must match the reference there too.
    Image source(13, 11, c.from, 2);
    source.randomise(random);
    int32_t width = (rotation & 1 ? 11 : 13) * c.scale, height = (rotation & 1 ? 13 : 11) * c.scale;
    for (const Rect& rect : rects) {
      // Both start filled with the same byte and are compared over their full size, so a pixel
      // written by only one of them, outside the rectangle as well, shows up as a difference.
      Image run(width, height, c.to, 2), reference(width, height, c.to, 2);
      pixelConverterRun(&converter, &source.desc, &run.desc, rect.x, rect.y, rect.width, rect.height);
      pixelConvertRect(&source.desc, &reference.desc, rotation, rect.x, rect.y, rect.width, rect.height);
      EXPECT_TRUE(run.samePixels(reference)) << "rect at " << rect.x << ", " << rect.y;
      EXPECT_TRUE(run.outsideUntouched());
    }
    // Surfaces of other types than chosen for are still converted right.
    Image other(13, 11, RUQ_PIXEL_BGR555);
    other.randomise(random);
    Image run(width, height, c.to), reference(width, height, c.to);
    // The converter still holds the choice made for c.from, and no case has BGR555 as its source,
    // so a correct result depends on the type in the surface itself.
    pixelConverterRun(&converter, &other.desc, &run.desc, -1, 0, 0, 0);
    pixelConvertSurface(&other.desc, &reference.desc, rotation);
    EXPECT_TRUE(run.samePixels(reference));
  }
}

}  // namespace
