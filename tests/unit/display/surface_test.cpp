// The surface headless: formats and buffers, the dirty rectangle, the blit
// and orientation callbacks, properties and the settings of a module.
#include "surface_fixture.h"

#include "config/store.h"
#include "core/callbacks.h"
#include "memory/memory.h"
#include "platform/pdl.h"

namespace {

// Exercises the surface on a 320 x 480 RGB565 device held in memory. The usual path is that
// ruqSurfaceSetFormat or a setting chooses the application's buffer, drawPicture fills it,
// ruqSurfacePresent converts it and expectDeviceShows reads the device buffer back. Settings take
// effect through surfaceConfigureForApp, so they are stored before it. Several tests compare
// buffer addresses to learn whether the application draws on the device itself, on a reused host
// buffer or on a new one. Callbacks record into globals that outlive the fixture, so tests reset
// what they count. The table holds eight layouts in both colour orders.
const ruqPixelType kAllTypes[] = {
    RUQ_PIXEL_RGB444,   RUQ_PIXEL_RGB565,   RUQ_PIXEL_RGB555,   RUQ_PIXEL_RGB5551, RUQ_PIXEL_RGB888,  RUQ_PIXEL_RGB666,
    RUQ_PIXEL_XRGB8888, RUQ_PIXEL_RGBX8888, RUQ_PIXEL_BGR444,   RUQ_PIXEL_BGR565,  RUQ_PIXEL_BGR555,  RUQ_PIXEL_BGR5551,
    RUQ_PIXEL_BGR888,   RUQ_PIXEL_BGR666,   RUQ_PIXEL_XBGR8888, RUQ_PIXEL_BGRX8888};

class Headless : public SurfaceFixture {
 protected:
  void SetUp() override { startSurface(true); }
};

TEST_F(Headless, StartsAs320By480Rgb565DrawnOnTheDeviceItself) {
  // Properties 0 to 3 are the application surface's width, height, pitch and type; 4 to 7 give the
  // same for the device. The pitch is 320 * 2 = 640.
  EXPECT_EQ(prop(0), 320);
  EXPECT_EQ(prop(1), 480);
  EXPECT_EQ(prop(2), 640);
  EXPECT_EQ(prop(3), int32_t(RUQ_PIXEL_RGB565));
  EXPECT_EQ(prop(4), 320);
  EXPECT_EQ(prop(5), 480);
  EXPECT_EQ(prop(6), int32_t(RUQ_PIXEL_RGB565));
  EXPECT_EQ(prop(7), 640);
  // With the device's type and pitch and no turn, no host buffer stands between the two.
  EXPECT_EQ(ruqSurfaceGetPixels(), surfaceDeviceBuffer().pixels);
  EXPECT_NE(ruqSurfaceGetPixels(), nullptr);
  int32_t width = 0, height = 0;
  configSurfaceSize(&width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 480);
}

TEST_F(Headless, EverySurfaceTypeIsAcceptedAndShownInEveryDirection) {
  for (ruqPixelType type : kAllTypes) {
    for (int32_t direction = 0; direction <= 4; direction++) {
      SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << type << " direction " << direction);
      ASSERT_EQ(ruqSurfaceSetFormat(type, 0, nullptr, direction), 0);
      ruqSurfaceDesc app = appSurface();
      // Directions 1 and 3 swap width and height. Direction 4, the native one, has the layout of
      // 0, hence the % 4 further down.
      bool turned = direction == 1 || direction == 3;
      EXPECT_EQ(app.width, turned ? 480 : 320);
      EXPECT_EQ(app.height, turned ? 320 : 480);
      // A pitch of 0 asks for rows without padding: turned RGB888 gets 480 * 3 = 1440 bytes.
      EXPECT_EQ(app.pitch, app.width * pixelBytes(type));
      EXPECT_EQ(app.pixelType, type);
      EXPECT_EQ(prop(8), direction);
      drawPicture(app);
      // Wipes the previous round's frame, so that a present that did nothing is not taken for a
      // good one.
      clearDevice();
      EXPECT_EQ(ruqSurfacePresent(), 0);
      expectDeviceShows(app, direction % 4);
    }
  }
}

TEST_F(Headless, BadTypesDirectionsAndPitchesChangeNothing) {
  // Starts from a turned surface in another type, so that a refused call that still changed
  // something shows up in the description or in property 8.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 1), 0);
  ruqSurfaceDesc before = appSurface();
  struct Case {
    ruqPixelType type;
    int32_t pitch;
    int32_t direction;
  };
  // The pitch is judged against the width after the turn: XRGB8888 in direction 1 has rows of 480
  // * 4 = 1920 bytes, and 1922 is long enough but no multiple of 4.
  const Case cases[] = {
      {0x424, 0, 0},                     // a 2-byte layout 4
      {0x446, 0, 0},                     // layout 6 in 4 bytes
      {0, 0, 0},
      {0x22, 0, 0},                      // no order bit
      {0xC22, 0, 0},                     // both order bits
      {RUQ_PIXEL_RGB565 | 0x1000, 0, 0},
      {RUQ_PIXEL_RGB565, 0, 5},
      {RUQ_PIXEL_RGB565, 0, -1},
      {RUQ_PIXEL_RGB565, 2 * 320 + 1, 0},  // not a whole number of pixels
      {RUQ_PIXEL_RGB565, 2 * 320 - 2, 0},  // shorter than a row
      {RUQ_PIXEL_RGB565, -640, 0},
      {RUQ_PIXEL_XRGB8888, 4 * 480 + 2, 1},
      {RUQ_PIXEL_RGB888, 3 * 320 + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << std::dec << " pitch " << c.pitch
                                    << " direction " << c.direction);
    EXPECT_EQ(ruqSurfaceSetFormat(c.type, c.pitch, nullptr, c.direction), 1);
    EXPECT_EQ(ruqSurfaceGetError(), ERR_PARAM);
    ruqSurfaceDesc after = appSurface();
    // Compares the whole description at once, the pixel pointer included: a refused call may not
    // swap the buffer either.
    EXPECT_EQ(memcmp(&after, &before, sizeof before), 0);
    EXPECT_EQ(prop(8), 1);
  }
  // A pitch that is a multiple of 3 but not of 2 or 4 suits only RGB888.
  EXPECT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB888, 3 * 321, nullptr, 0), 0);
}

TEST_F(Headless, AWiderPitchIsKeptByTheHostBufferAndPresented) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 2 * 320 + 64, nullptr, 0), 0);
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.pitch, 704);
  // The type and direction match the device, but 704 bytes a row do not match its 640, so the
  // surface needs a buffer of its own.
  EXPECT_NE(app.pixels, surfaceDeviceBuffer().pixels);
  drawPicture(app);
  // The padding of each row belongs to the application: clearing and
  // presenting leave it alone.
  for (int32_t y = 0; y < app.height; y++) memset(static_cast<uint8_t*>(app.pixels) + y * 704 + 640, 0xA5, 64);
  ruqSurfacePresent();
  expectDeviceShows(app, 0);
  surfaceClear(0x11);
  for (int32_t y = 0; y < app.height; y++) {
    const uint8_t* row = static_cast<const uint8_t*>(app.pixels) + y * 704;
    // Byte 639 ends the last pixel and byte 640 starts the padding, so these four reads catch a
    // fill that stops short or runs over.
    ASSERT_EQ(row[0], 0x11);
    ASSERT_EQ(row[639], 0x11);
    ASSERT_EQ(row[640], 0xA5);
    ASSERT_EQ(row[703], 0xA5);
  }
}

TEST_F(Headless, AnApplicationBufferIsDrawnFromAndTheHostBufferWaitsForReuse) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  void* hostBuffer = ruqSurfaceGetPixels();
  // Rows of 330 pixels leave 10 unused after the 320 visible ones. The surface uses this memory in
  // place, so the vector has to live until the format changes again.
  std::vector<uint32_t> own(480 * 330);
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XBGR8888, 330 * 4, own.data(), 0), 0);
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.pixels, own.data());
  EXPECT_EQ(app.pitch, 1320);
  EXPECT_EQ(app.width, 320);
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 0);
  // The retired host buffer comes back for its format.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  // The same address shows that the buffer was kept while the application's own one was in use.
  EXPECT_EQ(ruqSurfaceGetPixels(), hostBuffer);
}

TEST_F(Headless, SwitchingBetweenTwoFormatsKeepsBothBuffersAndWhatIsInThem) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  ruqSurfaceDesc first = appSurface();
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 0, nullptr, 0), 0);
  ruqSurfaceDesc second = appSurface();
  ASSERT_NE(first.pixels, second.pixels);
  // XRGB8888 is not the current format at this point; the write goes to the waiting buffer through
  // the address remembered above.
  writePixel(first, 5, 5, 0x00123456);
  writePixel(second, 7, 7, 0x0ABC);
  // A fresh buffer would come zero-filled: the marks show each one is reused.
  for (int round = 0; round < 4; round++) {
    ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
    EXPECT_EQ(ruqSurfaceGetPixels(), first.pixels);
    EXPECT_EQ(readPixel(first, 5, 5), 0x00123456u);
    ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 0, nullptr, 0), 0);
    EXPECT_EQ(ruqSurfaceGetPixels(), second.pixels);
    EXPECT_EQ(readPixel(second, 7, 7), 0x0ABCu);
  }
  // Drawing on the device in between retires nothing the host still needs.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 0), 0);
  // RGB565 without a turn needs no host buffer, so this step must not push out either of the two.
  EXPECT_EQ(ruqSurfaceGetPixels(), surfaceDeviceBuffer().pixels);
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 0, nullptr, 0), 0);
  EXPECT_EQ(ruqSurfaceGetPixels(), second.pixels);
  EXPECT_EQ(readPixel(second, 7, 7), 0x0ABCu);
}

TEST_F(Headless, AKeptBufferWithTooFewRowsIsNotTakenForATallerSurface) {
  // At one pitch, turned (320 rows) and then upright (480 rows): the first
  // buffer waits as the alternate but cannot hold the upright surface.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 2048, nullptr, 1), 0);
  // 2048 bytes hold a row of 480 as well as of 320 pixels, so the pitch alone cannot tell the two
  // sizes apart; the number of rows has to be compared too.
  void* turned = ruqSurfaceGetPixels();
  // A format in between makes the turned buffer the waiting one, which the next call then
  // considers for reuse.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 2048, nullptr, 0), 0);
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 2048, nullptr, 0), 0);
  ruqSurfaceDesc app = appSurface();
  EXPECT_NE(app.pixels, turned);
  // Every row is written: a buffer of 320 rows would fault on its guard page.
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 0);
}

TEST_F(Headless, ABufferTooLargeToAllocateFailsAndTheOldOneStaysDrawable) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  ruqSurfaceDesc before = appSurface();
  // The pitch is even and longer than a row, so it passes the checks that give ERR_PARAM. Times
  // 480 rows it comes to about a terabyte, and the allocation fails.
  EXPECT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0x7FFFFFF0, nullptr, 0), 1);
  EXPECT_EQ(ruqSurfaceGetError(), ERR_MEM);
  ruqSurfaceDesc after = appSurface();
  EXPECT_EQ(memcmp(&after, &before, sizeof before), 0);
  // The failed call left the old buffer current, and it must still take a whole picture and
  // present it.
  drawPicture(after);
  ruqSurfacePresent();
  expectDeviceShows(after, 0);
}

TEST_F(Headless, OnlyTheMarkedRectangleIsPresentedAndTheMarkGoesWithThePresent) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  ruqSurfaceDesc app = appSurface();
  drawPicture(app);
  ruqSurfaceDesc device = surfaceDeviceBuffer();
  // Finds the bounding box of the pixels that are not zero, with x1 and y1 one past the last. It
  // means something only after clearDevice. If nothing changed, x0 and y0 stay at INT32_MAX and x1
  // and y1 at -1.
  auto changedArea = [&](int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    *x0 = *y0 = INT32_MAX;
    *x1 = *y1 = -1;
    for (int32_t y = 0; y < device.height; y++)
      for (int32_t x = 0; x < device.width; x++)
        if (readPixel(device, x, y) != 0) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x + 1), *y1 = std::max(*y1, y + 1);
        }
  };
  struct Case {
    // Each mark is x, y, width, height; the expected box below is given by its corners.
    std::vector<std::vector<int32_t>> marks;
    int32_t x0, y0, x1, y1;
  };
  // Every XRGB8888 pixel has its top byte set, black included, so the
  // changed area is exactly what was converted.
  const Case cases[] = {
      {{{-10, -10, 20, 20}}, 0, 0, 10, 10},
      {{{30, 40, 5, 6}, {100, 10, 2, 2}}, 30, 10, 102, 46},
      {{{310, 470, 50, 50}}, 310, 470, 320, 480},
      {{{50, 60, -10, -20}}, 40, 40, 50, 60},
  };
  for (const Case& c : cases) {
    clearDevice();
    // Marks add up to one box: (30, 40) sized 5 x 6 and (100, 10) sized 2 x 2 give x from 30 to
    // 102 and y from 10 to 46. Parts off the surface are cut away, and a negative size reaches
    // back: 50 with width -10 covers 40 to 50.
    for (const auto& m : c.marks) ruqSurfaceInvalidateRect(m[0], m[1], m[2], m[3]);
    ruqSurfacePresent();
    int32_t x0, y0, x1, y1;
    changedArea(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<int32_t>({x0, y0, x1, y1}), std::vector<int32_t>({c.x0, c.y0, c.x1, c.y1}));
  }
  // Nothing is marked after a present: the next one shows everything.
  clearDevice();
  ruqSurfacePresent();
  expectDeviceShows(app, 0);
}

// Shared between the test and onBlit. The address of blitCalls also serves as the user pointer, so
// the handler can check that it gets back what was registered.
int32_t blitCalls;
ruqSurfaceBlitInfo lastBlit;
int32_t blitAnswer;
int32_t onBlit(void* data, void* userData) {
  blitCalls++;
  // Copied, because the test looks at the block after the present has returned.
  lastBlit = *static_cast<ruqSurfaceBlitInfo*>(data);
  EXPECT_EQ(userData, &blitCalls);
  return blitAnswer;
}

TEST_F(Headless, ABlitHandlerThatDrewTheFrameSuppressesConversionOnlyWithoutTurnsOrDoubling) {
  ASSERT_EQ(ruqSurfaceRegisterCallback(RUQ_SURFACE_CB_BLIT, onBlit, &blitCalls), 0);
  struct Case {
    int32_t direction;
    int32_t answer;
    bool converted;
  };
  // An answer other than 0, -1 included, says that the handler drew the frame. It counts in
  // directions 0 and 4 only; with a turn the host converts whatever the answer.
  const Case cases[] = {{0, 1, false}, {0, 0, true}, {1, 1, true}, {2, 7, true}, {4, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " answer " << c.answer);
    ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, c.direction), 0);
    ruqSurfaceDesc app = appSurface();
    drawPicture(app);
    clearDevice();
    blitCalls = 0;
    blitAnswer = c.answer;
    ruqSurfacePresent();
    EXPECT_EQ(blitCalls, 1);
    ruqSurfaceDesc device = surfaceDeviceBuffer();
    EXPECT_EQ(memcmp(&lastBlit.source, &app, sizeof app), 0);
    // With a turn the handler is given the application's surface as its destination too, not the
    // device buffer.
    const ruqSurfaceDesc& expectedDestination = c.direction % 4 != 0 ? app : device;
    EXPECT_EQ(memcmp(&lastBlit.destination, &expectedDestination, sizeof device), 0);
    // The rectangle keeps the device's 320 x 480 even in direction 1, where the application
    // surface is 480 x 320.
    EXPECT_EQ(std::vector<int32_t>({lastBlit.x, lastBlit.y, lastBlit.width, lastBlit.height, lastBlit.reserved}),
              std::vector<int32_t>({0, 0, 320, 480, 0}));
    if (c.converted) {
      expectDeviceShows(app, c.direction % 4);
    } else {
      // The picture's colour at (100, 100) is (32, 32, 72), which is not zero in RGB565, so a zero
      // here means that nothing was converted.
      EXPECT_EQ(readPixel(device, 100, 100), 0u);
    }
  }
}

std::vector<ruqSurfaceOrientationInfo> turns;
int32_t onTurn(void* data, void*) {
  turns.push_back(*static_cast<ruqSurfaceOrientationInfo*>(data));
  return 0;
}

TEST_F(Headless, TurningTheDeviceReDerivesTheSurfaceAndTellsTheApplication) {
  turns.clear();
  ASSERT_EQ(ruqSurfaceRegisterCallback(RUQ_SURFACE_CB_ORIENTATION, onTurn, nullptr), 0);
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 0), 0);
  // Setting the orientation already in force is no turn and must not reach the callback.
  surfaceSetOrientation(0);
  EXPECT_TRUE(turns.empty());

  surfaceSetOrientation(1);
  ASSERT_EQ(turns.size(), 1u);
  // The block describes the surface after the turn: 480 x 320 with a pitch of 480 * 2 = 960.
  EXPECT_EQ(turns[0].turned, 1);
  EXPECT_EQ(std::vector<int32_t>({turns[0].width, turns[0].height, turns[0].orientation, turns[0].pitch}),
            std::vector<int32_t>({480, 320, 1, 960}));
  EXPECT_EQ(prop(11), 1);
  EXPECT_EQ(surfaceScreenRotation(), 1);
  ruqSurfaceDesc app = appSurface();
  EXPECT_NE(app.pixels, surfaceDeviceBuffer().pixels);
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 1);

  // Direction 3 in orientation 1 comes round to the device's own layout.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 3), 0);
  EXPECT_EQ(ruqSurfaceGetPixels(), surfaceDeviceBuffer().pixels);
  // Direction and orientation add up modulo 4: (3 + 1) % 4 = 0.
  EXPECT_EQ(surfaceScreenRotation(), 0);
  // The native direction never turns, whatever the orientation; input
  // still follows the device.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 4), 0);
  EXPECT_EQ(prop(0), 320);
  EXPECT_EQ(prop(1), 480);
  EXPECT_EQ(surfaceScreenRotation(), 1);
  // Changing the format never calls the orientation callback; the one entry is from the turn
  // above.
  EXPECT_EQ(turns.size(), 1u);
}

TEST_F(Headless, ATurnAsksForARepaintWhichPresentsOnce) {
  ASSERT_EQ(ruqSurfaceRegisterCallback(RUQ_SURFACE_CB_BLIT, onBlit, &blitCalls), 0);
  blitCalls = 0;
  // Without a request this does nothing. A turn leaves one request, and the first call after it
  // uses it up.
  surfaceRepaintIfAsked();
  EXPECT_EQ(blitCalls, 0);
  surfaceSetOrientation(2);
  surfaceRepaintIfAsked();
  EXPECT_EQ(blitCalls, 1);
  surfaceRepaintIfAsked();
  EXPECT_EQ(blitCalls, 1);
}

TEST_F(Headless, PropertiesAndColours) {
  EXPECT_EQ(prop(9), 0);
  EXPECT_EQ(prop(10), 1);
  EXPECT_EQ(prop(12), 320);
  EXPECT_EQ(prop(13), 480);
  // 13 is the last property. -1 is the answer to an unknown number, and the error tells why.
  for (int32_t property : {14, 100, -1, INT32_MIN}) {
    EXPECT_EQ(prop(property), -1) << property;
    EXPECT_EQ(ruqSurfaceGetError(), ERR_PARAM);
  }
  // Property 0 accepts a write, property 1 refuses one.
  EXPECT_EQ(ruqSurfaceSetInt(0, 5), 0);
  EXPECT_EQ(ruqSurfaceGetError(), 0);
  EXPECT_EQ(ruqSurfaceSetInt(1, 5), 1);
  EXPECT_EQ(ruqSurfaceGetError(), ERR_PARAM);

  struct Case {
    ruqPixelType type;
    int32_t r, g, b;
    uint32_t value;
  };
  // In RGB565 (255, 128, 0) gives 31 << 11 = 0xF800 plus 32 << 5 = 0x400, so 0xFC00. RGB555 gives
  // 0x7E00 and sets the unused top bit: 0xFE00. RGB5551 leaves its unused low bit clear, so white
  // is 0xFFFE.
  const Case cases[] = {
      {RUQ_PIXEL_RGB565, 255, 255, 255, 0xFFFF},   {RUQ_PIXEL_RGB555, 255, 255, 255, 0xFFFF},
      {RUQ_PIXEL_RGB5551, 255, 255, 255, 0xFFFE},  {RUQ_PIXEL_RGB565, 255, 128, 0, 0xFC00},
      {RUQ_PIXEL_RGB555, 255, 128, 0, 0xFE00},     {RUQ_PIXEL_BGRX8888, 255, 128, 0, 0x0080FFFF},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ruqSurfaceSetFormat(c.type, 0, nullptr, 0), 0);
    EXPECT_EQ(ruqSurfaceRGBToPixel(c.r, c.g, c.b), c.value) << std::hex << c.type;
  }
}

TEST_F(Headless, PixelDoublingHalvesWhatTheApplicationSeesAndShowsItTwiceAsLarge) {
  setting("SurfacePixelDouble", "1");
  surfaceConfigureForApp();
  EXPECT_EQ(prop(4), 160);
  EXPECT_EQ(prop(5), 240);
  // Property 12 answers 176 here, not the 160 that the application sees as the width.
  EXPECT_EQ(prop(12), 176);
  EXPECT_EQ(prop(13), 240);
  EXPECT_EQ(surfacePixelDoubling(), 1);
  // These two keep giving the real device's size, which doubling does not halve.
  EXPECT_EQ(surfaceDeviceWidth(), 320);
  EXPECT_EQ(surfaceDeviceHeight(), 480);
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.width, 160);
  EXPECT_EQ(app.height, 240);
  EXPECT_EQ(app.pixelType, RUQ_PIXEL_RGB565);
  // A 160 x 240 surface cannot lie on the 320 x 480 device, so doubling takes a host buffer even
  // in the device's own type.
  EXPECT_NE(app.pixels, surfaceDeviceBuffer().pixels);
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 0, 2);

  // A marked (10, 10)-(20, 20) updates the device's (20, 20)-(40, 40).
  clearDevice();
  ruqSurfaceInvalidateRect(10, 10, 10, 10);
  ruqSurfacePresent();
  ruqSurfaceDesc device = surfaceDeviceBuffer();
  for (int32_t y = 0; y < 480; y++)
    for (int32_t x = 0; x < 320; x++) {
      bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
      PixelColour c = colourAt(x / 2, y / 2);
      // Pixels outside the doubled mark must still be zero from the clear.
      uint32_t expected = inside ? pixelPack(RUQ_PIXEL_RGB565, c.r, c.g, c.b) : 0;
      ASSERT_EQ(readPixel(device, x, y), expected) << x << ", " << y;
    }

  // Turned and doubled: the blit block's destination is the source again.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 1), 0);
  app = appSurface();
  // The size is halved first and turned after: 320 x 480 becomes 160 x 240, then 240 x 160.
  EXPECT_EQ(app.width, 240);
  EXPECT_EQ(app.height, 160);
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 1, 2);
}

TEST_F(Headless, DoubleBufferingKeepsTheApplicationOffTheDeviceBuffer) {
  setting("DoubleBuffer", "1");
  surfaceConfigureForApp();
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.pixelType, RUQ_PIXEL_RGB565);
  EXPECT_EQ(app.pitch, 640);
  // Type, pitch and direction all match the device; only the setting keeps the two buffers apart.
  EXPECT_NE(app.pixels, surfaceDeviceBuffer().pixels);
  drawPicture(app);
  ruqSurfacePresent();
  expectDeviceShows(app, 0);
  // Out of the double buffer's format and back: the same double buffer.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 0), 0);
  EXPECT_EQ(ruqSurfaceGetPixels(), app.pixels);
}

TEST_F(Headless, FixedOrientationTurnsAPortraitDeviceAtOnce) {
  const PdlRecord& pdl = pdlRecord();
  // The record is a reference and changes under the test, so the count is copied now and later
  // checks look at the difference.
  int calls = pdl.orientationCalls;
  setting("FixScreenOrientation", "1");
  surfaceConfigureForApp();
  EXPECT_EQ(prop(11), 0);
  // The device is already upright, so the value 1 needs no call to the platform.
  EXPECT_EQ(pdl.orientationCalls, calls);

  setting("FixScreenOrientation", "2");
  surfaceConfigureForApp();
  EXPECT_EQ(prop(11), 1);
  EXPECT_EQ(pdl.orientationCalls, calls + 1);
  EXPECT_EQ(pdl.orientation, 3);
  EXPECT_EQ(prop(0), 480);
  EXPECT_EQ(prop(1), 320);
  // Device properties 17 and 18 are turned by the rotation now in force.
  EXPECT_EQ(surfaceTurnValue(0), 1);
  // The value and the rotation of 1 add modulo 4, so 3 comes round to 0.
  EXPECT_EQ(surfaceTurnValue(1), 2);
  EXPECT_EQ(surfaceTurnValue(3), 0);
}

TEST_F(Headless, ClearingFillsTheApplicationSurfaceAndTheSizeGoesWithTheDevice) {
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB888, 0, nullptr, 1), 0);
  ruqSurfaceDesc app = appSurface();
  surfaceClear(0x5A);
  // All three bytes of a pixel get the same value, so the colour order does not matter.
  for (int32_t y = 0; y < app.height; y++)
    for (int32_t x = 0; x < app.width; x++) ASSERT_EQ(readPixel(app, x, y), 0x5A5A5Au) << x << ", " << y;
  EXPECT_EQ(surfacePixelsAvailable(), 1);
  devicesStop(SW_SURFACE);
  // Starts at -1 to show that the stopped surface writes zeros instead of leaving the variables
  // alone.
  int32_t width = -1, height = -1;
  configSurfaceSize(&width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(surfacePixelsAvailable(), 0);
}

TEST_F(Headless, StoppingGivesBackEveryHostBuffer) {
  // Builds up three host buffers at once: the double buffer in RGB565, then XRGB8888, which waits
  // once the turned RGB444 surface becomes current.
  setting("DoubleBuffer", "1");
  surfaceConfigureForApp();
  void* doubleBuffer = ruqSurfaceGetPixels();
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XRGB8888, 0, nullptr, 0), 0);
  void* alternate = ruqSurfaceGetPixels();
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 0, nullptr, 1), 0);
  void* current = ruqSurfaceGetPixels();
  for (void* buffer : {doubleBuffer, alternate, current}) {
    // Each buffer must be found before the stop, or the null result after it would prove nothing.
    const GuardedBlock* block = guardedBlockFind(buffer);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->tag, "Surface");
  }
  devicesStop(SW_SURFACE);
  // The addresses are only looked up here; their memory is gone.
  for (void* buffer : {doubleBuffer, alternate, current}) EXPECT_EQ(guardedBlockFind(buffer), nullptr);
}

}  // namespace
