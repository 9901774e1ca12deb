#include "startup/pump.h"

#include <SDL.h>

#include "config/config.h"
#include "core/device_info.h"
#include "core/state.h"
#include "diag/message.h"
#include "net/socket.h"
#include "platform/pdl.h"

namespace {

constexpr uint8_t kApplicationActive = SDL_APPACTIVE;

// Focus changes of the whole application pause and resume it; input or mouse
// focus alone only when the setting asks for it.
void focusRule(const SDL_ActiveEvent& active) {
  if (!configGetRuqBool("PauseOnLoseFocus", 0) && !(active.state & kApplicationActive)) return;
  deviceEvent(active.gain ? DEVICE_EVENT_RESUME : DEVICE_EVENT_PAUSE, nullptr);
}

}  // namespace

void platformPump(int64_t now) {
  if (core.screenOnDeadline != 0 && now > core.screenOnDeadline) {
    core.screenOnDeadline = 0;
    PDL_ScreenTimeoutEnable(1);
  }
  socketPoll();
  bool quitSeen = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_ACTIVEEVENT:
        focusRule(event.active);
        break;
      case SDL_QUIT:
        quitSeen = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_JOYAXISMOTION:
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        // Input reaches the application through the keyboard, pointer and
        // accelerometer devices, which take these events once they exist.
        break;
      case SDL_VIDEORESIZE:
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
  SDL_Event event;
  while (core.deviceState == DEVICE_STATE_PAUSED && SDL_WaitEvent(&event)) {
    switch (event.type) {
      case SDL_ACTIVEEVENT:
        focusRule(event.active);
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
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

void platformInputSetup() {
  if (configGetRuqInt("WebOSDisableGestures", 0) != 0) PDL_GesturesEnable(0);
}
