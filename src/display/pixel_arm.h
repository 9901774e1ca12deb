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
// Four destination rows (to + k·toPitch, k = 0 to 3) of `count` pixels
// (even, at least 2) from the four RGB565 columns of the two words at `from`
// (4-aligned): pixel x of row k is the half k of those words, x source rows
// on (`step` bytes a row), through `table` (the XRGB8888 form of every
// RGB565 value).
void zvTurnRgb565ToXrgb8888(const uint8_t* from, intptr_t step, uint8_t* to, intptr_t toPitch, int32_t count,
                            const uint32_t* table);
// `count` XRGB8888 pixels at `from` (4-aligned) to RGB565 at `to` (2-aligned).
void zvRowXrgb8888ToRgb565(const uint8_t* from, uint8_t* to, int32_t count);
// Two RGB565 destination rows `to0` and `to1` (4-aligned) of `count` pixels
// (even, at least 2) from the two XRGB8888 columns at `from` and from + 4:
// pixel x of to0 is the first, of to1 the second, x source rows on.
void zvTurnXrgb8888ToRgb565(const uint8_t* from, intptr_t step, uint8_t* to0, uint8_t* to1, int32_t count);
}
#endif

#endif
