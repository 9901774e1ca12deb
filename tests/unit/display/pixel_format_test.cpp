// Pixel type codes, packing and unpacking, against values worked out by hand
// from the field layouts.
#include <gtest/gtest.h>

#include "display/pixel.h"
#include "pixel_fixture.h"

namespace {

using pixeltest::kAllTypes;

TEST(PixelType, CodesDecodeToTheirSizeAndAreTheOnlyValidOnes) {
  struct Case {
    ruqPixelType type;
    int32_t bytes;
    bool valid;
  };
  const Case cases[] = {
      {RUQ_PIXEL_RGB444, 2, true},    {RUQ_PIXEL_RGB565, 2, true},    {RUQ_PIXEL_RGB555, 2, true},
      {RUQ_PIXEL_RGB5551, 2, true},   {RUQ_PIXEL_RGB888, 3, true},    {RUQ_PIXEL_RGB666, 4, true},
      {RUQ_PIXEL_XRGB8888, 4, true},  {RUQ_PIXEL_RGBX8888, 4, true},  {RUQ_PIXEL_BGR444, 2, true},
      {RUQ_PIXEL_BGR565, 2, true},    {RUQ_PIXEL_BGR555, 2, true},    {RUQ_PIXEL_BGR5551, 2, true},
      {RUQ_PIXEL_BGR888, 3, true},    {RUQ_PIXEL_BGR666, 4, true},    {RUQ_PIXEL_XBGR8888, 4, true},
      {RUQ_PIXEL_BGRX8888, 4, true},
      {0x424, 2, false},  // layout 4 in two bytes
      {0x446, 4, false},  // layout 6 in four bytes
      {0x411, 1, false},  {0x455, 0, false},  {0x465, 0, false}, {0x475, 0, false},
      {0x405, 0, false},  {0x022, 2, false},  // no order bit
      {0xC22, 2, false},  {0x420, 2, false},  {0x428, 2, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type);
    EXPECT_EQ(pixelBytes(c.type), c.bytes);
    EXPECT_EQ(pixelTypeValid(c.type), c.valid);
  }
}

// The colour r = 0xA5, g = 0x3C, b = 0xF0 in every type: red 10100101,
// green 00111100, blue 11110000, so each field shows which bits it kept.
TEST(PixelPack, KeepsTheTopBitsInEachTypesFields) {
  struct Case {
    ruqPixelType type;
    int32_t r, g, b;
    uint32_t packed;
  };
  const Case cases[] = {
      {RUQ_PIXEL_RGB444, 0xA5, 0x3C, 0xF0, 0x0A3F},       {RUQ_PIXEL_BGR444, 0xA5, 0x3C, 0xF0, 0x0F3A},
      {RUQ_PIXEL_RGB565, 0xA5, 0x3C, 0xF0, 0xA1FE},       {RUQ_PIXEL_BGR565, 0xA5, 0x3C, 0xF0, 0xF1F4},
      {RUQ_PIXEL_RGB555, 0xA5, 0x3C, 0xF0, 0xD0FE},       {RUQ_PIXEL_BGR555, 0xA5, 0x3C, 0xF0, 0xF8F4},
      {RUQ_PIXEL_RGB5551, 0xA5, 0x3C, 0xF0, 0xA1FC},      {RUQ_PIXEL_BGR5551, 0xA5, 0x3C, 0xF0, 0xF1E8},
      {RUQ_PIXEL_RGB888, 0xA5, 0x3C, 0xF0, 0xFFA53CF0},   {RUQ_PIXEL_BGR888, 0xA5, 0x3C, 0xF0, 0xFFF03CA5},
      {RUQ_PIXEL_RGB666, 0xA5, 0x3C, 0xF0, 0xFF0293FC},   {RUQ_PIXEL_BGR666, 0xA5, 0x3C, 0xF0, 0xFF03C3E9},
      {RUQ_PIXEL_XRGB8888, 0xA5, 0x3C, 0xF0, 0xFFA53CF0}, {RUQ_PIXEL_XBGR8888, 0xA5, 0x3C, 0xF0, 0xFFF03CA5},
      {RUQ_PIXEL_RGBX8888, 0xA5, 0x3C, 0xF0, 0xA53CF0FF}, {RUQ_PIXEL_BGRX8888, 0xA5, 0x3C, 0xF0, 0xF03CA5FF},
      // Orange and white, whose values the surface's callers are told.
      {RUQ_PIXEL_RGB565, 255, 128, 0, 0xFC00},            {RUQ_PIXEL_RGB555, 255, 128, 0, 0xFE00},
      {RUQ_PIXEL_BGRX8888, 255, 128, 0, 0x0080FFFF},      {RUQ_PIXEL_RGB565, 255, 255, 255, 0xFFFF},
      {RUQ_PIXEL_RGB555, 255, 255, 255, 0xFFFF},          {RUQ_PIXEL_RGB5551, 255, 255, 255, 0xFFFE},
      // Black still sets the spare bits.
      {RUQ_PIXEL_RGB555, 0, 0, 0, 0x8000},                {RUQ_PIXEL_RGBX8888, 0, 0, 0, 0xFF},
      {RUQ_PIXEL_RGB666, 0, 0, 0, 0xFF000000},            {RUQ_PIXEL_RGB444, 255, 255, 255, 0x0FFF},
      // Codes without a layout or an order pack everything to 0.
      {0x420, 255, 255, 255, 0},                          {0x428, 255, 255, 255, 0},
      {0x42F, 255, 255, 255, 0},                          {0x022, 255, 255, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type << " colour " << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(pixelPack(c.type, c.r, c.g, c.b), c.packed);
  }
}

TEST(PixelUnpack, MovesEachFieldToTheTopOfItsComponentWithoutReplication) {
  struct Case {
    ruqPixelType type;
    uint32_t value;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {RUQ_PIXEL_RGB565, 0xFFFF, 0xF8, 0xFC, 0xF8},      {RUQ_PIXEL_RGB565, 0xA1FE, 0xA0, 0x3C, 0xF0},
      {RUQ_PIXEL_BGR565, 0xF1F4, 0xA0, 0x3C, 0xF0},      {RUQ_PIXEL_RGB444, 0x0A3F, 0xA0, 0x30, 0xF0},
      {RUQ_PIXEL_BGR444, 0x0F3A, 0xA0, 0x30, 0xF0},      {RUQ_PIXEL_RGB555, 0xD0FE, 0xA0, 0x38, 0xF0},
      {RUQ_PIXEL_RGB5551, 0xA1FC, 0xA0, 0x38, 0xF0},     {RUQ_PIXEL_BGR5551, 0xF1E8, 0xA0, 0x38, 0xF0},
      {RUQ_PIXEL_RGB666, 0xFF0293FC, 0xA4, 0x3C, 0xF0},  {RUQ_PIXEL_BGR666, 0xFF03C3E9, 0xA4, 0x3C, 0xF0},
      {RUQ_PIXEL_RGB888, 0xA53CF0, 0xA5, 0x3C, 0xF0},    {RUQ_PIXEL_BGR888, 0xF03CA5, 0xA5, 0x3C, 0xF0},
      {RUQ_PIXEL_RGBX8888, 0xA53CF0FF, 0xA5, 0x3C, 0xF0}, {RUQ_PIXEL_BGRX8888, 0xF03CA5FF, 0xA5, 0x3C, 0xF0},
      // The spare bits do not matter.
      {RUQ_PIXEL_RGB555, 0x50FE, 0xA0, 0x38, 0xF0},      {RUQ_PIXEL_RGB5551, 0xA1FD, 0xA0, 0x38, 0xF0},
      {RUQ_PIXEL_XRGB8888, 0x00A53CF0, 0xA5, 0x3C, 0xF0}, {RUQ_PIXEL_RGBX8888, 0xA53CF000, 0xA5, 0x3C, 0xF0},
      {RUQ_PIXEL_RGB444, 0xFA3F, 0xA0, 0x30, 0xF0},      {RUQ_PIXEL_RGB666, 0x00FFFFFF, 0xFC, 0xFC, 0xFC},
      // Nothing to read in a code without a layout or an order.
      {0x420, 0xFFFF, 0, 0, 0},                          {0x022, 0xFFFF, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << c.type << " value 0x" << c.value);
    PixelColour colour = pixelUnpack(c.type, c.value);
    EXPECT_EQ(colour.r, c.r);
    EXPECT_EQ(colour.g, c.g);
    EXPECT_EQ(colour.b, c.b);
  }
}

// Every type keeps exactly the top bits of each component that its fields
// hold: packing then unpacking any colour gives the colour truncated to them.
TEST(PixelPack, UnpackGivesTheColourTruncatedToTheFieldWidths) {
  auto widths = [](ruqPixelType type, int32_t* red, int32_t* green, int32_t* blue) {
    switch (pixelLayout(type)) {
      case 1: *red = 4, *green = 4, *blue = 4; break;
      case 2: *red = 5, *green = 6, *blue = 5; break;
      case 3:
      case 6: *red = 5, *green = 5, *blue = 5; break;
      case 4: *red = 6, *green = 6, *blue = 6; break;
      default: *red = 8, *green = 8, *blue = 8; break;
    }
  };
  std::mt19937 random(7);
  for (ruqPixelType type : kAllTypes) {
    int32_t red, green, blue;
    widths(type, &red, &green, &blue);
    for (int32_t sample = 0; sample < 200; sample++) {
      uint32_t colour = random();
      int32_t r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
      PixelColour back = pixelUnpack(type, pixelPack(type, r, g, b));
      ASSERT_EQ(back.r, r & (0xFF << (8 - red)) & 0xFF) << std::hex << "type 0x" << type;
      ASSERT_EQ(back.g, g & (0xFF << (8 - green)) & 0xFF) << std::hex << "type 0x" << type;
      ASSERT_EQ(back.b, b & (0xFF << (8 - blue)) & 0xFF) << std::hex << "type 0x" << type;
    }
  }
}

}  // namespace
