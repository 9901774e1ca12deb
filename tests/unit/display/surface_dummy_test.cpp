// The surface on SDL's dummy video driver: the mode is made on first need,
// frames reach the SDL screen's memory, and the window title.
#include "surface_fixture.h"

#include <string>

#include "config/store.h"

namespace {

// Follows a frame through three pieces of memory, the application's surface, the device buffer and
// SDL's own screen, and compares them row by row. SetUp starts the devices but makes no video
// mode, so a test stores its settings first, then calls surfaceConfigureForApp, and only then has
// a screen to read. Presenting carries the picture from the application's surface through the
// device buffer to the screen. The caption tests need no mode and read the title back from SDL.
class Dummy : public SurfaceFixture {
 protected:
  void SetUp() override { startSurface(false); }

  // Asks SDL again on each call, because the screen exists only once the mode is made. Without one
  // the description is zeroed and its pixels are null. The type is fixed here as RGB565, so
  // reading through it suits a 2-byte screen only.
  static ruqSurfaceDesc screenSurface() {
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!screen) return {};
    return {screen->w, screen->h, screen->pitch, RUQ_PIXEL_RGB565, screen->pixels};
  }
};

TEST_F(Dummy, TheSettingsSeeTheSizeOfTheModeToComeInSoftware) {
  EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
  EXPECT_EQ(prop(4), 0);
  // The settings ask for the size before the mode is made (the mode reads
  // them). The dummy driver knows no display size: the provisional one.
  int32_t width = 0, height = 0;
  configSurfaceSize(&width, &height);
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 208);
  // Asking for the size must not make the mode as a side effect.
  EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
  surfaceConfigureForApp();
  ASSERT_NE(SDL_GetVideoSurface(), nullptr);
  configSurfaceSize(&width, &height);
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 208);
  EXPECT_EQ(prop(6), int32_t(RUQ_PIXEL_RGB565));
  // 176 pixels of 2 bytes each.
  EXPECT_EQ(prop(7), 352);
  // The application surface followed the mode, on the host's own device
  // buffer (the dummy driver has no hardware surface).
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.width, 176);
  EXPECT_EQ(app.height, 208);
  EXPECT_EQ(app.pixels, surfaceDeviceBuffer().pixels);
  // Drawing stays out of SDL's memory until a present copies it there.
  EXPECT_NE(app.pixels, screenSurface().pixels);
}

TEST_F(Dummy, PresentedFramesReachTheScreenInEveryDirectionAndDoubled) {
  surfaceConfigureForApp();
  for (int32_t direction : {0, 1, 2, 3}) {
    SCOPED_TRACE(direction);
    // XBGR8888 differs from the device's RGB565, so even direction 0 needs a conversion and a host
    // buffer.
    ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_XBGR8888, 0, nullptr, direction), 0);
    ruqSurfaceDesc app = appSurface();
    drawPicture(app);
    ruqSurfacePresent();
    // Checks the two stages apart: first the conversion and turn into the device buffer, then the
    // plain copy to the screen.
    expectDeviceShows(app, direction);
    ruqSurfaceDesc device = surfaceDeviceBuffer(), screen = screenSurface();
    // The two pitches may differ, so rows are compared one at a time and only over their visible
    // bytes.
    for (int32_t y = 0; y < device.height; y++)
      ASSERT_EQ(memcmp(static_cast<uint8_t*>(screen.pixels) + y * screen.pitch,
                       static_cast<uint8_t*>(device.pixels) + y * device.pitch, size_t(device.width * 2)),
                0)
          << "row " << y;
  }
}

TEST_F(Dummy, DoublingOnTheScreenAndThePointerInTheRealBuffersScale) {
  setting("SurfacePixelDouble", "1");
  surfaceConfigureForApp();
  EXPECT_EQ(prop(4), 88);
  EXPECT_EQ(prop(5), 104);
  EXPECT_EQ(surfaceDeviceWidth(), 176);
  ruqSurfaceDesc app = appSurface();
  drawPicture(app);
  ruqSurfacePresent();
  ruqSurfaceDesc screen = screenSurface();
  for (int32_t y = 0; y < 208; y++)
    for (int32_t x = 0; x < 176; x++) {
      // Each application pixel covers 2 x 2 on the screen: (175, 207) shows (87, 103), the last
      // pixel of the 88 x 104 surface.
      PixelColour c = colourAt(x / 2, y / 2);
      ASSERT_EQ(readPixel(screen, x, y), pixelPack(RUQ_PIXEL_RGB565, c.r, c.g, c.b)) << x << ", " << y;
    }
  // The screen is the device buffer's size: window positions stay as they are.
  int32_t x = 175, y = 207;
  surfaceScalePointer(&x, &y);
  EXPECT_EQ(x, 175);
  EXPECT_EQ(y, 207);
}

TEST_F(Dummy, DoubleBufferingAskedBeforeTheModeGetsItsBufferWithTheMode) {
  setting("DoubleBuffer", "1");
  surfaceConfigureForApp();
  EXPECT_EQ(ruqSurfaceGetError(), 0);
  ruqSurfaceDesc app = appSurface();
  EXPECT_EQ(app.width, 176);
  EXPECT_EQ(app.pitch, 352);
  ASSERT_NE(app.pixels, nullptr);
  EXPECT_NE(app.pixels, surfaceDeviceBuffer().pixels);
  drawPicture(app);
  ruqSurfacePresent();
  ruqSurfaceDesc screen = screenSurface();
  // Same type, no turn and no doubling: the application's bytes arrive unchanged.
  for (int32_t y = 0; y < app.height; y++)
    ASSERT_EQ(memcmp(static_cast<uint8_t*>(screen.pixels) + y * screen.pitch,
                     static_cast<uint8_t*>(app.pixels) + y * app.pitch, 352),
              0)
        << "row " << y;
}

TEST_F(Dummy, AResumeShowsTheLastFrameAgain) {
  surfaceConfigureForApp();
  // Another type and a half turn make the device buffer differ from the application's, so the
  // resume has to show the converted frame.
  ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB444, 0, nullptr, 2), 0);
  drawPicture(appSurface());
  ruqSurfacePresent();
  ruqSurfaceDesc screen = screenSurface(), device = surfaceDeviceBuffer();
  // Spoils the screen behind the surface's back; only a fresh copy can bring the rows back.
  for (int32_t y = 0; y < screen.height; y++) memset(static_cast<uint8_t*>(screen.pixels) + y * screen.pitch, 0x33, 352);
  surfaceResume();
  for (int32_t y = 0; y < device.height; y++)
    ASSERT_EQ(memcmp(static_cast<uint8_t*>(screen.pixels) + y * screen.pitch,
                     static_cast<uint8_t*>(device.pixels) + y * device.pitch, 352),
              0)
        << "row " << y;
}

std::vector<std::string> shownMessages;
// The callback has no user pointer, so the texts go to a global list that the test empties first.
int showMessage(const char* text, int) {
  shownMessages.push_back(text);
  return ANSWER_CONTINUE;
}

TEST_F(Dummy, TheMessageBoxTakesOverOnceThereIsAScreen) {
  shownMessages.clear();
  surfaceSetMessageBox(showMessage);
  EXPECT_TRUE(shownMessages.empty());
  surfaceConfigureForApp();
  errorMessage("a message for the screen");
  // Both hooks are taken out before the assertions: a failing ASSERT leaves the test and would
  // keep showMessage in place for later ones.
  surfaceSetMessageBox(nullptr);
  errorSetPresenter(nullptr);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_EQ(shownMessages[0], "a message for the screen");
}

TEST_F(Dummy, TheWindowTitleIsTheModulesFileName) {
  struct Case {
    const char* name;
    int useAsIs;
    const char* title;
  };
  // The title takes what follows the last slash or backslash, less its last extension:
  // "tetra.v2.ruq" gives "tetra.v2". In "folder.d/" nothing follows the slash, so the name is
  // empty. A null name leaves the runtime's name alone.
  const Case cases[] = {
      {"/data/games/Space Run.ruq", 0, "Space Run - Zolvane Runtime"},
      {"C:\\games\\tetra.v2.ruq", 0, "tetra.v2 - Zolvane Runtime"},
      {"mixed/dir\\name", 0, "name - Zolvane Runtime"},
      {"folder.d/", 0, " - Zolvane Runtime"},
      {"My Game", 1, "My Game"},
      {nullptr, 0, "Zolvane Runtime"},
  };
  for (const Case& c : cases) {
    surfaceSetCaption(c.name, c.useAsIs);
    char* title = nullptr;
    char* icon = nullptr;
    // SDL hands out pointers to its own strings, so they are not freed here.
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, c.title);
    EXPECT_STREQ(icon, c.title);
  }
  surfaceSetCaption("/x/demo.ruq");
  char* title = nullptr;
  SDL_WM_GetCaption(&title, nullptr);
  EXPECT_STREQ(title, "demo - Zolvane Runtime");
}

TEST_F(Dummy, HeadlessRunsLeaveTheTitleAlone) {
  surfaceSetCaption("before", 1);
  // The surface restarts with RUQ_HEADLESS set while SDL keeps running, so the earlier title can
  // still be read back.
  devicesStop(SW_SURFACE);
  setenv("RUQ_HEADLESS", "1", 1);
  ASSERT_EQ(devicesStart(SW_SURFACE), 0);
  surfaceSetCaption("/x/demo.ruq");
  char* title = nullptr;
  SDL_WM_GetCaption(&title, nullptr);
  EXPECT_STREQ(title, "before");
}

}  // namespace
