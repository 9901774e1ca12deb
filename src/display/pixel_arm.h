// Hand-written ARM inner loops of the conversion routines (pixel_arm.S),
// built into the ARM product only; the other build runs the C loops.
#ifndef ZV_DISPLAY_PIXEL_ARM_H
#define ZV_DISPLAY_PIXEL_ARM_H

#include <stdint.h>

#if ZV_PIXEL_ARM
extern "C" {
// `count` RGB565 pixels at `from` (2-aligned) to XRGB8888 at `to`
// (4-aligned), each pixel once, or twice along the row.
void zvRowRgb565ToXrgb8888(const uint8_t* from, uint8_t* to, int32_t count);
void zvRowRgb565ToXrgb8888Doubled(const uint8_t* from, uint8_t* to, int32_t count);
}
#endif

#endif
