// Real X input through the pump: a window on Xvfb (SDL's x11 driver), driven
// by with_xvfb.py, which sends key presses, a mouse click and an unmap and map
// of the window with xdotool once this program names its window.
//
// The conversation on standard output: "x11: window N" when the window
// exists, "x11: input seen" once the key and the click arrived; the script
// then unmaps and maps the window, which must pause and resume the
// application.
#include <SDL.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include <ruq/device.h>

#include "../input/input_fixture.h"
#include "core/device_info.h"
#include "startup/pump.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <SDL_syswm.h>

namespace {

std::vector<int32_t> deviceCalls;
int32_t recordDevice(void* data, void* userData) {
  deviceCalls.push_back(int32_t(reinterpret_cast<intptr_t>(userData)));
  return 0;
}

// Whether `wanted` appears in `seen` in this order, other calls between.
bool inOrder(const std::vector<Delivered>& seen, const std::vector<Delivered>& wanted) {
  size_t next = 0;
  for (const Delivered& call : seen) {
    if (next < wanted.size() && call == wanted[next]) next++;
  }
  return next == wanted.size();
}

class X11Pump : public InputTest {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run through with_xvfb.py";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_EnableUNICODE(1);
    screen = SDL_SetVideoMode(320, 480, 16, SDL_SWSURFACE);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    InputTest::SetUp();
    deviceCalls.clear();
  }
  void TearDown() override {
    InputTest::TearDown();
    core.deviceState = DEVICE_STATE_RUNNING;
    SDL_Quit();
  }
  void start(const std::string& settings, uint32_t devices = SW_KEYBOARD | SW_POINTER) override {
    InputTest::start(settings, devices);
    ruqDeviceRegister(DEVICE_CALLBACK_PAUSE, recordDevice, reinterpret_cast<void*>(DEVICE_CALLBACK_PAUSE));
    ruqDeviceRegister(DEVICE_CALLBACK_RESUME, recordDevice, reinterpret_cast<void*>(DEVICE_CALLBACK_RESUME));
  }

  // Pumps until `done` holds, for at most about a minute of polls.
  template <typename Done>
  static bool pumpUntil(std::vector<Delivered>& seen, Done done) {
    for (int poll = 0; poll < 6000; poll++) {
      platformPump(0);
      for (const Delivered& call : deliver()) seen.push_back(call);
      if (done()) return true;
      SDL_Delay(10);
    }
    return false;
  }

  SDL_Surface* screen = nullptr;
};

TEST_F(X11Pump, KeysClicksAndMappingReachTheDevices) {
  start("KeyboardCharDisabledAtStart = 0\n");
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWMInfo(&info), 1);
  // The top-level window takes the keyboard focus; SDL's drawing window inside
  // it gets the mouse.
  printf("x11: window %lu %lu\n", static_cast<unsigned long>(info.info.x11.wmwindow),
         static_cast<unsigned long>(info.info.x11.window));
  fflush(stdout);

  // xdotool: key b, a move to (10, 20) and a click of button 1 there.
  const std::vector<Delivered> wanted = {keyCall(24, 1), charCall('b'), keyCall(24, 0),
                                         touchCall(0, 1, 10, 20), buttonCall(0, 1, 10, 20),
                                         touchCall(0, 0, 10, 20), buttonCall(0, 0, 10, 20)};
  std::vector<Delivered> seen;
  bool arrived = pumpUntil(seen, [&] { return inOrder(seen, wanted); });
  ASSERT_TRUE(arrived) << "seen " << ::testing::PrintToString(seen);
  ruqKeyboardUpdate();
  ruqPointerUpdate();
  EXPECT_EQ(ruqKeyboardGetState(24), 0x06);
  EXPECT_EQ(ruqPointerGetState(0), 0x06);
  EXPECT_EQ(ruqPointerGetX(), 10);
  EXPECT_EQ(ruqPointerGetY(), 20);
  printf("x11: input seen\n");
  fflush(stdout);

  // The window unmapped and mapped again: the application pauses, then resumes.
  bool cycled = pumpUntil(seen, [&] {
    return std::find(deviceCalls.begin(), deviceCalls.end(), DEVICE_CALLBACK_RESUME) != deviceCalls.end();
  });
  ASSERT_TRUE(cycled) << "device callbacks " << ::testing::PrintToString(deviceCalls);
  EXPECT_EQ(deviceCalls, (std::vector<int32_t>{DEVICE_CALLBACK_PAUSE, DEVICE_CALLBACK_RESUME}));
  EXPECT_EQ(core.deviceState, DEVICE_STATE_RUNNING);
}

}  // namespace
