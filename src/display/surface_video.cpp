// The surface's side of SDL's video: the mode, showing a frame, locking the
// screen for drawing, the window title and the pointer's scale.
#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/config.h"
#include "core/error.h"
#include "diag/format.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "display/surface_state.h"
#include "memory/memory.h"
#include "platform/egl_context.h"

namespace {

constexpr uint32_t kHardwareFlags = 0x50000107;  // SDL_HWSURFACE | SDL_OPENGL | SDL_ASYNCBLIT | SDL_HWACCEL | SDL_ANYFORMAT | SDL_DOUBLEBUF
static_assert(kHardwareFlags == (SDL_HWSURFACE | SDL_OPENGL | SDL_ASYNCBLIT | SDL_HWACCEL | SDL_ANYFORMAT |
                                 SDL_DOUBLEBUF),
              "the hardware mode's flags");
constexpr SDL_GLattr kContextMajorVersion = SDL_GLattr(17);  // the platform SDL's attribute number
constexpr int32_t kProvisionalWidth = 176;
constexpr int32_t kProvisionalHeight = 208;
// A desktop's window stands for a phone held upright unless told otherwise.
constexpr int32_t kDesktopWidth = 320;
constexpr int32_t kDesktopHeight = 480;
constexpr int kMaxWindowSide = 4096;
constexpr const char* kTitle = "Zolvane Runtime";
constexpr size_t kTitleSize = 4096;

MessagePresenter messageBox = nullptr;

bool screenNeedsLock(SDL_Surface* screen) {
  return screen && SDL_MUSTLOCK(screen) && !(screen->flags & SDL_DOUBLEBUF);
}

// A window system's driver: the display is a desktop, of which the game gets
// a window, not the whole screen.
bool onDesktop() {
  char name[32];
  if (!SDL_VideoDriverName(name, sizeof name)) return false;
  return strcmp(name, "x11") == 0 || strcmp(name, "nanox") == 0;
}

// "WxH" (or "W x H") of 1 to 4096 pixels each; false for anything else.
bool parseWindowSize(const char* text, int32_t* width, int32_t* height) {
  int w = 0, h = 0, used = 0;
  char separator = 0;
  if (sscanf(text, " %d %c %d %n", &w, &separator, &h, &used) != 3 || text[used] != 0) return false;
  if ((separator != 'x' && separator != 'X') || w < 1 || h < 1 || w > kMaxWindowSide || h > kMaxWindowSide) return false;
  *width = w;
  *height = h;
  return true;
}

// The device a desktop window stands for: the setting's size, the phone's
// 320 x 480 portrait by default; and the largest whole scale at which the
// window still fits on the screen (1 when it does not fit at all).
void desktopWindowSize(const SDL_VideoInfo* info, int32_t* width, int32_t* height, int32_t* scale) {
  *width = kDesktopWidth;
  *height = kDesktopHeight;
  char text[CONFIG_VALUE_SIZE];
  static bool told;  // the size is asked for more than once a run
  if (configGetRuqString("WindowSize", text) == 0 && !parseWindowSize(text, width, height) && !told) {
    told = true;
    printf("[RUQ] WindowSize=\"%s\" is not a size written WIDTHxHEIGHT (1 to %d each, for example 320x480): "
           "the window is %d x %d. Correct the setting in app.yve.\n",
           text, kMaxWindowSide, kDesktopWidth, kDesktopHeight);
    fflush(stdout);
  }
  *scale = 1;
  while (info->current_w >= *width * (*scale + 1) && info->current_h >= *height * (*scale + 1)) ++*scale;
}

void chooseSize(int32_t* width, int32_t* height, int32_t* scale = nullptr) {
  if (scale) *scale = 1;
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  if (!info) return;
  *width = kProvisionalWidth;
  *height = kProvisionalHeight;
  if (onDesktop()) {
    int32_t windowScale;
    desktopWindowSize(info, width, height, &windowScale);
    if (scale) *scale = windowScale;
    return;
  }
  if (SDL_Linked_Version()->patch < 11) {
    SDL_Rect** modes = SDL_ListModes(nullptr, SDL_FULLSCREEN);
    if (modes && modes != reinterpret_cast<SDL_Rect**>(-1) && modes[0]) {
      *width = modes[0]->w;
      *height = modes[0]->h;
    }
  } else if (info->current_w > 0 && info->current_h > 0) {
    *width = info->current_w;
    *height = info->current_h;
  } else {
    // A driver that knows no display size (SDL's dummy driver) reports 0 x 0,
    // a mode SDL refuses: the provisional size stands then, or the size
    // [RUQ] WindowSize names.
    char text[CONFIG_VALUE_SIZE];
    if (configGetRuqString("WindowSize", text) == 0) parseWindowSize(text, width, height);
  }
}

ruqPixelType screenPixelType(const SDL_PixelFormat* format) {
  switch (format->BitsPerPixel) {
    case 16:
      return RUQ_PIXEL_RGB565;
    case 32:
      return format->Rshift && format->Gshift && format->Bshift ? RUQ_PIXEL_BGRX8888 : RUQ_PIXEL_XRGB8888;
    default:
      errorMessageAndBreak("unsupported surface depth: %d", format->BitsPerPixel);
      return RUQ_PIXEL_RGB565;
  }
}

// Copies `rows` rows of `rowBytes` from one buffer to another, each with its
// own pitch (SDL pads the screen's rows to its own alignment).
void copyRows(uint8_t* to, int32_t toPitch, const uint8_t* from, int32_t fromPitch, int32_t rows, int32_t rowBytes) {
  if (toPitch == fromPitch && rowBytes == fromPitch) {
    memcpy(to, from, size_t(rows) * size_t(fromPitch));
    return;
  }
  for (int32_t y = 0; y < rows; y++, to += toPitch, from += fromPitch) memcpy(to, from, size_t(rowBytes));
}

// One row of `count` pixels of `bytes` each, every pixel `scale` times.
void widenRow(uint8_t* to, const uint8_t* from, int32_t count, int32_t bytes, int32_t scale) {
  if (bytes == 2) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(from);
    uint16_t* outRow = reinterpret_cast<uint16_t*>(to);
    for (int32_t x = 0; x < count; x++)
      for (int32_t i = 0; i < scale; i++) *outRow++ = in[x];
  } else if (bytes == 4) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(from);
    uint32_t* outRow = reinterpret_cast<uint32_t*>(to);
    for (int32_t x = 0; x < count; x++)
      for (int32_t i = 0; i < scale; i++) *outRow++ = in[x];
  } else {
    for (int32_t x = 0; x < count; x++)
      for (int32_t i = 0; i < scale; i++, to += bytes) memcpy(to, from + x * bytes, size_t(bytes));
  }
}

// The part (x, y, width, height) of the device buffer onto the screen's
// memory, in software mode, each pixel a square of the window's scale.
void copyPartToScreen(const ruqSurfaceDesc& out, int32_t x, int32_t y, int32_t width, int32_t height) {
  SDL_Surface* screen = surface.screen;
  if (surface.hardware || !screen || !screen->pixels || !out.pixels || out.pixels == screen->pixels) return;
  int32_t bytes = pixelBytes(out.pixelType);
  int32_t scale = surface.windowScale > 1 ? surface.windowScale : 1;
  if (bytes != screen->format->BytesPerPixel || x < 0 || y < 0) return;
  int32_t right = x + width, bottom = y + height;
  if (right > out.width) right = out.width;
  if (bottom > out.height) bottom = out.height;
  if (right > screen->w / scale) right = screen->w / scale;
  if (bottom > screen->h / scale) bottom = screen->h / scale;
  if (right <= x || bottom <= y) return;
  const uint8_t* from = static_cast<const uint8_t*>(out.pixels) + intptr_t(y) * out.pitch + intptr_t(x) * bytes;
  uint8_t* to = static_cast<uint8_t*>(screen->pixels) + intptr_t(y) * scale * screen->pitch +
                intptr_t(x) * scale * bytes;
  if (scale == 1) {
    copyRows(to, screen->pitch, from, out.pitch, bottom - y, (right - x) * bytes);
    return;
  }
  size_t rowBytes = size_t(right - x) * size_t(scale) * size_t(bytes);
  for (int32_t row = y; row < bottom; row++, from += out.pitch) {
    widenRow(to, from, right - x, bytes, scale);
    for (int32_t i = 1; i < scale; i++) memcpy(to + intptr_t(i) * screen->pitch, to, rowBytes);
    to += intptr_t(scale) * screen->pitch;
  }
}

// The device buffer onto the screen's memory, in software mode.
void copyToScreen(const ruqSurfaceDesc& out) { copyPartToScreen(out, 0, 0, out.width, out.height); }

// The part `rect` of the device buffer onto the screen's memory.
void copyRectToScreen(const ruqSurfaceDesc& out, const PixelRect& rect) {
  copyPartToScreen(out, rect.x, rect.y, rect.width, rect.height);
}

void showRect(SDL_Surface* screen, const PixelRect& rect) {
  int32_t scale = surface.windowScale > 1 ? surface.windowScale : 1;
  int32_t x = rect.x * scale, y = rect.y * scale;
  int32_t right = (rect.x + rect.width) * scale, bottom = (rect.y + rect.height) * scale;
  if (right > screen->w) right = screen->w;
  if (bottom > screen->h) bottom = screen->h;
  if (x < 0 || y < 0 || right <= x || bottom <= y) return;
  SDL_UpdateRect(screen, x, y, Uint32(right - x), Uint32(bottom - y));
}

}  // namespace

void surfaceVideoModeSize(int32_t* width, int32_t* height) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) chooseSize(width, height);
}

int surfaceSetVideoMode() {
  surface.videoModeSet = 1;
  // SDL's queries and attribute calls need its video started (it starts
  // itself only inside SDL_SetVideoMode).
  bool videoReady = SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  int32_t width = surface.device.width, height = surface.device.height, scale = 1;
  chooseSize(&width, &height, &scale);

  surface.hardware = 1;
  if (videoReady) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(kContextMajorVersion, configGetRuqInt("GLESVersion", 0) == 2 ? 2 : 1);
  }

  surface.device.pixelType = RUQ_PIXEL_RGB565;
  SDL_Surface* screen = videoReady ? SDL_SetVideoMode(width * scale, height * scale, 16, kHardwareFlags) : nullptr;
  // A desktop SDL gives its OpenGL screens no pixel memory: a frame drawn
  // there could never be seen, so such a screen counts as no hardware mode.
  // A window larger than the device needs a device buffer of its own too.
  if (videoReady && (!screen || !screen->pixels || scale > 1)) {
    surface.hardware = 0;
    screen = SDL_SetVideoMode(width * scale, height * scale, 16, SDL_ANYFORMAT);
  }
  surface.screen = screen;
  surface.windowScale = screen ? scale : 1;
  if (screen) {
    // The buffer is sized by the mode SDL made, which a driver may round.
    width = screen->w / surface.windowScale;
    height = screen->h / surface.windowScale;
    surface.device.pixelType = screenPixelType(screen->format);
    int screenBytes = screen->format->BytesPerPixel;
    if (pixelBytes(surface.device.pixelType) != screenBytes) {
      // A depth the host cannot draw: its RGB565 frames go into a buffer of
      // the host's own, sized for them, and never into the screen's memory.
      surface.hardware = 0;
      screenBytes = pixelBytes(surface.device.pixelType);
    }
    surface.device.pitch = width * screenBytes;
    if (surface.deviceOwned) free(surface.device.pixels);
    surface.deviceOwned = 0;
    surface.device.pixels = nullptr;
    if (!surface.hardware) {
      surface.device.pixels = ruqMallocOS(size_t(height) * size_t(surface.device.pitch), 1);
      if (surface.device.pixels) {
        memset(surface.device.pixels, 0, size_t(height) * size_t(surface.device.pitch));
        surface.deviceOwned = 1;
      }
    } else {
      surface.device.pixels = screen->pixels;
    }
    if (messageBox) errorSetPresenter(messageBox);
  }
  if (SDL_Surface* current = videoReady ? SDL_GetVideoSurface() : nullptr) {
    surface.device.width = current->w / surface.windowScale;
    surface.device.height = current->h / surface.windowScale;
  }
  if (!screen) {
    surface.hardware = 0;
    errorMessageAndBreak("failed to set video mode");
    return 1;
  }
  // The application's surface follows the device it was derived from: left
  // alone it would keep the size and pixels of the device before the mode.
  errorSuspend();
  surfaceSetup(surface.app.pixelType, surface.blitDirection);
  errorResume();
  return 0;
}

// Where an OpenGL ES context draws on the window itself, the screen's memory
// is only SDL's copy of it: putting that on the window would wipe the GL
// frame. Then only what the application handed to the 2D path goes there.
static bool glOwnsWindow() { return platformGLContextOnWindow() != 0; }

void surfaceFlip() {
  if (!surface.videoModeSet) surfaceSetVideoMode();
  SDL_Surface* screen = surface.screen;
  bool lock = screenNeedsLock(screen);
  if (!surface.hardware && lock) SDL_LockSurface(screen);
  ruqSurfaceDesc out;
  surfaceCompose(&out);
  bool beside = glOwnsWindow();
  SurfaceHanded handed = beside ? surface.handed : SURFACE_HANDED_ALL;
  if (handed == SURFACE_HANDED_ALL) copyToScreen(out);
  if (handed == SURFACE_HANDED_RECT) copyRectToScreen(out, surface.handedRect);
  if (lock) SDL_UnlockSurface(screen);
  if (!screen || handed == SURFACE_HANDED_NOTHING) return;
  if (handed == SURFACE_HANDED_RECT) {
    showRect(screen, surface.handedRect);
    return;
  }
  bool drawsOnScreen = surface.app.pixels == surface.device.pixels;
  SDL_Flip(screen);
  if (surface.hardware) {
    // A flip may hand the application the screen's other buffer.
    surface.device.pixels = screen->pixels;
    if (drawsOnScreen) surface.app.pixels = screen->pixels;
  }
}

void surfaceLockForDrawing() {
  if (surface.hardware && screenNeedsLock(surface.screen)) SDL_LockSurface(surface.screen);
}

void surfaceShowDeviceBuffer() {
  SDL_Surface* screen = surface.screen;
  if (!screen) return;
  bool lock = screenNeedsLock(screen);
  if (!surface.hardware && lock) SDL_LockSurface(screen);
  copyToScreen(surfaceRealDevice());
  if (!surface.hardware && lock) SDL_UnlockSurface(screen);
  SDL_Flip(screen);
}

void surfaceResume() {
  // A GL game redraws its own frame when it is resumed; the device buffer
  // would only cover the window with the last 2D frame.
  if (surface.started && !surface.headless && !glOwnsWindow()) surfaceShowDeviceBuffer();
}

void surfaceSetMessageBox(MessagePresenter presenter) {
  messageBox = presenter;
  if (presenter && surface.screen) errorSetPresenter(presenter);
}

void surfaceSetCaption(const char* name, int useAsIs) {
  if (surface.headless) return;
  char title[kTitleSize];
  if (!name) {
    textCopy(title, kTitle, sizeof title);
  } else if (useAsIs) {
    textCopy(title, name, sizeof title);
  } else {
    const char* base = name;
    for (const char* at = name; *at; at++) {
      if (*at == '/' || *at == '\\') base = at + 1;
    }
    const char* dot = strrchr(base, '.');
    int length = int(dot ? dot - base : strlen(base));
    formatTextN(title, sizeof title, "%.*s - %s", length, base, kTitle);
  }
  SDL_WM_SetCaption(title, title);
}

void surfaceSetCaption(const char* path) { surfaceSetCaption(path, 0); }

void surfaceScalePointer(int32_t* x, int32_t* y) {
  SDL_Surface* screen = surface.screen;
  if (!screen || screen->w <= 0 || screen->h <= 0) return;
  ruqSurfaceDesc device = surfaceRealDevice();
  *x = int32_t(int64_t(*x) * device.width / screen->w);
  *y = int32_t(int64_t(*y) * device.height / screen->h);
}
