// The surface device's state block and the operations its files share:
// surface.cpp (the device, settings, properties), surface_format.cpp (the
// buffers and the set-up), surface_frame.cpp (composing and presenting) and
// surface_video.cpp (SDL's video).
#pragma once

#include <stdint.h>

#include <ruq/surface.h>

#include "display/pixel.h"

struct SDL_Surface;

// Left edge of the dirty rectangle while nothing is marked.
constexpr int32_t SURFACE_NOTHING_MARKED = -1;

enum SurfaceHanded : uint8_t { SURFACE_HANDED_ALL = 0, SURFACE_HANDED_NOTHING, SURFACE_HANDED_RECT };

struct SurfaceState {
  int32_t rotation;       // effective quarter turns, application to device
  int32_t orientation;    // of the device, 0-3
  int32_t blitDirection;  // as last asked, 0-4 (4: never turned)

  ruqSurfaceDesc app;
  // The part of the device buffer the application sees: under pixel
  // doubling half the real buffer's width, height and pitch.
  ruqSurfaceDesc device;
  int32_t realPitch;  // of the real device buffer, under pixel doubling
  ruqSurfaceDesc doubleBuffer;
  uint8_t doubleBufferOwned;
  // One retired host buffer kept for the next format change.
  ruqSurfaceDesc alternate;
  uint8_t alternateExists;

  uint8_t appOwned;       // the application buffer came from the host
  uint8_t deviceOwned;    // software and headless modes allocate the device buffer
  uint8_t pixelsFetched;  // since the last present
  uint8_t doubleBufferMode;
  uint8_t pixelDoubling;
  uint8_t headless;
  uint8_t videoModeSet;
  uint8_t hardware;       // the device buffer is the SDL screen's own memory
  uint8_t started;
  uint8_t repaintAsked;   // the picture on the display no longer matches the layout

  // Right and bottom edges exclusive; x0 SURFACE_NOTHING_MARKED presents all.
  int32_t dirtyX0, dirtyY0, dirtyX1, dirtyY1;

  // What the last compose handed to the display, in the real device
  // buffer's pixels: nothing (the blit handler showed the frame itself), a
  // rectangle (the dirty one), or everything.
  SurfaceHanded handed;
  PixelRect handedRect;

  int32_t fixScreenOrientation;
  SDL_Surface* screen;
  // A desktop window shows each device pixel as a square of this many.
  int32_t windowScale;

  // The conversion of every present, chosen when the surface is set up.
  PixelConverter converter;
};

extern SurfaceState surface;

// The internal set-up: the application surface re-derived for pixel type
// `type` and blit direction `direction`, with the host choosing the buffer.
int surfaceSetup(ruqPixelType type, int32_t direction);

// Chooses the conversion of every present for the current pair of types,
// rotation and scale.
void surfaceChooseConverter();

// The device description as the conversion writes it: under pixel doubling
// the whole real buffer.
ruqSurfaceDesc surfaceRealDevice();

// Converts the application surface into the device buffer (after the blit
// callback) and fills `out` with what was written.
void surfaceCompose(ruqSurfaceDesc* out);

// SDL's side (surface_video.cpp).
int surfaceSetVideoMode();
// The size surfaceSetVideoMode will ask SDL for (unchanged without video).
void surfaceVideoModeSize(int32_t* width, int32_t* height);
void surfaceFlip();
// In hardware mode the application draws on the screen's memory, which SDL
// may need locked.
void surfaceLockForDrawing();
// Puts the device buffer on the display again as it is, without composing.
void surfaceShowDeviceBuffer();
