// The message box as start-up connects it: drawn on the real surface (SDL's
// dummy driver), answered by real key events through the event pump and the
// keyboard. A second thread plays the player: it waits until the box is on
// the screen, then presses a key.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <atomic>
#include <thread>

#include <ruq/device.h>

#include "core/device.h"
#include "diag/message.h"
#include "diag/message_box.h"
#include "display/surface.h"
#include "input/keyboard.h"
#include "startup/run.h"
#include "surface_fixture.h"

namespace {

class ConnectedBox : public SurfaceFixture {
 protected:
  void SetUp() override {
    startSurface(false);
    ASSERT_EQ(devicesStart(SW_KEYBOARD | SW_POINTER), 0);
    hostConnectMessages();
  }

  // Presses and releases `key` once the box has drawn over the black screen.
  static std::thread player(SDLKey key, std::atomic<bool>* pressed) {
    return std::thread([key, pressed] {
      for (int attempt = 0; attempt < 60000 && !boxShown(); attempt++) SDL_Delay(1);
      SDL_Event event = {};
      event.type = SDL_KEYDOWN;
      event.key.state = SDL_PRESSED;
      event.key.keysym.sym = key;
      SDL_PushEvent(&event);
      event.type = SDL_KEYUP;
      event.key.state = SDL_RELEASED;
      SDL_PushEvent(&event);
      *pressed = true;
    });
  }

  static bool boxShown() {
    ruqSurfaceDesc screen = surfaceDeviceBuffer();
    if (!screen.pixels) return false;
    return readPixel(screen, 1, 1) != 0;  // the box's grey backdrop
  }
};

TEST_F(ConnectedBox, KeysOfTheKeyboardAnswerTheBoxOnTheSurface) {
  struct Case {
    SDLKey key;  // the default keys of "AbsGameA" and "AbsGameB"
    int answer;
  } cases[] = {{SDLK_q, ANSWER_STOP}, {SDLK_w, ANSWER_IGNORE}};
  for (const Case& c : cases) {
    surfaceClear(0);
    std::atomic<bool> pressed{false};
    std::thread thread = player(c.key, &pressed);
    int answer = errorBox("Error!", "the connected box", MESSAGE_STOP_IGNORE);
    thread.join();
    EXPECT_TRUE(pressed.load());
    EXPECT_EQ(answer, c.answer) << c.key;
  }
}

}  // namespace

namespace {

// Device properties 17 and 18: the keyboard's two values, turned by the
// surface's rotation.
TEST_F(SurfaceFixture, OrientationPropertiesAreTheKeyboardsValuesTurnedByTheSurface) {
  startSurface(true);
  ASSERT_EQ(devicesStart(SW_KEYBOARD), 0);
  const int32_t values[2] = {keyboardOrientationValue(17), keyboardOrientationValue(18)};
  EXPECT_EQ(values[0] + values[1], 1) << "one of the two is 1, the other 0";
  for (int32_t direction = 0; direction < 4; direction++) {
    ASSERT_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, direction), 0);
    EXPECT_EQ(ruqDeviceGetInt(17), (values[0] + direction) % 4) << direction;
    EXPECT_EQ(ruqDeviceGetInt(18), (values[1] + direction) % 4) << direction;
  }
}

}  // namespace
