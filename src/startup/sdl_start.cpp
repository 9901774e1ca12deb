// Starting the platform: PDL, SDL, and the video driver SDL would otherwise
// choose for itself. The sound system is chosen when a game first makes
// sound (media/audio_output.cpp).
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/state.h"
#include "platform/pdl.h"
#include "startup/run.h"

namespace {

// The drivers that put a window on a window system, in SDL's own order. Left
// to itself, SDL goes on past them to the framebuffer console and at last to
// the text-art drivers, which draw the game in coloured characters in the
// terminal and read its keys: without a window system the host is better off
// headless, and a player who wants one of those names it in SDL_VIDEODRIVER.
const char* const kWindowDrivers[] = {"x11", "dga", "nanox", "qtopia"};

bool named(const char* variable) {
  const char* value = getenv(variable);
  return value && *value;
}

// SDL takes the driver from SDL_VIDEODRIVER only while it starts its video.
bool startVideoDriver(const char* driver) {
  setenv("SDL_VIDEODRIVER", driver, 1);
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  unsetenv("SDL_VIDEODRIVER");
  return started;
}

// 0, or 1 when the driver the user named cannot start.
int startVideoOrGoHeadless() {
  if (named("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 0 : 1;
  for (const char* driver : kWindowDrivers) {
    if (startVideoDriver(driver)) return 0;
  }
  const char* display = getenv("DISPLAY");
  if (display && *display) {
    printf("No window can be opened on the display %s (DISPLAY): the game runs without video. Check that "
           "the X server is running and allows this user, or set RUQ_HEADLESS=1 to run without a window.\n",
           display);
  } else {
    printf("No display (DISPLAY is not set): the game runs without video. Set DISPLAY to play it in a "
           "window, or RUQ_HEADLESS=1 to run without one and without this line.\n");
  }
  fflush(stdout);
  // Every part of the host that asks whether it runs headless asks this.
  setenv("RUQ_HEADLESS", "1", 1);
  return 0;
}

}  // namespace

int sdlStart() {
  bool headless = getenv("RUQ_HEADLESS") != nullptr;
  // No SDL_INIT_TIMER: the host has timers of its own and reads SDL_GetTicks,
  // which any SDL_Init starts; SDL's timer would add a thread waking every
  // millisecond for the whole run, which on one busy processor (or under an
  // emulator) takes turns away from the game.
  if (SDL_Init(SDL_INIT_JOYSTICK) != 0 || (!headless && startVideoOrGoHeadless() != 0)) {
    printf("error initialising SDL: %s\n", SDL_GetError());
    fflush(stdout);
    return 1;
  }
  SDL_EnableUNICODE(1);
  if (signal(SIGTRAP, SIG_IGN) == SIG_ERR) {
    puts("error setting SIGTRAP handler");
    return 1;
  }
  core.deviceState = DEVICE_STATE_RUNNING;
  return 0;
}

int platformStart() {
  PDL_Init(0);
  int result = sdlStart();
  PDL_ScreenTimeoutEnable(1);
  return result;
}
