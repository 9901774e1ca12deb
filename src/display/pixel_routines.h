// The table of faster conversion routines, shared by the chooser and by the
// tests that hold every row to the general routine.
#ifndef ZV_DISPLAY_PIXEL_ROUTINES_H
#define ZV_DISPLAY_PIXEL_ROUTINES_H

#include "display/pixel.h"

// The sizes a row takes: the destination equal to the source or exactly
// twice it in both directions (no rotation), or equal to the turned source.
enum PixelSizes { PIXEL_SIZES_EQUAL_OR_TWICE, PIXEL_SIZES_TURNED };

struct PixelRoutineRow {
  ruqPixelType source;
  ruqPixelType destination;
  uint32_t rotations;  // bit n: the row takes rotation n
  PixelSizes sizes;
  PixelRoutine routine;
  const char* name;
};

// In the order they are offered the job. The ARM build puts hand-written
// inner loops in some rows; pixelRoutinesPortable holds the same rows with
// the C loops alone, so both can be checked on the same machine.
extern const PixelRoutineRow pixelRoutines[];
extern const PixelRoutineRow pixelRoutinesPortable[];
extern const int32_t pixelRoutineCount;

// The first row of `table` that takes the pair and rotation, or null.
const PixelRoutineRow* pixelRoutineFind(const PixelRoutineRow* table, ruqPixelType source, ruqPixelType destination,
                                        int32_t rotation);

#endif
