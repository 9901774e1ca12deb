// Start and end, the video mode on the host surface, presenting, and the
// window-manager calls that mean little on a phone.
#include <stdlib.h>
#include <string.h>

#include <ruq/surface.h>
#include <ruq/pointer.h>
#include <ruq/timer.h>

#include "sdl_internal.h"

// The current mode: surface is NULL when none is set, and shadow tells whether the pixels are a
// separate 8-bit buffer or point into the host surface.
SdlScreen sdlScreen;
static Uint32 initialised;
static char caption[128];
static SDL_VideoInfo videoInfo;
static SDL_PixelFormat* videoInfoFormat;

Uint32 sdlInitialised(void) { return initialised; }

const SDL_version* SDL_Linked_Version(void) {
  static const SDL_version version = {SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL};
  return &version;
}

// Events and ticks start while no subsystem bit is recorded. A request holding the CD-ROM bit
// fails as a whole, so none of its other bits are recorded.
int SDL_InitSubSystem(Uint32 flags) {
  if (!initialised) {
    sdlEventsStart();
    SDL_GetTicks();  // ticks count from the first SDL_Init
  }
  if (flags & SDL_INIT_CDROM) {
    SDL_SetError("SDL_Init: this device has no CD-ROM (leave SDL_INIT_CDROM out)");
    return -1;
  }
  initialised |= flags & (SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  return 0;
}

int SDL_Init(Uint32 flags) {
  // Everything but the CD-ROM: SDL_INIT_EVERYTHING must not fail here.
  if ((flags & SDL_INIT_EVERYTHING) == SDL_INIT_EVERYTHING) flags &= ~SDL_INIT_CDROM;
  return SDL_InitSubSystem(flags);
}

Uint32 SDL_WasInit(Uint32 flags) {
  if (!flags) flags = SDL_INIT_EVERYTHING;
  return initialised & flags;
}

// Does nothing without a screen, so callers need not check first. The final memset also resets
// shadow and the offsets for the next mode.
static void closeScreen(void) {
  SDL_Surface* s = sdlScreen.surface;
  if (!s) return;
  if (s->flags & SDL_OPENGL) sdlGLClose();
  sdlScreen.surface = NULL;
  // Only shadow pixels come from calloc; otherwise they belong to the host and must not be freed.
  if (sdlScreen.shadow) free(s->pixels);
  sdlFreeFormat(s->format);
  free(s);
  memset(&sdlScreen, 0, sizeof sdlScreen);
}

void SDL_QuitSubSystem(Uint32 flags) {
  if (flags & SDL_INIT_AUDIO) sdlAudioStop();
  if (flags & SDL_INIT_VIDEO) closeScreen();
  if (flags & SDL_INIT_TIMER) sdlTimersStop();
  if (flags & SDL_INIT_JOYSTICK) sdlJoystickStop();
  initialised &= ~flags;
}

void SDL_Quit(void) {
  SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
  sdlEventsStop();
  sdlTimersStop();
  // With no bits left, the next SDL_Init starts events again.
  initialised = 0;
}

// The host pixel pointer can change at a present (double buffering), so
// the screen's pixels are fetched again after each one.
static void fetchScreenPixels(void) {
  SDL_Surface* s = sdlScreen.surface;
  // A shadow screen keeps its own buffer, and a GL screen does not draw through host pixels.
  if (!s || sdlScreen.shadow || (s->flags & SDL_OPENGL)) return;
  Uint8* base = ruqSurfaceGetPixels();
  int pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  // Skips the black border. With offsets 80 and 40, a pitch of 960 and 2 bytes a pixel, the screen
  // starts at byte 40 * 960 + 80 * 2 = 38560.
  s->pixels = base ? base + sdlScreen.offsetY * pitch + sdlScreen.offsetX * sdlScreen.hostBytes : NULL;
  s->pitch = (Uint16)pitch;
}

static int hostFormat(int bpp, int direction) {
  ruqPixelType type = bpp == 32 ? RUQ_PIXEL_XRGB8888 : RUQ_PIXEL_RGB565;
  return ruqSurfaceSetFormat(type, 0, NULL, direction);
}

// Returns 0 if the size fits neither upright nor turned, otherwise the nearest depth offered: 24
// becomes 32, 15 becomes 16, and 8 stays 8 through the shadow.
int SDL_VideoModeOK(int width, int height, int bpp, Uint32 flags) {
  (void)flags;
  int dw = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH), dh = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  if (!((width <= dw && height <= dh) || (width <= dh && height <= dw))) return 0;
  if (bpp == 8) return 8;
  return bpp == 32 || bpp == 24 ? 32 : 16;
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  if (!(initialised & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  // GL modes leave here, before the size and depth checks below, and the old screen is closed
  // first.
  if (flags & SDL_OPENGL) {
    closeScreen();
    return sdlGLSetVideoMode(width, height, bpp, flags);
  }
  int dw = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH), dh = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  // One missing dimension replaces both with the device's size.
  if (width <= 0 || height <= 0) {
    width = dw;
    height = dh;
  }
  if (bpp == 0) bpp = 16;
  if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
    SDL_SetError("SDL_SetVideoMode: %d bits per pixel is not a depth of this device (use 8, 16 or 32)", bpp);
    return NULL;
  }
  // A mode that fits only across the device turns the surface by a quarter.
  int direction = RUQ_SURFACE_BLIT_0;
  if (!(width <= dw && height <= dh)) {
    if (width <= dh && height <= dw) {
      direction = RUQ_SURFACE_BLIT_90;
    } else {
      SDL_SetError("SDL_SetVideoMode: %dx%d does not fit the %dx%d device; ask for the device's size or less "
                   "(SDL_ListModes)", width, height, dw, dh);
      return NULL;
    }
  }
  int hostBpp = bpp == 32 || bpp == 24 ? 32 : 16;
  if (hostFormat(hostBpp, direction) != 0) {
    SDL_SetError("SDL_SetVideoMode: the surface refused the %d-bit format", hostBpp);
    return NULL;
  }
  // The checks and the format change come first, so a request refused above leaves the old surface
  // in place. From here on a failure returns with no screen at all.
  closeScreen();
  // Read only after the format is set, since depth and direction shape the host surface.
  int hw = ruqSurfaceGetInt(RUQ_SURFACE_PROP_WIDTH), hh = ruqSurfaceGetInt(RUQ_SURFACE_PROP_HEIGHT);
  int pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  Uint8* host = ruqSurfaceGetPixels();
  if (!host) {
    SDL_SetError("SDL_SetVideoMode: the host surface has no pixels");
    return NULL;
  }
  // Everything around a smaller mode stays black.
  memset(host, 0, (size_t)pitch * (size_t)hh);

  SDL_Surface* s = calloc(1, sizeof *s);
  SDL_PixelFormat* f = bpp == 8 ? sdlAllocFormat(8, 0, 0, 0, 0)
                       : hostBpp == 32 ? sdlAllocFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)
                                       : sdlAllocFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  if (!s || !f) {
    free(s);
    sdlFreeFormat(f);
    SDL_OutOfMemory();
    return NULL;
  }
  s->format = f;
  s->w = width;
  s->h = height;
  s->clip_rect.w = (Uint16)width;
  s->clip_rect.h = (Uint16)height;
  s->refcount = 1;
  s->flags = (flags & (SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN | SDL_HWPALETTE)) | SDL_PREALLOC;
  sdlScreen.surface = s;
  // Centres a smaller mode: 320 wide on a 480 wide host gives an offset of 80.
  sdlScreen.offsetX = (hw - width) / 2;
  sdlScreen.offsetY = (hh - height) / 2;
  sdlScreen.hostBytes = hostBpp / 8;
  // The host runs at 16 bits here, so the program draws palette indices into its own buffer and
  // convertShadow translates them at each present.
  if (bpp == 8) {
    sdlScreen.shadow = 1;
    // Rows are rounded up to a multiple of 4 bytes: a width of 322 gives a pitch of 324.
    s->pitch = (Uint16)((width + 3) & ~3);
    s->pixels = calloc((size_t)s->pitch, (size_t)height);
    if (!s->pixels) {
      // The surface is already in sdlScreen, so closeScreen frees it together with its format.
      closeScreen();
      SDL_OutOfMemory();
      return NULL;
    }
  } else {
    fetchScreenPixels();
  }
  return s;
}

SDL_Surface* SDL_GetVideoSurface(void) { return sdlScreen.surface; }

// An 8-bit screen's rectangle through its palette into the host surface.
static void convertShadow(int x, int y, int w, int h) {
  SDL_Surface* s = sdlScreen.surface;
  const SDL_Palette* p = s->format->palette;
  int hostBpp = sdlScreen.hostBytes;
  // The map is rebuilt on each call, so a palette change shows at the next update without the
  // program redrawing its pixels.
  for (int i = 0; i < p->ncolors; i++) {
    const SDL_Color* c = &p->colors[i];
    // At 16 bits the low bits of each colour are dropped: r 255, g 128, b 0 becomes 31 << 11 | 32
    // << 5 | 0 = 0xFC00.
    sdlScreen.shadowMap[i] = hostBpp == 4 ? (Uint32)c->r << 16 | (Uint32)c->g << 8 | c->b
                                          : (Uint32)(c->r >> 3) << 11 | (Uint32)(c->g >> 2) << 5 | c->b >> 3;
  }
  Uint8* host = ruqSurfaceGetPixels();
  int pitch = ruqSurfaceGetInt(RUQ_SURFACE_PROP_PITCH);
  if (!host) return;
  for (int row = y; row < y + h; row++) {
    // The source uses the shadow's pitch and screen coordinates; the target uses the host's pitch
    // and adds the centring offsets.
    const Uint8* src = (const Uint8*)s->pixels + row * s->pitch + x;
    Uint8* dst = host + (row + sdlScreen.offsetY) * pitch + (x + sdlScreen.offsetX) * hostBpp;
    if (hostBpp == 4)
      for (int i = 0; i < w; i++) ((Uint32*)dst)[i] = sdlScreen.shadowMap[src[i]];
    else
      for (int i = 0; i < w; i++) ((Uint16*)dst)[i] = (Uint16)sdlScreen.shadowMap[src[i]];
  }
}

// Clips, converts and marks the rectangles one by one, then presents once for the whole batch.
void SDL_UpdateRects(SDL_Surface* screen, int count, SDL_Rect* rects) {
  if (!screen || screen != sdlScreen.surface || count <= 0 || !rects || (screen->flags & SDL_OPENGL)) return;
  int marked = 0;
  for (int i = 0; i < count; i++) {
    // Edges are computed as int before clipping, so x -5 with w 20 becomes 0 to 15, a width of 15
    // and not 20.
    int x0 = rects[i].x, y0 = rects[i].y, x1 = x0 + rects[i].w, y1 = y0 + rects[i].h;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > screen->w) x1 = screen->w;
    if (y1 > screen->h) y1 = screen->h;
    if (x1 <= x0 || y1 <= y0) continue;
    if (sdlScreen.shadow) convertShadow(x0, y0, x1 - x0, y1 - y0);
    ruqSurfaceInvalidateRect(x0 + sdlScreen.offsetX, y0 + sdlScreen.offsetY, x1 - x0, y1 - y0);
    marked = 1;
  }
  // When clipping leaves nothing, no present takes place and the pixel pointer stays as it was.
  if (!marked) return;
  ruqSurfacePresent();
  fetchScreenPixels();
}

void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  if (!screen) return;
  // All four zero: the whole screen.
  if (!x && !y && !w && !h) {
    w = (Uint32)screen->w;
    h = (Uint32)screen->h;
  }
  SDL_Rect r = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
  SDL_UpdateRects(screen, 1, &r);
}

// Presents the whole screen without marking rectangles. The pixels pointer may differ afterwards,
// so callers must read it again from the surface.
int SDL_Flip(SDL_Surface* screen) {
  if (!screen || screen != sdlScreen.surface) {
    SDL_SetError("SDL_Flip: this surface is not the screen");
    return -1;
  }
  if (screen->flags & SDL_OPENGL) {
    SDL_GL_SwapBuffers();
    return 0;
  }
  if (sdlScreen.shadow) convertShadow(0, 0, screen->w, screen->h);
  ruqSurfacePresent();
  fetchScreenPixels();
  return 0;
}

const SDL_VideoInfo* SDL_GetVideoInfo(void) {
  // Allocated once and kept, to describe the 16-bit default while no mode is set.
  if (!videoInfoFormat) videoInfoFormat = sdlAllocFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  memset(&videoInfo, 0, sizeof videoInfo);
  videoInfo.blit_sw = videoInfo.blit_sw_CC = videoInfo.blit_sw_A = videoInfo.blit_fill = 1;
  // With a mode set this is the screen's own format, which closeScreen frees, so the pointer must
  // not be kept across a mode change. The returned struct is static and refilled on each call.
  videoInfo.vfmt = sdlScreen.surface ? sdlScreen.surface->format : videoInfoFormat;
  videoInfo.current_w = sdlScreen.surface ? sdlScreen.surface->w : ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH);
  videoInfo.current_h = sdlScreen.surface ? sdlScreen.surface->h : ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  return &videoInfo;
}

// Returns a static list ending in NULL, which the caller must not free. A NULL format accepts any
// depth; an unsupported one gets NULL instead of a list.
SDL_Rect** SDL_ListModes(SDL_PixelFormat* format, Uint32 flags) {
  (void)flags;
  static SDL_Rect modes[2];
  static SDL_Rect* list[3];
  if (format && format->BitsPerPixel != 8 && format->BitsPerPixel != 16 && format->BitsPerPixel != 32 &&
      format->BitsPerPixel != 24 && format->BitsPerPixel != 15)
    return NULL;
  int dw = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_WIDTH), dh = ruqSurfaceGetInt(RUQ_SURFACE_PROP_DEVICE_HEIGHT);
  // The device upright and turned, largest first as SDL lists them.
  modes[0] = (SDL_Rect){0, 0, (Uint16)dw, (Uint16)dh};
  modes[1] = (SDL_Rect){0, 0, (Uint16)dh, (Uint16)dw};
  list[0] = &modes[0];
  // A square device has only one mode, so the list ends early.
  list[1] = dw != dh ? &modes[1] : NULL;
  list[2] = NULL;
  return list;
}

char* SDL_VideoDriverName(char* buffer, int size) {
  if (!buffer || size <= 0) return NULL;
  strncpy(buffer, "zolvane", (size_t)size - 1);
  // strncpy writes no terminator when it cuts the name short, so the last byte is set here; a size
  // of 1 gives an empty string.
  buffer[size - 1] = 0;
  return buffer;
}

void SDL_WM_SetCaption(const char* title, const char* icon) {
  (void)icon;
  // A phone shows no title; kept for SDL_WM_GetCaption.
  strncpy(caption, title ? title : "", sizeof caption - 1);
}

// Both results point at the same static buffer, so the icon title is the window title. The caller
// must not free it, and the next SDL_WM_SetCaption overwrites it.
void SDL_WM_GetCaption(char** title, char** icon) {
  if (title) *title = caption;
  if (icon) *icon = caption;
}

void SDL_WM_SetIcon(SDL_Surface* icon, Uint8* mask) {
  (void)icon;
  (void)mask;
}

int SDL_WM_IconifyWindow(void) { return 0; }
int SDL_WM_ToggleFullScreen(SDL_Surface* surface) {
  (void)surface;
  return 0;
}
// Nothing is stored: a request is echoed back as if granted, while a query reports off.
SDL_GrabMode SDL_WM_GrabInput(SDL_GrabMode mode) { return mode == SDL_GRAB_QUERY ? SDL_GRAB_OFF : mode; }

int SDL_ShowCursor(int toggle) {
  // Read before the change, because the caller gets the previous state. A toggle other than enable
  // or disable only queries.
  int shown = !ruqPointerGetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN);
  if (toggle == SDL_ENABLE || toggle == SDL_DISABLE) ruqPointerSetInt(RUQ_POINTER_PROP_CURSOR_HIDDEN, !toggle);
  return shown;
}
