/*
 * Hands out a table of four screen queries, the surface's by default; a replacement is kept by
 * pointer, so it must outlive its use.
 */
#include "input/screen.h"

#include "display/surface.h"

namespace {

const InputScreen surfaceScreen = {
    .rotation = surfaceScreenRotation,
    .width = surfaceDeviceWidth,
    .height = surfaceDeviceHeight,
    .pixelDoubling = surfacePixelDoubling,
};
const InputScreen* current = &surfaceScreen;

}  // namespace

const InputScreen& inputScreen() { return *current; }

void inputSetScreen(const InputScreen* screen) { current = screen ? screen : &surfaceScreen; }
