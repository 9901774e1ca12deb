// Text drawn straight into a surface's pixels with the built-in font, and
// filled rectangles. Everything here works on surfaces of 2 or 4 bytes per
// pixel and draws nothing on others; nothing is ever written outside the
// surface that the description gives.
//
// A string may change its drawing in mid-string with escapes that start
// with a backtick:
//   `xRRGGBB  the colour (six digits 0-9 and a-f; red first)
//   `1        white
//   `i        inverse from here on: the glyph's six columns drawn inverted
//   `a        an extra row of background below every glyph; counts as
//             setting the colour
//   `s        while no escape has set the colour, set bits flip the pixel
//             already there instead of drawing white
// A backtick that starts none of these (a colour with upper-case or fewer
// than six digits included) is drawn as the character it is, so the mistake
// shows on the screen. Newline starts the next line at the first x, tab moves
// to the next multiple of 32 x scale, carriage return is ignored.
#pragma once

#include <stdint.h>

#include <ruq/surface.h>

constexpr int32_t TEXT_SCALE_MAX = 40;

// Draws `text` with its first cell's top left corner at (x, y), scaled by
// the Debug device's text scale.
void textDraw(const ruqSurfaceDesc* surface, int32_t x, int32_t y, const char* text);

// textDraw for the application; with `wrap` not 0 a glyph that would pass
// the right edge first moves to the next line at x.
void textPrint(const ruqSurfaceDesc* surface, int32_t x, int32_t y, const char* text, int32_t wrap);

// The same at a given scale (values outside 1 to 40 are taken as the nearest).
void textDrawScaled(const ruqSurfaceDesc* surface, int32_t scale, int32_t x, int32_t y,
                    const char* text, int32_t wrap);

// Fills the part of the rectangle that lies on the surface with the colour
// (each component 0 to 255, others taken as the nearest) packed into the
// surface's pixel type.
void fillRect(const ruqSurfaceDesc* surface, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t red, int32_t green, int32_t blue);
