// Stand-ins for the display until it is built: OpenGL ES is never usable.
#include "core/device.h"

PENDING_DEVICE(glDevice, "GL", SW_GL, Optional)
