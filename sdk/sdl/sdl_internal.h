// State shared by the SDL library's files; nothing here is part of the
// interface a program sees.
#ifndef ZV_SDL_INTERNAL_H
#define ZV_SDL_INTERNAL_H

#include "SDL.h"

// The screen: where the program's mode lies inside the host surface.
typedef struct SdlScreen {
  SDL_Surface* surface;   // what SDL_SetVideoMode returned, or null
  int offsetX, offsetY;   // the mode's corner inside the host surface
  int hostBytes;          // bytes per pixel of the host surface
  int shadow;             // 1: an 8-bit screen converted at present
  Uint32 shadowMap[256];  // palette index to host pixel, for a shadow screen
} SdlScreen;
extern SdlScreen sdlScreen;

void sdlEventsStart(void);
void sdlEventsStop(void);
// Queues an event as the host's input does (event states and filter applied).
void sdlPostEvent(const SDL_Event* e);
// Reads the accelerometer after a yield and queues joystick axis motion.
void sdlJoystickPump(void);
void sdlJoystickStop(void);
void sdlTimersStop(void);
void sdlAudioStop(void);
// Whether code other than the program's main line can run: an SDL timer
// (inside the yields) or the audio callback (on the mixer's thread).
int sdlTimersActive(void);
int sdlAudioCallbackOpen(void);
int sdlMixerOpen(void);
SDL_Surface* sdlGLSetVideoMode(int width, int height, int bpp, Uint32 flags);
void sdlGLClose(void);
Uint32 sdlInitialised(void);

// Pixel access by bytes per pixel (1 to 4), little-endian.
static inline Uint32 sdlReadPixel(const Uint8* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return *(const Uint16*)p;
    case 3: return (Uint32)p[0] | (Uint32)p[1] << 8 | (Uint32)p[2] << 16;
    default: return *(const Uint32*)p;
  }
}
static inline void sdlWritePixel(Uint8* p, int bytes, Uint32 v) {
  switch (bytes) {
    case 1: p[0] = (Uint8)v; break;
    case 2: *(Uint16*)p = (Uint16)v; break;
    case 3: p[0] = (Uint8)v; p[1] = (Uint8)(v >> 8); p[2] = (Uint8)(v >> 16); break;
    default: *(Uint32*)p = v; break;
  }
}

SDL_PixelFormat* sdlAllocFormat(int bpp, Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask);
void sdlFreeFormat(SDL_PixelFormat* format);
Uint8 sdlNearestColour(const SDL_Palette* palette, Uint8 r, Uint8 g, Uint8 b);

#endif
