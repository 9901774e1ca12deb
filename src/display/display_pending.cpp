// Stand-ins for the display until it is built: OpenGL ES is never usable.
#include "core/device.h"

