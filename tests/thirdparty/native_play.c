// Preloaded into a game built natively against Debian's SDL 1.2, so that the
// native run sees what ruqrun gives a module: the same input script, each
// event arriving before the frame of its number is drawn, and the presented
// frames written out by number. Frames are counted as the host counts them:
// one for each SDL_Flip or SDL_UpdateRect(s) of the screen made by the game
// (the calls SDL makes of itself inside one of them are not counted).
//
//   NATIVE_PLAY_SCRIPT=FILE  lines "FRAME key down|up NAME" and "FRAME quit"
//   NATIVE_PLAY_FRAMES=DIR   writes DIR/frame-NNNNNN.ppm (binary P6, 8 bits)
//   NATIVE_PLAY_EVERY=N      only frames 0, N, 2N, ... (default 1)
//   NATIVE_PLAY_HOLD=N       once frame N - 1 is shown, prints "native_play:
//                            holding at frame N" and waits for good, so that
//                            the window can be read back from the X server
//   NATIVE_PLAY_NO_SLEEP=1   nanosleep returns at once, so a game that holds
//                            its frame rate by sleeping runs as fast as it can
//                            (for games whose frames count frames, not time)
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  long frame;
  int type;  // SDL_KEYDOWN, SDL_KEYUP or SDL_QUIT
  SDLKey sym;
} Step;

static Step steps[256];
static int stepCount, nextStep, depth;
static long frameNumber;
static int loaded;

static SDLKey keyNamed(const char* name) {
  static const struct { const char* name; SDLKey sym; } named[] = {
      {"Left", SDLK_LEFT},     {"Right", SDLK_RIGHT},   {"Up", SDLK_UP},       {"Down", SDLK_DOWN},
      {"Space", SDLK_SPACE},   {"Enter", SDLK_RETURN},  {"Esc", SDLK_ESCAPE},  {"Tab", SDLK_TAB},
      {"Shift", SDLK_LSHIFT},  {"Control", SDLK_LCTRL}, {"Backspace", SDLK_BACKSPACE},
  };
  for (size_t i = 0; i < sizeof named / sizeof named[0]; i++)
    if (!strcmp(name, named[i].name)) return named[i].sym;
  if (strlen(name) == 1 && name[0] >= 'A' && name[0] <= 'Z') return (SDLKey)(SDLK_a + name[0] - 'A');
  if (strlen(name) == 1 && name[0] >= '0' && name[0] <= '9') return (SDLKey)(SDLK_0 + name[0] - '0');
  fprintf(stderr, "native_play: key %s is not one this harness knows (add it to keyNamed)\n", name);
  exit(2);
}

static void loadScript(void) {
  if (loaded) return;
  loaded = 1;
  const char* path = getenv("NATIVE_PLAY_SCRIPT");
  if (!path) return;
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "native_play: cannot read the input script %s\n", path);
    exit(2);
  }
  char line[256];
  int number = 0;
  while (fgets(line, sizeof line, f)) {
    number++;
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    long frame;
    char what[32] = "", how[32] = "", name[32] = "";
    int fields = sscanf(line, "%ld %31s %31s %31s", &frame, what, how, name);
    if (fields <= 0) continue;
    if (stepCount == (int)(sizeof steps / sizeof steps[0])) {
      fprintf(stderr, "native_play: %s has more than %d events\n", path, stepCount);
      exit(2);
    }
    Step* s = &steps[stepCount];
    s->frame = frame;
    if (fields == 2 && !strcmp(what, "quit")) {
      s->type = SDL_QUIT;
    } else if (fields == 4 && !strcmp(what, "key") && (!strcmp(how, "down") || !strcmp(how, "up"))) {
      s->type = !strcmp(how, "down") ? SDL_KEYDOWN : SDL_KEYUP;
      s->sym = keyNamed(name);
    } else {
      fprintf(stderr, "native_play: %s line %d is not 'FRAME key down|up NAME' or 'FRAME quit'\n", path, number);
      exit(2);
    }
    stepCount++;
  }
  fclose(f);
}

// Queues the events whose frame has come: they are read by the update that
// draws that frame.
static void deliver(void) {
  loadScript();
  while (nextStep < stepCount && steps[nextStep].frame <= frameNumber) {
    Step* s = &steps[nextStep++];
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = (Uint8)s->type;
    if (s->type != SDL_QUIT) {
      e.key.type = (Uint8)s->type;
      e.key.state = s->type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = s->sym;
      // Games that poll SDL_GetKeyState see the key as well: a pushed
      // event does not change SDL's own key state, so set it here.
      SDL_GetKeyState(NULL)[s->sym] = e.key.state;
    }
    SDL_PushEvent(&e);
  }
}

static void writeFrame(SDL_Surface* screen) {
  const char* folder = getenv("NATIVE_PLAY_FRAMES");
  const char* every = getenv("NATIVE_PLAY_EVERY");
  long step = every ? atol(every) : 1;
  if (!folder || step <= 0 || frameNumber % step) return;
  char path[4096];
  snprintf(path, sizeof path, "%s/frame-%06ld.ppm", folder, frameNumber);
  FILE* f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "native_play: cannot write %s\n", path);
    exit(2);
  }
  fprintf(f, "P6\n%d %d\n255\n", screen->w, screen->h);
  if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
  int bpp = screen->format->BytesPerPixel;
  for (int y = 0; y < screen->h; y++) {
    const Uint8* row = (const Uint8*)screen->pixels + y * screen->pitch;
    for (int x = 0; x < screen->w; x++) {
      Uint32 pixel = 0;
      memcpy(&pixel, row + x * bpp, bpp);  // little-endian machine
      Uint8 rgb[3];
      SDL_GetRGB(pixel, screen->format, &rgb[0], &rgb[1], &rgb[2]);
      fwrite(rgb, 1, 3, f);
    }
  }
  if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
  fclose(f);
}

// Around each present the game makes: its frame is written before it and
// counted after it, then the next frame's events are queued.
static int ours(SDL_Surface* screen) { return !depth && screen == SDL_GetVideoSurface(); }

static void beforePresent(SDL_Surface* screen) {
  if (ours(screen)) writeFrame(screen);
  depth++;
}

static void afterPresent(SDL_Surface* screen) {
  depth--;
  if (!ours(screen)) return;
  frameNumber++;
  deliver();
  const char* hold = getenv("NATIVE_PLAY_HOLD");
  if (hold && atol(hold) == frameNumber) {
    printf("native_play: holding at frame %ld\n", frameNumber);
    fflush(stdout);
    for (;;) pause();
  }
}

typedef SDL_Surface* (*SetVideoMode)(int, int, int, Uint32);
typedef int (*Flip)(SDL_Surface*);
typedef void (*UpdateRects)(SDL_Surface*, int, SDL_Rect*);
typedef void (*UpdateRect)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);

#define REAL(name, type) \
  static type real = NULL; \
  if (!real) real = (type)dlsym(RTLD_NEXT, name)

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  REAL("SDL_SetVideoMode", SetVideoMode);
  SDL_Surface* screen = real(width, height, bpp, flags);
  if (screen) deliver();  // the events of frame 0
  return screen;
}

int SDL_Flip(SDL_Surface* screen) {
  REAL("SDL_Flip", Flip);
  beforePresent(screen);
  int result = real(screen);
  afterPresent(screen);
  return result;
}

void SDL_UpdateRects(SDL_Surface* screen, int count, SDL_Rect* rects) {
  REAL("SDL_UpdateRects", UpdateRects);
  beforePresent(screen);
  real(screen, count, rects);
  afterPresent(screen);
}

void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  REAL("SDL_UpdateRect", UpdateRect);
  beforePresent(screen);
  real(screen, x, y, w, h);
  afterPresent(screen);
}

typedef int (*Nanosleep)(const struct timespec*, struct timespec*);

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  const char* fast = getenv("NATIVE_PLAY_NO_SLEEP");
  if (fast && *fast == '1') {
    if (remaining) remaining->tv_sec = remaining->tv_nsec = 0;
    return 0;
  }
  REAL("nanosleep", Nanosleep);
  return real(request, remaining);
}
