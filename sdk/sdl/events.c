// The event queue, filled from the host's keyboard, pointer and device
// callbacks during each yield.
#include <string.h>

#include <ruq/device.h>
#include <ruq/keyboard.h>
#include <ruq/pointer.h>
#include <ruq/timer.h>

#include "sdl_internal.h"

// Turns the host's key, character, pointer, pause, resume and quit callbacks into SDL events,
// keeps them in a ring of QUEUE_SIZE entries, and answers the state queries from the same static
// struct, ev. SDL_PumpEvents drives it: it registers the callbacks if needed, yields so they can
// run, pumps the joystick and then adds a due key repeat. Host-made events pass through post, with
// its ignore table and filter; what the program adds with SDL_PushEvent or SDL_PeepEvents skips
// both. Readers remove events through take, oldest first.
enum { QUEUE_SIZE = 128 };

static struct {
  SDL_Event queue[QUEUE_SIZE];
  // The waiting events are the count entries from head, oldest first, and the next free slot is
  // (head + count) % QUEUE_SIZE. Removal shifts later entries down, so head itself does not move.
  int head, count;
  Uint8 ignored[SDL_NUMEVENTS];
  SDL_EventFilter filter;
  Uint8 keys[SDLK_LAST];
  SDLMod mod;
  int unicode;
  int repeatDelay, repeatInterval;
  SDLKey repeatKey;
  SDL_keysym repeatSym;
  Uint32 repeatNext;
  int mouseX, mouseY;
  Uint8 buttons;
  int relX, relY;
  Uint8 appState;
  Uint8 softKeyFollows[3];  // a soft key pressed with its function key
  int started;
} ev;

// Host key codes to SDL symbols; 0 where SDL has no key of that meaning.
static SDLKey symbolOf(int key) {
  if (key >= RUQ_KEY_0 && key <= RUQ_KEY_9) return (SDLKey)(SDLK_0 + key - RUQ_KEY_0);
  if (key >= RUQ_KEY_A && key <= RUQ_KEY_Z) return (SDLKey)(SDLK_a + key - RUQ_KEY_A);
  if (key >= RUQ_KEY_F1 && key <= RUQ_KEY_F10) return (SDLKey)(SDLK_F1 + key - RUQ_KEY_F1);
  if (key >= RUQ_KEY_NUMPAD0 && key <= RUQ_KEY_NUMPAD9) return (SDLKey)(SDLK_KP0 + key - RUQ_KEY_NUMPAD0);
  switch (key) {
    case RUQ_KEY_ESC: return SDLK_ESCAPE;
    // The platform's escape key reaches the host as the left soft key.
    case RUQ_KEY_LSK: return SDLK_ESCAPE;
    case RUQ_KEY_TAB: return SDLK_TAB;
    case RUQ_KEY_BACKSPACE: return SDLK_BACKSPACE;
    case RUQ_KEY_ENTER: return SDLK_RETURN;
    case RUQ_KEY_SHIFT: return SDLK_LSHIFT;
    case RUQ_KEY_CONTROL: return SDLK_LCTRL;
    case RUQ_KEY_SPACE: return SDLK_SPACE;
    case RUQ_KEY_LEFT: return SDLK_LEFT;
    case RUQ_KEY_UP: return SDLK_UP;
    case RUQ_KEY_RIGHT: return SDLK_RIGHT;
    case RUQ_KEY_DOWN: return SDLK_DOWN;
    case RUQ_KEY_NUMPAD_PLUS: return SDLK_KP_PLUS;
    case RUQ_KEY_NUMPAD_MINUS: return SDLK_KP_MINUS;
    case RUQ_KEY_NUMPAD_ENTER: return SDLK_KP_ENTER;
    case RUQ_KEY_HASH: return SDLK_HASH;
    case RUQ_KEY_STAR: return SDLK_ASTERISK;
    case RUQ_KEY_F11: return SDLK_F11;
    case RUQ_KEY_F12: return SDLK_F12;
    case RUQ_KEY_ALT: return SDLK_LALT;
    case RUQ_KEY_RIGHT_CONTROL: return SDLK_RCTRL;
    case RUQ_KEY_RIGHT_ALT: return SDLK_RALT;
    case RUQ_KEY_RIGHT_SHIFT: return SDLK_RSHIFT;
    case RUQ_KEY_BACKTICK: return SDLK_BACKQUOTE;
    case RUQ_KEY_COMMA: return SDLK_COMMA;
    case RUQ_KEY_PERIOD: return SDLK_PERIOD;
    case RUQ_KEY_SLASH: return SDLK_SLASH;
    case RUQ_KEY_BACKSLASH: return SDLK_BACKSLASH;
    case RUQ_KEY_LEFT_BRACKET: return SDLK_LEFTBRACKET;
    case RUQ_KEY_RIGHT_BRACKET: return SDLK_RIGHTBRACKET;
    case RUQ_KEY_EQUALS: return SDLK_EQUALS;
    case RUQ_KEY_MINUS: return SDLK_MINUS;
    case RUQ_KEY_INSERT: return SDLK_INSERT;
    case RUQ_KEY_HOME: return SDLK_HOME;
    case RUQ_KEY_END: return SDLK_END;
    case RUQ_KEY_AT: return SDLK_AT;
    case RUQ_KEY_MENU: return SDLK_MENU;
    default: return SDLK_UNKNOWN;
  }
}

static SDLMod modifierOf(SDLKey sym) {
  switch (sym) {
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    default: return KMOD_NONE;
  }
}

// Adds a host-made event, unless the program ignores its type or its filter
// drops it. A full queue drops the new event, as SDL's does.
static void post(const SDL_Event* e) {
  if (e->type >= SDL_NUMEVENTS || ev.ignored[e->type]) return;
  // The filter runs even when the queue is full. The key, button and position state is kept by the
  // callers, so it changes even for dropped events.
  if (ev.filter && !ev.filter(e)) return;
  if (ev.count == QUEUE_SIZE) return;
  ev.queue[(ev.head + ev.count) % QUEUE_SIZE] = *e;
  ev.count++;
}

void sdlPostEvent(const SDL_Event* e) { post(e); }

// Updates the modifier and key state, queues the event and then starts or stops the repeat. With
// Shift and then A pressed, the Shift press carries no modifier and the A press carries
// KMOD_LSHIFT.
static void postKey(int pressed, SDLKey sym, int scancode) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  SDLMod m = modifierOf(sym);
  // A press carries the modifiers held before it, a release those left
  // after it: a modifier's own events do not name it, as on a desktop.
  SDLMod before = ev.mod;
  if (pressed)
    ev.mod = (SDLMod)(ev.mod | m);
  else
    ev.mod = (SDLMod)(ev.mod & ~m);
  if (sym) ev.keys[sym] = (Uint8)pressed;
  e.type = (Uint8)(pressed ? SDL_KEYDOWN : SDL_KEYUP);
  e.key.state = (Uint8)(pressed ? SDL_PRESSED : SDL_RELEASED);
  e.key.keysym.sym = sym;
  e.key.keysym.mod = pressed ? before : ev.mod;
  e.key.keysym.scancode = (Uint8)scancode;
  post(&e);
  // The latest press that is not a modifier takes over the repeat, and one without a symbol stops
  // it, as repeatKey becomes 0. Releasing some other key leaves the repeat running.
  if (pressed && !m && ev.repeatDelay > 0) {
    ev.repeatKey = sym;
    ev.repeatSym = e.key.keysym;
    ev.repeatNext = SDL_GetTicks() + (Uint32)ev.repeatDelay;
  } else if (!pressed && sym == ev.repeatKey) {
    ev.repeatKey = SDLK_UNKNOWN;
  }
}

// The host sends the soft keys beside the first three function keys of a
// keyboard, just after them: that soft key is the same press, which the
// program has as the function key already.
static const struct {
  int softKey;
  SDLKey functionKey;
} softKeyOf[] = {{RUQ_KEY_LSK, SDLK_F1}, {RUQ_KEY_OK, SDLK_F2}, {RUQ_KEY_RSK, SDLK_F3}};

// Returns nonzero when a soft key only echoes its function key. The release is judged by the mark
// made at the press: after F1 down, left soft key down, F1 up, the key table has F1 released, yet
// the soft key's release must still be dropped. A soft key pressed alone gets no mark, so both its
// events go through.
static int fromFunctionKey(int key, int pressed) {
  for (int i = 0; i < 3; i++) {
    if (softKeyOf[i].softKey != key) continue;
    if (pressed && ev.keys[softKeyOf[i].functionKey]) return ev.softKeyFollows[i] = 1;
    if (!pressed && ev.softKeyFollows[i]) {
      ev.softKeyFollows[i] = 0;
      return 1;
    }
  }
  return 0;
}

static int32_t onKey(void* data, void* user) {
  (void)user;
  const ruqKeyboardKeyInfo* info = data;
  // Abstract game keys repeat real keys the program sees already.
  if (!info || info->key >= RUQ_KEY_ABS_GAME_A) return 0;
  // This must come before symbolOf, which maps the left soft key to Escape: F1 would otherwise
  // press Escape as well.
  if (fromFunctionKey(info->key, info->pressed != 0)) return 0;
  SDLKey sym = symbolOf(info->key);
  postKey(info->pressed != 0, sym, info->key);
  return 0;
}

// The character of a key press arrives after the press itself: it goes to
// the latest press still waiting in the queue.
static int32_t onChar(void* data, void* user) {
  (void)user;
  if (!data || !ev.unicode) return 0;
  Uint16 ch = *(const Uint16*)data;
  for (int i = ev.count - 1; i >= 0; i--) {
    SDL_Event* e = &ev.queue[(ev.head + i) % QUEUE_SIZE];
    if (e->type == SDL_KEYDOWN) {
      if (!e->key.keysym.unicode) e->key.keysym.unicode = ch;
      break;
    }
  }
  // Repeats are built from repeatSym, not from the queued press, so they need the character too.
  if (ev.repeatKey) ev.repeatSym.unicode = ch;
  return 0;
}

// Turns host coordinates into surface coordinates and clamps them inside the surface. With offsetX
// 40 and a width of 320, host x 400 gives 360 and then 319, and host x 10 gives -30 and then 0.
// Without a surface only the offset is taken off.
static void toScreen(int* x, int* y) {
  *x -= sdlScreen.offsetX;
  *y -= sdlScreen.offsetY;
  if (sdlScreen.surface) {
    int w = sdlScreen.surface->w, h = sdlScreen.surface->h;
    if (*x < 0) *x = 0;
    if (*y < 0) *y = 0;
    if (*x >= w) *x = w - 1;
    if (*y >= h) *y = h - 1;
  }
}

static int32_t onMotion(void* data, void* user) {
  (void)user;
  const ruqPointerMotionInfo* info = data;
  if (!info) return 0;
  int x = info->x, y = info->y;
  toScreen(&x, &y);
  if (x == ev.mouseX && y == ev.mouseY) return 0;
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.state = ev.buttons;
  e.motion.x = (Uint16)x;
  e.motion.y = (Uint16)y;
  // The steps are measured from the old position, so mouseX and mouseY must change after them.
  e.motion.xrel = (Sint16)(x - ev.mouseX);
  e.motion.yrel = (Sint16)(y - ev.mouseY);
  ev.relX += x - ev.mouseX;
  ev.relY += y - ev.mouseY;
  ev.mouseX = x;
  ev.mouseY = y;
  post(&e);
  return 0;
}

static int32_t onButton(void* data, void* user) {
  (void)user;
  const ruqPointerButtonInfo* info = data;
  // Host buttons 0 to 4 become SDL buttons 1 to 5; others are dropped.
  if (!info || info->button < 0 || info->button > 4) return 0;
  ruqPointerMotionInfo at = {info->x, info->y};
  onMotion(&at, NULL);  // a touch lands where the finger is
  int button = info->button + 1;
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = (Uint8)(info->pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
  e.button.button = (Uint8)button;
  e.button.state = (Uint8)(info->pressed ? SDL_PRESSED : SDL_RELEASED);
  // onMotion has just stored the clamped position, so the button event and the motion before it
  // agree.
  e.button.x = (Uint16)ev.mouseX;
  e.button.y = (Uint16)ev.mouseY;
  if (info->pressed)
    ev.buttons |= (Uint8)SDL_BUTTON(button);
  else
    ev.buttons &= (Uint8)~SDL_BUTTON(button);
  post(&e);
  return 0;
}

// Records a pause or resume. While paused, SDL_GetAppState reports only SDL_APPMOUSEFOCUS;
// afterwards all three bits are back.
static void postActive(int gain) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_ACTIVEEVENT;
  e.active.gain = (Uint8)gain;
  e.active.state = SDL_APPACTIVE | SDL_APPINPUTFOCUS;
  ev.appState = gain ? (SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS) : SDL_APPMOUSEFOCUS;
  post(&e);
}

static int32_t onPause(void* data, void* user) {
  (void)data;
  (void)user;
  postActive(0);
  return 0;
}

static int32_t onResume(void* data, void* user) {
  (void)data;
  (void)user;
  postActive(1);
  return 0;
}

static int32_t onQuit(void* data, void* user) {
  (void)data;
  (void)user;
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_QUIT;
  post(&e);
  return 0;
}

void sdlEventsStart(void) {
  if (ev.started) return;
  // Clears everything left from an earlier run, including the queue, the filter and the repeat
  // settings, so started and the defaults must be set after it.
  memset(&ev, 0, sizeof ev);
  ev.started = 1;
  ev.appState = SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS;
  ev.ignored[SDL_SYSWMEVENT] = 1;
  ruqKeyboardRegister(RUQ_KEYBOARD_CB_KEY, onKey, NULL);
  ruqKeyboardRegister(RUQ_KEYBOARD_CB_CHAR, onChar, NULL);
  ruqPointerRegister(RUQ_POINTER_CB_BUTTON, onButton, NULL);
  ruqPointerRegister(RUQ_POINTER_CB_MOTION, onMotion, NULL);
  ruqDeviceRegister(RUQ_DEVICE_CB_PAUSE, onPause, NULL);
  ruqDeviceRegister(RUQ_DEVICE_CB_RESUME, onResume, NULL);
  ruqDeviceRegister(RUQ_DEVICE_CB_QUIT, onQuit, NULL);
}

void sdlEventsStop(void) {
  if (!ev.started) return;
  ruqKeyboardUnregister(RUQ_KEYBOARD_CB_KEY, onKey);
  ruqKeyboardUnregister(RUQ_KEYBOARD_CB_CHAR, onChar);
  ruqPointerUnregister(RUQ_POINTER_CB_BUTTON, onButton);
  ruqPointerUnregister(RUQ_POINTER_CB_MOTION, onMotion);
  ruqDeviceUnregister(RUQ_DEVICE_CB_PAUSE, onPause);
  ruqDeviceUnregister(RUQ_DEVICE_CB_RESUME, onResume);
  ruqDeviceUnregister(RUQ_DEVICE_CB_QUIT, onQuit);
  ev.started = 0;
}

void SDL_PumpEvents(void) {
  if (!ev.started) sdlEventsStart();
  ruqDeviceYield(0);
  sdlJoystickPump();
  // Repeats are made here and not by a timer, so at most one comes from each pump. An interval of
  // 0 gives none.
  if (ev.repeatKey && ev.repeatInterval > 0) {
    Uint32 now = SDL_GetTicks();
    // The signed difference keeps working when the tick count wraps: due at 0xFFFFFFFB and now 5
    // gives 10, which is due.
    if ((Sint32)(now - ev.repeatNext) >= 0) {
      SDL_Event e;
      memset(&e, 0, sizeof e);
      e.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.keysym = ev.repeatSym;
      e.key.keysym.mod = ev.mod;
      post(&e);
      // Counted from now, so a long gap between pumps does not bring a burst of repeats.
      ev.repeatNext = now + (Uint32)ev.repeatInterval;
    }
  }
}

static int take(SDL_Event* out, int remove, Uint32 mask) {
  for (int i = 0; i < ev.count; i++) {
    int at = (ev.head + i) % QUEUE_SIZE;
    if (!(mask & SDL_EVENTMASK(ev.queue[at].type))) continue;
    if (out) *out = ev.queue[at];
    if (remove) {
      // Closes the gap and keeps the order: removing entry 1 of 4 moves entries 2 and 3 down to 1
      // and 2.
      for (int j = i; j + 1 < ev.count; j++)
        ev.queue[(ev.head + j) % QUEUE_SIZE] = ev.queue[(ev.head + j + 1) % QUEUE_SIZE];
      ev.count--;
    }
    return 1;
  }
  return 0;
}

// Works on the queue as it stands and does not pump, so callers need SDL_PumpEvents first to see
// new input.
int SDL_PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 mask) {
  if (count < 0) return -1;
  if (action == SDL_ADDEVENT) {
    int added = 0;
    // Stops at a full queue, so the result can be less than count. mask is not used here.
    while (added < count && ev.count < QUEUE_SIZE) {
      ev.queue[(ev.head + ev.count) % QUEUE_SIZE] = events[added++];
      ev.count++;
    }
    return added;
  }
  if (action == SDL_PEEKEVENT) {
    int found = 0;
    for (int i = 0; i < ev.count; i++) {
      const SDL_Event* e = &ev.queue[(ev.head + i) % QUEUE_SIZE];
      if (!(mask & SDL_EVENTMASK(e->type))) continue;
      // Without an array every match is counted and count has no effect; SDL_QuitRequested relies
      // on this by passing 0.
      if (events) {
        if (found == count) break;
        events[found] = *e;
      }
      found++;
    }
    return found;
  }
  int got = 0;
  while (got < count && take(events ? &events[got] : NULL, 1, mask)) got++;
  return got;
}

int SDL_PollEvent(SDL_Event* event) {
  SDL_PumpEvents();
  // With a NULL event the queue is only tested and the event stays in it.
  return take(event, event != NULL, SDL_ALLEVENTS);
}

int SDL_WaitEvent(SDL_Event* event) {
  for (;;) {
    SDL_PumpEvents();
    if (take(event, event != NULL, SDL_ALLEVENTS)) return 1;
    // The wait is shorter while a key repeats, because SDL_PumpEvents makes the repeats and has to
    // be reached in time for them.
    ruqDeviceWaitForEvent(ev.repeatKey ? 10 : 100);
  }
}

int SDL_PushEvent(SDL_Event* event) {
  if (!event || ev.count == QUEUE_SIZE) {
    SDL_SetError("SDL_PushEvent: the event queue is full (%d events); read events before pushing more", QUEUE_SIZE);
    return -1;
  }
  ev.queue[(ev.head + ev.count) % QUEUE_SIZE] = *event;
  ev.count++;
  return 0;
}

void SDL_SetEventFilter(SDL_EventFilter filter) { ev.filter = filter; }
SDL_EventFilter SDL_GetEventFilter(void) { return ev.filter; }

// Returns the setting before the call. A state other than SDL_IGNORE or SDL_ENABLE, such as
// SDL_QUERY, only reads it.
Uint8 SDL_EventState(Uint8 type, int state) {
  if (type >= SDL_NUMEVENTS) return SDL_IGNORE;
  Uint8 before = ev.ignored[type] ? SDL_IGNORE : SDL_ENABLE;
  if (state == SDL_IGNORE) {
    ev.ignored[type] = 1;
    // Waiting events of the type go too.
    while (take(NULL, 1, SDL_EVENTMASK(type))) {
    }
  } else if (state == SDL_ENABLE) {
    ev.ignored[type] = 0;
  }
  return before;
}

int SDL_EnableUNICODE(int enable) {
  int before = ev.unicode;
  if (enable >= 0) {
    ev.unicode = enable != 0;
    ruqKeyboardSetInt(RUQ_KEYBOARD_PROP_CHAR_INPUT, ev.unicode);
  }
  return before;
}

int SDL_EnableKeyRepeat(int delay, int interval) {
  if (delay < 0 || interval < 0) {
    SDL_SetError("SDL_EnableKeyRepeat: delay %d and interval %d must not be negative", delay, interval);
    return -1;
  }
  ev.repeatDelay = delay;
  ev.repeatInterval = interval;
  // A delay of 0 turns repeating off, including for the key held now.
  if (!delay) ev.repeatKey = SDLK_UNKNOWN;
  return 0;
}

void SDL_GetKeyRepeat(int* delay, int* interval) {
  if (delay) *delay = ev.repeatDelay;
  if (interval) *interval = ev.repeatInterval;
}

// Returns the live table, not a copy: it changes as later pumps deliver keys.
Uint8* SDL_GetKeyState(int* count) {
  if (count) *count = SDLK_LAST;
  return ev.keys;
}

SDLMod SDL_GetModState(void) { return ev.mod; }
void SDL_SetModState(SDLMod state) { ev.mod = state; }

char* SDL_GetKeyName(SDLKey key) {
  // Shared by the calls, so a name built here lasts until the next one is built.
  static char name[16];
  switch (key) {
    case SDLK_ESCAPE: return "escape";
    case SDLK_RETURN: return "return";
    case SDLK_SPACE: return "space";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_TAB: return "tab";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_LSHIFT: return "left shift";
    case SDLK_RSHIFT: return "right shift";
    case SDLK_LCTRL: return "left ctrl";
    case SDLK_RCTRL: return "right ctrl";
    case SDLK_LALT: return "left alt";
    case SDLK_RALT: return "right alt";
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F15) {
    snprintf(name, sizeof name, "f%d", key - SDLK_F1 + 1);
    return name;
  }
  if (key >= SDLK_KP0 && key <= SDLK_KP9) {
    snprintf(name, sizeof name, "[%d]", key - SDLK_KP0);
    return name;
  }
  if (key > 32 && key < 127) {
    name[0] = (char)key;
    name[1] = 0;
    return name;
  }
  return "unknown key";
}

Uint8 SDL_GetMouseState(int* x, int* y) {
  if (x) *x = ev.mouseX;
  if (y) *y = ev.mouseY;
  return ev.buttons;
}

// Reading resets the sums: moves of 5 and -2 give 3, and an immediate second call gives 0.
Uint8 SDL_GetRelativeMouseState(int* x, int* y) {
  if (x) *x = ev.relX;
  if (y) *y = ev.relY;
  ev.relX = ev.relY = 0;
  return ev.buttons;
}

// Makes no event and leaves relX and relY alone; the next motion is measured from the new
// position.
void SDL_WarpMouse(Uint16 x, Uint16 y) {
  ev.mouseX = x;
  ev.mouseY = y;
}

Uint8 SDL_GetAppState(void) { return ev.appState; }
