// JPEG stills: decoding from memory and drawing onto a surface, clipped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ruq/surface.h>

// The part of an image of `imageWidth` x `imageHeight` placed with its
// top-left corner at (x, y) that lands inside a surface of `surfaceWidth` x
// `surfaceHeight`: `width` x `height` pixels from (sourceX, sourceY) of the
// image go to (destinationX, destinationY). Width or height 0: nothing lands.
struct StillClip {
  int32_t sourceX;
  int32_t sourceY;
  int32_t destinationX;
  int32_t destinationY;
  int32_t width;
  int32_t height;
};
StillClip stillClip(int32_t x, int32_t y, int32_t imageWidth, int32_t imageHeight, int32_t surfaceWidth,
                    int32_t surfaceHeight);

// Result of stillDraw.
enum class StillResult : uint8_t {
  Drawn,      // some pixels landed on the surface
  Invisible,  // the image lies wholly outside: nothing was written
  Damaged,    // not a JPEG libjpeg can decode to RGB (nothing or part drawn)
  NoMemory,
};

// Decodes the JPEG in `data` and draws it with its top-left corner at (x, y)
// of `surface`, each pixel packed into the surface's pixel type and stored in
// the type's size. Only the rows up to the last visible one are decoded.
StillResult stillDraw(const uint8_t* data, size_t size, int32_t x, int32_t y, const ruqSurfaceDesc& surface);

// The image's size from its header, for callers that only need to know it.
// 0, or 1 when the header cannot be read.
int stillSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
