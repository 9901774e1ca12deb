// The splash screen on a headless 320 x 480 RGB565 surface: its colour, its
// image and where it lands, its messages, and the minimum duration with the
// quit that ends it.
#include <unistd.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "core/timer.h"
#include "core/yield.h"
#include "loader/splash.h"
#include "video_fixture.h"
#include "surface_fixture.h"

namespace {

// Checks what a load leaves on the surface, how long it takes and which error messages it raises.
// A typical test writes settings, lets load() drive the hook from start to end, then compares
// pixels with a packed colour or with the bytes SetUp laid down. recordMessage collects the
// messages in this vector, which tests share, so it is emptied before it is counted. The
// presenter, the yield platform and the quit request also outlive a test, and TearDown puts them
// back.
std::vector<std::string> messages;
int recordMessage(const char* text, int) {
  messages.push_back(text);
  return 0;
}

// Both bytes of a 16-bit pixel are equal, so an undrawn pixel reads 0x3333 in either byte order.
constexpr uint8_t kUntouched = 0x33;

class Splash : public SurfaceFixture {
 protected:
  void SetUp() override {
    startSurface(true);
    ASSERT_EQ(devicesStart(SW_VIDEO | SW_KEYBOARD | SW_TIMER), 0);
    errorSetPresenter(recordMessage);
    messages.clear();
    ruqSurfaceDesc surface = appSurface();
    // Rows are filled one by one because the pitch may be larger than the two bytes per pixel of
    // the visible width.
    for (int32_t y = 0; y < surface.height; y++)
      memset(static_cast<uint8_t*>(surface.pixels) + int64_t(y) * surface.pitch, kUntouched,
             size_t(surface.width * 2));
  }
  void TearDown() override {
    errorSetPresenter(nullptr);
    yieldSetPlatform(nullptr);
    // Without this, a quit raised in one test would still be pending in the next.
    core.quitRequest = 0;
    SurfaceFixture::TearDown();
  }

  static std::string rawPath(const char* name) { return "raw://" + mediatest::dataPath(name); }

  // The whole load: start, a few progress calls, end. Milliseconds taken.
  static int64_t load() {
    // The time covers drawing as well as waiting, so tests compare it with bounds and not with an
    // exact value.
    int64_t before = timerNow();
    splashHook(-1);
    for (int32_t progress : {0, 35, 70}) splashHook(progress);
    splashHook(-2);
    return timerNow() - before;
  }

  // Stops after five mismatches; a wholly wrong screen would otherwise report 153600 failures.
  static void expectFilled(uint32_t pixel) {
    ruqSurfaceDesc surface = appSurface();
    int mismatches = 0;
    for (int32_t y = 0; y < surface.height && mismatches < 5; y++)
      for (int32_t x = 0; x < surface.width && mismatches < 5; x++)
        if (readPixel(surface, x, y) != pixel) {
          ADD_FAILURE() << "(" << x << ", " << y << ") holds " << std::hex << readPixel(surface, x, y);
          mismatches++;
        }
  }
};

TEST_F(Splash, RedAloneFillsTheScreenForTheMinimumDuration) {
  setting("SplashScreenBkR", "255");
  // No SplashMinDuration is set here, so this is the default minimum of 1000 ms.
  EXPECT_GE(load(), 1000);
  expectFilled(0xF800);
  expectDeviceShows(appSurface(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Splash, ComponentsAreTakenModulo256) {
  // 511 mod 256 is 255 and -256 gives 0, which leaves pure green.
  setting("SplashScreenBkG", "511");
  setting("SplashScreenBkB", "-256");
  setting("SplashMinDuration", "0");
  load();
  expectFilled(pixelPack(RUQ_PIXEL_RGB565, 0, 255, 0));
}

TEST_F(Splash, ImageWithBothSizesIsCentred) {
  setting("SplashScreenBkG", "255");
  setting("Splashscreen", rawPath("square.jpg").c_str());
  setting("SplashscreenWidth", "100");
  setting("SplashscreenHeight", "100");
  setting("SplashMinDuration", "0");
  load();
  // The corner is (320 - 100) / 2 = 110 and (480 - 100) / 2 = 190.
  mediatest::expectImageAt(appSurface(), "square", 110, 190, pixelPack(RUQ_PIXEL_RGB565, 0, 255, 0));
  expectDeviceShows(appSurface(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Splash, ImageWithOneSizeIsShownAtTheCornerWithAMessage) {
  setting("Splashscreen", rawPath("square.jpg").c_str());
  setting("SplashscreenWidth", "100");
  setting("SplashMinDuration", "0");
  load();
  ruqSurfaceDesc surface = appSurface();
  // With no colour component set, the area around the image keeps the fill from SetUp.
  mediatest::expectImageAt(surface, "square", 0, 0, 0x3333);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "SplashscreenWidth should co-exist with SplashscreenHeight.");
}

// A minute's minimum duration that must not be waited for: a test that
// waited would take that minute.
TEST_F(Splash, NothingToShowMeansNoWait) {
  setting("SplashMinDuration", "60000");
  struct Case {
    const char* image;
    const char* message;
  } cases[] = {
      {nullptr, nullptr},
      {"missing.jpg", "Error loading splash screen: %s.  Is this file included in your assets?"},
      {"h264_aac.mp4", "Error loading splash screen: %s.  Is this file included in your assets?"},
  };
  // Settings carry over from case to case, so the one without an image has to come first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image ? c.image : "no image");
    messages.clear();
    std::string path = c.image ? rawPath(c.image) : "";
    if (c.image) setting("Splashscreen", path.c_str());
    // Half the configured minute: a slow machine still passes, a real wait cannot.
    EXPECT_LT(load(), 30000);
    if (c.message) {
      char expected[512];
      snprintf(expected, sizeof expected, c.message, path.c_str());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], expected);
    } else {
      EXPECT_TRUE(messages.empty());
      // Nothing was set, so nothing was drawn.
      expectFilled(0x3333);
    }
  }
}

// The load gets the hook only where there is something to show.
TEST_F(Splash, ConfiguredByAColourComponentOrAnImage) {
  EXPECT_FALSE(splashConfigured()) << "no settings";
  setting("SplashMinDuration", "5000");
  setting("SplashscreenWidth", "100");
  setting("SplashscreenHeight", "100");
  EXPECT_FALSE(splashConfigured()) << "a duration and a size without anything to show";
  for (const char* key : {"SplashScreenBkR", "SplashScreenBkG", "SplashScreenBkB", "Splashscreen"}) {
    // Restarting the fixture drops the previous key, so each key is tested alone. The calls stay
    // paired, since the framework's own TearDown matches the last SetUp.
    TearDown();
    SetUp();
    EXPECT_FALSE(splashConfigured()) << key;
    // "1" serves as a colour and as an image path; no such image has to exist for the splash to
    // count as configured.
    setting(key, "1");
    EXPECT_TRUE(splashConfigured()) << key;
  }
}

int pumpsUntilQuit;
void quitAfterAFewPumps(int64_t) {
  // Starting from 5, the fifth pump brings the counter to 0 and raises the quit.
  if (--pumpsUntilQuit <= 0) core.quitRequest = 1;
}
void sleepFor(int32_t ms) {
  // useconds_t is unsigned, so a negative time would turn into a very long sleep.
  if (ms > 0) usleep(useconds_t(ms) * 1000);
}
// The clock is the real one, so only the quit can end a 60000 ms wait early.
const YieldPlatform quitting = {timerNow, quitAfterAFewPumps, sleepFor};

TEST_F(Splash, AQuitEndsTheWait) {
  setting("SplashScreenBkB", "255");
  setting("SplashMinDuration", "60000");
  pumpsUntilQuit = 5;
  yieldSetPlatform(&quitting);
  EXPECT_LT(load(), 30000);
  EXPECT_EQ(core.quitRequest, 1);
  expectFilled(0x001F);
}

TEST_F(Splash, AQuitBeforeTheStartDrawsNothing) {
  setting("SplashScreenBkR", "255");
  core.quitRequest = 1;
  EXPECT_LT(load(), 30000);
  expectFilled(0x3333);
}

}  // namespace
