// The accelerometer as joystick 0, as SDL on webOS offers it: three axes,
// x, y and z, at 32767 for 1 g (the host reads 1000 for 1 g). A device
// without an accelerometer has no joystick, as before. The readings are
// taken in each SDL_PumpEvents (and SDL_JoystickUpdate) and a change of an
// axis is an SDL_JOYAXISMOTION event while the joystick is open.
#include <ruq/accelerometer.h>

#include "sdl_internal.h"

enum { AXES = 3, ONE_G = 1000 };

struct _SDL_Joystick {
  int index;
};

static struct {
  int probed, present;  // the accelerometer started (once asked for)
  int opened;
  Sint16 axes[AXES];
  struct _SDL_Joystick joystick;
} joy;

static const char name[] = "Accelerometer";

// Starting the accelerometer is how the host tells whether there is one.
static int present(void) {
  if (!joy.probed) {
    joy.probed = 1;
    joy.present = ruqAccelerometerGetInt(RUQ_ACCELEROMETER_PROP_AVAILABLE) == 1 && ruqAccelerometerStart() == 0;
  }
  return joy.present;
}

static Sint16 axisOf(int32_t reading) {
  int64_t v = (int64_t)reading * 32767 / ONE_G;
  return (Sint16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

static void readAxes(int post) {
  if (!joy.present) return;
  const int32_t readings[AXES] = {ruqAccelerometerGetX(), ruqAccelerometerGetY(), ruqAccelerometerGetZ()};
  for (int i = 0; i < AXES; i++) {
    Sint16 value = axisOf(readings[i]);
    if (value == joy.axes[i]) continue;
    joy.axes[i] = value;
    if (!post) continue;
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = 0;
    e.jaxis.axis = (Uint8)i;
    e.jaxis.value = value;
    sdlPostEvent(&e);
  }
}

void sdlJoystickPump(void) {
  if (joy.opened) readAxes(1);
}

void sdlJoystickStop(void) {
  if (joy.present) ruqAccelerometerStop();
  joy.probed = joy.present = joy.opened = 0;
}

int SDL_NumJoysticks(void) { return present() ? 1 : 0; }

const char* SDL_JoystickName(int index) {
  if (index != 0 || !present()) {
    SDL_SetError("SDL_JoystickName: there is no joystick %d (SDL_NumJoysticks is %d)", index, SDL_NumJoysticks());
    return NULL;
  }
  return name;
}

static int valid(SDL_Joystick* j, const char* function) {
  if (j && j == &joy.joystick && joy.opened) return 1;
  SDL_SetError("%s: the joystick is not open (open it with SDL_JoystickOpen(0))", function);
  return 0;
}

SDL_Joystick* SDL_JoystickOpen(int index) {
  if (!present()) {
    SDL_SetError("SDL_JoystickOpen: there is no joystick %d; this device has no accelerometer (SDL_NumJoysticks "
                 "is 0)", index);
    return NULL;
  }
  if (index != 0) {
    SDL_SetError("SDL_JoystickOpen: there is no joystick %d; the accelerometer is joystick 0", index);
    return NULL;
  }
  if (!joy.opened) {
    // The axes start where the device lies, without events for it.
    readAxes(0);
    joy.opened = 1;
  }
  return &joy.joystick;
}

int SDL_JoystickOpened(int index) { return index == 0 && joy.opened; }
int SDL_JoystickIndex(SDL_Joystick* j) { return valid(j, "SDL_JoystickIndex") ? 0 : -1; }
int SDL_JoystickNumAxes(SDL_Joystick* j) { return valid(j, "SDL_JoystickNumAxes") ? AXES : -1; }
int SDL_JoystickNumBalls(SDL_Joystick* j) { return valid(j, "SDL_JoystickNumBalls") ? 0 : -1; }
int SDL_JoystickNumHats(SDL_Joystick* j) { return valid(j, "SDL_JoystickNumHats") ? 0 : -1; }
int SDL_JoystickNumButtons(SDL_Joystick* j) { return valid(j, "SDL_JoystickNumButtons") ? 0 : -1; }

void SDL_JoystickUpdate(void) {
  if (joy.opened) readAxes(0);
}

int SDL_JoystickEventState(int state) {
  if (state == SDL_QUERY) return SDL_EventState(SDL_JOYAXISMOTION, SDL_QUERY);
  const Uint8 types[] = {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP};
  for (unsigned i = 0; i < sizeof types; i++) SDL_EventState(types[i], state);
  return state;
}

Sint16 SDL_JoystickGetAxis(SDL_Joystick* j, int axis) {
  if (!valid(j, "SDL_JoystickGetAxis")) return 0;
  if (axis < 0 || axis >= AXES) {
    SDL_SetError("SDL_JoystickGetAxis: the accelerometer has axes 0 to %d, not %d", AXES - 1, axis);
    return 0;
  }
  return joy.axes[axis];
}

Uint8 SDL_JoystickGetHat(SDL_Joystick* j, int hat) {
  if (valid(j, "SDL_JoystickGetHat")) SDL_SetError("SDL_JoystickGetHat: the accelerometer has no hat %d", hat);
  return SDL_HAT_CENTERED;
}

Uint8 SDL_JoystickGetButton(SDL_Joystick* j, int button) {
  if (valid(j, "SDL_JoystickGetButton"))
    SDL_SetError("SDL_JoystickGetButton: the accelerometer has no button %d", button);
  return 0;
}

void SDL_JoystickClose(SDL_Joystick* j) {
  if (j == &joy.joystick) joy.opened = 0;
}
