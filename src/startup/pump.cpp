#include "startup/pump.h"

#include <SDL.h>
#include <string.h>

#include "config/config.h"
#include "core/device_info.h"
#include "core/state.h"
#include "diag/message.h"
#include "display/surface.h"
#include "input/accelerometer.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "net/socket.h"
#include "platform/pdl.h"
#include "startup/runner.h"

namespace {

constexpr uint8_t kApplicationActive = SDL_APPACTIVE;
constexpr int32_t kPressThreshold = 20001;
constexpr int32_t kReleaseThreshold = 19999;
constexpr int kAxes = 3;

// Keys the platform sends beside their own key: the first three function
// keys are also the soft keys and the middle one Ok.
constexpr int32_t kSymbolVolumeUp = 270, kSymbolVolumeDown = 269, kSymbolPower = 320;
struct SymbolAlias {
  int32_t symbol;
  int32_t key;
};
constexpr SymbolAlias kAliases[] = {{282, 73}, {283, 78}, {284, 72}};
constexpr int32_t kKeyOk = 78;

struct JoystickState {
  SDL_Joystick* handle;
  uint8_t accelerometerPresent;
  uint8_t simulateKeys;
  int32_t axisValues[kAxes];
  JoystickKey keys[JOYSTICK_KEYS];
};
constexpr JoystickKey kInitialKeys[JOYSTICK_KEYS] = {
    {0, 0, 1, 11},  // right
    {0, 0, 0, 9},   // left
    {0, 1, 0, 10},  // up
    {0, 1, 1, 12},  // down
};
JoystickState joystick = {nullptr, 0, 0, {0, 0, 0}, {}};

// Focus changes of the whole application pause and resume it; input or mouse
// focus alone only when the setting asks for it.
void focusRule(const SDL_ActiveEvent& active) {
  if (!configGetRuqBool("PauseOnLoseFocus", 0) && !(active.state & kApplicationActive)) return;
  deviceEvent(active.gain ? DEVICE_EVENT_RESUME : DEVICE_EVENT_PAUSE, nullptr);
}

void keyRule(const SDL_KeyboardEvent& event) {
  int32_t pressed = event.type == SDL_KEYDOWN ? 1 : 0;
  int32_t symbol = event.keysym.sym;
  if (int32_t key = keyFromSdl(symbol)) keyEvent(key, pressed);
  if (pressed) {
    if (symbol == kSymbolVolumeUp) deviceVolumeKey(1);
    if (symbol == kSymbolVolumeDown) deviceVolumeKey(0);
    if (symbol == kSymbolPower) ruqDeviceRequestQuit();
    if (event.keysym.unicode != 0) charEvent(event.keysym.unicode);
  }
  for (const SymbolAlias& alias : kAliases) {
    if (alias.symbol == symbol) keyEvent(alias.key, pressed);
  }
}

void axisRule(const SDL_JoyAxisEvent& event) {
  int32_t axis = event.axis;
  if (joystick.accelerometerPresent && axis < kAxes) {
    joystick.axisValues[axis] = event.value;
    accelUpdate(joystick.axisValues[0], -joystick.axisValues[1], joystick.axisValues[2]);
  }
  if (joystick.simulateKeys) {
    KeyChange changes[JOYSTICK_KEYS];
    int count = joystickAxisKeys(joystick.keys, axis, event.value, changes);
    for (int i = 0; i < count; i++) keyEvent(changes[i].key, changes[i].pressed);
  }
}

void buttonRule(const SDL_JoyButtonEvent& event) {
  if (joystick.simulateKeys && event.button == 0) keyEvent(kKeyOk, event.state == SDL_PRESSED);
}

// Mouse positions are on the SDL screen; the pointer takes device-surface
// positions, and the finger of a touch screen is the mouse's device index.
void mouseMotion(const SDL_MouseMotionEvent& event) {
  int32_t x = event.x, y = event.y;
  surfaceScalePointer(&x, &y);
  pointerMotion(x, y, int32_t(event.which) + 1, 0);
}

// A touch screen's fingers come as the left button. On a desktop the other
// buttons and the wheel (its clicks are buttons 4 and 5, down and up at
// once) are no finger: taken as touches they would tap the game.
void mouseButton(const SDL_MouseButtonEvent& event) {
  if (event.button != SDL_BUTTON_LEFT) return;
  int32_t x = event.x, y = event.y;
  surfaceScalePointer(&x, &y);
  pointerTouch(int32_t(event.which) + 1, event.type == SDL_MOUSEBUTTONDOWN ? 1 : 0, x, y, 0);
}

}  // namespace

int joystickAxisKeys(JoystickKey* table, int32_t axis, int16_t value, KeyChange* changes) {
  int count = 0;
  for (int i = 0; i < JOYSTICK_KEYS; i++) {
    JoystickKey& entry = table[i];
    if (entry.axis != axis) continue;
    bool press = entry.positive ? value >= kPressThreshold : value <= -kPressThreshold;
    bool release = entry.positive ? value <= kReleaseThreshold : value >= -kReleaseThreshold;
    if (!entry.pressed && press) {
      entry.pressed = 1;
    } else if (entry.pressed && release) {
      entry.pressed = 0;
    } else {
      continue;
    }
    changes[count++] = {entry.key, entry.pressed};
  }
  return count;
}

void platformPump(int64_t now) {
  if (core.screenOnDeadline != 0 && now > core.screenOnDeadline) {
    core.screenOnDeadline = 0;
    PDL_ScreenTimeoutEnable(1);
  }
  socketPoll();
  runnerPump();
  bool quitSeen = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_ACTIVEEVENT:
        focusRule(event.active);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        keyRule(event.key);
        break;
      case SDL_MOUSEMOTION:
        mouseMotion(event.motion);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        mouseButton(event.button);
        break;
      case SDL_JOYAXISMOTION:
        axisRule(event.jaxis);
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        buttonRule(event.jbutton);
        break;
      case SDL_QUIT:
        quitSeen = true;
        break;
      case SDL_VIDEORESIZE:
        surfaceResize(event.resize.w, event.resize.h);
        break;
      case SDL_VIDEOEXPOSE:
      case SDL_USEREVENT:
        break;
      default:
        errorMessageAndBreak("got unknown SDL event type: %d", event.type);
        break;
    }
  }
  if (quitSeen) ruqDeviceRequestQuit();
}

void platformWait(int32_t ms) {
  int32_t sleep = ms < 5 ? ms : 5;
  if (sleep > 0) SDL_Delay(uint32_t(sleep));
  if (core.deviceState != DEVICE_STATE_PAUSED) return;
  if (runnerPausedPump()) return;
  SDL_Event event;
  while (core.deviceState == DEVICE_STATE_PAUSED && SDL_WaitEvent(&event)) {
    switch (event.type) {
      case SDL_ACTIVEEVENT:
        focusRule(event.active);
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        keyRule(event.key);
        return;
      case SDL_QUIT:
        deviceEvent(DEVICE_EVENT_RESUME, nullptr);
        ruqDeviceRequestQuit();
        return;
      default:
        break;
    }
  }
}

namespace {

// Opens the first joystick there is (once for the whole run: an earlier
// module's is kept); 1 when it is the accelerometer.
int openJoystick() {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
  int count = SDL_NumJoysticks();
  int opened = -1;
  for (int index = 0; index < count && !joystick.handle; index++) {
    joystick.handle = SDL_JoystickOpen(index);
    if (joystick.handle) opened = index;
  }
  if (joystick.handle) SDL_JoystickEventState(SDL_ENABLE);
  if (opened >= 0) {
    const char* name = SDL_JoystickName(opened);
    joystick.accelerometerPresent = name && strstr(name, "accel") ? 1 : 0;
  }
  return joystick.accelerometerPresent;
}

}  // namespace

void platformInputSetup() {
  if (configGetRuqInt("WebOSDisableGestures", 0) != 0) PDL_GesturesEnable(0);
  joystick.simulateKeys = configGetRuqBool("JoystickSimulateKeys", 0);
  memcpy(joystick.keys, kInitialKeys, sizeof joystick.keys);
  // A game that plays by the joystick's keys needs it from the start; the
  // accelerometer is looked for when the game first asks for it, and one
  // assumed present (a scripted tilt) needs no joystick.
  if (joystick.simulateKeys) {
    accelSetPresent(openJoystick());
  } else if (joystick.accelerometerPresent) {
    accelSetPresent(1);
  } else {
    accelSetProbe(openJoystick);
  }
}

void platformAssumeAccelerometer(int present) {
  joystick.accelerometerPresent = present ? 1 : 0;
  accelSetPresent(present);
}
