// Starting the platform: PDL, SDL, and the video and sound drivers SDL would
// otherwise choose for itself.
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

// Runs `probe` with the error stream sent to /dev/null: each sound system SDL
// tries and finds no device on writes its complaint there (ALSA alone eight
// lines), noise that says nothing the one line below does not.
bool withoutLibraryNoise(bool (*probe)()) {
  fflush(stderr);
  int saved = dup(2);
  int quiet = open("/dev/null", O_WRONLY);
  if (saved >= 0 && quiet >= 0) dup2(quiet, 2);
  if (quiet >= 0) close(quiet);
  bool result = probe();
  fflush(stderr);
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  return result;
}

void discard(void*, Uint8* stream, int length) { memset(stream, 0, size_t(length)); }

// Whether SDL's own choice of sound system can open an output as the sound
// device will (16-bit samples; the rate and channels are adapted by SDL).
bool soundDeviceOpens() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted = {};
  wanted.freq = 44100;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  wanted.samples = 1024;
  wanted.callback = discard;
  SDL_AudioSpec obtained;
  if (SDL_OpenAudio(&wanted, &obtained) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_CloseAudio();
  return true;
}

// Without a sound device the game still runs, and still runs its sound (the
// mixer, its callbacks, music ending), into SDL's dummy driver.
void chooseAudioDriver() {
  if (named("SDL_AUDIODRIVER")) return;
  if (withoutLibraryNoise(soundDeviceOpens)) return;
  char reason[256];
  snprintf(reason, sizeof reason, "%s", SDL_GetError());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  printf("sound: no sound device can be opened (%s): the game plays silently. Set SDL_AUDIODRIVER to "
         "the sound system to use (alsa, pulse, dsp), or to dummy to drop this line.\n",
         reason);
  fflush(stdout);
}

}  // namespace

int sdlStart() {
  bool headless = getenv("RUQ_HEADLESS") != nullptr;
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_JOYSTICK) != 0 || (!headless && startVideoOrGoHeadless() != 0)) {
    printf("error initialising SDL: %s\n", SDL_GetError());
    fflush(stdout);
    return 1;
  }
  chooseAudioDriver();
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
